#pragma once

#include <QDeadlineTimer>

// The pause after the server refused a login: a server that locks an
// account after a few wrong passwords must not see one at every poll and
// every IDLE wait. The first refusal pauses FirstSeconds, each next one
// twice the one before, at most LongestSeconds; a login that succeeds (or
// another login to try) ends it.
class LoginPause
{
public:
    static constexpr int FirstSeconds = 15 * 60;
    static constexpr int LongestSeconds = 4 * 60 * 60;

    // A refused login: the next pause starts; its length in seconds.
    int refused();
    void clear();
    // Within the pause: no login is to be tried.
    bool active() const { return m_seconds > 0 && !m_until.hasExpired(); }
    int seconds() const { return m_seconds; }

private:
    int m_seconds = 0;
    QDeadlineTimer m_until;
};
