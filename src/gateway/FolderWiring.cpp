#include "FolderWiring.h"

#include "ModemControl.h"
#include "OutboxMonitor.h"
#include "ProgramFolder.h"
#include "Settings.h"
#include "Shell.h"
#include "SmsGateway.h"
#include "TDataModule2.h"

#include <QTimer>

void FolderWiring::wire(SmsGateway &gateway)
{
    Shell *shell = gateway.shell();
    Settings *settings = shell->settings();
    OutboxMonitor *monitor = gateway.monitor();
    QTimer *timer = shell->dataModule()->Timer_OutboxScan;
    monitor->setTimer(timer);
    monitor->setFolderSource([settings] { return settings->text("papkaMonitoringa"); });
    monitor->setTimerCheckedSource([settings] { return settings->flag("spamSmsTimer"); });
    monitor->setTimerMinutesSource([settings] { return settings->number("spamSmsTimerValue"); });
    monitor->setClaimFolder(ProgramFolder::path() + QStringLiteral("claimed"));
    settings->onChange("spamSmsTimer", monitor,
                       [monitor, settings] { monitor->cxCheckBox_SpamSMS_TimerClick(settings->flag("spamSmsTimer")); });
    monitor->setWatchSource([settings] { return settings->flag("spamSmsWatch"); });
    settings->onChange("spamSmsWatch", monitor, [monitor] { monitor->updateWatch(); });
    settings->onChange("papkaMonitoringa", monitor, [monitor] { monitor->updateWatch(); });
    shell->setSpamSmsHandler([monitor] { monitor->SpamSMS(); });
    // The modem's storages are read with every folder check, by the timer or
    // by hand, so that a message whose notice was lost does not wait there.
    QObject::connect(monitor, &OutboxMonitor::scanFinished, gateway.modem(), &ModemControl::readStoredMessages);
    QObject::connect(timer, &QTimer::timeout, gateway.modem(), &ModemControl::readStoredMessages);
}
