/*
 * Builds a private mail server setup on disk and runs the server as a child process. init()
 * prepares the folder, system account, ports, certificate and configuration; start() launches the
 * server on that configuration, so init() has to succeed first. drop(), count() and lockFolder()
 * bypass IMAP and work on the Maildir files directly, with the uid and gid that init() looked up.
 * When init() or start() returns false, the reason is in error.
 */
#pragma once

// A real Dovecot IMAP server on a free port of 127.0.0.1, in a temporary
// folder with its own configuration, a password file and one user's
// Maildir owned by a system mail user, with a self-signed certificate. Letters dropped into Maildir/new/
// are seen at once. Stopped with the fixture; stop() and start() again
// keep the mailbox and the port.

#include "ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

class Dovecot
{
public:
    static constexpr const char *MailUser = "pelicarmail";
    // init() writes both into the password file, so a change made after it does not reach the
    // server.
    QString user = QStringLiteral("gateway");
    QString password = QStringLiteral("mail-secret");
    quint16 port = 0;    // IMAP, STARTTLS offered
    quint16 tlsPort = 0; // IMAPS
    // Set by init() and start() when they fail; a later success does not clear it.
    QString error;

    Dovecot() = default;
    Dovecot(const Dovecot &) = delete;
    Dovecot &operator=(const Dovecot &) = delete;
    ~Dovecot() { stop(); }

    // Root is required because init() may add a system account and gives files to another user.
    static bool available() { return QFile::exists(QStringLiteral("/usr/sbin/dovecot")) && geteuid() == 0; }

