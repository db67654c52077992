#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The parts the session has queued for sending and whose message reference
// (+CMGS, TS 27.005 3.5.1) has not arrived yet, oldest first. A modem answers
// in order, so each reference belongs to the oldest part whose PDU was
// written.
//
// Every part names its message by a serial of the session's own, not by the
// concatenation reference (TS 23.040 9.2.3.24.1), which wraps at 256 and may
// be shared by two messages in flight; with its part number and the message's
// part count, so that what was confirmed can be told per message.
//
// A part whose PDU was written and whose answer did not come in time stays
// overdue: a modem is busy until it answers, so a reference that arrives
// before the next PDU has been written is its late answer. Writing the next
// PDU ends that (the modem answered it, or never will).
class SentPartQueue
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

    // Starts a message of aTotal parts: the parts added next belong to it,
    // and it is the message in hand until abandon(). aMessage continues an
    // earlier try of the same message under its serial; 0 starts a new one.
    quint32 beginMessage(int aTotal, quint32 aMessage = 0);
    // aNumber 0: the part after the last one added.
    void add(const QString &aPdu, int aNumber = 0);

    // The message in hand (0: none).
    quint32 sending() const { return fSending; }
    bool isEmpty() const { return fParts.isEmpty(); }
    qsizetype size() const { return fParts.size(); }
    // Queued parts, the overdue one not among them.
    QStringList pdus() const;
    bool hasPartsOf(quint32 aMessage) const;
    const std::optional<Part> &overdue() const { return fOverdue; }

    // The next PDU of the message in hand goes to the modem now.
    void markWritten();
    // The oldest part, taken out (a reference or an error arrived for it).
    std::optional<Part> takeFirst();
    // The part a reference or an error that just arrived answers: the
    // overdue one, else the queued one whose PDU was written; none when no
    // PDU waits for its answer.
    std::optional<Part> takeAnswered();
    // The message in hand is over (its queue ended, failed or was replaced):
    // its parts still waiting will get no reference. A written part whose
    // answer has not come (aAnswered false: a time-out) becomes overdue.
    void abandon(bool aAnswered = true);
    void clear();

private:
    QList<Part> fParts;
    std::optional<Part> fOverdue;
    quint32 fSending = 0;
    quint32 fLastSerial = 0;
    int fSendingTotal = 1;
    int fSendingAdded = 0;
};
