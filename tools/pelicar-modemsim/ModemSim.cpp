/*
 * Plays a GSM modem on a pseudo-terminal that clients open through a symbolic link, while a local
 * control socket plays the network and the user's hands. A poll timer notices a client opening the
 * terminal. Its bytes pass through a small state machine that collects command lines or a message
 * PDU, and the replies return through one output queue. Unsolicited codes wait while a reply is
 * due or a PDU is typed. Closing or dropping the line raises a generation number, which makes late
 * timers of the old line do nothing. The modem's own state outlives such a drop.
 */
#include "ModemSim.h"

#include "TmdPduSms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <utility>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// These two end PDU input: Ctrl-Z submits the collected message, ESC throws it away.
constexpr char kCtrlZ = 0x1A;
constexpr char kEsc = 0x1B;
constexpr char kBackspace = 0x08;
// Further bytes of an overlong command line are dropped until the carriage return, so a client
// that never ends its line cannot grow the buffer without limit.
constexpr int kMaxLine = 4096;
// This comes to 514 characters. Input is cut shortly after it, which still leaves an overlong PDU
// longer than the limit when it is handed on.
constexpr int kMaxPdu = 2 * 256 + 2;
// A client is noticed at most about this long after it opens the terminal. The check for the link,
// made at each 25th tick, runs every 500 ms.
constexpr int kPollIntervalMs = 20;

// The unescaped rest of a control line: "\n" is a line feed, "\\" a backslash.
QString unescape(const QString &text)
{
    // A backslash takes the next character with it, so the two characters \n become one line feed.
    // An unknown escape loses its backslash, which turns \" into a plain quote. A lone backslash
    // at the very end has nothing to take and is kept.
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text[++i];
            if (next == QLatin1Char('n'))
                out += QLatin1Char('\n');
            else if (next == QLatin1Char('r'))
                out += QLatin1Char('\r');
            else
                out += next;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Octets of the TPDU after the SMSC field: the <length> of +CMT, +CMGR, +CMGL.
int tpduLength(const QByteArray &pdu)
{
    // The first octet holds the length of the SMSC field that follows it. For a PDU of 54 digits
    // starting with 07 this gives 27 - 1 - 7 = 19. The cast to quint8 keeps a large octet from
    // turning negative.
    const QByteArray sca = QByteArray::fromHex(pdu.left(2));
    const int scaOctets = sca.isEmpty() ? 0 : quint8(sca[0]);
    return int(pdu.size() / 2) - 1 - scaOctets;
}

} // namespace

ModemSim::ModemSim(QObject *parent)
    : QObject(parent)
{
}

ModemSim::~ModemSim()
{
    stop();
}

