#pragma once

#include "TmdEvent.h"

#include <QObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QTimer;

// "Not now, later, over there": the one place that decides when work may run
// on a session that talks to a modem (or, for the application, when a send
// may start).
//
// Threading contract. The gate lives on its owner's thread (a child of the
// owner, it follows a move). Everything that touches the owner's fields, its
// command queue and the line runs there. Work asked for from another thread
// is handed over: it waits in the gate's queue, guarded by a standard mutex,
// and its caller blocks on an event until it has run (or was refused), so the
// hand-over is visible to ThreadSanitizer; the owner's thread is only woken by
// a queued call to look at the queue, never polled.
//
// The owner is idle when no event pump of a wait is running (waits), nothing
// holds it (a reply being dispatched, a send in hand), no job is running and
// its line test says no command is outstanding on an open line. Queued work
// runs only then, in the order it was asked for, from the event loop or at the
// end of an operation (runWaiting), never inside another operation's wait, so
// it never interleaves with a command. A new command may start while no wait
// is pumping and the line is free (canStartCommand); one asked for while the
// line is busy waits for it with the gate's event pump, unless it was asked
// for from inside a wait or a dispatch, where waiting could only interleave.
class SessionGate : public QObject
{
    Q_OBJECT
public:
    explicit SessionGate(QObject *owner);
    ~SessionGate() override;

    // True while the owner has a command outstanding on an open line.
    void setLineBusyTest(std::function<bool()> test);

    bool onOwnerThread() const { return QThread::currentThread() == thread(); }

    // ---- the idle test ----
    bool isIdle() const;
    bool canStartCommand() const;
    bool lineBusy() const { return fLineBusy && fLineBusy(); }
    int waits() const { return fWaits; }
    bool isHeld() const { return fHolds > 0; }

    // Holds the owner busy (calls nest); the last release lets queued work
    // run from the event loop, not from inside the releasing caller.
    void hold();
    void release();

    // ---- starting the owner's own commands ----
    // True when a command may start now, after waiting (at most aLimit) for
    // the line when that is allowed here; false to refuse it.
    bool enterCommand(std::chrono::milliseconds aLimit);
    // Ends it; the outermost command lets queued work run at once when the
    // owner is idle. The outermost command also lets it run first.
    void leaveCommand();

    // ---- deferred work ----
    // On the owner's thread: runs aJob now when nothing holds or waits and
    // the line is free, else queues it.
    void whenIdle(std::function<void()> aJob);
    // From any thread: runs aJob on the owner's thread once idle and waits
    // for it (at once on the owner's thread). False, without running it,
    // when the gate is going away, or when aRefuseWhenClosed and the gate is
    // closed with no worker work announced.
    // aFromWorker: a worker announced by workerStarted() hands its work over.
    bool handOver(std::function<void()> aJob, bool aRefuseWhenClosed = false, bool aFromWorker = false);
    // Runs f on the owner's thread and returns its result; the caller of
    // another thread blocks until it has run there.
    template <typename R, typename F>
    R call(F &&f);
    bool hasWaiting() const;
    // On the owner's thread, between operations: when work is queued or a
    // started worker is about to hand some over, waits (at most aLineWait)
    // for the line to be free and for that work, then runs it.
    void runWaiting(std::chrono::milliseconds aLineWait);
    // The owner's line may have become free outside a dispatch or a wait
    // (time-out, link closed): look at the queue again.
    void kick();

    // Whether handOver(.., true) takes work: open while the link is.
    void setOpen(bool aOpen);
    // Work a worker thread is to hand over, one count per piece: announced
    // before the worker takes it up, ended when the worker is done with it,
    // so that shutDown can wait for the worker to let go of the owner.
    void workerStarted();
    void workerEnded();
    // Refuses all further work, releases the callers waiting in the queue
    // unrun, and waits for the workers to end. Idempotent.
    void shutDown();

    // ---- the event pump ----
    // Runs this thread's events until a batch was handled or the slice is
    // over, counted as a wait.
    void pump(std::chrono::milliseconds aSlice);
    // Pumps for the whole time.
    void pumpFor(std::chrono::milliseconds aTime);

    // Marks a blocking wait of the owner (its own pump slices included).
    class WaitScope
    {
    public:
        explicit WaitScope(SessionGate *g) : fGate(g) { fGate->enterWait(); }
        ~WaitScope() { fGate->leaveWait(); }
        WaitScope(const WaitScope &) = delete;
        WaitScope &operator=(const WaitScope &) = delete;

    private:
        SessionGate *fGate;
    };

signals:
    // The last hold was released.
    void released();

private:
    struct Job
    {
        std::function<void()> fn;
        std::shared_ptr<TmdEvent> done; // none for work of the owner's thread
        bool ran = false;               // written before done is set
    };

    void enterWait() { ++fWaits; }
    void leaveWait();
    void schedule();
    void runJobs();
    void runQueued();

    std::function<bool()> fLineBusy;
    int fWaits = 0;
    int fHolds = 0;
    int fCommands = 0;
    bool fJobRunning = false;
    QTimer *fRetry = nullptr;

    mutable std::mutex fLock;
    std::deque<std::shared_ptr<Job>> fJobs; // guarded by fLock
    bool fScheduled = false;                // guarded by fLock
    bool fGoingAway = false;                // guarded by fLock
    bool fOpen = false;                     // guarded by fLock
    int fWorkers = 0;                       // guarded by fLock
    int fUnqueued = 0; // announced work not handed over yet; guarded by fLock
    std::condition_variable fWorkersEnded;
};

template <typename R, typename F>
R SessionGate::call(F &&f)
{
    if (onOwnerThread())
        return f();
    R result {};
    handOver([&] { result = f(); });
    return result;
}
