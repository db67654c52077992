#pragma once

#include "OutgoingMessage.h"
#include "SmsContent.h"
#include "LinePicker.h"
#include "PartsNote.h"
#include "SmsSender.h"
#include "UnsentQueue.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class ActivityLog;
class SendJournal;

// The one way in of every outgoing message, and the handlers of the GSM
// session's notifications.
//
// A producer hands its messages over with submit(): they are journalled (one
// durable write for the batch) and queued, and sent one after the other from
// the event loop. A send waits with the event loop running, so a click, a
// timer or a request can arrive in the middle of it; what they submit then
// joins the queue. Each message carries its own identity, and every signal
// below names the message it is about: nothing is "the message in hand" for
// anybody but the dispatch.
//
// A message counts as sent when the modem has confirmed every part of it.
// The second try, and a retry from the unsent queue within the validity
// period, send only the parts not confirmed yet, under the same
// concatenation reference and part numbers; the queued row and the journal
// entry note the confirmed parts. A confirmation that comes late is counted
// for the message whose part it answers, not for the one in hand.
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

    void setSender(SmsSender *sender);
    SmsSender *sender() const;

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

    void GSMModemUP();

    // The GSM session's notifications. aSms is none when the session had no
    // message to give. aPart names the part a reference confirms; a part of
    // message 0 is one the session could not match (it confirms nothing);
    // none stands for the message in hand as a whole (a sender that does not
    // number parts).
    void mdGsm1SmsSent(const QString &aMem, int idSms, const std::optional<SmsContent> &aSms,
                       const std::optional<SentPart> &aPart = std::nullopt);
    // A line without an inbox (a received handler) says what arrives here;
    // the inbox says what it keeps itself.
    void mdGsm1SmsReceived(const QString &aMem, int idSms, const std::optional<SmsContent> &aSms);
    void mdGsm1Ring(const QString &sData);
    void mdGsm1GsmError(const QString &sData);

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

private:
    struct Outgoing;
    using OutgoingPtr = std::shared_ptr<Outgoing>;
    struct Job
    {
        bool retry = false;
        OutgoingMessage message;
    };

    void scheduleDrain(int delayMs = 0);
    void drain();
    void runRetry();
    // The Part's send: two tries of one message.
    bool SendOneSms(OutgoingMessage &message);
    void fileUnsent(OutgoingMessage &message, const OutgoingPtr &m);
    void settleJournal(const OutgoingMessage &message);
    void noteSent(const OutgoingPtr &m, int reference);
    void forgetSettled();
    void onQueueWritten();
    void logJournalError();
    void log(const QString &text, const QString &nomer, const QString &status);

    ActivityLog *m_log;
    UnsentQueue *m_queue;
    SendJournal *m_journal;
    SmsSender *m_sender = nullptr;
    // The line a message goes through; it knows the one line of the sender
    // for now, which it takes whenever its port is open.
    LinePicker m_picker;
    bool m_confirm = false;

    quint64 m_lastSerial = 0;
    QList<Job> m_jobs;
    bool m_drainScheduled = false;
    bool m_draining = false;
    bool m_stopped = false;

    OutgoingPtr m_inHand;
    QList<OutgoingPtr> m_outgoing;
    // Journal entries whose queued row is still only in memory: the next
    // successful write of the queue settles them.
    QList<qint64> m_unwrittenJournal;
};
