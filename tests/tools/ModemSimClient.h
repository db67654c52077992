#pragma once

// The client end of the virtual modem for its tests: opens the link path as a
// serial device would (plain POSIX, raw mode) and exchanges bytes while the
// calling thread's events keep running, so an in-process ModemSim serves.

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

class ModemSimClient
{
public:
    ~ModemSimClient() { close(); }

    bool open(const QString &path)
    {
        close();
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return false;
        termios tio{};
        if (tcgetattr(m_fd, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(m_fd, TCSANOW, &tio);
        }
        m_buffer.clear();
        m_hungUp = false;
        return true;
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    bool isOpen() const { return m_fd >= 0; }

    bool write(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            else
                pump(5);
        }
        return true;
    }

    // Reads until the received bytes contain marker (everything up to and
    // including it is returned and consumed) or the time runs out (then
    // everything received is returned and consumed).
    QByteArray readUntil(const QByteArray &marker, int timeoutMs = 20000)
    {
        return readUntilAny({marker}, timeoutMs);
    }

    QByteArray readUntilAny(const QList<QByteArray> &markers, int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            qsizetype best = -1;
            for (const QByteArray &m : markers) {
                const qsizetype at = m_buffer.indexOf(m);
                if (at >= 0 && (best < 0 || at + m.size() < best))
                    best = at + m.size();
            }
            if (best >= 0) {
                const QByteArray out = m_buffer.left(best);
                m_buffer.remove(0, best);
                return out;
            }
            if (deadline.hasExpired() || m_hungUp) {
                const QByteArray out = m_buffer;
                m_buffer.clear();
                return out;
            }
            pump(5);
        }
    }

    // Everything that arrives within ms.
    QByteArray readFor(int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired())
            pump(5);
        const QByteArray out = m_buffer;
        m_buffer.clear();
        return out;
    }

    // Sends a command line (CR appended) and reads up to its final result.
    QByteArray command(const QByteArray &line, int timeoutMs = 20000)
    {
        write(line + '\r');
        return readUntilFinal(timeoutMs);
    }

    // Reads up to a final result code (or the "> " prompt).
    QByteArray readUntilFinal(int timeoutMs = 20000)
    {
        static const QRegularExpression finalResult(
            QStringLiteral("\r\n(OK|ERROR|NO CARRIER|\\+CM[SE] ERROR: [^\r]*)\r\n|\r\n> "));
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            const QRegularExpressionMatch m = finalResult.match(QString::fromLatin1(m_buffer));
            if (m.hasMatch()) {
                const QByteArray out = m_buffer.left(m.capturedEnd());
                m_buffer.remove(0, m.capturedEnd());
                return out;
            }
            if (deadline.hasExpired() || m_hungUp) {
                const QByteArray out = m_buffer;
                m_buffer.clear();
                return out;
            }
            pump(5);
        }
    }

    bool hungUp() const { return m_hungUp; }

    // Runs events and collects what the terminal delivers for up to ms.
    void pump(int ms)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
        if (m_fd < 0)
            return;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, ms) > 0) {
            if (p.revents & POLLIN) {
                char chunk[1024];
                const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
                if (n > 0)
                    m_buffer.append(chunk, n);
                else if (n == 0 || (n < 0 && errno == EIO))
                    m_hungUp = true;
            } else if (p.revents & (POLLHUP | POLLERR)) {
                m_hungUp = true;
            }
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
    }

private:
    int m_fd = -1;
    QByteArray m_buffer;
    bool m_hungUp = false;
};

// The simulator's record file: one JSON object per submitted message.
inline QList<QJsonObject> readModemSimRecord(const QString &path)
{
    QList<QJsonObject> list;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return list;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.isEmpty())
            list << QJsonDocument::fromJson(line).object();
    }
    return list;
}
