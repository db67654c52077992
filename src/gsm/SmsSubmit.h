#pragma once

#include "GsmTypes.h"
#include "TATReply.h"
#include "TmdEvent.h"

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TmdCustomATProcessor;
class TmdPduSms;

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

// The sending side of the GSM session, in PDU mode (TS 27.005 3.5.1): a
// message becomes one PDU per part, each part's AT+CMGS lines go to the
// processor's command queue with that part's length and PDU, the modem's
// message references (+CMGS) are matched to the parts, the caller's wait
// ends when the last part is answered, every answered part is reported
// (OnSmsSent), and a message-service error (+CMS ERROR) ends or thins the
// send. Between two sends, jobs handed over to the session are let in.
//
// Parts owed a reference: a modem answers in order, so each reference
// belongs to the oldest part whose PDU was written. Every part names its
// message by a serial of the session's own, not by the concatenation
// reference, which wraps at 256 and may be shared by two messages in flight;
// with its part number and the message's part count, so that what was
// confirmed can be told per message. A part whose PDU was written and whose
// answer did not come in time stays overdue: a modem is busy until it
// answers, so a reference that arrives before the next PDU has been written
// is its late answer. Writing the next PDU ends that (the modem answered it,
// or never will).
//
// Everything runs on the session's thread, inside its commands (the
// session's fronts enter the gate); the waits run that thread's events, so
// the answers arrive while a send waits.
class SmsSubmit
{
public:
    struct Part
    {
        quint32 message = 0; // serial of the message (never 0)
        int number = 1;      // 1-based
        int total = 1;       // parts of the message
        QString pdu;
        bool written = false; // the PDU went to the modem
    };

    // aStarting runs as each send begins (the session marks itself busy).
    SmsSubmit(TmdCustomATProcessor &aProcessor, std::function<void()> aStarting);
    ~SmsSubmit();
    SmsSubmit(const SmsSubmit &) = delete;
    SmsSubmit &operator=(const SmsSubmit &) = delete;

    // ---- sending ----
    // Queue the message and return at once.
    void send(const QString &aPhone, const QString &aText, bool aConfirm);
    void send(TmdPduSms &aPDU);
    // Waits until the message in hand ends; true when it ended with success.
    bool wait();
    // Send and wait: the reference text of the message's last part; empty
    // when the send failed.
    QString sendWait(const QString &aPhone, const QString &aText, bool aConfirm);
    QString sendWait(TmdPduSms &aPDU);
    // One try of a message sent over several tries: the parts it wants are
    // sent, and the wait ends when the last of them is answered.
    QString sendWait(TmdSmsSubmit &aSubmit);
    // Queues the send command of one part (aNumber: its number in the
    // message in hand; 0: the next one).
    void queuePart(const QString &aPdu, int aNumber = 0);

    // ---- answers, from the session's reply dispatch ----
    // The text after "+CMGS:" up to the end of the line.
    void referenceArrived(const QString &aText);
    // The text after "+CMS ERROR:" up to the end of the line.
    void errorArrived(const QString &aText);
    // True for the final OK of an overdue part's line: it answers no command
    // outstanding now, and is passed over.
    bool skipsFinal(int aKind);

    // ---- where the parts stand ----
    // Starts a message of aTotal parts: the parts added next belong to it,
    // and it is the message in hand until abandon(). aMessage continues an
    // earlier try of the same message under its serial; 0 starts a new one.
    quint32 beginMessage(int aTotal, quint32 aMessage = 0);
    // aNumber 0: the part after the last one added.
    void add(const QString &aPdu, int aNumber = 0);
    // The next PDU of the message in hand went to the modem.
    void markWritten();
    // The part a reference or an error that just arrived answers: the
    // overdue one, else the queued one whose PDU was written; none when no
    // PDU waits for its answer.
    std::optional<Part> takeAnswered();
    // The message in hand is over (its queue ended, failed or was replaced
    // by another job): its parts still waiting will get no reference. A
    // written part whose answer has not come (aAnswered false: a time-out)
    // becomes overdue.
    void abandon(bool aAnswered = true);
    // The link opened or closed: nothing is owed any more.
    void clear();
    // The program is ending: the wait in hand ends now, as a failure; what
    // the modem answers later is no one's business.
    void abortWait();
    // The message in hand (0: none).
    quint32 sending() const { return fSending; }
    bool hasPartsOf(quint32 aMessage) const;
    const std::optional<Part> &overdue() const { return fOverdue; }
    // Whether a PDU of the last try went to the modem and neither a
    // reference nor an error answered it: the message may have left, so it
    // must not be sent elsewhere at once. False when every written PDU was
    // answered, or none was written (the port was closed, the session was
    // not ready, the command itself failed).
    bool lastTryUnanswered() const { return fTryUnanswered > 0; }
    // PDU strings of queued parts whose reference has not arrived yet, the
    // overdue one not among them.
    QStringList pendingPdus() const;

    // ---- properties and events ----
    // How long a send waits for its message (10000 ms).
    int waitTime() const { return fWaitTime; }
    void setWaitTime(int aMs) { fWaitTime = aMs > 0 ? aMs : 1; }
    // During OnSmsSent: the part the reference confirms (none when no PDU
    // was waiting for an answer).
    const std::optional<Part> &sentPart() const { return fSentPart; }
    // sDataUseful: the reference text of the last completed message;
    // idResponse: its outcome, rkOk or rkError.
    const TATReply *lastSent() const { return &fLastSent; }
    // Concatenation reference of the next message.
    int nextReference() const { return fNextReference; }
    // Once per answered part (Sender: the processor).
    void setOnSmsSent(TmdSmsNotifyEvent h) { fOnSmsSent = std::move(h); }
    // A message-service error (the error number with its leading blank).
    void setOnGsmError(TmdGsmNotifyEvent h) { fOnGsmError = std::move(h); }

private:
    // A send begins (the session marks itself busy, what was queued goes):
    // the concatenation reference to use, aReference or, when negative, the
    // next one.
    int begin(int aReference);
    // Queues the parts that aWanted names (all when unset) as message
    // aMessage (0: a new one); returns the number of parts queued.
    int queueMessage(const QStringList &aPdus, quint32 &aMessage, const std::function<bool(int)> &aWanted);
    // Waits (when aWait), logs the outcome with aDone and lets the jobs
    // waiting for the line in; the reference text, or empty.
    QString finish(bool aWait, const QString &aDone);
    // Ends the wait for the message in hand with aOutcome.
    void settle(int aOutcome, const QString &aReference);

    TmdCustomATProcessor &fProcessor;
    std::function<void()> fStarting;
    QMetaObject::Connection fBodySent;
    TmdEvent hSmsSentEvent { TmdEvent::AutoReset, false };
    TATReply fLastSent;
    int fWaitTime = 10000;
    int fNextReference = 0;
    TmdSmsNotifyEvent fOnSmsSent;
    TmdGsmNotifyEvent fOnGsmError;
    std::optional<Part> fSentPart;
    bool fPartRefused = false;  // a part of the message in hand was refused
    bool fLateFinalOwed = false; // the OK after a late reference is still to come

    QList<Part> fParts;
    std::optional<Part> fOverdue;
    quint32 fSending = 0;
    quint32 fLastSerial = 0;
    int fSendingTotal = 1;
    int fSendingAdded = 0;
    // The message of the last try, and its PDUs written but not answered.
    quint32 fTryMessage = 0;
    int fTryUnanswered = 0;
};
