#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

// Runs the event loop until done() holds or ms have passed. Between rounds
// it sleeps pauseMs, so that the wait does not take a core from what is
// measured; 0 for a loop that must answer at once (the gateway runs on it).
inline bool benchWaitFor(const std::function<bool()> &done, int ms, int pauseMs = 1)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (pauseMs > 0)
            QThread::msleep(pauseMs);
    }
    return true;
}
