/*
 * Polls the wall clock with a single-shot QTimer: arm() waits for the remaining time, at most 60
 * s, and onActivated() either emits timeout() or arms again. Once armed, the timer goes on waking
 * every minute, even with no time set.
 */
#include "WallClockTimer.h"

#include <QTimer>

#include <algorithm>

// No wall-clock timer to wait on: wake at most once a minute, compare the
// clock.
WallClockTimer::WallClockTimer(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &WallClockTimer::onActivated);
}

WallClockTimer::~WallClockTimer() = default;

void WallClockTimer::arm(const QDateTime &when)
{
    m_when = when;
    const qint64 wait = when.isValid() ? QDateTime::currentDateTime().msecsTo(when) : 60000;
    m_timer->start(int(std::clamp<qint64>(wait, 0, 60000)));
}

void WallClockTimer::disarm()
{
    arm(QDateTime());
}

QDateTime WallClockTimer::armedFor() const
{
    return m_when;
}

void WallClockTimer::onActivated()
{
    if (m_when.isValid() && QDateTime::currentDateTime() >= m_when) {
        // Cleared and armed idle before the signal, so that a time set by the slot stays.
        m_when = QDateTime();
        arm(QDateTime());
        Q_EMIT timeout();
        return;
    }
    arm(m_when);
}
