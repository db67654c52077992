#include "HttpConnectionGuard.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace {
const char kWatchName[] = "pelicar-http-guard";

QString peer(const QTcpSocket *socket)
{
    return socket->peerAddress().toString();
}

void answerAndClose(QTcpSocket *socket, const QByteArray &statusLine)
{
    socket->write("HTTP/1.1 " + statusLine + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
    // A peer that reads nothing cannot hold the socket open.
    QTimer::singleShot(1000, socket, &QTcpSocket::abort);
}
} // namespace

// One accepted connection: its head count, its time-out and since when it
// waits for a request. A child of the socket, so it goes with it however
// the server drops the socket.
class HttpConnectionGuard::Watch : public QObject
{
public:
    Watch(HttpConnectionGuard *guard, QTcpSocket *socket)
        : QObject(socket)
        , m_guard(guard)
        , m_socket(socket)
        , m_peer(socket->peerAddress())
    {
        setObjectName(QLatin1String(kWatchName));
        m_guard->m_watches.append(this);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_socket->disconnectFromHost();
            QTimer::singleShot(1000, m_socket, &QTcpSocket::abort);
        });
        // Connected before the server's own reader: the bytes are seen
        // (and a head too long is drained) before the server parses them.
        connect(socket, &QTcpSocket::readyRead, this, &Watch::read);
        restart();
    }
    ~Watch() override { leave(); }

    void restart()
    {
        m_inHead = true;
        m_headBytes = 0;
        m_tail.clear();
        m_timer.start(m_guard ? m_guard->m_timeout : TimeoutMs);
    }
    void requestRead()
    {
        ++m_answersDue;
        restart();
    }
    void answered()
    {
        if (m_answersDue > 0)
            --m_answersDue;
        if (m_answersDue == 0 && m_guard)
            m_since = m_guard->m_clock.elapsed();
        restart();
    }

    // No request of it is being answered.
    bool waiting() const { return m_answersDue == 0; }
    // Waiting, and not even its head is whole.
    bool headMissing() const { return waiting() && m_inHead; }
    qint64 since() const { return m_since; }
    const QHostAddress &peer() const { return m_peer; }

    // Closed to make room: it leaves the count at once. An answer still in
    // its buffer goes out first (a peer that reads nothing cannot hold it).
    void evict()
    {
        leave();
        m_closed = true;
        m_timer.stop();
        m_socket->disconnectFromHost();
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            QTimer::singleShot(1000, m_socket, &QTcpSocket::abort);
    }

private:
    void leave()
    {
        if (m_guard)
            m_guard->m_watches.removeOne(this);
        m_guard = nullptr;
    }

    void read()
    {
        if (m_closed) {
            (void)m_socket->readAll();
            return;
        }
        if (!m_inHead)
            return;
        const QByteArray chunk = m_socket->peek(m_socket->bytesAvailable());
        const QByteArray scan = m_tail + chunk;
        const qsizetype end = scan.indexOf("\r\n\r\n");
        if (end >= 0) {
            m_headBytes += end + 4 - m_tail.size();
            m_inHead = false;
            m_tail.clear();
        } else {
            m_headBytes += chunk.size();
            m_tail = scan.right(3);
        }
        if (m_headBytes <= MaxHeadBytes)
            return;
        m_closed = true;
        (void)m_socket->readAll();
        m_timer.stop();
        if (m_guard)
            emit m_guard->refused(QStringLiteral("HTTP API: заголовки запроса от %1 длиннее %2 КБ, соединение закрыто")
                                      .arg(m_peer.toString())
                                      .arg(MaxHeadBytes / 1024));
        answerAndClose(m_socket, "431 Request Header Fields Too Large");
    }

    QPointer<HttpConnectionGuard> m_guard;
    QTcpSocket *m_socket;
    const QHostAddress m_peer;
    QTimer m_timer;
    QByteArray m_tail; // the last bytes of the head so far, for an end split between reads
    qsizetype m_headBytes = 0;
    qint64 m_since = m_guard ? m_guard->m_clock.elapsed() : 0;
    int m_answersDue = 0; // requests read whole and not yet answered
    bool m_inHead = true;
    bool m_closed = false;
};

