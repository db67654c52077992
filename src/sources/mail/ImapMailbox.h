#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>

// A mailbox on an IMAP server (RFC 3501), reached through libcurl, one
// connection kept between calls. Every call blocks until the server has
// answered: it runs on a worker thread, never on the user-interface thread.
// A call fails (false) with failure() and errorString() telling why.
class ImapMailbox
{
public:
    struct Account
    {
        QString server;
        int port = 993;
        QString security; // "tls" (IMAPS), "starttls" or "none"
        QString user;
        QString password;
        // A flag another thread sets to end a call in progress soon.
        const std::atomic<bool> *abort = nullptr;

        // The same server, security and login (the abort flag aside).
        bool sameLogin(const Account &other) const
        {
            return server == other.server && port == other.port && security == other.security && user == other.user
                && password == other.password;
        }
    };

    enum Failure {
        NoFailure,
        Unreachable,  // no connection, no TLS, or the connection broke
        LoginRefused, // the server refused the user name or password
        Refused,      // the server answered NO or BAD to a command
        TooLarge,     // a letter beyond Letter::MaxSize
        Setting,      // the account cannot be used as it is set
    };

    explicit ImapMailbox(const Account &account);
    ~ImapMailbox();
    ImapMailbox(const ImapMailbox &) = delete;
    ImapMailbox &operator=(const ImapMailbox &) = delete;

    // Why the account cannot be used as set (no server, an unknown security,
    // no encryption to an address other than loopback); empty when it can.
    static QString accountRefusal(const Account &account);
    // Why letters cannot be moved from folder to doneFolder for good: the
    // same folder (INBOX in any case, RFC 3501 5.1), or one inside the
    // other by either usual hierarchy delimiter, "/" or "."; a letter moved
    // so would come back under a new UID. Empty when they can.
    static QString foldersRefusal(const QString &folder, const QString &doneFolder);

    // The folder's UIDVALIDITY (STATUS).
    bool uidValidity(const QString &folder, quint32 *value);
    // The UIDs of every letter in the folder (UID SEARCH ALL).
    bool uids(const QString &folder, QList<quint32> *uids);
    // The whole letter (UID FETCH BODY[]); fails when the folder's
    // UIDVALIDITY is no longer uidValidity.
    bool fetch(const QString &folder, quint32 uidValidity, quint32 uid, QByteArray *letter);
    // Creates the folder when LIST does not show it.
    bool ensureFolder(const QString &folder);
    // Moves a letter (UID MOVE, RFC 6851; where the server lacks it, UID
    // COPY, then the letter is flagged \Deleted and expunged).
    bool move(const QString &folder, quint32 uid, const QString &to);

    // Waits up to `seconds` on a connection of its own for the server to
    // announce a change of the folder (IDLE, RFC 2177): true with *changed
    // set when it did, or when the folder holds another number of letters
    // than at the last call. Refused when the server does not offer IDLE.
    // The mail itself is read by the other calls.
    bool idle(const QString &folder, int seconds, bool *changed);

    Failure failure() const { return m_failure; }
    QString errorString() const { return m_error; }

    // A mailbox name as IMAP writes it: modified UTF-7 (RFC 3501 5.1.3).
    static QByteArray encodeName(const QString &name);
    // A quoted string of IMAP (RFC 3501 4.3).
    static QByteArray quoted(const QByteArray &text);

private:
    // A call begins: its failure cleared; false (Setting) when the account
    // cannot be used as set.
    bool beginCall();
    void setOptions(void *curl, const QByteArray &address, char *errorBuffer) const;
    static Failure failureOf(int curlCode);
    bool perform(const QString &folder, const QByteArray &command, QByteArray *output,
                 const QByteArray &urlSuffix = QByteArray());
    QByteArray url(const QString &folder, const QByteArray &suffix) const;

    Account m_account;
    void *m_curl = nullptr;
    qint64 m_idleExists = -1; // letters in the folder at the last idle()
    Failure m_failure = NoFailure;
    QString m_error;
};
