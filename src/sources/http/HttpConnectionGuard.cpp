#include "HttpConnectionGuard.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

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

// One accepted connection: its head count and its time-out. A child of the
// socket, so it goes with it however the server drops the socket.
class HttpConnectionGuard::Watch : public QObject
{
public:
    Watch(HttpConnectionGuard *guard, QTcpSocket *socket)
        : QObject(socket)
        , m_guard(guard)
        , m_socket(socket)
    {
        setObjectName(QLatin1String(kWatchName));
        ++m_guard->m_open;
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
    ~Watch() override
    {
        if (m_guard)
            --m_guard->m_open;
    }

    void restart()
    {
        m_inHead = true;
        m_headBytes = 0;
        m_tail.clear();
        m_timer.start(m_guard ? m_guard->m_timeout : TimeoutMs);
    }

private:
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
                                      .arg(peer(m_socket))
                                      .arg(MaxHeadBytes / 1024));
        answerAndClose(m_socket, "431 Request Header Fields Too Large");
    }

    QPointer<HttpConnectionGuard> m_guard;
    QTcpSocket *m_socket;
    QTimer m_timer;
    QByteArray m_tail; // the last bytes of the head so far, for an end split between reads
    qsizetype m_headBytes = 0;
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
    return m_open;
}

void HttpConnectionGuard::requestDone(QTcpSocket *socket)
{
    if (QObject *watch = socket->findChild<QObject *>(QLatin1String(kWatchName), Qt::FindDirectChildrenOnly))
        static_cast<Watch *>(watch)->restart();
}

bool HttpConnectionGuard::admit(QTcpSocket *socket)
{
    if (m_open < MaxConnections) {
        new Watch(this, socket);
        return true;
    }
    emit refused(QStringLiteral("HTTP API: открыто %1 соединений, новое от %2 закрыто").arg(m_open).arg(peer(socket)));
    socket->setParent(this);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    answerAndClose(socket, "503 Service Unavailable");
    return false;
}
