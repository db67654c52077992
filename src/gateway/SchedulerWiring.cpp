#include "SchedulerWiring.h"

#include "ActivityLog.h"
#include "DbWatch.h"
#include "SchedulerCommands.h"
#include "SchedulerReminders.h"
#include "Shell.h"
#include "SmsGateway.h"

void SchedulerWiring::wire(SmsGateway &gateway)
{
    ActivityLog *log = gateway.shell()->activityLog();
    SchedulerReminders *reminders = gateway.schedulerReminders();
    DbWatch *watch = gateway.dbWatch();
    const SchedulerCommands *commands = &gateway.schedulerCommands();
    reminders->setStateFileName(SmsGateway::schedulerStateFileName());
    reminders->setBusySource([watch] { return watch->isRunning(); });
    QObject::connect(reminders, &SchedulerReminders::reminderDue, &gateway,
                     [reminders, commands](const SchedulerOccurrence &o) {
                         commands->alertReminder(o.start, o.finish, o.caption, reminders->now());
                     });
    QObject::connect(reminders, &SchedulerReminders::problem, log, [log](const QString &text) {
        log->AddTocxMemo_Log(QStringLiteral("Scheduler. Ошибка: ") + text, true, QString(), QStringLiteral("Error"));
    });
    // A reminder that came due during a check runs after it.
    QObject::connect(watch, &DbWatch::finished, reminders, &SchedulerReminders::resume, Qt::QueuedConnection);
}
