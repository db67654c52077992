#pragma once

#include "OutgoingMessage.h"
#include "SmsContent.h"
#include "LinePicker.h"
#include "PartsNote.h"
#include "SendLine.h"
#include "SmsSender.h"
#include "UnsentQueue.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ActivityLog;
class SendJournal;
class StickyNumbers;
class QTimer;

// The one way in of every outgoing message, and the handlers of the GSM
// sessions' notifications.
//
// A producer hands its messages over with submit(): they are journalled (one
// durable write for the batch) and queued. The one queue feeds every modem
// line (SendLine) that is free: a message goes to a line allowed for its
// number, under its quotas and ready, as LinePicker chooses (the line it is
// pinned to, else the sticky one, else the least busy in turn), one message
// at a time on each line, all its parts through that line. A line sends on
// its own thread and says how the message ended; the dispatch goes on with
// the queue meanwhile, so several lines send side by side and a click, a
// timer or a request is handled while they do.
//
// The queue's order: a message of high priority (an alert, the test message,
// one that asks for it) goes before every waiting message of normal
// priority; within a priority, first in, first out, across restarts (the
// journal keeps the order and the priority). A message that waits for its
// line (pinned, or every allowed line busy) lets the messages behind it go
// to other lines.
//
// Failover: a message that a line could not send before its PDU left
// (SendLine::End::NotLeft) goes at once to another allowed line, each line
// at most once; when no allowed line is left it takes the way of a failed
// send: the unsent queue. One whose PDU went without an answer is not sent
// elsewhere (it may have been delivered). A line whose sends failed three
// times in a row rests (RestSeconds), with one log line.
//
// A message counts as sent when the modem has confirmed every part of it.
// The second try, and a retry from the unsent queue within the validity
// period, send only the parts not confirmed yet, under the same
// concatenation reference and part numbers; the queued row and the journal
// entry note the confirmed parts. A confirmation that comes late is counted
// for the message whose part it answers (by line and the line's serial),
// not for the one in hand.
//
// With several lines every log line about a message on a line ends with the
// line's name (" [GSM2]"); with one line the texts are those of a single
// modem.
class MessageDispatch : public QObject
{
    Q_OBJECT
public:
    enum class Failure {
        Refused,  // the rules every message obeys: nothing was sent
        NotTried, // the modem's port was closed
        Failed,   // both tries ended without every part confirmed
    };
    Q_ENUM(Failure)

    MessageDispatch(ActivityLog *log, UnsentQueue *queue, SendJournal *journal, QObject *parent = nullptr);
    ~MessageDispatch() override;

    // The one line of a single modem, on this object's thread, named GSM1
    // (the lines set before are forgotten).
    void setSender(SmsSender *sender);
    SmsSender *sender() const;

    // The lines, in the order of their sections. A line is added free; one
    // that is removed gets no new message (a message it has in hand ends
    // there; the messages pinned to it have no line any more).
    void addLine(SendLine *line);
    void removeLine(const QString &name);
    QList<SendLine *> lines() const { return m_lines; }
    SendLine *line(const QString &name) const;
    // The message in hand of a line; none when it is free.
    std::optional<OutgoingMessage> inHand(const QString &line) const;

    // Whether a line is under its daily and monthly limits (unset: always).
    void setQuotaCheck(std::function<bool(const QString &line)> check);
    // The line a number last went through (Sticky), or none.
    void setStickyNumbers(StickyNumbers *sticky);
    StickyNumbers *stickyNumbers() const { return m_sticky; }
    void setRestSeconds(int seconds);
    // Until when a line rests after its failed sends; null when it does not.
    QDateTime restingUntil(const QString &line) const { return m_picker.restingUntil(line); }
    // Looks at the queue again (a line's state or quota changed).
    void wake() { scheduleDrain(); }

    // The status-report flag of every send ("Запрашивать отчет о доставке").
    void setConfirm(bool confirm);
    bool confirm() const;

    // Why a message may not go (empty when it may): no number, no text, more
    // parts than a concatenated message can number.
    static QString refusal(const QString &number, const QString &text);

    // Takes the messages: journals those that are journalled in one durable
    // write and queues them all, in order; the sends start from the event
    // loop. False when the journal could not be written: nothing is queued
    // then. A message the rules refuse is not queued (messageFailed with
    // Refused); the others are.
    // taken: the queued messages as the dispatch keeps them (serial and
    // journal entry given).
    bool submit(QList<OutgoingMessage> batch, QList<OutgoingMessage> *taken = nullptr);
    // Takes back a message whose send has not started (its producer could
    // not finish handing it over, for example its file stayed): out of the
    // queue and the journal. False when it is no longer queued.
    bool withdraw(const OutgoingMessage &message);

    // Retries the unsent queue after the messages queued before it
    // (CheckUnsentSms).
    void retryUnsent();
    void CheckUnsentSms() { retryUnsent(); }

    // At start: the journal's messages never handed to the modem are queued
    // again; those whose send was under way at the stop are filed in the
    // unsent queue, each with a log line. Returns the number of messages
    // taken up.
    int recoverJournal();

    // Ends the sending: nothing more is started; the send in hand ends as
    // soon as the session lets it. Queued messages stay in the journal.
    void stop();

    // A send is running or messages wait for one.
    bool isBusy() const;
    // Lines that could take a message now (open, usable, free, not
    // resting, under their quotas).
    int freeLines() const;
    // The messages waiting for a line.
    int waiting() const { return int(m_jobs.size()); }

    void GSMModemUP();

