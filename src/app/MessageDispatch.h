#pragma once

#include "PartsNote.h"
#include "SessionGate.h"
#include "SmsContent.h"
#include "SmsSubmit.h"
#include "UnsentQueue.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ActivityLog;
class DeliveryReports;
class SendJournal;
class SmsSender;

// The one way the application sends a message (SendOneSms), the retry of the
// unsent queue (CheckUnsentSms) and the handlers of the GSM session's
// notifications.
//
// One send at a time: SmsSentFlag and CurrentSmsId belong to the send in
// hand. A send waits with the event loop running, so a click or a timer can
// arrive in the middle of it; work asked for then through runWhenIdle() or
// SendOneSms() is run after the current send, never inside it (the dispatch's
// own session gate: a send or a scan holds it).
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
    using SqlStatusWriter = std::function<void(const QString &SMS_Nomer, const QString &SMS_ID,
                                               const QString &SMS_Status, const QString &SMS_Body)>;

    MessageDispatch(ActivityLog *log, UnsentQueue *queue, SendJournal *journal, QObject *parent = nullptr);

    void setSender(SmsSender *sender);
    SmsSender *sender() const;

    // The status-report flag of every send ("Запрашивать отчет о доставке").
    void setConfirm(bool confirm);
    bool confirm() const;
    // Where the parts sent with a status-report request are remembered.
    void setDeliveryReports(DeliveryReports *reports);

    // The SQL status mirror: the switch is read at the moment of use.
    void setSqlStatusEnabledSource(std::function<bool()> source);
    void setSqlStatusWriter(SqlStatusWriter writer);

    bool SmsSentFlag() const;
    QString CurrentSmsId() const;
    void setCurrentSmsId(const QString &id);

    // A send, a queue retry or a folder scan is running.
    bool isBusy() const;
    // Held by a folder scan for its whole run, so that nothing else starts a
    // send between two of its files. Calls nest.
    void holdBusy();
    void releaseBusy();
    // Runs work now when idle, else once the running send or retry is over.
    void runWhenIdle(std::function<void()> work);

    // Sends with two tries and files the message in the unsent queue when both
    // fail and AddNotSenSMS is true. Called while a send runs, the message is
    // sent after it.
    void SendOneSms(const QString &NomerSMS, const QString &TextSMS, bool AddNotSenSMS);

    // Sends a message that is held in the send journal (its file is already
    // deleted): as SendOneSms with AddNotSenSMS true, except that with the port
    // closed it is filed in the unsent queue too. The journal entry goes once
    // the message is confirmed sent or queued. Called by the work that holds
    // the dispatch (holdBusy), never from inside another send.
    void sendJournalled(qint64 journalId, const QString &NomerSMS, const QString &TextSMS);

    void CheckUnsentSms();

    // Files every message left in the send journal (by a crash or a power cut
    // before it was confirmed) in the unsent queue, each with a log line.
    // Returns the number of messages filed.
    int recoverJournal();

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
    void idle();
    // One message's course, named by its CurrentSmsId: its tries start; the
    // modem confirmed every part (reference: the TP-MR of the last one,
    // TS 23.040 9.2.3.6), late answers included; the tries ended without it.
    void messageSending(const QString &id);
    void messageConfirmed(const QString &id, int reference);
    void messageNotSent(const QString &id);

private:
    enum class Closed { Drop, Queue };
    // A message whose parts the modem may still confirm: the one in hand, and
    // earlier ones whose last written part is still owed an answer.
    struct Outgoing
    {
        TmdSmsSubmit submit;
        PartsNote note;
        bool whole = false; // confirmed as a whole by a sender without parts
        QString nameFile;
        qint64 journalId = 0;
        std::optional<UnsentQueue::Row> queuedRow;
        bool complete() const { return whole || (note.total > 0 && note.confirmed.size() >= note.total); }
    };
    using OutgoingPtr = std::shared_ptr<Outgoing>;

    // Returns the parts note of the message after the tries.
    QString sendInternal(const QString &nomer, const QString &text, bool addNotSen, qint64 journalId, Closed closed,
                         const std::optional<UnsentQueue::Row> &fromQueue = std::nullopt);
    bool queueRow(const QString &nomer, const QString &text, const QString &nameFile, const QString &parts,
                  qint64 journalId);
    void messageSent(const OutgoingPtr &m, const QString &phone);
    void forgetSettled();
    void onQueueWritten();
    bool sqlOn() const;
    void log(const QString &text, const QString &nomer, const QString &status);

    ActivityLog *m_log;
    UnsentQueue *m_queue;
    SendJournal *m_journal;
    SmsSender *m_sender = nullptr;
    bool m_confirm = false;
    DeliveryReports *m_delivery = nullptr;
    std::function<bool()> m_sqlEnabled;
    SqlStatusWriter m_sqlWriter;

    bool m_smsSentFlag = false;
    QString m_currentSmsId;
    OutgoingPtr m_inHand;
    std::optional<UnsentQueue::Row> m_lastQueued; // the row queueRow() filed last
    QList<OutgoingPtr> m_outgoing;
    // Journal entries whose queued row is still only in memory: the next
    // successful write of the queue settles them.
    QList<qint64> m_unwrittenJournal;
    SessionGate m_gate{this};
};