// Resets the modem and checks the options before anything is opened, so that a bad option fails
// with errorString() set and no terminal or link made. Later options refine earlier ones: the
// model comes first, and then the profile, the IMEI and the others change the state it left.
bool ModemSim::start(const Options &options)
{
    stop();
    m_options = options;
    m_errorString.clear();
    m_state = ModemSimState();
    m_counters = Counters();
    m_record = ModemSimRecord();
    m_hasProfile = false;
    m_failCount = 0;
    m_failSkip = 0;
    m_concatReference = 0;
    m_ackSerial = 0;
    m_heldByNetwork.clear();
    m_fullSignalled = false;

    if (m_options.linkPath.isEmpty()) {
        m_errorString = QStringLiteral("no link path given");
        return false;
    }
    if (!m_options.model.isEmpty() && !ModemSimModel::byCaption(m_options.model, &m_state.model)) {
        m_errorString = QStringLiteral("unknown model \"%1\"; known: %2")
                            .arg(m_options.model, ModemSimModel::captions().join(QStringLiteral(", ")));
        return false;
    }
    if (!m_options.profileFile.isEmpty()) {
        if (!m_profile.load(m_options.profileFile)) {
            m_errorString = m_profile.errorString();
            return false;
        }
        m_hasProfile = true;
        // Both the current echo and its default are set, so that the profile's choice holds from
        // the first byte and remains the default afterwards.
        if (m_profile.hasEchoDefault)
            m_state.echo = m_state.echoDefault = m_profile.echoDefault;
    }
    const auto digits = [](const QString &text, int least, int most) {
        if (text.size() < least || text.size() > most)
            return false;
        for (QChar c : text) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        return true;
    };
    if (!m_options.imei.isEmpty()) {
        if (!digits(m_options.imei, 14, 16)) {
            m_errorString = QStringLiteral("the IMEI must have 14 to 16 digits");
            return false;
        }
        // Written after the model was chosen, because choosing a model fills in the whole model
        // entry, the IMEI included.
        m_state.model.imei = m_options.imei.toLatin1();
    }
    if (!m_options.iccid.isEmpty()) {
        if (!digits(m_options.iccid, 18, 20)) {
            m_errorString = QStringLiteral("the ICCID must have 18 to 20 digits");
            return false;
        }
        m_state.iccid = m_options.iccid.toLatin1();
    }
    if (m_options.ussdDelayMs < 0) {
        m_errorString = QStringLiteral("the USSD delay cannot be negative");
        return false;
    }
    if (m_options.storage < 1 || m_options.storage > 255) {
        m_errorString = QStringLiteral("the storage size must be 1 to 255");
        return false;
    }
    // The size applies to the SM storage alone. The others keep the totals of a fresh state.
    m_state.storages["SM"].total = m_options.storage;
    for (const QString &name : std::as_const(m_options.quirks)) {
        ModemSimQuirk quirk;
        if (!ModemSimState::quirkByName(name, &quirk)) {
            m_errorString = QStringLiteral("unknown quirk \"%1\"; known: %2")
                                .arg(name, ModemSimState::quirkNames().join(QStringLiteral(", ")));
            return false;
        }
        m_state.quirks.insert(quirk);
    }
    if (!m_options.pin.isEmpty()) {
        if (m_options.pin.size() < 4 || m_options.pin.size() > 8) {
            m_errorString = QStringLiteral("the PIN must have 4 to 8 digits");
            return false;
        }
        m_state.pin = m_options.pin.toLatin1();
        // With a PIN the SIM starts locked, and deliverSms() refuses messages until it is ready.
        m_state.sim = ModemSimSimState::Pin;
    }
    m_record.setFileName(m_options.recordFile);
    if (!m_options.recordFile.isEmpty()) {
        // Opened once just to find out at the start, not at the first submission, that the file
        // cannot be written. Append mode keeps what it already holds, and a missing file is
        // created.
        QFile file(m_options.recordFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            m_errorString = QStringLiteral("cannot write the record file %1: %2")
                                .arg(m_options.recordFile, file.errorString());
            return false;
        }
    }
    if (!openTerminal())
        return false;

    if (!m_options.controlSocket.isEmpty()) {
        // A stale socket is replaced; anything else at that path is left alone.
        struct stat st = {};
        // lstat() does not follow links, so a symbolic link at this path is refused as well, even
        // one that leads to a socket.
        if (::lstat(QFile::encodeName(m_options.controlSocket).constData(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
            m_errorString = QStringLiteral("%1 exists and is not a socket").arg(m_options.controlSocket);
            stop();
            return false;
        }
        m_controlServer = new QLocalServer(this);
        // Only the owner may play the network side.
        m_controlServer->setSocketOptions(QLocalServer::UserAccessOption);
        QLocalServer::removeServer(m_options.controlSocket);
        if (!m_controlServer->listen(m_options.controlSocket)) {
            m_errorString = QStringLiteral("cannot listen on control socket %1: %2")
                                .arg(m_options.controlSocket, m_controlServer->errorString());
            // The terminal and its link exist by now, so a failure from here on has to undo them
            // through stop().
            stop();
            return false;
        }
        connect(m_controlServer, &QLocalServer::newConnection, this, &ModemSim::onControlConnection);
    }
    return true;
}

// Can be called at any time, also twice or after unplug(): each part is checked before it is taken
// down. The link is compared and removed while the terminal is still open, because until then no
// other terminal can be given the same name.
void ModemSim::stop()
{
    if (m_controlServer) {
        m_controlServer->close();
        delete m_controlServer;
        m_controlServer = nullptr;
    }
    if (m_master >= 0)
        removeLink();
    closeTerminal();
}

// Makes a new pseudo-terminal and moves the link to it. The members are set only after the last
// step that can fail, so a failure leaves the modem closed, with the master descriptor released.
// Callers see to it that no terminal is open before.
bool ModemSim::openTerminal()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        m_errorString = QStringLiteral("posix_openpt: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    char name[PATH_MAX] = {};
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        m_errorString = QStringLiteral("pseudo-terminal set-up: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        ::close(master);
        return false;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);

    // Raw mode from the start, so that nothing the modem writes is echoed back
    // by the terminal's own line discipline before a client configures it.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave is opened just long enough to set its mode, which lasts as long as the master is
    // open. If this fails, the terminal keeps its default mode and the start goes on.
    if (slave >= 0) {
        termios tio{};
        if (tcgetattr(slave, &tio) == 0) {
            cfmakeraw(&tio);
            cfsetispeed(&tio, B115200);
            cfsetospeed(&tio, B115200);
            tcsetattr(slave, TCSANOW, &tio);
        }
        ::close(slave);
    }

    // Point the link at the new slave atomically: a temporary link renamed over it.
    const QString link = m_options.linkPath;
    const QFileInfo info(link);
    // exists() follows the link, so a dangling link left by an earlier run counts as absent and is
    // replaced. An ordinary file or a device is refused.
    if (info.exists() && !info.isSymLink()) {
        m_errorString = QStringLiteral("%1 exists and is not a symbolic link").arg(link);
        ::close(master);
        return false;
    }
    const QByteArray linkBytes = QFile::encodeName(link);
    // The process number keeps two simulators started at once from using the same temporary name.
    // rename() swaps the link in one step, so a client finds either the old target or the new one,
    // never nothing.
    const QByteArray tmp = linkBytes + ".tmp" + QByteArray::number(getpid());
    ::unlink(tmp.constData());
    if (::symlink(name, tmp.constData()) != 0 || ::rename(tmp.constData(), linkBytes.constData()) != 0) {
        m_errorString = QStringLiteral("cannot make the link %1: %2").arg(link, QString::fromLocal8Bit(strerror(errno)));
        ::unlink(tmp.constData());
        ::close(master);
        return false;
    }

    m_master = master;
    m_slavePath = QString::fromLocal8Bit(name);
    m_connected = false;
    resetLine();
    m_outgoing.clear();

    m_readNotifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    // Stays off until onPoll() sees a client. A master without one reports a hang-up again and
    // again, and the notifier would keep the event loop busy.
    m_readNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &ModemSim::onReadable);
    m_writeNotifier = new QSocketNotifier(master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &ModemSim::onWritable);
    // While no client holds the slave open the master reports a hang-up; a
    // timer watches for the next open (and for the link being removed).
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(kPollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, &ModemSim::onPoll);
    m_pollTimer->start();
    return true;
}

// Leaves the link alone, as dropLine() needs it in place for the next terminal. The notifiers are
// deleted before the descriptor is closed, so that none of them watches a number the system may
// hand out again.
void ModemSim::closeTerminal()
{
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    delete m_pollTimer;
    m_pollTimer = nullptr;
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
    m_connected = false;
    m_outgoing.clear();
    resetLine();
}

// Forgets what belongs to one connection: half a command, half a PDU, input held back, waiting
// codes and leftover noise. The last command line, stored messages and SIM state are not touched.
void ModemSim::resetLine()
{
    // Timers for delayed replies remember the number they were started under. If a client closes
    // during a delay, the number has moved on when the timer fires, and the next client does not
    // get an answer meant for the previous one.
    ++m_lineGeneration;
    m_line.clear();
    m_pduInput = false;
    m_pdu.clear();
    m_busy = false;
    m_pendingInput.clear();
    m_deferredUnsolicited.clear();
    m_noiseLeft = 0;
}

void ModemSim::onPoll()
{
    if (m_master < 0)
        return;
    // Removing the link is a way to end the simulator. After unplug() this cannot happen by
    // accident, because the timer is deleted together with the terminal.
    if (++m_pollTicks % 25 == 0 && !QFileInfo(m_options.linkPath).isSymLink()) {
        emit quitRequested();
        return;
    }
    if (m_connected)
        return;
    pollfd p{m_master, POLLIN, 0};
    // A hang-up flag means that nobody holds the slave open. The poll has a zero time-out, so the
    // event loop is not held up.
    if (::poll(&p, 1, 0) < 0 || (p.revents & POLLHUP))
        return;
    m_connected = true;
    ++m_counters.connections;
    m_readNotifier->setEnabled(true);
    emit clientConnected();
    // The profile's codes are sent at each new connection, each as a message of its own, as if the
    // modem had just come up.
    if (m_hasProfile) {
        for (const QByteArray &line : m_profile.unsolicited)
            emitUnsolicited({line});
    }
    // The client may have written before the tick that noticed it, so its bytes are fetched at
    // once.
    onReadable();
}

void ModemSim::onReadable()
{
    if (m_master < 0)
        return;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            // Handling a byte can emit signals, and a receiver may close the terminal. The
            // descriptor is therefore checked before each further byte.
            for (ssize_t i = 0; i < n && m_master >= 0; ++i)
                handleByte(buffer[i]);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n < 0 && errno == EINTR)
            continue;
        // EIO (or end of file): the client closed the port. The modem stays up
        // and waits for the next open, as a real one on a serial line would.
        m_readNotifier->setEnabled(false);
        // Both notifiers go off, since a master without a client would keep firing. onPoll() turns
        // reading on again at the next open.
        m_writeNotifier->setEnabled(false);
        m_connected = false;
        m_outgoing.clear();
        resetLine();
        emit clientDisconnected();
        return;
    }
}

