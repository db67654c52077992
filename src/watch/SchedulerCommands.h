#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class DbWatch;

// The scheduler's callbacks: a reminder's caption is a command word that
// runs the database check with the success or the failure alerts.
class SchedulerCommands
{
public:
    using Log = std::function<void(const QString &text, const QString &status)>;

    SchedulerCommands(DbWatch *watch, Log log);

    // The command words a caption may be: success alerts first, then
    // failure alerts.
    static QStringList commandWords();

    // The reminder alert. Runs only while the event is in progress
    // (start <= now <= finish); "TrueConnectDB" / "FalseConnectDB" (exact
    // case) run TruComConnect with the success / failure alerts, anything
    // else is logged as an unknown command.
    void alertReminder(const QDateTime &start, const QDateTime &finish, const QString &caption,
                       const QDateTime &now) const;

private:
    QPointer<DbWatch> m_watch;
    Log m_log;
};
