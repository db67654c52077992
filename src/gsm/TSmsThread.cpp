#include "TSmsThread.h"

#include "TmdGsm.h"

#include <system_error>

TSmsThread::TSmsThread(TmdGsm *aGsm)
    : fGsm(aGsm)
{
}

TSmsThread::~TSmsThread()
{
    Stop();
}

TSmsThread::PostResult TSmsThread::Post(const QString &aSms, bool aDirect)
{
    std::lock_guard lock(fLock);
    if (fStopping)
        return Dropped;
    if (int(fQueue.size()) >= kQueueLimit) {
        const bool first = !fOverflowing;
        fOverflowing = true;
        return first ? DroppedFirst : Dropped;
    }
    if (!fThread.joinable()) {
        try {
            fThread = std::thread(&TSmsThread::Run, this);
        } catch (const std::system_error &e) {
            // Out of threads or memory: the caller decides what becomes of
            // the notification; the next one tries again.
            fErrorString = QString::fromLocal8Bit(e.what());
            return NotStarted;
        }
    }
    // Announced before it is queued: the gate then waits for its hand-over
    // when a send ends, and does not shut down before it has been let go.
    fGsm->Gate()->workerStarted();
    fQueue.push_back(Notice { aSms, aDirect });
    fWake.notify_one();
    return Queued;
}

void TSmsThread::Deliver(const QString &aSms, bool aDirect)
{
    switch (Post(aSms, aDirect)) {
    case Queued:
        fStartFailed = false;
        return;
    case DroppedFirst:
        fGsm->Log(dlSimple, QStringLiteral("Too many new-message notices: %1 are waiting, the next are dropped "
                                           "until the queue is empty (first dropped:%2)")
                                .arg(kQueueLimit)
                                .arg(aSms));
        ++fDropped;
        fGsm->NoticeDropped(aSms);
        return;
    case Dropped:
        ++fDropped;
        fGsm->NoticeDropped(aSms);
        return;
    case NotStarted:
        break;
    }
    if (!fStartFailed)
        fGsm->Log(dlSimple, QStringLiteral("New-message thread could not start (%1): notices are handled "
                                           "between commands")
                                .arg(errorString()));
    fStartFailed = true;
    TmdGsm *gsm = fGsm;
    if (aDirect)
        gsm->Gate()->whenIdle([gsm, aSms] { gsm->DoSmsDirectNotify(aSms); });
    else
        gsm->Gate()->whenIdle([gsm, aSms] { gsm->DoSmsNotify(aSms); });
    gsm->Gate()->kick();
}

void TSmsThread::Stop()
{
    {
        std::lock_guard lock(fLock);
        fStopping = true;
    }
    fWake.notify_one();
    if (fThread.joinable())
        fThread.join();
}

int TSmsThread::Pending() const
{
    std::lock_guard lock(fLock);
    return int(fQueue.size()) + (fHandling ? 1 : 0);
}

QString TSmsThread::errorString() const
{
    std::lock_guard lock(fLock);
    return fErrorString;
}

void TSmsThread::Execute(const QString &aSms, bool aDirect)
{
    TmdGsm *gsm = fGsm;
    const QString sms = aSms;
    if (aDirect)
        gsm->RunInSession([gsm, sms] { gsm->DoSmsDirectNotify(sms); }, true);
    else
        gsm->RunInSession([gsm, sms] { gsm->DoSmsNotify(sms); }, true);
}

void TSmsThread::Run()
{
    for (;;) {
        Notice notice;
        {
            std::unique_lock lock(fLock);
            fHandling = false;
            fWake.wait(lock, [this] { return fStopping || !fQueue.empty(); });
            // What is queued still gets its turn when stopping: the gate,
            // shut by then, refuses it at once and it is let go.
            if (fQueue.empty())
                return;
            notice = std::move(fQueue.front());
            fQueue.pop_front();
            fHandling = true;
            if (fQueue.empty())
                fOverflowing = false;
        }
        Execute(notice.sms, notice.direct);
        fGsm->Gate()->workerEnded();
    }
}
