#pragma once

#include <QString>

#include <functional>

// One try of a message that the dispatch may send over several tries, part
// by part: the parts keep their concatenation reference and their numbers
// (TS 23.040 9.2.3.24.1) from one try to the next, so the recipient's phone
// joins the parts of a later try with those it already has.
struct SendTry
{
    QString phone;
    QString text;
    // Ask for a status report (TP-SRR).
    bool confirm = false;
    // Asked for each part once the line is free for this try, right before
    // the parts go: false leaves the part out. Unset, every part goes. When
    // no part is wanted nothing is sent.
    std::function<bool(int number)> wanted;
    // Filled in by the try; given back unchanged, they make the next try
    // continue the same message. 0 and -1: a new message.
    quint32 message = 0; // the line's serial of the message
    int reference = -1;  // concatenation reference
    int total = 0;       // parts of the message
    int queued = 0;      // parts this try sent
};

// The part of a message that a modem's reference confirms: the line's
// serial of the message (0: a reference the line could not match, which
// confirms nothing), the part's number and the message's part count.
struct SentPart
{
    quint32 message = 0;
    int number = 1;
    int total = 1;
};

// What the dispatch needs of the GSM session: whether the serial link is
// open, and a blocking send that runs the event loop while it waits (the
// session's sent notification arrives inside that wait).
class SmsSender
{
public:
    virtual ~SmsSender() = default;

    virtual bool isPortOpen() const = 0;
    // One try of a message (the parts it wants are asked for once the
    // session is free for the try). Returns the modem's message reference;
    // dispatch does not use it.
    virtual QString smsSendWaitRefID(SendTry &aTry) = 0;
    // False while the session may not take a send now: the modem is being
    // set up, or another operation of the session waits for its answer (a
    // send started inside that wait would be refused).
    virtual bool readyToSend() const { return true; }
    // The program is ending: a send that waits gives up now.
    virtual void abortSend() {}
};
