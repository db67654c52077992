#pragma once

#include "OutgoingMessage.h"
#include "SmsContent.h"
#include "SmsSubmit.h"
#include "UnsentQueue.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class ActivityLog;
class SendJournal;

// What is known of a long message some of whose parts the modem confirmed:
// the concatenation reference of its parts (TS 23.040 9.2.3.24.1), their
// count, the numbers of the confirmed ones, when the first of them went, and
// a digest of the number and text it was sent with. Kept with a queued row
// and a journal entry, so that a later try sends only the missing parts
// under the same reference, which the recipient's phone joins with the
// parts it has.
struct PartsNote
{
    // The relative validity period every submitted part carries (TP-VP, four
    // days: TmdPduSms's default). After it the service centre has dropped
    // what it still held of the message, so a later try sends it whole.
    static constexpr qint64 kValiditySeconds = 4 * 24 * 3600;

    int reference = -1;
    int total = 0;
    QList<int> confirmed; // ascending
    QDateTime firstSent;  // UTC
    QString digest;

    static QString digestOf(const QString &nomer, const QString &text);

    bool isEmpty() const { return confirmed.isEmpty(); }
    // One line, e.g. "ref=12;total=3;parts=1,3;sent=2026-12-14T04:40:00Z;sum=1a2b3c4d5e6f7a8b".
    QString toText() const;
    // None for an empty or malformed text.
    static std::optional<PartsNote> fromText(const QString &text);

    // True when a try at now of this number and text may send only the
    // parts missing here: the same message, still within its validity.
    bool resumes(const QString &nomer, const QString &text, const QDateTime &now) const;
};

// What the dispatch needs of the GSM session: whether the serial link is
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
    // False while the session may not take a send now: the modem is being
    // set up, or another operation of the session waits for its answer (a
    // send started inside that wait would be refused).
    virtual bool readyToSend() const { return true; }
    // The program is ending: a send that waits gives up now.
    virtual void abortSend() {}
};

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
                       const std::optional<SmsSubmit::Part> &aPart = std::nullopt);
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
    // One message's course: its tries start; the modem confirmed every part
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
