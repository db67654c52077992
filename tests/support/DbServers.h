/*
 * Drives the servers through their own command-line tools and keeps what a test needs to connect:
 * port, login and the text of the last failure. A test asks available() first and then init(),
 * which fills a temporary folder, starts the server and waits until it answers. Both results pass
 * through requireOr(), so a false return means skip on a developer's machine and ends the run
 * where databases are required. PostgreSQL detaches from the tool that starts it and is tracked by
 * a flag, while MariaDB stays a child process of the fixture. Both destructors stop their server
 * before the folder member is removed.
 */
#pragma once

// Real database servers for the watch tests, each in a temporary folder on a
// free port of 127.0.0.1, started once per test executable and stopped when
// it ends. Running as root (CI), PostgreSQL runs as the user postgres.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

namespace dbservers {

// Set in CI (PELICAR_REQUIRE_DATABASES=1), where the servers are installed:
// a server that is missing or cannot start ends the test run with an error
// instead of letting its tests skip.
inline bool required()
{
    // Unset or not a number reads as 0, so only a non-zero number such as 1 turns the requirement
    // on.
    return qEnvironmentVariableIntValue("PELICAR_REQUIRE_DATABASES") != 0;
}

// Passes ok through unchanged, so callers can return it directly; qFatal aborts the process, so
// the failing case returns only where databases are optional.
inline bool requireOr(bool ok, const char *what, const QString &why)
{
    if (!ok && required())
        qFatal("%s is required here (PELICAR_REQUIRE_DATABASES) but %s", what, qPrintable(why));
    return ok;
}

// Port 0 lets the system choose. The listening socket closes on return, so the number is not
// reserved: it is merely free until the server binds it.
inline quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Blocks until the program ends. True needs a normal exit with code 0; a crash is checked apart
// because its exit code means nothing. Error output is merged into out, which is how the callers'
// failure texts get the tool's own message.
inline bool run(const QString &program, const QStringList &args, QString *out = nullptr, int timeoutMs = 60000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // The wait also gives false for a program that could not start. The second wait after kill()
    // collects the process before QProcess is destroyed.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        if (out)
            *out = QStringLiteral("timed out: ") + program;
        return false;
    }
    if (out)
        *out = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class Postgres
{
public:
    static constexpr const char *bin = "/usr/lib/postgresql/15/bin/";
    QString user = QStringLiteral("postgres");
    QString password = QStringLiteral("pg-secret");
    QString database = QStringLiteral("postgres");
    quint16 port = 0;
    QString error;

    ~Postgres() { stop(); }

    bool available() const
    {
        // Checking initdb stands for the whole installation; the other tools are taken from the
        // same folder.
        return requireOr(QFile::exists(QString::fromLatin1(bin) + QStringLiteral("initdb")), "PostgreSQL",
                         QStringLiteral("it is not installed"));
    }

    bool init() { return requireOr(initServer(), "PostgreSQL", QStringLiteral("it did not start: ") + error); }

    bool initServer()
    {
        if (!m_dir.isValid())
            return fail(QStringLiteral("no temporary folder"));
        // Kept in the member, so that a later stop() and start() bring the server back on the same
        // port over the same data.
        port = freePort();
        QFile pw(m_dir.filePath(QStringLiteral("pw")));
        if (!pw.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("pw file"));
        // initdb takes the password from the first line of this file. It must be closed, and so
        // flushed, before initdb reads it.
        pw.write(password.toUtf8() + '\n');
        pw.close();
        // initdb and the server refuse to run as root. The folder is handed over after the
        // password file is written, so that postgres can read that file too.
        if (geteuid() == 0) {
            QString out;
            if (!run(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("postgres:postgres"), m_dir.path()}, &out))
                return fail(out);
        }
        QString out;
        // With md5 authentication a connection has to give the password, as exec() does.
        if (!asOwner(QStringLiteral("initdb"),
                     {QStringLiteral("-D"), dataDir(), QStringLiteral("-A"), QStringLiteral("md5"),
                      QStringLiteral("--pwfile=") + pw.fileName(), QStringLiteral("-U"), user,
                      QStringLiteral("--no-sync"), QStringLiteral("--no-instructions")},
                     &out))
            return fail(out);
        return start();
    }