// QTcpServer or QSslServer whose every connection is admitted by the guard
// before the HTTP server takes it.
template <class Base>
class GuardedListener : public Base
{
public:
    GuardedListener(HttpConnectionGuard *guard, QObject *parent)
        : Base(parent)
        , m_guard(guard)
    {
    }

    QTcpSocket *nextPendingConnection() override
    {
        while (QTcpSocket *socket = Base::nextPendingConnection()) {
            if (!m_guard || m_guard->admit(socket))
                return socket;
        }
        return nullptr;
    }

private:
    QPointer<HttpConnectionGuard> m_guard;
};

HttpConnectionGuard::HttpConnectionGuard(QObject *parent)
    : QObject(parent)
{
    m_clock.start();
}

HttpConnectionGuard::~HttpConnectionGuard() = default;

QTcpServer *HttpConnectionGuard::createListener(const std::optional<QSslConfiguration> &tls, QObject *parent)
{
    if (!tls)
        return new GuardedListener<QTcpServer>(this, parent);
    auto *listener = new GuardedListener<QSslServer>(this, parent);
    listener->setSslConfiguration(*tls);
    return listener;
}

void HttpConnectionGuard::setTimeout(int ms)
{
    m_timeout = ms;
}

int HttpConnectionGuard::timeout() const
{
    return m_timeout;
}

int HttpConnectionGuard::openConnections() const
{
    return int(m_watches.size());
}

HttpConnectionGuard::Watch *HttpConnectionGuard::watchOf(QTcpSocket *socket)
{
    return static_cast<Watch *>(socket->findChild<QObject *>(QLatin1String(kWatchName), Qt::FindDirectChildrenOnly));
}

void HttpConnectionGuard::requestDone(QTcpSocket *socket)
{
    if (Watch *watch = watchOf(socket))
        watch->requestRead();
}

void HttpConnectionGuard::answered(QTcpSocket *socket)
{
    if (Watch *watch = watchOf(socket))
        watch->answered();
}

template <class Match>
HttpConnectionGuard::Watch *HttpConnectionGuard::longestWaiting(Match match) const
{
    Watch *longest = nullptr;
    for (Watch *watch : m_watches) {
        if (watch->waiting() && match(watch) && (!longest || watch->since() < longest->since()))
            longest = watch;
    }
    return longest;
}

bool HttpConnectionGuard::admit(QTcpSocket *socket)
{
    const QHostAddress address = socket->peerAddress();
    const qint64 now = m_clock.elapsed();
    const auto ofAddress = [&address](const Watch *w) { return w->peer() == address; };
    qsizetype waitingHere = std::count_if(m_watches.cbegin(), m_watches.cend(),
                                          [&](const Watch *w) { return w->waiting() && ofAddress(w); });
    bool closedHere = false;
    for (; waitingHere >= MaxWaitingPerAddress; --waitingHere) {
        Watch *stale = longestWaiting([&](const Watch *w) { return ofAddress(w) && now - w->since() > GraceMs; });
        if (!stale)
            break;
        stale->evict();
        closedHere = true;
    }
    if (closedHere)
        emit refused(QStringLiteral("HTTP API: от %1 больше %2 соединений без запроса, самые давние закрыты")
                         .arg(address.toString())
                         .arg(MaxWaitingPerAddress));
    if (m_watches.size() >= MaxConnections) {
        Watch *longest = longestWaiting([](const Watch *w) { return w->headMissing(); });
        if (!longest)
            longest = longestWaiting([](const Watch *) { return true; });
        if (longest) {
            emit refused(QStringLiteral("HTTP API: открыто %1 соединений, закрыто дольше всех ждавшее запроса "
                                        "(от %2) ради нового от %3")
                             .arg(m_watches.size())
                             .arg(longest->peer().toString(), address.toString()));
            longest->evict();
        }
    }
    if (m_watches.size() < MaxConnections) {
        new Watch(this, socket);
        return true;
    }
    emit refused(QStringLiteral("HTTP API: открыто %1 соединений, новое от %2 закрыто")
                     .arg(m_watches.size())
                     .arg(peer(socket)));
    socket->setParent(this);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    answerAndClose(socket, "503 Service Unavailable");
    return false;
}
