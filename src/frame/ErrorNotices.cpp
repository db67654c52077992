/*
 * Turns log entries with status "Error" into notices, provided the active check is set and answers
 * true.
 */
#include "ErrorNotices.h"

#include "ActivityLog.h"

ErrorNotices::ErrorNotices(ActivityLog *log, QObject *parent)
    : QObject(parent)
    , m_clock([] { return Clock::now(); })
{
    if (log)
        connect(log, &ActivityLog::entry, this, &ErrorNotices::onEntry);
}

void ErrorNotices::setActive(std::function<bool()> active)
{
    m_active = std::move(active);
}

void ErrorNotices::setClock(std::function<Clock::time_point()> clock)
{
    m_clock = std::move(clock);
}

void ErrorNotices::onEntry(const QString &message, const QString &status)
{
    if (status != QLatin1String("Error") || !m_active || !m_active())
        return;
    const Clock::time_point now = m_clock();
    if (m_last && now - *m_last < Interval)
        return;
    // Only a notice given moves this time: after one at 0 s, an error at 30 s is dropped and one
    // at 60 s passes.
    m_last = now;
    emit notice(message.trimmed());
}
