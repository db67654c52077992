#pragma once

#include <QList>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>

// The parts of one message the modem has confirmed, shared by the dispatch
// (which hears of every confirmation on its thread) and the line that sends
// the message (which hears of them first, on its own): a part confirmed is
// never sent again by the next try, whichever of them heard of it first.
class SendProgress
{
public:
    void confirm(int number, int total)
    {
        QMutexLocker lock(&m_mutex);
        m_total = total;
        if (!m_confirmed.contains(number))
            m_confirmed.append(number);
    }
    // A sender that does not number parts confirms the message as a whole.
    void confirmWhole()
    {
        QMutexLocker lock(&m_mutex);
        m_whole = true;
    }
    bool has(int number) const
    {
        QMutexLocker lock(&m_mutex);
        return m_whole || m_confirmed.contains(number);
    }
    bool complete() const
    {
        QMutexLocker lock(&m_mutex);
        return m_whole || (m_total > 0 && m_confirmed.size() >= m_total);
    }

private:
    mutable QMutex m_mutex;
    QList<int> m_confirmed;
    int m_total = 0;
    bool m_whole = false;
};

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
    // The message's confirmed parts, when a dispatch follows them (the line
    // notes the confirmations of this try in it as they come).
    std::shared_ptr<SendProgress> progress;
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

// What a line (SendLine) needs of its GSM session: whether the serial link
// is open, and a blocking send that runs the event loop while it waits (the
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
    // After a try that failed: whether a PDU of it went to the modem without
    // an answer, so that the message may have left (it is then not sent
    // through another line at once). A sender that cannot tell says yes.
    virtual bool lastTryUnanswered() const { return true; }
    // Whether the line could take a message at all now: its port is open
    // and its SIM is not known to refuse (a PIN or PUK wanted).
    virtual bool isUsable() const { return isPortOpen(); }
};