// Writes as much as the terminal takes and leaves the rest for the notifier. Noise is made only
// when the queue is empty and in pieces of at most 65536 bytes, so a request for gigabytes needs
// little memory: 100000 bytes go out as 65536 and then 34464.
void ModemSim::onWritable()
{
    if (m_outgoing.isEmpty() && m_noiseLeft > 0 && m_connected) {
        static const QByteArray digits("0123456789ABCDEF");
        const qint64 chunk = qMin<qint64>(m_noiseLeft, 65536);
        // The sixteen digits are repeated once more than the whole division gives and then cut, so
        // a piece that is not a multiple of 16 gets its exact length.
        m_outgoing = digits.repeated(int(chunk / digits.size()) + 1).left(chunk);
        m_noiseLeft -= chunk;
    }
    if (m_master < 0 || m_outgoing.isEmpty()) {
        if (m_writeNotifier)
            m_writeNotifier->setEnabled(false);
        return;
    }
    // The write may be partial, and just the written part leaves the queue. A full terminal or an
    // interrupted call keeps the bytes for the next attempt. Another error discards them.
    const ssize_t n = ::write(m_master, m_outgoing.constData(), size_t(m_outgoing.size()));
    if (n > 0)
        m_outgoing.remove(0, n);
    else if (n < 0 && errno != EAGAIN && errno != EINTR)
        m_outgoing.clear();
    // A terminal with free room is writable all the time, so the notifier runs only while
    // something is waiting.
    m_writeNotifier->setEnabled(!m_outgoing.isEmpty() || m_noiseLeft > 0);
}

void ModemSim::sendNow(const QByteArray &bytes)
{
    if (m_master < 0 || !m_connected || bytes.isEmpty())
        return;   // nobody is listening: a real line would lose it too
    // Bytes are added behind those still queued, never written past them, which keeps replies and
    // codes in order.
    m_outgoing += bytes;
    onWritable();
}

// One byte goes to the first state that claims it: held back while a reply is due, collected as
// PDU after the prompt, otherwise added to the command line. The order matters, since a held byte
// must be neither echoed nor interpreted until the reply before it is out.
void ModemSim::handleByte(char byte)
{
    if (m_busy) {
        m_pendingInput += byte;
        return;
    }
    if (m_pduInput) {
        if (byte == kCtrlZ) {
            m_pduInput = false;
            finishSubmission();
        } else if (byte == kEsc) {
            // TS 27.005 3.5.1: ESC abandons the message.
            m_pduInput = false;
            m_pdu.clear();
            sendFinal(ModemSimCommands::format(m_state, ModemSimReply::ok()));
        } else {
            if (m_state.echo)
                sendNow(QByteArray(1, byte));
            // Line ends inside a PDU are ignored, so a client may break it into lines. Digits
            // beyond the limit are dropped, while the echo continues.
            if (byte != '\r' && byte != '\n' && m_pdu.size() <= kMaxPdu)
                m_pdu += byte;
        }
        return;
    }
    if (m_state.echo)
        sendNow(QByteArray(1, byte));
    if (byte == '\r') {
        // The line is copied and the buffer cleared before it is processed, so the next byte
        // starts a new line whatever the command does.
        const QByteArray line = m_line;
        m_line.clear();
        if (!line.trimmed().isEmpty())
            processLine(line);
        return;
    }
    // The line feed of a client that ends its lines with CR LF would otherwise be the first
    // character of the next command.
    if (byte == '\n' && m_line.isEmpty())
        return;
    if (byte == kBackspace) {
        m_line.chop(1);
        return;
    }
    if (m_line.size() < kMaxLine)
        m_line += byte;
    // "A/" repeats the last command line at once (V.250 6.2.2).
    if (m_line.size() == 2 && m_line.toUpper() == "A/") {
        m_line.clear();
        if (!m_lastLine.isEmpty())
            processLine(m_lastLine);
    }
}

void ModemSim::processLine(const QByteArray &rawLine)
{
    ++m_counters.commandLines;
    // For "A/" the argument is m_lastLine itself, so the copy is taken before that member is
    // assigned.
    const QByteArray line = rawLine.trimmed();
    m_lastLine = line;
    // Lines planned with sendUnsolicitedBefore() go out once, ahead of the reply to the first
    // command that begins with the given text. The comparison ignores case.
    if (!m_urcBeforeCommand.isEmpty() && line.toUpper().startsWith(m_urcBeforeCommand)) {
        m_urcBeforeCommand.clear();
        emitUnsolicited(std::exchange(m_urcBeforeLines, {}));
    }
    QByteArray profileReply;
    // A reply from the profile replaces the command completely: it is not executed, so the modem's
    // state does not change.
    if (m_hasProfile && m_profile.replyFor(line, &profileReply)) {
        sendFinal(profileReply);
        return;
    }
    const ModemSimReply reply = ModemSimCommands::executeLine(m_state, line);
    if (reply.final == ModemSimReply::Prompt) {
        // The prompt goes out without the set latency, and from here bytes belong to the PDU until
        // Ctrl-Z or ESC.
        m_pduInput = true;
        m_pdu.clear();
        sendNow(ModemSimCommands::format(m_state, reply));
        return;
    }
    sendFinal(ModemSimCommands::format(m_state, reply));
    // These two follow the final result, since what they send is the network's reaction to the
    // command. With a latency set the result is still pending, and codes that come too early are
    // deferred.
    sendUssdPending();
    redeliverHeld();
}

void ModemSim::sendUssdPending()
{
    if (m_state.ussdPending.isEmpty())
        return;
    // Taking the list empties it, so the next command does not send the same answer again.
    const QList<QByteArray> lines = std::exchange(m_state.ussdPending, {});
    const quint64 generation = m_lineGeneration;
    // The network answers after the command's final result, as a result
    // code of its own; a line dropped meanwhile loses it.
    QTimer::singleShot(m_options.ussdDelayMs, this, [this, lines, generation] {
        if (generation != m_lineGeneration)
            return;
        for (const QByteArray &line : lines)
            emitUnsolicited({line});
    });
}

