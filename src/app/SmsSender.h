#pragma once

#include <QString>

// What message dispatch needs of the GSM session: whether the serial link is
// open, and a blocking send that runs the event loop while it waits (the
// session's sent notification arrives inside that wait).
class SmsSender
{
public:
    virtual ~SmsSender() = default;

    virtual bool isPortOpen() const = 0;
    // Returns the modem's message reference; dispatch does not use it.
    virtual QString smsSendWaitRefID(const QString &aPhone, const QString &aText, bool aConfirm) = 0;
};
