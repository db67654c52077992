#include "LogRateLimit.h"

#include <utility>

LogRateLimit::LogRateLimit(Write write, QString summary, QObject *parent)
    : QObject(parent)
    , m_write(std::move(write))
    , m_summary(std::move(summary))
{
    // A child, so that it moves with its owner to the owner's thread (a
    // modem line's); as a member it goes before the owner's children are.
    m_timer.setParent(this);
    m_timer.setSingleShot(true);
    m_timer.setInterval(DefaultIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &LogRateLimit::intervalOver);
}

LogRateLimit::~LogRateLimit() = default;

void LogRateLimit::setInterval(int ms)
{
    m_timer.setInterval(ms);
}

void LogRateLimit::add(const QString &line)
{
    if (m_timer.isActive()) {
        ++m_count;
        m_last = line;
        return;
    }
    m_write(line);
    m_timer.start();
}

void LogRateLimit::flush()
{
    m_timer.stop();
    if (m_count == 0)
        return;
    const int count = std::exchange(m_count, 0);
    m_write(m_summary.arg(QString::number(count), std::exchange(m_last, {})));
}

void LogRateLimit::intervalOver()
{
    if (m_count == 0)
        return;
    flush();
    // The summary opens the next interval: a steady flood is one line a minute.
    m_timer.start();
}
