#pragma once

#include <QDateTime>
#include <QObject>

class QSocketNotifier;
class QTimer;

// A one-shot timer to a wall-clock time. Unlike QTimer (which counts
// monotonic time) it fires when the wall clock reaches the time even after
// the machine slept, and it reports a change of the system clock
// (clockChanged), so that its owner can work out the next time again.
// On Linux a timerfd on CLOCK_REALTIME with TFD_TIMER_CANCEL_ON_SET; elsewhere
// a QTimer that wakes at most once a minute to compare the clock (a change
// of the clock is then noticed within that minute, without clockChanged).
class WallClockTimer : public QObject
{
    Q_OBJECT
public:
    explicit WallClockTimer(QObject *parent = nullptr);
    ~WallClockTimer() override;

    // Replaces any earlier time; an invalid time disarms.
    void arm(const QDateTime &when);
    void disarm();
    QDateTime armedFor() const;

Q_SIGNALS:
    void timeout();
    void clockChanged();

private:
    void onActivated();

    QDateTime m_when;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_timer = nullptr;
};
