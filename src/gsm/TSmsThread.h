#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class TmdGsm;

// Carries the new-message notifications of a session to its handlers
// (DoSmsNotify for a stored message, DoSmsDirectNotify for a directly
// delivered one), one at a time and in arrival order. The handler itself runs
// on the session's thread once the session is idle (TmdGsm::RunInSession,
// through the session gate); this thread waits for it and takes the next.
//
// One thread serves every notification of the session: anyone who can text
// the SIM decides how many arrive, so they wait in a bounded queue and the
// excess is dropped. The thread starts with the first notification; a start
// the system refuses is reported to the caller, never thrown.
//
// A standard thread rather than a QThread: its start, hand-over and end are
// then all visible to ThreadSanitizer.
class TSmsThread
{
public:
    // Notifications waiting for the handler, beyond the one being handled.
    static constexpr int kQueueLimit = 256;

    enum PostResult {
        Queued,
        Dropped,      // the queue is full
        DroppedFirst, // the first one dropped since the queue was last empty
        NotStarted    // the thread could not be started (errorString())
    };

    explicit TSmsThread(TmdGsm *aGsm);
    // Stop()s.
    virtual ~TSmsThread();

    TSmsThread(const TSmsThread &) = delete;
    TSmsThread &operator=(const TSmsThread &) = delete;

    // On the session's thread. A queued notification is announced to the
    // session's gate at once and ended when its handler has run or was
    // refused.
    PostResult Post(const QString &aSms, bool aDirect);
    // On the session's thread: Post, and what becomes of a notification the
    // queue cannot take (dropped, said once per overflow) or that no thread
    // can carry (its handler runs on the session's thread once the session
    // is idle, rather than the notification being lost).
    void Deliver(const QString &aSms, bool aDirect);
    // Notifications dropped because too many were waiting (session's thread).
    int DroppedCount() const { return fDropped; }
    // Lets the thread hand over (or, with the gate shut, let go of) what is
    // queued, and waits for it to end. Call after the gate has shut down.
    void Stop();

    // Notifications waiting or being handled.
    int Pending() const;
    // Why the thread could not be started.
    QString errorString() const;

protected:
    // Runs one notification's handler on the session; returns when it has
    // run or was refused.
    virtual void Execute(const QString &aSms, bool aDirect);

private:
    struct Notice
    {
        QString sms;
        bool direct = false;
    };

    void Run();

    TmdGsm *const fGsm;
    mutable std::mutex fLock;
    std::condition_variable fWake;
    std::deque<Notice> fQueue;  // guarded by fLock
    bool fHandling = false;     // guarded by fLock
    bool fStopping = false;     // guarded by fLock
    bool fOverflowing = false;  // dropped since the queue was last empty; guarded by fLock
    QString fErrorString;       // guarded by fLock
    int fDropped = 0;           // the session's thread only
    bool fStartFailed = false;  // the last start was refused; the session's thread only
    std::thread fThread;
};
