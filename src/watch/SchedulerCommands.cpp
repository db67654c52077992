#include "SchedulerCommands.h"

#include "DbWatch.h"

namespace {
const QString kInfo = QStringLiteral("Info");
const QString kSuccess = QStringLiteral("TrueConnectDB");
const QString kFailure = QStringLiteral("FalseConnectDB");
}

QStringList SchedulerCommands::commandWords()
{
    return { kSuccess, kFailure };
}

SchedulerCommands::SchedulerCommands(DbWatch *watch, Log log)
    : m_watch(watch)
    , m_log(std::move(log))
{
}

void SchedulerCommands::alertReminder(const QDateTime &start, const QDateTime &finish, const QString &caption,
                                      const QDateTime &now) const
{
    if (!(start <= now && finish >= now))
        return;
    const bool success = caption == kSuccess;
    const bool failure = caption == kFailure;
    if (!success && !failure) {
        if (m_log)
            m_log(QStringLiteral("Scheduler. Неопознанная команда. ") + caption, QStringLiteral("Error"));
        return;
    }
    if (!m_watch)
        return;
    // The run takes the flag when it starts and keeps it to its end, so the
    // flag is down again whether the check completes or ends with an error:
    // a later manual check sends nothing.
    if (success)
        m_watch->setSuccessAlert(true);
    else
        m_watch->setFailureAlert(true);
    if (m_log)
        m_log(QStringLiteral("Scheduler ") + caption
                  + (success ? QStringLiteral(" Проверка ДОСТУПНОСТИ DB ") : QStringLiteral(" Проверка НЕДОСТУПНОСТИ DB ")),
              kInfo);
    m_watch->TruComConnect();
    if (success)
        m_watch->setSuccessAlert(false);
    else
        m_watch->setFailureAlert(false);
}
