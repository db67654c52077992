#pragma once

// A program a test runs beside it (a server, a tool), started with
// posix_spawn rather than QProcess: QProcess starts its child with
// clone(CLONE_VM), which ThreadSanitizer's clone interceptor takes for a
// fork of the whole test process, so that the first thread the test starts
// afterwards ends it ("starting new threads after multi-threaded fork").
// glibc's posix_spawn does not pass through that interceptor.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

class ChildProcess
{
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess() { stop(); }

    // aProgram is looked up on PATH; its output goes to aOutputFile (none:
    // the test's own).
    bool start(const QString &aProgram, const QStringList &aArguments, const QString &aOutputFile = QString())
    {
        std::vector<QByteArray> args { QFile::encodeName(aProgram) };
        for (const QString &a : aArguments)
            args.push_back(a.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const QByteArray out = QFile::encodeName(aOutputFile);
        if (!aOutputFile.isEmpty()) {
            posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        m_pid = rc == 0 ? pid : -1;
        m_exitCode = -1;
        return m_pid > 0;
    }

    bool running()
    {
        if (m_pid <= 0)
            return false;
        int status = 0;
        const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
        if (ended == 0)
            return true;
        m_exitCode = ended == m_pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = -1;
        return false;
    }

    // Waits for the end; false when aMs passed first.
    bool waitForFinished(int aMs)
    {
        const QDeadlineTimer deadline(aMs);
        while (running()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    // SIGTERM, and SIGKILL when it has not ended after aGraceMs.
    void stop(int aGraceMs = 15000)
    {
        if (!running())
            return;
        ::kill(m_pid, SIGTERM);
        if (!waitForFinished(aGraceMs)) {
            ::kill(m_pid, SIGKILL);
            waitForFinished(5000);
        }
    }

    // -1 while it runs or when it did not end by itself.
    int exitCode() const { return m_exitCode; }

    // Runs a program to its end: its exit code, or -1 when it could not
    // start or outlasted aMs (it is then killed). Its output in aOutput.
    static int run(const QString &aProgram, const QStringList &aArguments, int aMs, QByteArray *aOutput = nullptr)
    {
        QTemporaryFile out;
        if (!out.open())
            return -1;
        ChildProcess child;
        if (!child.start(aProgram, aArguments, out.fileName()))
            return -1;
        const bool ended = child.waitForFinished(aMs);
        if (!ended)
            child.stop(0);
        if (aOutput)
            *aOutput = out.readAll();
        return ended ? child.exitCode() : -1;
    }

private:
    pid_t m_pid = -1;
    int m_exitCode = -1;
};