    bool start()
    {
        QString out;
        // -k puts the Unix socket into the temporary folder, since the default socket folder may
        // not be writable for this user. fsync=off trades durability for speed, which suits data
        // that is thrown away.
        const QString opts = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off").arg(port).arg(m_dir.path());
        // -w makes pg_ctl return only once the server accepts connections or has failed. With -l
        // the server writes to a file instead of the output pipe it would inherit from pg_ctl.
        if (!asOwner(QStringLiteral("pg_ctl"),
                     {QStringLiteral("-D"), dataDir(), QStringLiteral("-o"), opts, QStringLiteral("-l"),
                      m_dir.filePath(QStringLiteral("log")), QStringLiteral("-w"), QStringLiteral("start")},
                     &out))
            return fail(out);
        m_running = true;
        return true;
    }

    void stop()
    {
        if (!m_running)
            return;
        // Immediate mode drops open connections without waiting for clients or a checkpoint; a
        // later start() over the same folder goes through recovery first.
        asOwner(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("immediate"),
                                            QStringLiteral("-w"), QStringLiteral("stop")});
        m_running = false;
    }

    // Runs SQL as the owner through a connection of its own.
    bool exec(const QString &sql, QString *err = nullptr)
    {
        const QString name = QStringLiteral("fixture_pg");
        bool ok;
        {
            // The connection stays registered under its name and the next call reuses it. Passing
            // false keeps database() from opening it before the settings below are filled in.
            QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                           : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(port);
            db.setDatabaseName(database);
            db.setUserName(user);
            db.setPassword(password);
            ok = db.isOpen() || db.open();
            QSqlQuery q(db);
            ok = ok && q.exec(sql);
            // Either part may be empty: a failed open shows in the connection's error, a failed
            // statement in the query's.
            if (!ok && err)
                *err = db.lastError().text() + q.lastError().text();
            db.close();
        }
        return ok;
    }

private:
    QString dataDir() const { return m_dir.filePath(QStringLiteral("data")); }
    bool fail(const QString &text)
    {
        error = text;
        return false;
    }
    bool asOwner(const QString &tool, QStringList args, QString *out = nullptr)
    {
        const QString program = QString::fromLatin1(bin) + tool;
        // Prepending builds the command from back to front: initdb becomes "runuser -u postgres --
        // /usr/lib/postgresql/15/bin/initdb -D ...". The "--" keeps runuser from taking the tool's
        // options for its own.
        if (geteuid() == 0) {
            args.prepend(program);
            args.prepend(QStringLiteral("--"));
            args.prepend(QStringLiteral("postgres"));
            args.prepend(QStringLiteral("-u"));
            return run(QStringLiteral("runuser"), args, out);
        }
        return run(program, args, out);
    }

    // Under /tmp, which the user postgres can reach whatever TMPDIR says.
    QTemporaryDir m_dir{QStringLiteral("/tmp/pelicar-pg-XXXXXX")};
    bool m_running = false;
};

class MariaDb
{
public:
    QString user = QStringLiteral("pelicar");
    QString password = QStringLiteral("maria-secret");
    QString database = QStringLiteral("pelicar");
    quint16 port = 0;
    QString error;

    ~MariaDb() { stop(); }

    bool available() const
    {
        // The server is looked for at the fixed path start() uses, because /usr/sbin is often not
        // on an ordinary user's PATH.
        return requireOr(!QStandardPaths::findExecutable(QStringLiteral("mariadb-install-db")).isEmpty()
                             && QFile::exists(QStringLiteral("/usr/sbin/mariadbd")),
                         "MariaDB", QStringLiteral("it is not installed"));
    }

    bool init()
    {
        bool ok = initServer();
        if (!ok) {
            // A machine under load now and then keeps the server from coming
            // up: one more try in a fresh folder before the run fails.
            const QString first = error;
            // A server that started but did not answer in time may still be using the folder, so
            // it is stopped before the files go. The folder is made again under the same name, so
            // m_dir still removes it at the end; initServer() also picks a new port.
            stop();
            QDir(m_dir.path()).removeRecursively();
            QDir().mkpath(m_dir.path());
            ok = initServer();
            if (!ok)
                error = first + QStringLiteral("; again: ") + error;
        }
        return requireOr(ok, "MariaDB", QStringLiteral("it did not start: ") + error);
    }

