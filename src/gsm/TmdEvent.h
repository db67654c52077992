#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// An event object usable across threads, in a manual-reset or an
// auto-reset flavour: set() signals it, reset() clears it, wait() blocks until
// it is signalled or the time runs out. An auto-reset event lets exactly one
// waiter through per set() and clears itself as it does.
class TmdEvent
{
public:
    enum ResetMode { ManualReset, AutoReset };

    explicit TmdEvent(ResetMode mode = ManualReset, bool initialState = false);
    TmdEvent(const TmdEvent &) = delete;
    TmdEvent &operator=(const TmdEvent &) = delete;

    void set();
    void reset();
    // Peeks without consuming an auto-reset signal.
    bool isSet() const;
    // True when the event was signalled within the time; an auto-reset event
    // is cleared by a successful wait. A zero time only tests (and consumes).
    bool wait(std::chrono::milliseconds timeout);

    ResetMode resetMode() const { return m_mode; }

private:
    const ResetMode m_mode;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_state;
};
