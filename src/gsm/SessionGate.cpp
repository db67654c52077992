#include "SessionGate.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

// How often queued work looks again while the owner stays busy in a way the
// gate is not told about. Runs only while work waits: an idle owner is never
// woken by the gate.
constexpr auto kRetry = 100ms;
constexpr auto kPumpSlice = 50ms;

} // namespace

SessionGate::SessionGate(QObject *owner)
    : QObject(owner)
{
    fRetry = new QTimer(this);
    fRetry->setSingleShot(true);
    fRetry->setInterval(int(kRetry.count()));
    connect(fRetry, &QTimer::timeout, this, &SessionGate::runJobs);
}

SessionGate::~SessionGate()
{
    shutDown();
}

void SessionGate::setLineBusyTest(std::function<bool()> test)
{
    fLineBusy = std::move(test);
}

bool SessionGate::isIdle() const
{
    return fWaits == 0 && fHolds == 0 && !fJobRunning && !lineBusy();
}

bool SessionGate::canStartCommand() const
{
    return fWaits == 0 && !lineBusy();
}

void SessionGate::hold()
{
    ++fHolds;
}

void SessionGate::release()
{
    if (--fHolds > 0)
        return;
    emit released();
    schedule();
}

void SessionGate::leaveWait()
{
    if (--fWaits == 0)
        schedule();
}

bool SessionGate::enterCommand(std::chrono::milliseconds aLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + aLimit;
    const bool mayWait = fWaits == 0 && fHolds == 0;
    const auto waitForLine = [&] {
        while (mayWait && !canStartCommand() && std::chrono::steady_clock::now() < deadline)
            pump(kPumpSlice);
    };
    waitForLine();
    // Work handed over during the last command goes first, as soon as the
    // line is free; what it sent is answered before this command starts.
    if (fCommands == 0 && canStartCommand()) {
        runWaiting(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
        waitForLine();
    }
    if (!canStartCommand())
        return false;
    ++fCommands;
    return true;
}

void SessionGate::leaveCommand()
{
    if (--fCommands == 0)
        runWaiting(0ms);
}

void SessionGate::whenIdle(std::function<void()> aJob)
{
    // Work asked for by a running job belongs to it and goes on at once.
    if (fWaits == 0 && fHolds == 0 && !lineBusy()) {
        aJob();
        return;
    }
    auto job = std::make_shared<Job>();
    job->fn = std::move(aJob);
    std::lock_guard lock(fLock);
    fJobs.push_back(std::move(job));
}

bool SessionGate::handOver(std::function<void()> aJob, bool aRefuseWhenClosed, bool aFromWorker)
{
    if (onOwnerThread()) {
        aJob();
        return true;
    }
    auto job = std::make_shared<Job>();
    job->fn = std::move(aJob);
    job->done = std::make_shared<TmdEvent>(TmdEvent::ManualReset, false);
    {
        std::lock_guard lock(fLock);
        if (aFromWorker && fUnqueued > 0)
            --fUnqueued;
        if (fGoingAway || (aRefuseWhenClosed && !fOpen && fWorkers == 0))
            return false;
        fJobs.push_back(job);
    }
    schedule();
    while (!job->done->wait(1000ms)) {
    }
    return job->ran;
}

bool SessionGate::hasWaiting() const
{
    std::lock_guard lock(fLock);
    return !fJobs.empty();
}

void SessionGate::schedule()
{
    {
        std::lock_guard lock(fLock);
        if (fScheduled || fJobs.empty() || fGoingAway)
            return;
        fScheduled = true;
    }
    // Not from inside the caller's stack: queued work must not nest in the
    // operation that just ended.
    QMetaObject::invokeMethod(this, &SessionGate::runJobs, Qt::QueuedConnection);
}

void SessionGate::kick()
{
    schedule();
}

void SessionGate::runJobs()
{
    {
        std::lock_guard lock(fLock);
        fScheduled = false;
    }
    runQueued();
    if (hasWaiting() && !isIdle() && !fRetry->isActive())
        fRetry->start();
}

void SessionGate::runWaiting(std::chrono::milliseconds aLineWait)
{
    const auto unqueued = [this] {
        std::lock_guard lock(fLock);
        return fUnqueued > 0 && !fGoingAway;
    };
    if (fWaits != 0 || fHolds != 0 || fJobRunning || (!hasWaiting() && !unqueued()))
        return;
    const auto deadline = std::chrono::steady_clock::now() + aLineWait;
    while (lineBusy() || unqueued()) {
        // One worker hands its work over piece by piece, each after the last
        // has run: what it handed over so far runs now, or the rest never
        // comes.
        if (isIdle() && hasWaiting()) {
            runQueued();
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return;
        pump(std::min<std::chrono::milliseconds>(
            kPumpSlice, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + 1ms));
    }
    runQueued();
}

void SessionGate::runQueued()
{
    while (isIdle()) {
        std::shared_ptr<Job> job;
        {
            std::lock_guard lock(fLock);
            if (fJobs.empty())
                return;
            job = fJobs.front();
            fJobs.pop_front();
        }
        fJobRunning = true;
        job->fn();
        fJobRunning = false;
        if (job->done) {
            job->ran = true;
            job->done->set();
        }
    }
}

void SessionGate::setOpen(bool aOpen)
{
    std::lock_guard lock(fLock);
    fOpen = aOpen;
}

void SessionGate::workerStarted()
{
    std::lock_guard lock(fLock);
    ++fWorkers;
    ++fUnqueued;
}

void SessionGate::workerEnded()
{
    std::lock_guard lock(fLock);
    --fWorkers;
    // Notified under the lock: shutDown cannot go on before the ending
    // worker has let go of the owner.
    fWorkersEnded.notify_all();
}

void SessionGate::shutDown()
{
    std::deque<std::shared_ptr<Job>> jobs;
    {
        std::lock_guard lock(fLock);
        fGoingAway = true;
        jobs.swap(fJobs);
    }
    fRetry->stop();
    for (const auto &job : jobs) {
        if (job->done)
            job->done->set();
    }
    std::unique_lock lock(fLock);
    fWorkersEnded.wait(lock, [this] { return fWorkers == 0; });
}

void SessionGate::pump(std::chrono::milliseconds aSlice)
{
    WaitScope scope(this);
    // The timer guarantees the wake-up.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(int(aSlice.count()));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void SessionGate::pumpFor(std::chrono::milliseconds aTime)
{
    WaitScope scope(this);
    const auto deadline = std::chrono::steady_clock::now() + aTime;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return;
        pump(std::min<std::chrono::milliseconds>(
            kPumpSlice, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + 1ms));
    }
}
