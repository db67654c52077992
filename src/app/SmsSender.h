#pragma once

#include "SmsSubmit.h"

#include <QString>

// What message dispatch needs of the GSM session: whether the serial link is
// open, and a blocking send that runs the event loop while it waits (the
// session's sent notification arrives inside that wait).
class SmsSender
{
public:
    virtual ~SmsSender() = default;

    virtual bool isPortOpen() const = 0;
    // One try of a message (see TmdSmsSubmit: the parts it wants are asked
    // for once the session is free for the try). Returns the modem's message
    // reference; dispatch does not use it.
    virtual QString smsSendWaitRefID(TmdSmsSubmit &aSubmit) = 0;
};