void ModemSim::redeliverHeld()
{
    // Nothing is tried while the storage for incoming messages is still full, so commands that
    // free no room cost nothing here.
    const QByteArray mem = m_state.mem3;
    if (m_heldByNetwork.isEmpty() || m_state.storageUsed(mem) >= m_state.storageTotal(mem))
        return;
    // Arms the warning again: the next time the storage fills up, the client is told once more.
    m_fullSignalled = false;
    // After the reply that freed the location, as the network's retry comes
    // some time after the phone said it has room again.
    QTimer::singleShot(0, this, [this] {
        while (!m_heldByNetwork.isEmpty()) {
            const HeldPdu held = m_heldByNetwork.first();
            QString where;
            if (!routeIncomingPdu(held.pdu, held.length, held.report, &where))
                return;   // full again: held once more
            m_heldByNetwork.removeFirst();
            ++(held.report ? m_counters.reports : m_counters.delivered);
        }
    });
}

void ModemSim::awaitAcknowledgement()
{
    // Each new message takes a new serial, so a timer started for an earlier one no longer counts
    // and the wait starts afresh. The serial advances even when the time-out is 0, which means
    // that the modem waits without end.
    const quint64 serial = ++m_ackSerial;
    if (m_options.cnmaTimeoutMs <= 0)
        return;
    QTimer::singleShot(m_options.cnmaTimeoutMs, this, [this, serial] {
        // Does nothing if the client has acknowledged meanwhile or a later message has its own
        // timer running.
        if (serial != m_ackSerial || !m_state.ackExpected)
            return;
        // TS 27.005 3.4.4: no acknowledgement within the network's time-out;
        // the ME turns routing off and nothing turns it back on by itself.
        m_state.ackExpected = false;
        m_state.cnmiMt = 0;
        m_state.cnmiDs = 0;
        ++m_counters.routingOffs;
    });
}

QString ModemSim::routingState() const
{
    return QStringLiteral("mt=%1 ds=%2 ack=%3 offs=%4")
        .arg(m_state.cnmiMt)
        .arg(m_state.cnmiDs)
        .arg(m_state.ackExpected ? QStringLiteral("waiting") : QStringLiteral("none"))
        .arg(m_counters.routingOffs);
}

void ModemSim::finishSubmission()
{
    const QByteArray pdu = m_pdu;
    m_pdu.clear();
    // First the submissions to be let through are counted down, then the failures. With a count of
    // 2 and a skip of 1 the first message is accepted, the second and third fail, and the fourth
    // is accepted again.
    if (m_failCount > 0 && m_failSkip > 0) {
        --m_failSkip;
    } else if (m_failCount > 0) {
        --m_failCount;
        ++m_counters.injectedFailures;
        switch (m_failure) {
        case Failure::CmsError:
            sendFinal(ModemSimCommands::format(m_state, ModemSimReply::cms(m_failCode)), m_options.submitDelayMs);
            break;
        case Failure::Error:
            sendFinal(ModemSimCommands::format(m_state, ModemSimReply::error()), m_options.submitDelayMs);
            break;
        // The client gets no final result and has to time out by itself. The modem is not marked
        // busy, so it takes the next command normally. Deferred codes wait for the next final
        // result.
        case Failure::NoAnswer:
            break;
        }
        // An injected failure ends before the PDU is decoded, so it is neither recorded nor
        // counted as submitted.
        return;
    }
    ModemSimSubmission submission;
    const ModemSimReply reply = ModemSimCommands::submitPdu(m_state, m_state.submitLength, pdu, &submission);
    if (reply.final == ModemSimReply::Ok) {
        ++m_counters.submitted;
        // A record file that cannot be written is reported, but the client still gets its positive
        // answer, as the message was accepted.
        if (!m_record.append(submission))
            emit errorOccurred(QStringLiteral("record file: %1").arg(m_record.errorString()));
        emit submitted(submission);
        if (m_hasProfile && !m_profile.cmgsReply.isEmpty()) {
            // The profile may word the answer itself, with {mr} replaced by the reference. It is
            // used for accepted messages only, so a rejected PDU still gets its error.
            QByteArray custom = m_profile.cmgsReply;
            custom.replace("{mr}", QByteArray::number(submission.reference));
            sendFinal(custom, m_options.submitDelayMs);
            return;
        }
    }
    sendFinal(ModemSimCommands::format(m_state, reply), m_options.submitDelayMs);
}

// Sends a final result after the set latency plus the given extra, or at once if both are zero.
// During the delay the modem is busy: input is collected, codes are deferred, and both are
// released after the result.
void ModemSim::sendFinal(const QByteArray &bytes, int extraDelayMs)
{
    const int delayMs = m_options.latencyMs + extraDelayMs;
    if (delayMs <= 0) {
        sendNow(bytes);
        flushDeferred();
        return;
    }
    m_busy = true;
    const quint64 generation = m_lineGeneration;
    QTimer::singleShot(delayMs, this, [this, bytes, generation] {
        if (m_lineGeneration != generation || !m_busy)
            return;   // the client closed the port or the line was dropped meanwhile
        // Cleared before the two steps below, because flushDeferred() sends nothing while the
        // modem is busy and handleByte() would only put the bytes back.
        m_busy = false;
        sendNow(bytes);
        flushDeferred();
        // The held input is played through a copy, because one of its commands can make the modem
        // busy again. With two commands typed ahead, the first one's carriage return starts a new
        // delay and the rest goes back to wait for it.
        const QByteArray pending = m_pendingInput;
        m_pendingInput.clear();
        for (qsizetype i = 0; i < pending.size(); ++i) {
            if (m_busy) {
                m_pendingInput += pending.mid(i);
                break;
            }
            handleByte(pending[i]);
        }
    });
}

void ModemSim::flushDeferred()
{
    // Called after each final result. Once a prompt is open the codes stay queued, so they do not
    // land in the middle of a PDU being typed.
    if (m_busy || m_pduInput)
        return;
    const QList<QByteArray> deferred = m_deferredUnsolicited;
    m_deferredUnsolicited.clear();
    for (const QByteArray &bytes : deferred)
        sendNow(bytes);
}

void ModemSim::emitUnsolicited(const QList<QByteArray> &lines)
{
    ++m_counters.unsolicited;
    // The text is formed now, with the settings in force at this moment, even if it is sent later.
    // The counter goes up for deferred codes too, and for those nobody listens to.
    const QByteArray bytes = ModemSimCommands::formatUnsolicited(m_state, lines);
    // Unsolicited codes wait while a command is answered or a PDU is typed
    // (TS 27.005 +CNMI <mode> 1/2 buffering in the TA).
    if (m_busy || m_pduInput)
        m_deferredUnsolicited << bytes;
    else
        sendNow(bytes);
}