    bool init()
    {
        if (!m_dir.isValid())
            return fail(QStringLiteral("no temporary folder"));
        // QTemporaryDir creates its folder for the owner alone, here root. The mail user has to
        // pass through it to reach home/Maildir, hence mode 0755.
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                | QFile::ExeOther);
        // The account stays on the system, so useradd runs only when it is missing.
        if (!getpwnam(MailUser)) {
            ChildProcess::run(QStringLiteral("useradd"), {QStringLiteral("-r"), QStringLiteral("-M"), QStringLiteral("-s"),
                                                          QStringLiteral("/usr/sbin/nologin"), QString::fromLatin1(MailUser)},
                              30000);
        }
        // The exit code of useradd is not looked at; this second lookup decides whether the
        // account exists.
        const passwd *pw = getpwnam(MailUser);
        if (!pw)
            return fail(QStringLiteral("no mail user"));
        // Copied at once, as getpwnam() returns static storage that a later lookup may overwrite.
        m_uid = pw->pw_uid;
        m_gid = pw->pw_gid;
        const QDir dir(m_dir.path());
        for (const char *sub : {"home/Maildir/new", "home/Maildir/cur", "home/Maildir/tmp", "run", "state"})
            dir.mkpath(QString::fromLatin1(sub));
        // chown is not recursive, so each level is named. run and state stay with root.
        for (const char *sub : {"home", "home/Maildir", "home/Maildir/new", "home/Maildir/cur", "home/Maildir/tmp"})
            chownPath(dir.filePath(QString::fromLatin1(sub)));
        {
            // The inner block closes the file, which flushes it. With the default fields the line
            // reads gateway:{PLAIN}mail-secret.
            QFile users(dir.filePath(QStringLiteral("users")));
            if (!users.open(QIODevice::WriteOnly))
                return fail(QStringLiteral("users file"));
            users.write(QStringLiteral("%1:{PLAIN}%2\n").arg(user, password).toUtf8());
        }
        {
            // Port 0 lets the system pick a free one. Both probes listen at the same time, so the
            // two numbers differ; the end of the block releases them for the server.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
            QTcpServer probe2;
            probe2.listen(QHostAddress::LocalHost, 0);
            tlsPort = probe2.serverPort();
        }
        // A self-signed certificate: STARTTLS on the IMAP port and IMAPS on
        // the other, for clients that must refuse it.
        {
            QByteArray output;
            // -nodes leaves the key without a passphrase, so the server can load it unattended.
            const int rc = ChildProcess::run(QStringLiteral("openssl"),
                          {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                           QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                           QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                           QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                           dir.filePath(QStringLiteral("cert.pem"))},
                          60000, &output);
            if (rc != 0)
                return fail(QStringLiteral("openssl: ") + QString::fromLocal8Bit(output));
        }
        QFile conf(dir.filePath(QStringLiteral("dovecot.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("configuration file"));
        const QString d = m_dir.path();
        // Each arg() call fills the lowest numbered marker left, wherever it occurs: the folder
        // replaces every %1, then come uid, gid and the two ports. The static userdb gives each
        // login the same home, so ~/Maildir is the folder drop() writes to.
        conf.write(QStringLiteral("protocols = imap\n"
                                  "listen = 127.0.0.1\n"
                                  "base_dir = %1/run\n"
                                  "state_dir = %1/state\n"
                                  "log_path = %1/dovecot.log\n"
                                  "ssl = yes\n"
                                  "ssl_cert = <%1/cert.pem\n"
                                  "ssl_key = <%1/key.pem\n"
                                  "disable_plaintext_auth = no\n"
                                  "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN %1/users\n}\n"
                                  "userdb {\n  driver = static\n  args = uid=%2 gid=%3 home=%1/home\n}\n"
                                  "mail_location = maildir:~/Maildir\n"
                                  "namespace inbox {\n  inbox = yes\n  separator = /\n}\n"
                                  "service imap-login {\n  inet_listener imap {\n    address = 127.0.0.1\n"
                                  "    port = %4\n  }\n  inet_listener imaps {\n    address = 127.0.0.1\n    port = %5\n  }\n"
                                  "  chroot =\n}\n"
                                  "service anvil {\n  chroot =\n}\n")
                       .arg(d)
                       .arg(m_uid)
                       .arg(m_gid)
                       .arg(port)
                       .arg(tlsPort)
                       .toUtf8());
        return true;
    }

    bool start()
    {
        const QString output = m_dir.filePath(QStringLiteral("dovecot.out"));
        // -F keeps the server in the foreground; otherwise it would detach and m_process would
        // lose track of it.
        if (!m_process.start(QStringLiteral("/usr/sbin/dovecot"),
                             {QStringLiteral("-F"), QStringLiteral("-c"), m_dir.filePath(QStringLiteral("dovecot.conf"))},
                             output))
            return fail(QStringLiteral("dovecot does not start"));
        // The wait ends when the port accepts a connection or when the process has died, so an
        // early exit does not cost the full 20 seconds. That is why running() is asked again
        // afterwards.
        const bool up = QTest::qWaitFor(
            [this] {
                if (!m_process.running())
                    return true;
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, port);
                return probe.waitForConnected(200);
            },
            20000);
        if (!up || !m_process.running()) {
            // Messages printed before the log file is in use are found only in the captured
            // output, so the error carries both.
            QFile out(output);
            out.open(QIODevice::ReadOnly);
            return fail(QStringLiteral("dovecot: ") + QString::fromLocal8Bit(out.readAll()) + log());
        }
        return true;
    }

    void stop() { m_process.stop(); }

    // A letter as a mail program delivers it (CR LF line ends).
    bool drop(const QString &name, QByteArray letter)
    {
        // Reduced to LF first, so that existing CR LF pairs do not become CR CR LF: "a\r\nb\n"
        // turns into "a\nb\n", then "a\r\nb\r\n".
        letter.replace("\r\n", "\n").replace("\n", "\r\n");
        // Written in tmp and then renamed, so the server never sees half a letter or one with the
        // wrong owner.
        const QString tmp = m_dir.filePath(QStringLiteral("home/Maildir/tmp/") + name);
        QFile file(tmp);
        if (!file.open(QIODevice::WriteOnly) || file.write(letter) != letter.size())
            return false;
        file.close();
        chownPath(tmp);
        // QFile::rename() does not overwrite: a name already present in new gives false.
        return QFile::rename(tmp, m_dir.filePath(QStringLiteral("home/Maildir/new/") + name));
    }

    // The letters in a folder ("INBOX" or another folder of the Maildir++ layout).
    int count(const QString &folder) const
    {
        // "Trash" becomes home/Maildir/.Trash. A folder that does not exist counts as 0.
        const QString base = folder == QLatin1String("INBOX") ? QStringLiteral("home/Maildir")
                                                              : QStringLiteral("home/Maildir/.") + folder;
        int n = 0;
        // tmp is left out, since letters there are not delivered yet.
        for (const char *sub : {"/new", "/cur"})
            n += int(QDir(m_dir.filePath(base + QLatin1String(sub))).entryList(QDir::Files).size());
        return n;
    }

    // A folder of the Maildir++ layout that the server can list but not
    // write (a move into it fails), or, unlocked, an ordinary folder.
    void lockFolder(const QString &folder, bool locked)
    {
        // mkpath() creates the folder when it is missing, so either mode works on a new name.
        const QDir dir(m_dir.filePath(QStringLiteral("home/Maildir/.") + folder));
        for (const char *sub : {"new", "cur", "tmp"})
            dir.mkpath(QString::fromLatin1(sub));
        for (const QString &path : {dir.path(), dir.filePath(QStringLiteral("new")), dir.filePath(QStringLiteral("cur")),
                                    dir.filePath(QStringLiteral("tmp"))}) {
            // Owned by root with mode 0555, the directories can be read by the mail user but take
            // no new entries. Unlocking returns them to that user with mode 0700.
            if (locked) {
                if (::chown(QFile::encodeName(path).constData(), 0, 0) != 0)
                    qWarning("chown %s failed", qPrintable(path));
                QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                                | QFile::ReadOther | QFile::ExeOther);
            } else {
                chownPath(path);
                QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            }
        }
    }

    // Empty when there is no log yet, as before the first start().
    QString log() const
    {
        QFile f(m_dir.filePath(QStringLiteral("dovecot.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

private:
    bool fail(const QString &why)
    {
        error = why;
        return false;
    }
    void chownPath(const QString &path) const
    {
        if (::chown(QFile::encodeName(path).constData(), m_uid, m_gid) != 0)
            qWarning("chown %s failed", qPrintable(path));
    }

    QTemporaryDir m_dir;
    ChildProcess m_process;
    // Both are 0, meaning root, until init() fills them in; chownPath() depends on them.
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};
