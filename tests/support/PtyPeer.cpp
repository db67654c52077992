/*
 * Bytes from the terminal side wake the notifier; onReadable() cuts them into lines, handleLine()
 * records each line and picks a rule, and writeChunks() schedules the answer that send() later
 * writes to the master. open() has to succeed first, as it makes both descriptors and the
 * notifier. closeFds() undoes that for reopening, hangUp() and the destructor. Rules, records and
 * the echo setting are not tied to the descriptors, so they outlast a hang-up.
 */
#include "PtyPeer.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

PtyPeer::PtyPeer(QObject *parent)
    : QObject(parent)
{
}

PtyPeer::~PtyPeer()
{
    closeFds();
}

bool PtyPeer::open()
{
    // The members are set only at the very end, so a failure further down leaves the peer closed.
    closeFds();
    // Non-blocking, because onReadable() reads until read() has nothing left; a blocking read
    // would stall the thread there.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0) {
        m_error = QStringLiteral("posix_openpt: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        m_error = QStringLiteral("grantpt/unlockpt: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(master);
        return false;
    }
    char name[128] = {};
    if (::ptsname_r(master, name, sizeof name) != 0) {
        m_error = QStringLiteral("ptsname: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(master);
        return false;
    }
    // Raw mode on the terminal side, so nothing is echoed or translated
    // before the device end configures the port itself. The peer keeps a
    // descriptor of that side open: the terminal then lives on while the
    // device end closes and reopens it.
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        m_error = QStringLiteral("open %1: %2").arg(QString::fromLocal8Bit(name), QString::fromLocal8Bit(std::strerror(errno)));
        ::close(master);
        return false;
    }
    termios tio {};
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    m_master = master;
    m_slaveKeeper = slave;
    m_slavePath = QString::fromLocal8Bit(name);
    m_notifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyPeer::onReadable);
    return true;
}

void PtyPeer::closeFds()
{
    if (m_notifier) {
        // The notifier goes before the descriptor it watches, so it cannot fire for a closed or
        // reused number.
        m_notifier->setEnabled(false);
        delete m_notifier;
        m_notifier = nullptr;
    }
    if (m_master >= 0)
        ::close(m_master);
    if (m_slaveKeeper >= 0)
        ::close(m_slaveKeeper);
    m_master = -1;
    m_slaveKeeper = -1;
}

void PtyPeer::hangUp()
{
    closeFds();
}

void PtyPeer::expect(const QByteArray &line, const QList<QByteArray> &chunks, int times)
{
    m_rules.append(Rule { line, chunks, times });
}

void PtyPeer::clearRules()
{
    m_rules.clear();
}

int PtyPeer::lineCount(const QByteArray &line) const
{
    return int(m_lines.count(line));
}

void PtyPeer::clearReceived()
{
    m_lines.clear();
    m_transcript.clear();
    m_received.clear();
    m_partial.clear();
}

bool PtyPeer::send(const QByteArray &bytes)
{
    if (m_master < 0)
        return false;
    // Recorded before writing, so a send that fails halfway is in the transcript too.
    m_transcript.append("< " + bytes);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

void PtyPeer::onReadable()
{
    char buf[4096];
    for (;;) {
        // Tested on each round, because a slot on lineReceived may have called hangUp() during the
        // previous one.
        if (m_master < 0)
            return;
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            return;
        const QByteArray chunk(buf, n);
        m_received += chunk;
        if (m_echo)
            send(chunk);
        for (const char c : chunk) {
            if (c == '\r' || c == '\x1A') {
                // A bare CR is dropped, but Ctrl-Z counts even with nothing before it. "AT\r\n"
                // gives the one line "AT".
                if (!m_partial.isEmpty() || c == '\x1A') {
                    const QByteArray line = m_partial;
                    m_partial.clear();
                    handleLine(line);
                }
            } else if (c != '\n') {
                m_partial.append(c);
            }
        }
    }
}

void PtyPeer::handleLine(const QByteArray &line)
{
    m_lines.append(line);
    m_transcript.append("> " + line);
    emit lineReceived(line);
    for (Rule &rule : m_rules) {
        // A used-up rule is passed over, so a later rule for the same line takes its turn. A
        // negative count is not reduced.
        if (rule.line != line || rule.times == 0)
            continue;
        if (rule.times > 0)
            --rule.times;
        writeChunks(rule.chunks);
        return;
    }
}

void PtyPeer::writeChunks(const QList<QByteArray> &chunks)
{
    // Answers leave after the event loop has turned, as a modem's do.
    int delay = 1;
    for (const QByteArray &chunk : chunks) {
        // With the default pause of 20 ms, three chunks leave after 1, 21 and 41 ms. The peer is
        // the timer's context, so destroying it cancels them.
        QTimer::singleShot(delay, this, [this, chunk] { send(chunk); });
        delay += m_chunkDelayMs;
    }
}