void ModemSim::sendUnsolicited(const QByteArray &line)
{
    emitUnsolicited({line});
}

void ModemSim::sendUnsolicitedBefore(const QByteArray &command, const QList<QByteArray> &lines)
{
    // One plan is kept at a time: a new call replaces one that has not been used yet.
    m_urcBeforeCommand = command.trimmed().toUpper();
    m_urcBeforeLines = lines;
}

void ModemSim::sendNoise(qint64 count, const QByteArray &lead)
{
    if (m_master < 0 || !m_connected)
        return;
    // The lead is queued first, and noise is made only once the queue is empty, so the lead always
    // comes out ahead of it. Noise asked for while some is left is added to the rest.
    sendNow(lead);
    m_noiseLeft += qMax<qint64>(0, count);
    onWritable();
}

// Decides by the +CNMI settings whether a PDU goes straight to the client, into storage or
// nowhere. The result is true when the PDU is dealt with, a report that is not routed included,
// and false when the storage is full and the network has to keep it. "where" must not be null.
bool ModemSim::routeIncomingPdu(const QByteArray &pdu, int length, bool report, QString *where, bool store,
                                bool quiet)
{
    // Asking for storage overrides the client's routing. Otherwise <ds> decides for reports and
    // <mt> for messages. Direct delivery is 1 for a report but 2 for a message, as 1 for a message
    // means storing it with an indication.
    const int mt = store ? 1 : report ? m_state.cnmiDs : m_state.cnmiMt;
    const bool direct = !store && (report ? mt == 1 : (mt == 2));
    // With mode 0 nothing is passed to the client directly, so such a PDU goes on to the storage
    // below.
    if (direct && m_state.cnmiMode != 0) {
        emitUnsolicited({QByteArray(report ? "+CDS: " : "+CMT: ,") + QByteArray::number(length), pdu});
        // In this service mode the client has to confirm a directly delivered message, and the
        // time-out for it starts here.
        if (m_state.csms == 1) {
            m_state.ackExpected = true;
            awaitAcknowledgement();
        }
        *where = QStringLiteral("direct");
        return true;
    }
    if (report && mt == 0) {
        *where = QStringLiteral("not routed");
        return true;
    }
    const QByteArray mem = m_state.mem3;
    const int index = m_state.storeMessage(mem, ModemSimMessage{0, pdu, length});
    // Index 0 means that no place was free. Locations are counted from 1.
    if (!index) {
        // The network keeps it and tries again once there is room; the
        // modem says the storage is full once (TS 27.005 3.2.5, 322).
        m_heldByNetwork.append(HeldPdu{pdu, length, report});
        if (!m_fullSignalled) {
            m_fullSignalled = true;
            emitUnsolicited({"+CMS ERROR: 322"});
        }
        *where = QStringLiteral("memory full");
        return false;
    }
    // An indication needs a routing value of at least 1 and a mode other than 0, except that an
    // explicit store announces itself in mode 0 as well. "quiet" suppresses it, which leaves a
    // message the client finds only by looking.
    if (!quiet && mt >= 1 && (m_state.cnmiMode != 0 || store))
        emitUnsolicited({QByteArray(report ? "+CDSI: \"" : "+CMTI: \"") + mem + "\"," + QByteArray::number(index)});
    *where = QString::fromLatin1(mem) + QLatin1Char(':') + QString::number(index);
    return true;
}

bool ModemSim::deliverSms(const QString &number, const QString &text, QString *detail, const QList<int> &order,
                          bool store, bool quiet)
{
    QString dummy;
    QString &out = detail ? *detail : dummy;
    if (number.isEmpty() || text.isEmpty()) {
        out = QStringLiteral("number and text are required");
        return false;
    }
    // Refused before a PDU is built, so the message is neither held for later nor counted.
    if (m_state.sim != ModemSimSimState::Ready || m_state.cfun == 0) {
        out = QStringLiteral("the modem is not registered (SIM locked or radio off)");
        return false;
    }
    TmdPduSms sms(true);
    sms.setPhone(number);
    sms.setServiceCenter(QString::fromLatin1(m_state.csca));
    sms.setDateTime(QDateTime::currentDateTime());
    sms.setAutoCutText(true);
    sms.setText(text);
    // Parts of one message share this number, and the next message gets another. It is cut to one
    // octet, so 255 is followed by 0.
    sms.setPartId(++m_concatReference & 0xFF);
    QStringList places;
    bool ok = true;
    QList<int> parts = order;
    // Without a given order the parts go out as 1, 2, 3. A given order may also leave parts out or
    // repeat them, so 1,1 delivers the first part twice.
    if (parts.isEmpty()) {
        for (int part = 1; part <= sms.PartCount(); ++part)
            parts << part;
    }
    // The whole list is checked before the first part is sent, so a wrong number does not leave
    // half a message behind.
    for (int part : std::as_const(parts)) {
        if (part < 1 || part > sms.PartCount()) {
            out = QStringLiteral("the message has %1 parts").arg(sms.PartCount());
            return false;
        }
    }
    for (int part : std::as_const(parts)) {
        sms.setPartNumber(part);
        const QByteArray pdu = sms.AsPDU().toLatin1();
        const int length = tpduLength(pdu);
        QString where;
        // "quiet" implies storing, because a direct delivery could not be hidden from the client.
        if (routeIncomingPdu(pdu, length, false, &where, store || quiet, quiet)) {
            ++m_counters.delivered;
        } else {
            // The remaining parts are still tried, and the detail shows where each one went. Two
            // stored parts give, for example, "parts=2 SM:1,SM:2".
            ok = false;
        }
        places << where;
    }
    out = QStringLiteral("parts=%1 %2").arg(sms.PartCount()).arg(places.join(QLatin1Char(',')));
    return ok;
}

bool ModemSim::deliverStatusReport(int reference, int status, QString *detail, bool store)
{
    QString dummy;
    QString &out = detail ? *detail : dummy;
    // A report needs the message it answers: number and sending time are taken from the record, so
    // a reference never submitted cannot be reported.
    const ModemSimRecord::Entry *entry = m_record.findByReference(reference);
    if (!entry) {
        out = QStringLiteral("no submitted message has reference %1").arg(reference);
        return false;
    }
    if (status < 0 || status > 255) {
        out = QStringLiteral("status must be 0 to 255");
        return false;
    }
    TmdPduSms sms(true);
    sms.setReport(true);
    sms.setRefId(quint8(reference));
    QString number = entry->submission.number;
    if (number.startsWith(QLatin1Char('+')))
        number.remove(0, 1);
    sms.setPhone(number);
    sms.setServiceCenter(QString::fromLatin1(m_state.csca));
    // The report carries two times, that of the recorded submission and the present moment as the
    // time of the outcome.
    sms.setDateTime(entry->time.toLocalTime());
    sms.setReportDateTime(QDateTime::currentDateTime());
    sms.setReportStatus(quint8(status));
    const QByteArray pdu = sms.AsPDU().toLatin1();
    const int length = tpduLength(pdu);
    QString where;
    const bool ok = routeIncomingPdu(pdu, length, true, &where, store);
    if (ok)
        ++m_counters.reports;
    out = where;
    return ok;
}

