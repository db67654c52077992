/*
 * Waits for an absolute wall-clock time through a file descriptor that the event loop watches.
 * Activations land in onActivated(), which compares the clock and either emits timeout() or arms
 * again. The constructor settles which pair is used, m_fd with m_notifier or m_timer alone, and
 * arm() and onActivated() branch on m_timer.
 */
#include "WallClockTimer.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

WallClockTimer::WallClockTimer(QObject *parent)
    : QObject(parent)
    , m_fd(::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC))
{
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &WallClockTimer::onActivated);
    } else {
        // Without timerfd: a plain timer to the time.
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        connect(m_timer, &QTimer::timeout, this, &WallClockTimer::onActivated);
    }
}

WallClockTimer::~WallClockTimer()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void WallClockTimer::arm(const QDateTime &when)
{
    m_when = when;
    if (m_timer) {
        // A longer wait is cut to one minute and onActivated() arms again. Cutting before the cast
        // also keeps 30 days (2592000000 ms) from overflowing int.
        if (when.isValid())
            m_timer->start(int(std::clamp<qint64>(QDateTime::currentDateTime().msecsTo(when), 0, 60000)));
        else
            m_timer->stop();
        return;
    }
    itimerspec spec{};
    int flags = TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET;
    if (when.isValid()) {
        // An all-zero it_value would disarm the timerfd, so the epoch and earlier times become 1
        // ms, which is past and fires at once. 1700000000250 ms gives 1700000000 s and 250000000
        // ns.
        const qint64 ms = std::max<qint64>(1, when.toMSecsSinceEpoch());
        spec.it_value.tv_sec = time_t(ms / 1000);
        spec.it_value.tv_nsec = long(ms % 1000) * 1000000L;
    } else {
        // Still armed far ahead so that a change of the clock is reported.
        spec.it_value.tv_sec = time_t(QDateTime::currentSecsSinceEpoch() + 365LL * 86400);
    }
    ::timerfd_settime(m_fd, flags, &spec, nullptr);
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
    if (m_timer) {
        if (m_when.isValid() && QDateTime::currentDateTime() >= m_when) {
            m_when = QDateTime();
            Q_EMIT timeout();
        } else {
            arm(m_when);
        }
        return;
    }
    std::uint64_t expirations = 0;
    const ssize_t n = ::read(m_fd, &expirations, sizeof expirations);
    if (n < 0 && errno == ECANCELED) {
        // The clock was set: the owner works the time out again.
        arm(m_when);
        Q_EMIT clockChanged();
        return;
    }
    if (n != sizeof expirations)
        return;
    // The far-ahead expiry of a disarmed timer comes here with an invalid m_when and is set a year
    // ahead again.
    if (m_when.isValid() && QDateTime::currentDateTime() >= m_when) {
        // Cleared and armed again before the signal, so that a time set by the slot stays.
        m_when = QDateTime();
        arm(QDateTime());
        Q_EMIT timeout();
    } else {
        arm(m_when);
    }
}
