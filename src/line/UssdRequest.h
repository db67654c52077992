#pragma once

#include "UssdReply.h"

#include <QString>

#include <chrono>
#include <functional>

class ModemControl;
class QObject;

// A USSD request (TS 22.090, TS 27.007 7.15 +CUSD) through one modem line,
// asked from any thread. The code is checked first (UssdReply::CheckCode):
// a code that could end the command's string or line never reaches the
// line's thread. Then, on the control's own thread, the request waits for
// the session's gate to be idle, so that it never runs between the commands
// of a send (a send in hand, a read of the stored messages, the
// initialisation go first), and runs as one of the session's commands.
//
// The answer is always given, once, on the receiver's thread from its event
// loop: the network's reply decoded, or why there is none (refused code,
// modem busy or port closed, no answer in time, an error of the network with
// its meaning). A request whose line ends before it ran is answered as
// refused. The receiver must outlive the line (the lines end before the
// gateway's objects that ask them).
class UssdRequest
{
public:
    using Done = std::function<void(const UssdReply &reply)>;

    static void run(ModemControl *control, const QString &code, std::chrono::seconds timeout, QObject *receiver,
                    Done done);
};
