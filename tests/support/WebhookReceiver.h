#pragma once

// A webhook receiver: a small HTTP/1.1 server on 127.0.0.1 that keeps every
// request whole (head, headers, body) and answers each with the status its
// answer function gives, after an optional delay. It can stop listening and
// listen again on the same port, as a receiver that goes down and comes
// back. An answer may carry a body: a big one written as fast as the
// client takes it, or an endless one written a little at a time. Run by the
// events of the thread that created it.
//
// Header-only so that only the tests that include it need QtNetwork.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

class WebhookReceiver
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    WebhookReceiver()
    {
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }
    WebhookReceiver(const WebhookReceiver &) = delete;
    WebhookReceiver &operator=(const WebhookReceiver &) = delete;
    ~WebhookReceiver() { close(); }

    // Port 0: a free one, kept for a later listen().
    bool listen(quint16 port = 0)
    {
        if (!m_server.listen(QHostAddress::LocalHost, port ? port : m_port))
            return false;
        m_port = m_server.serverPort();
        return true;
    }
    // Stops listening and drops the open connections unanswered.
    void close()
    {
        m_server.close();
        for (const QPointer<QTcpSocket> &socket : std::as_const(m_sockets))
            if (socket)
                socket->abort();
        m_sockets.clear();
    }
    // A free port to listen on later; nothing listens on it until then.
    quint16 reservePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        return m_port;
    }
    quint16 port() const { return m_port; }
    QString url(const QString &path = QStringLiteral("/events")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }

    // The status of the answer to a request; 200 when unset.
    std::function<int(const Request &request)> answer;
    int delayMs = 0;
    // The body of every answer: its size (Endless: no end, the connection
    // is closed by the client), written in chunks of chunkBytes, each as soon
    // as the last is taken by the socket, or one every chunkIntervalMs.
    static constexpr qint64 Endless = -1;
    qint64 bodyBytes = 0;
    qint64 chunkBytes = 64 * 1024;
    int chunkIntervalMs = 0;
    // Answer bytes (heads and bodies) the sockets handed to the connections.
    qint64 answerBytesWritten = 0;
    QList<Request> requests;

private:
    void serve(QTcpSocket *socket)
    {
        m_sockets.append(socket);
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Request request;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines.at(i).indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                           lines.at(i).mid(colon + 1).trimmed());
            }
            const qsizetype length = request.headers.value("content-length").toLongLong();
            if (buffer->size() < end + 4 + length)
                return;
            request.body = buffer->mid(end + 4, length);
            buffer->clear();
            requests.append(request);
            const int status = answer ? answer(request) : 200;
            const auto respond = [this, socket = QPointer<QTcpSocket>(socket), status] {
                if (!socket)
                    return;
                const QByteArray length =
                    bodyBytes == Endless ? QByteArray() : "Content-Length: " + QByteArray::number(bodyBytes) + "\r\n";
                socket->write("HTTP/1.1 " + QByteArray::number(status) + " Status\r\n" + length
                              + "Connection: close\r\n\r\n");
                if (bodyBytes == 0)
                    socket->disconnectFromHost();
                else
                    writeBody(socket);
            };
            if (delayMs > 0)
                QTimer::singleShot(delayMs, socket, respond);
            else
                respond();
        });
    }

    void writeBody(QTcpSocket *socket)
    {
        auto left = std::make_shared<qint64>(bodyBytes);
        const auto next = [this, socket, left] {
            if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 0)
                return;
            if (*left == 0) {
                socket->disconnectFromHost();
                return;
            }
            const qint64 size = *left == Endless ? chunkBytes : std::min(*left, chunkBytes);
            socket->write(QByteArray(size, 'x'));
            if (*left != Endless)
                *left -= size;
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket,
                         [this](qint64 bytes) { answerBytesWritten += bytes; });
        if (chunkIntervalMs > 0) {
            auto *timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, next);
            timer->start(chunkIntervalMs);
        } else {
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, next);
        }
        next();
    }

    QTcpServer m_server;
    quint16 m_port = 0;
    QList<QPointer<QTcpSocket>> m_sockets;
};
