#pragma once

#include "SessionGate.h"
#include "SmsContent.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class ActivityLog;
class SendJournal;
class SmsSender;
class UnsentQueue;

// The one way the application sends a message (SendOneSms), the retry of the
// unsent queue (CheckUnsentSms) and the handlers of the GSM session's
// notifications.
//
// One send at a time: SmsSentFlag and CurrentSmsId belong to the send in
// hand. A send waits with the event loop running, so a click or a timer can
// arrive in the middle of it; work asked for then through runWhenIdle() or
// SendOneSms() is run after the current send, never inside it (the dispatch's
// own session gate: a send or a scan holds it).
class MessageDispatch : public QObject
{
    Q_OBJECT
public:
    using SqlStatusWriter = std::function<void(const QString &SMS_Nomer, const QString &SMS_ID,
                                               const QString &SMS_Status, const QString &SMS_Body)>;

    MessageDispatch(ActivityLog *log, UnsentQueue *queue, SendJournal *journal, QObject *parent = nullptr);

    void setSender(SmsSender *sender);
    SmsSender *sender() const;

    // The status-report flag of every send (the hidden "Confirm" box, unchecked).
    void setConfirm(bool confirm);
    bool confirm() const;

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
    // message to give.
    void mdGsm1SmsSent(const QString &aMem, int idSms, const std::optional<SmsContent> &aSms);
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

private:
    enum class Closed { Drop, Queue };
    void sendInternal(const QString &nomer, const QString &text, bool addNotSen, qint64 journalId, Closed closed);
    bool queueRow(const QString &nomer, const QString &text);
    bool sqlOn() const;
    void log(const QString &text, const QString &nomer, const QString &status);

    ActivityLog *m_log;
    UnsentQueue *m_queue;
    SendJournal *m_journal;
    SmsSender *m_sender = nullptr;
    bool m_confirm = false;
    std::function<bool()> m_sqlEnabled;
    SqlStatusWriter m_sqlWriter;

    bool m_smsSentFlag = false;
    QString m_currentSmsId;
    SessionGate m_gate{this};
};
