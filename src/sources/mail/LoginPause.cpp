/*
 * Gives 900, 1800, 3600, 7200, then 14400 seconds for refusals in a row, until clear().
 */
#include "LoginPause.h"

#include <algorithm>

int LoginPause::refused()
{
    m_seconds = m_seconds == 0 ? FirstSeconds : std::min(m_seconds * 2, LongestSeconds);
    m_until.setRemainingTime(qint64(m_seconds) * 1000);
    return m_seconds;
}

void LoginPause::clear()
{
    m_seconds = 0;
    m_until = QDeadlineTimer();
}