void ModemSim::incomingCall(const QString &number)
{
    ++m_counters.calls;
    m_state.call = ModemSimState::Call::Ringing;
    m_state.callNumber = number.toLatin1();
    QList<QByteArray> lines;
    // The client chose the wording: extended format names the kind of call, the plain one only
    // rings. The number follows as a separate code, and only if caller identification was turned
    // on.
    lines << (m_state.crc ? QByteArray("+CRING: VOICE") : QByteArray("RING"));
    emitUnsolicited(lines);
    if (m_state.clip) {
        // 145 marks a number in international form, 129 one of unknown type.
        const int type = number.startsWith(QLatin1Char('+')) ? 145 : 129;
        emitUnsolicited({"+CLIP: \"" + number.toLatin1() + "\"," + QByteArray::number(type)});
    }
}

void ModemSim::failNextSubmits(int count, Failure failure, int cmsCode, int skip)
{
    // A new call replaces the old plan, and a count of 0 cancels it. Negative values are taken as
    // 0.
    m_failCount = qMax(0, count);
    m_failSkip = qMax(0, skip);
    m_failure = failure;
    m_failCode = cmsCode;
}

void ModemSim::setSimState(ModemSimSimState sim)
{
    m_state.sim = sim;
    // Locking the SIM gives back the full number of attempts for the code now asked for, so a test
    // can start from a known count.
    if (sim == ModemSimSimState::Pin)
        m_state.pinAttempts = 3;
    if (sim == ModemSimSimState::Puk)
        m_state.pukAttempts = 10;
}

void ModemSim::setQuirk(ModemSimQuirk quirk, bool on)
{
    if (on)
        m_state.quirks.insert(quirk);
    else
        m_state.quirks.remove(quirk);
}

// Acts like a cable fault: the client's open terminal hangs up, and a new terminal appears behind
// the same link. Messages, SIM state and settings survive. Returns false if the modem is unplugged
// or no new terminal can be made.
bool ModemSim::dropLine()
{
    if (m_master < 0)
        return false;
    ++m_counters.drops;
    // Has to be read before closeTerminal(), which clears the flag.
    const bool wasConnected = m_connected;
    closeTerminal();
    if (wasConnected)
        emit clientDisconnected();
    if (!openTerminal()) {
        emit errorOccurred(m_errorString);
        return false;
    }
    return true;
}

// In contrast to dropLine(), the link disappears too and no new terminal is made until plug(). The
// modem's state is kept in between.
bool ModemSim::unplug()
{
    if (m_master < 0)
        return false;
    const bool wasConnected = m_connected;
    removeLink();
    closeTerminal();
    if (wasConnected)
        emit clientDisconnected();
    return true;
}

bool ModemSim::plug()
{
    if (m_master >= 0)
        return false;
    if (!openTerminal()) {
        emit errorOccurred(m_errorString);
        return false;
    }
    return true;
}

void ModemSim::removeLink()
{
    // Only a link that still names our terminal is ours to remove.
    char target[PATH_MAX] = {};
    const QByteArray link = QFile::encodeName(m_options.linkPath);
    // readlink() adds no terminating zero, so the target is built from the returned length. If
    // another simulator has taken over the link, its target differs and it stays.
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    if (n > 0 && QFile::decodeName(QByteArray(target, n)) == m_slavePath)
        ::unlink(link.constData());
}

