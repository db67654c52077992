#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The parts the session has queued for sending and whose message reference
// (+CMGS, TS 27.005 3.5.1) has not arrived yet, oldest first. A modem answers
// in order, so each reference belongs to the oldest part.
//
// Every part names its message by a serial of the session's own, not by the
// concatenation reference (TS 23.040 9.2.3.24.1), which wraps at 256 and may
// be shared by two messages in flight; with its part number and the message's
// part count, so that what was confirmed can be told per message.
class SentPartQueue
{
public:
    struct Part
    {
        quint32 message = 0; // serial of the message (never 0)
        int number = 1;      // 1-based
        int total = 1;       // parts of the message
        QString pdu;
    };

    // Starts a message of aTotal parts: the parts added next belong to it,
    // and it is the message in hand until abandon().
    quint32 beginMessage(int aTotal);
    void add(const QString &aPdu);

    // The message in hand (0: none).
    quint32 sending() const { return fSending; }
    bool isEmpty() const { return fParts.isEmpty(); }
    qsizetype size() const { return fParts.size(); }
    QStringList pdus() const;

    // The oldest part, taken out (a reference or an error arrived for it).
    std::optional<Part> takeFirst();
    // The message in hand is over (its queue ended, failed or was replaced):
    // its parts still waiting will get no reference.
    void abandon();
    void clear();

private:
    QList<Part> fParts;
    quint32 fSending = 0;
    quint32 fLastSerial = 0;
    int fSendingTotal = 1;
    int fSendingAdded = 0;
};