    // The GSM session's notifications. aSms is none when the session had no
    // message to give. aPart names the part a reference confirms; a part of
    // message 0 is one the session could not match (it confirms nothing);
    // none stands for the message in hand as a whole (a sender that does not
    // number parts).
    void mdGsm1SmsSent(const QString &aMem, int idSms, const std::optional<SmsContent> &aSms,
                       const std::optional<SentPart> &aPart = std::nullopt);
    // The same from a named line (mdGsm1SmsSent is the first line's).
    void partConfirmed(const QString &line, const QString &aMem, int idSms, const std::optional<SmsContent> &aSms,
                       const std::optional<SentPart> &aPart);
    // A line without an inbox (a received handler) says what arrives here;
    // the inbox says what it keeps itself.
    void mdGsm1SmsReceived(const QString &aMem, int idSms, const std::optional<SmsContent> &aSms);
    void mdGsm1Ring(const QString &sData);
    void mdGsm1GsmError(const QString &sData);
    // The same from a named line (its log lines name it among several).
    void lineRing(const QString &line, const QString &sData);
    void lineGsmError(const QString &line, const QString &sData);

    // Safe to call from any thread: the received message is handed to this
    // object's thread (the user-interface thread) and logged there.
    void postSmsReceived(const QString &aMem, int idSms, const std::optional<SmsContent> &aSms);

signals:
    void sendStarted();
    void sendFinished(bool sent);
    // The queue ran empty.
    void idle();
    // One message's course: its tries start (never for a message the closed
    // port keeps from the modem); the modem confirmed every part
    // (reference: the TP-MR of the last one, TS 23.040 9.2.3.6), late
    // answers included; it did not go (failure says why); it was filed in
    // the unsent queue.
    void messageSending(const OutgoingMessage &message);
    void messageSent(const OutgoingMessage &message, int reference);
    void messageFailed(const OutgoingMessage &message, MessageDispatch::Failure failure, const QString &reason);
    void messageQueuedUnsent(const OutgoingMessage &message);
    // A part went with a status-report request (TP-SRR): its report will
    // name it by its reference. key is the same for every part of one
    // message.
    void partSentForReport(const OutgoingMessage &message, const QString &key, int reference, int part, int total);
    // A part of message was confirmed through its line (message.line): the
    // line's quota counts it.
    void partCounted(const OutgoingMessage &message);
    // A line's sends failed three times in a row: it rests until then.
    void lineResting(const QString &line, const QDateTime &until);

private:
    struct Outgoing;
    using OutgoingPtr = std::shared_ptr<Outgoing>;
    struct Job
    {
        bool retry = false; // the unsent queue's retry: its rows join the queue when it comes to be taken
        OutgoingMessage message;
        QStringList tried; // the lines that could not send it before its PDU left
        bool sending = false; // messageSending was said
        int pass = 0; // the retry pass of the unsent queue that made it (0: none)
    };
    enum class Pick { Line, Wait, NoLine, PortClosed };

    void enqueue(Job job, bool front = false);
    void scheduleDrain(int delayMs = 0);
    void drain();
    void expandRetry(qsizetype at);
    Pick pickFor(const Job &job, SendLine **line, bool *poll);
    bool othersFor(const Job &job, const QString &besides) const;
    // The message is the line's now; started: what to hand it. False when
    // the message is gone meanwhile (taken back, or settled).
    bool startOn(SendLine *line, Job job, SendLine::Job *started);
    void onLineNumbered(const QString &line, quint64 serial, quint32 lineMessage, int reference, int total);
    void onLineFinished(const QString &line, const SendLine::Job &done, SendLine::End end);
    // The way of a message no line could send: filed or dropped.
    void endUnsent(Job job, const OutgoingPtr &m, bool tried, const QString &lineName, bool portClosed);
    void settleRetry(const OutgoingMessage &message, bool sent, int pass);
    void restartPass(int pass);
    // A row of the unsent queue as the message its retry sends.
    OutgoingMessage retryOf(const UnsentQueue::Row &row);
    OutgoingPtr outgoingFor(const OutgoingMessage &message, const QString &line);
    void fileUnsent(OutgoingMessage &message, const OutgoingPtr &m);
    void settleJournal(const OutgoingMessage &message);
    void noteSent(const OutgoingPtr &m, int reference);
    void forgetSettled();
    void onQueueWritten();
    void logJournalError();
    void log(const QString &text, const QString &nomer, const QString &status, const QString &line = QString());

    ActivityLog *m_log;
    UnsentQueue *m_queue;
    SendJournal *m_journal;
    QList<SendLine *> m_lines;
    // The line made by setSender.
    SendLine *m_ownLine = nullptr;
    LinePicker m_picker;
    std::function<bool(const QString &)> m_quotaCheck;
    StickyNumbers *m_sticky = nullptr;
    bool m_confirm = false;

    quint64 m_lastSerial = 0;
    QList<Job> m_jobs;
    QTimer *m_drainTimer;
    bool m_drainPosted = false;
    bool m_draining = false;
    bool m_stopped = false;

    // The message each line has in hand, by line name.
    QHash<QString, OutgoingPtr> m_inHand;
    QHash<QString, Job> m_inHandJobs;
    QList<OutgoingPtr> m_outgoing;
    // Journal entries whose queued row is still only in memory: the next
    // successful write of the queue settles them.
    QList<qint64> m_unwrittenJournal;
    // The unsent queue's retry passes: a row sent starts the pass again for
    // the rows that failed in it before.
    int m_lastPass = 0;
    QHash<int, QList<UnsentQueue::Row>> m_passFailed;
};
