/*
 * Keeps one flag under a mutex and signals its rise through a condition variable: a manual-reset
 * event wakes all waiters, an auto-reset one wakes a single waiter, whose wait lowers the flag
 * again.
 */
#include "TmdEvent.h"

TmdEvent::TmdEvent(ResetMode mode, bool initialState)
    : m_mode(mode)
    , m_state(initialState)
{
}

void TmdEvent::set()
{
    {
        std::lock_guard lock(m_mutex);
        m_state = true;
    }
    if (m_mode == ManualReset)
        m_cond.notify_all();
    else
        m_cond.notify_one();
}

void TmdEvent::reset()
{
    std::lock_guard lock(m_mutex);
    m_state = false;
}

bool TmdEvent::isSet() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

bool TmdEvent::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // The predicate filters out spurious wakeups, and a flag already up returns at once.
    const bool signalled = m_cond.wait_for(lock, timeout, [this] { return m_state; });
    if (signalled && m_mode == AutoReset)
        m_state = false;
    return signalled;
}