// Runs one control line and returns one answer, starting with OK or ERROR. The command word may be
// in any case, while the rest keeps its own. Numbers are checked before anything is changed, so a
// usage error has no effect on the modem.
QString ModemSim::control(const QString &rawLine)
{
    const QString line = rawLine.trimmed();
    const qsizetype space = line.indexOf(QLatin1Char(' '));
    const QString command = (space < 0 ? line : line.left(space)).toLower();
    const QString rest = space < 0 ? QString() : line.mid(space + 1).trimmed();
    const QStringList args = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    auto answer = [](bool ok, const QString &text) {
        return (ok ? QStringLiteral("OK") : QStringLiteral("ERROR"))
            + (text.isEmpty() ? QString() : QLatin1Char(' ') + text);
    };

    if (command == QLatin1String("sms")) {
        // Options before the number: -store, -order=3,2,1.
        QString body = rest;
        QList<int> order;
        bool store = false;
        bool quiet = false;
        bool valid = true;
        // Options are taken off the front until the first word without a minus sign, which is the
        // number. An unknown option does not stop the loop but makes the whole command fail
        // afterwards.
        while (body.startsWith(QLatin1Char('-'))) {
            const qsizetype end = body.indexOf(QLatin1Char(' '));
            const QString option = end < 0 ? body : body.left(end);
            body = end < 0 ? QString() : body.mid(end + 1).trimmed();
            if (option == QLatin1String("-store")) {
                store = true;
            } else if (option == QLatin1String("-quiet")) {
                quiet = true;
            } else if (option.startsWith(QLatin1String("-order="))) {
                for (const QString &n : option.mid(7).split(QLatin1Char(','))) {
                    bool ok = false;
                    // A part that is not a number is appended as 0, but the flag then refuses the
                    // command before the list is used.
                    order << n.toInt(&ok);
                    valid = valid && ok;
                }
            } else {
                valid = false;
            }
        }
        const qsizetype space = body.indexOf(QLatin1Char(' '));
        // A blank has to follow the number, since the text after it is required.
        if (!valid || space < 0)
            return answer(false, QStringLiteral("usage: sms NUMBER TEXT"));
        QString detail;
        const bool ok = deliverSms(body.left(space), unescape(body.mid(space + 1)), &detail, order, store, quiet);
        return answer(ok, detail);
    }
    if (command == QLatin1String("stored")) {
        const QByteArray mem = args.isEmpty() ? QByteArray("SM") : args[0].toLatin1().toUpper();
        if (!m_state.isStorageName(mem))
            return answer(false, QStringLiteral("usage: stored [MEM]"));
        return answer(true, QString::number(m_state.storageUsed(mem)));
    }
    if (command == QLatin1String("routing"))
        return answer(true, routingState());
    if (command == QLatin1String("cnmatimeout")) {
        bool ok = false;
        const int ms = args.value(0).toInt(&ok);
        if (!ok || ms < 0)
            return answer(false, QStringLiteral("usage: cnmatimeout MS (0: none)"));
        setCnmaTimeout(ms);
        return answer(true, {});
    }
    if (command == QLatin1String("mr")) {
        bool ok = false;
        const int next = args.value(0).toInt(&ok);
        if (!ok || next < 0 || next > 255)
            return answer(false, QStringLiteral("usage: mr N (0 to 255)"));
        m_state.nextReference = next;
        return answer(true, {});
    }
    if (command == QLatin1String("report")) {
        QStringList rargs = args;
        const bool store = !rargs.isEmpty() && rargs.first() == QLatin1String("-store");
        if (store)
            rargs.removeFirst();
        // The second flag starts as true because the status may be omitted, in which case it is 0.
        bool ok1 = false, ok2 = true;
        const int mr = rargs.value(0).toInt(&ok1);
        const int st = rargs.size() > 1 ? rargs[1].toInt(&ok2) : 0;
        if (!ok1 || !ok2)
            return answer(false, QStringLiteral("usage: report [-store] MR [STATUS]"));
        QString detail;
        const bool ok = deliverStatusReport(mr, st, &detail, store);
        return answer(ok, detail);
    }
    if (command == QLatin1String("call")) {
        if (args.size() != 1)
            return answer(false, QStringLiteral("usage: call NUMBER"));
        incomingCall(args[0]);
        return answer(true, {});
    }
    if (command == QLatin1String("urc")) {
        if (rest.isEmpty())
            return answer(false, QStringLiteral("usage: urc LINE"));
        sendUnsolicited(unescape(rest).toLatin1());
        return answer(true, {});
    }
    if (command == QLatin1String("urcbefore")) {
        const qsizetype space = rest.indexOf(QLatin1Char(' '));
        if (space <= 0)
            return answer(false, QStringLiteral("usage: urcbefore COMMAND LINE"));
        QList<QByteArray> lines;
        // Escapes are resolved before splitting, so a \n typed in the command separates two lines
        // to send.
        for (const QString &l : unescape(rest.mid(space + 1)).split(QLatin1Char('\n')))
            lines << l.toLatin1();
        sendUnsolicitedBefore(rest.left(space).toLatin1(), lines);
        return answer(true, {});
    }
    if (command == QLatin1String("noise")) {
        bool ok = false;
        const qint64 count = args.value(0).toLongLong(&ok);
        if (!ok || count < 0)
            return answer(false, QStringLiteral("usage: noise N [LEAD]"));
        // Checked here to give an answer, because sendNoise() itself ignores a missing client
        // silently.
        if (!m_connected)
            return answer(false, QStringLiteral("no client on the line"));
        const qsizetype space = rest.indexOf(QLatin1Char(' '));
        sendNoise(count, space < 0 ? QByteArray() : unescape(rest.mid(space + 1)).toLatin1());
        return answer(true, {});
    }
    if (command == QLatin1String("fail")) {
        const QString usage = QStringLiteral("usage: fail N cms CODE | fail N error | fail N silent");
        // A trailing "after K": K more submissions are accepted before the
        // failures (a part in the middle of a long message).
        QStringList failArgs = args;
        int skip = 0;
        // The trailing pair is taken off first, so that the rest is read the same way with or
        // without it. "fail 1 cms 500 after 2" becomes "fail 1 cms 500" with a skip of 2.
        if (failArgs.size() >= 2 && failArgs.at(failArgs.size() - 2).toLower() == QLatin1String("after")) {
            bool skipOk = false;
            skip = failArgs.last().toInt(&skipOk);
            if (!skipOk || skip < 0)
                return answer(false, usage);
            failArgs.removeLast();
            failArgs.removeLast();
        }
        bool ok = false;
        const int count = failArgs.value(0).toInt(&ok);
        const QString kind = failArgs.value(1).toLower();
        if (!ok || count < 0)
            return answer(false, usage);
        if (kind == QLatin1String("cms")) {
            bool codeOk = false;
            const int code = failArgs.value(2).toInt(&codeOk);
            if (!codeOk || code < 0 || code > 999)
                return answer(false, usage);
            failNextSubmits(count, Failure::CmsError, code, skip);
        } else if (kind == QLatin1String("error")) {
            failNextSubmits(count, Failure::Error, 500, skip);
        } else if (kind == QLatin1String("silent")) {
            failNextSubmits(count, Failure::NoAnswer, 500, skip);
        } else {
            return answer(false, usage);
        }
        return answer(true, {});
    }
    if (command == QLatin1String("latency")) {
        bool ok = false;
        const int ms = args.value(0).toInt(&ok);
        if (!ok || ms < 0)
            return answer(false, QStringLiteral("usage: latency MS"));
        setLatency(ms);
        return answer(true, {});
    }
    if (command == QLatin1String("submitdelay")) {
        bool ok = false;
        const int ms = args.value(0).toInt(&ok);
        if (!ok || ms < 0)
            return answer(false, QStringLiteral("usage: submitdelay MS"));
        setSubmitDelay(ms);
        return answer(true, {});
    }
    if (command == QLatin1String("pin")) {
        const QString which = args.value(0).toLower();
        if (which == QLatin1String("ready"))
            setSimState(ModemSimSimState::Ready);
        else if (which == QLatin1String("pin"))
            setSimState(ModemSimSimState::Pin);
        else if (which == QLatin1String("puk"))
            setSimState(ModemSimSimState::Puk);
        else
            return answer(false, QStringLiteral("usage: pin ready|pin|puk"));
        return answer(true, {});
    }
    if (command == QLatin1String("signal")) {
        bool ok1 = false, ok2 = true;
        const int rssi = args.value(0).toInt(&ok1);
        // The error rate may be left out and is then 99, the value for unknown that is also
        // accepted outside both ranges.
        const int ber = args.size() > 1 ? args[1].toInt(&ok2) : 99;
        if (!ok1 || !ok2 || !((rssi >= 0 && rssi <= 31) || rssi == 99) || !((ber >= 0 && ber <= 7) || ber == 99))
            return answer(false, QStringLiteral("usage: signal RSSI(0-31,99) [BER(0-7,99)]"));
        m_state.rssi = rssi;
        m_state.ber = ber;
        return answer(true, {});
    }
    if (command == QLatin1String("battery")) {
        bool ok1 = false, ok2 = false;
        const int bcs = args.value(0).toInt(&ok1);
        const int level = args.value(1).toInt(&ok2);
        if (!ok1 || !ok2 || bcs < 0 || bcs > 3 || level < 0 || level > 100)
            return answer(false, QStringLiteral("usage: battery BCS(0-3) LEVEL(0-100)"));
        m_state.batteryCharging = bcs;
        m_state.batteryLevel = level;
        return answer(true, {});
    }
    if (command == QLatin1String("drop")) {
        const bool ok = dropLine();
        // The answer names the new slave, which differs from the link path that clients use.
        return answer(ok, ok ? m_slavePath : m_errorString);
    }
    if (command == QLatin1String("unplug")) {
        const bool ok = unplug();
        return answer(ok, ok ? QString() : QStringLiteral("not plugged"));
    }
    if (command == QLatin1String("plug")) {
        const bool ok = plug();
        // plug() fails in two ways, and only the one for an open terminal leaves the descriptor
        // valid, which tells the messages apart.
        return answer(ok, ok ? m_slavePath : (m_master >= 0 ? QStringLiteral("already plugged") : m_errorString));
    }
    if (command == QLatin1String("quirk")) {
        ModemSimQuirk quirk;
        // Without a second word the quirk is turned on. A word other than on or off is refused by
        // the condition below.
        const bool on = args.size() < 2 || args.at(1) == QLatin1String("on");
        if (args.isEmpty() || args.size() > 2 || !ModemSimState::quirkByName(args.at(0), &quirk)
            || (args.size() == 2 && !on && args.at(1) != QLatin1String("off")))
            return answer(false, QStringLiteral("usage: quirk %1 [on|off]")
                                     .arg(ModemSimState::quirkNames().join(QLatin1Char('|'))));
        setQuirk(quirk, on);
        return answer(true, QString());
    }
    if (command == QLatin1String("pins")) {
        QStringList codes;
        for (const QByteArray &code : std::as_const(m_state.pinsReceived))
            codes << QString::fromLatin1(code);
        return answer(true, codes.join(QLatin1Char(',')));
    }
    if (command == QLatin1String("counters")) {
        const Counters &c = m_counters;
        return answer(true, QStringLiteral("commands=%1 submitted=%2 failed=%3 delivered=%4 reports=%5 calls=%6 "
                                           "unsolicited=%7 connections=%8 drops=%9 routingoffs=%10")
                                .arg(c.commandLines)
                                .arg(c.submitted)
                                .arg(c.injectedFailures)
                                .arg(c.delivered)
                                .arg(c.reports)
                                .arg(c.calls)
                                .arg(c.unsolicited)
                                .arg(c.connections)
                                .arg(c.drops)
                                .arg(c.routingOffs));
    }
    if (command == QLatin1String("ussd")) {
        const QString usage = QStringLiteral("usage: ussd CODE REPLY|\"REPLY TEXT\"|\"\"|silent [DCS] [MODE]");
        const qsizetype space = rest.indexOf(QLatin1Char(' '));
        if (space <= 0)
            return answer(false, usage);
        const QByteArray code = rest.left(space).toLatin1();
        QString tail = rest.mid(space + 1).trimmed();
        ModemSimUssdAnswer reply;
        if (tail.startsWith(QLatin1Char('"'))) {
            // A quoted reply may hold blanks; \" is a quote, \n a line feed.
            qsizetype close = 1;
            // A backslash and the character after it are stepped over together, so an escaped
            // quote does not end the text. If the search runs past the end, the closing quote is
            // missing.
            while (close < tail.size() && tail.at(close) != QLatin1Char('"'))
                close += tail.at(close) == QLatin1Char('\\') ? 2 : 1;
            if (close >= tail.size())
                return answer(false, usage);
            reply.text = unescape(tail.mid(1, close - 1));
            // An empty pair of quotes asks for an answer without text, which differs from no
            // answer at all.
            reply.hasText = !reply.text.isEmpty();
            tail = tail.mid(close + 1).trimmed();
        } else {
            const qsizetype end = tail.indexOf(QLatin1Char(' '));
            const QString word = end < 0 ? tail : tail.left(end);
            tail = end < 0 ? QString() : tail.mid(end + 1).trimmed();
            if (word.isEmpty())
                return answer(false, usage);
            // Only the bare word means no answer. In quotes it is sent as ordinary text.
            if (word == QLatin1String("silent"))
                reply.silent = true;
            else
                reply.text = unescape(word);
        }
        const QStringList numbers = tail.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool dcsOk = true, modeOk = true;
        if (!numbers.isEmpty())
            reply.dcs = numbers.at(0).toInt(&dcsOk);
        if (numbers.size() > 1)
            reply.mode = numbers.at(1).toInt(&modeOk);
        // Checked after both optional numbers are read, so an answer reaches the modem's table
        // only when it is complete and in range.
        if (numbers.size() > 2 || !dcsOk || !modeOk || reply.dcs < 0 || reply.dcs > 255 || reply.mode < 0
            || reply.mode > 5)
            return answer(false, usage);
        setUssdAnswer(code, reply);
        return answer(true, {});
    }
    if (command == QLatin1String("ussddelay")) {
        bool ok = false;
        const int ms = args.value(0).toInt(&ok);
        if (!ok || ms < 0)
            return answer(false, QStringLiteral("usage: ussddelay MS"));
        setUssdDelay(ms);
        return answer(true, {});
    }
    if (command == QLatin1String("ussdcodes")) {
        QStringList codes;
        for (const QByteArray &code : std::as_const(m_state.ussdRequests))
            codes << QString::fromUtf8(code);
        return answer(true, codes.join(QLatin1Char(',')));
    }
    if (command == QLatin1String("quit")) {
        // Goes through the event loop, so the answer to this command is written before the program
        // begins to end.
        QTimer::singleShot(0, this, &ModemSim::quitRequested);
        return answer(true, {});
    }
    if (command == QLatin1String("help")) {
        return answer(true, QStringLiteral("sms mr stored routing cnmatimeout report call urc urcbefore noise fail latency pin signal battery drop unplug plug pins ussd ussddelay ussdcodes quirk counters quit"));
    }
    return answer(false, QStringLiteral("unknown command \"%1\"").arg(command));
}

void ModemSim::onControlConnection()
{
    while (QLocalSocket *socket = m_controlServer->nextPendingConnection()) {
        // The socket deletes itself when the peer leaves. Several control clients may be connected
        // at once, and they act on the same modem.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Only complete lines are taken. The beginning of a line stays in the socket until its
            // line feed arrives, and several lines that came together are answered in order.
            while (socket->canReadLine()) {
                const QString line = QString::fromUtf8(socket->readLine()).trimmed();
                // A blank line gets no answer, so a client must not wait for one.
                if (line.isEmpty())
                    continue;
                socket->write(control(line).toUtf8() + '\n');
                // Sent out at once, so the client has its answer before the next line is carried
                // out.
                socket->flush();
            }
        });
    }
}
