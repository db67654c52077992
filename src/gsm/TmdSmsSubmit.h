#pragma once

#include <QString>

#include <functional>

// One try of a message that its caller may send over several tries, part by
// part: the parts keep their concatenation reference and their numbers
// (TS 23.040 9.2.3.24.1) from one try to the next, so the recipient's phone
// joins the parts of a later try with those it already has.
struct TmdSmsSubmit
{
    QString phone;
    QString text;
    bool confirm = false;
    // Asked for each part once the session is free for this try, right
    // before the parts are queued: false leaves the part out. Unset, every
    // part goes. When no part is wanted nothing is sent.
    std::function<bool(int aNumber)> wanted;

    // Filled in by the try; given back unchanged, they make the next try
    // continue the same message. 0 and -1: a new message.
    quint32 message = 0; // the session's serial of the message
    int reference = -1;  // concatenation reference
    int total = 0;       // parts of the message
    int queued = 0;      // parts this try sent
};