    bool initServer()
    {
        if (!m_dir.isValid())
            return fail(QStringLiteral("no temporary folder"));
        port = freePort();
        QString out;
        // The "normal" method gives root an empty password instead of tying it to the system's
        // root account, so the -uroot calls work for whoever runs the tests.
        QStringList args{QStringLiteral("--datadir=") + m_dir.filePath(QStringLiteral("data")),
                         QStringLiteral("--auth-root-authentication-method=normal"), QStringLiteral("--skip-test-db")};
        if (geteuid() == 0)
            args << QStringLiteral("--user=root");
        if (!run(QStringLiteral("mariadb-install-db"), args, &out, 120000))
            return fail(QStringLiteral("mariadb-install-db: ") + out);
        if (!start())
            return false;
        return sqlStep(QStringLiteral("CREATE DATABASE"), QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4; CREATE USER '%2'@'127.0.0.1' IDENTIFIED BY '%3'; "
                                  "GRANT ALL ON *.* TO '%2'@'127.0.0.1';")
                       .arg(database, user, password));
    }

    bool start()
    {
        // --no-defaults counts only as the first argument; it keeps the machine's own
        // configuration out. As root, mariadbd starts only when --user=root says so.
        QStringList args{QStringLiteral("--no-defaults"),
                         QStringLiteral("--datadir=") + m_dir.filePath(QStringLiteral("data")),
                         QStringLiteral("--port=") + QString::number(port), QStringLiteral("--bind-address=127.0.0.1"),
                         QStringLiteral("--socket=") + socket(), QStringLiteral("--pid-file=") + m_dir.filePath(QStringLiteral("pid")),
                         QStringLiteral("--skip-log-bin"), QStringLiteral("--innodb-flush-log-at-trx-commit=0")};
        if (geteuid() == 0)
            args << QStringLiteral("--user=root");
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.setStandardOutputFile(m_dir.filePath(QStringLiteral("log")));
        m_server.start(QStringLiteral("/usr/sbin/mariadbd"), args);
        if (!m_server.waitForStarted())
            return fail(m_server.errorString());
        // The socket file can exist before queries are answered, so a real SELECT decides. The
        // pauses add up to 600 x 50 ms = 30 s, plus the time of the client calls.
        for (int i = 0; i < 600; ++i) {
            if (QFile::exists(socket()) && run(QStringLiteral("mariadb"), {QStringLiteral("--socket=") + socket(), QStringLiteral("-uroot"), QStringLiteral("-e"), QStringLiteral("SELECT 1")}))
                return true;
            if (m_server.state() == QProcess::NotRunning)
                break;
            QThread::msleep(50);
        }
        QFile log(m_dir.filePath(QStringLiteral("log")));
        log.open(QIODevice::ReadOnly);
        return fail(QStringLiteral("mariadbd did not start: ") + QString::fromLocal8Bit(log.readAll()));
    }

    void stop()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        // terminate() lets the server shut down in order; after 20 s it is killed.
        if (!m_server.waitForFinished(20000)) {
            m_server.kill();
            m_server.waitForFinished();
        }
    }

    // One statement of the set-up: its failure names the step.
    bool sqlStep(const QString &step, const QString &text)
    {
        if (sql(text))
            return true;
        // sql() has just put the client's output into error, so the result reads like "CREATE
        // DATABASE: ERROR ...".
        return fail(step + QStringLiteral(": ") + error);
    }

    // -N drops the column names and -B separates values by tabs, so out holds bare rows. A success
    // leaves an earlier error text in place.
    bool sql(const QString &text, QString *out = nullptr)
    {
        QString o;
        const bool ok = run(QStringLiteral("mariadb"),
                            {QStringLiteral("--socket=") + socket(), QStringLiteral("-uroot"), QStringLiteral("-N"),
                             QStringLiteral("-B"), QStringLiteral("-e"), text},
                            &o);
        if (out)
            *out = o;
        if (!ok)
            error = o;
        return ok;
    }

private:
    QString socket() const { return m_dir.filePath(QStringLiteral("sock")); }
    bool fail(const QString &text)
    {
        error = text;
        return false;
    }

    QTemporaryDir m_dir{QStringLiteral("/tmp/pelicar-maria-XXXXXX")};
    QProcess m_server;
};

} // namespace dbservers
