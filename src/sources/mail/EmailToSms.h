#pragma once

#include "HandledLetters.h"
#include "ImapMailbox.h"
#include "Letter.h"
#include "LoginPause.h"
#include "OutgoingMessage.h"

#include <QDateTime>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

class ActivityLog;
class MailPoller;
class SendJournal;
class Settings;

// "EMail to SMS": the letters of an IMAP folder become messages. Every
// PollSeconds (section EmailToSms of utils.ini, read at the moment of use)
// a worker thread reads the letters not handled yet; here, on the
// user-interface thread, each letter from an allowed sender with a number
// and a text is handed to the sink as one message {origin Email, id
// "mail-<UIDVALIDITY>-<UID>"}. Once the sink has taken it (journalled), or
// once it is refused, its id is written to the handled record and the
// letter is moved to DoneFolder; a letter whose id is in the record is only
// moved, so a crash between the send and the move does not send it twice.
//
// Where the server offers IDLE (RFC 2177), a second connection waits on the
// folder from a thread of its own and polls as soon as a letter arrives;
// the poll at its interval stays as the safety net.
//
// The same letter under another UID (a copy, a letter moved back) is known
// by its fingerprint in the record and refused, so it is never sent twice.
//
// A server that cannot be reached or refuses the login is one log line when
// it starts and one when it ends; the poll goes on at its interval. After a
// refused login neither the poll nor the IDLE connection logs in again
// until the LoginPause has passed, or the login is set anew.
class EmailToSms : public QObject
{
    Q_OBJECT
public:
    // Takes the batch durably (the dispatch's submit): false when it could
    // not, and the letter then stays where it is for the next poll.
    using Sink = std::function<bool(const QList<OutgoingMessage> &)>;

    EmailToSms(Settings *settings, ActivityLog *log, const QString &recordFileName, QObject *parent = nullptr);
    ~EmailToSms() override;

    void setSink(Sink sink);
    // The send journal the sink writes: a letter whose id is still in it was
    // taken by a run that ended before it could note the letter handled.
    void setJournal(const SendJournal *journal);

    // Polls now unless a poll is running (also while switched off: the
    // page's button and the tests).
    void pollNow();
    bool isPolling() const { return m_polling; }

    // The last poll's end and how it went (shown on the page).
    QDateTime lastPoll() const { return m_lastPoll; }
    QString lastResult() const { return m_lastResult; }
    bool lastPollFailed() const { return m_failed; }

    static QString recordFileName();

signals:
    void pollFinished();
    // A letter's move to DoneFolder is done (or failed: it is tried again
    // at the next poll).
    void letterMoved(const QString &id, bool ok);

private:
    void apply();
    // The IDLE connection follows the account and folder of the last poll
    // that went through.
    void watch(const ImapMailbox::Account &account, const QString &folder);
    void stopWatching();
    void onLetter(quint32 uidValidity, quint32 uid, const Letter &letter);
    void onPolled(bool ok, int failure, const QString &error, quint32 uidValidity, const QList<quint32> &uids);
    bool handled(const QString &id, const QString &fingerprint);
    // The login of account was refused (by the poll or the IDLE connection):
    // no login until the pause has passed; the result says when.
    void loginRefused(const ImapMailbox::Account &account);
    void reportProblem();
    QString serverName() const;
    bool inJournal(const QString &id) const;
    void log(const QString &text, const QString &number, const QString &status);

    Settings *m_settings;
    ActivityLog *m_log;
    HandledLetters m_record;
    bool m_recordLoaded = false;
    Sink m_sink;
    const SendJournal *m_journal = nullptr;
    QTimer m_timer;
    QThread m_thread;
    std::atomic<bool> m_abort{false};
    MailPoller *m_poller;
    bool m_polling = false;
    bool m_pollAgain = false; // news came while a poll ran
    std::thread m_idle;
    std::atomic<bool> m_idleStop{false};
    ImapMailbox::Account m_idleAccount;
    QString m_idleFolder;
    ImapMailbox::Account m_pollAccount; // of the poll running
    QString m_pollFolder;
    LoginPause m_loginPause;
    ImapMailbox::Account m_pausedAccount;
    bool m_problem = false;
    int m_accepted = 0;
    int m_refused = 0;
    QDateTime m_lastPoll;
    QString m_lastResult;
    bool m_failed = false;
};
