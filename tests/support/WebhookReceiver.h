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

#include "HttpServeLoop.h"

#include <QByteArray>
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
    using Request = HttpServeLoop::Request;

    WebhookReceiver() { m_loop.serve(&m_server); }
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
        m_loop.dropConnections();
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
    void answerRequest(const Request &request, QTcpSocket *socket)
    {
        requests.append(request);
        const int status = answer ? answer(request) : 200;
        const auto respond = [this, socket = QPointer<QTcpSocket>(socket), status] {
            if (!socket)
                return;
            const QByteArray length =
                bodyBytes == Endless ? QByteArray() : "Content-Length: " + QByteArray::number(bodyBytes) + "\r\n";
            socket->write(HttpServeLoop::answerHead(status, "Status", length));
            if (bodyBytes == 0)
                socket->disconnectFromHost();
            else
                writeBody(socket);
        };
        if (delayMs > 0)
            QTimer::singleShot(delayMs, socket, respond);
        else
            respond();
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
    HttpServeLoop m_loop{[this](const Request &request, QTcpSocket *socket) { answerRequest(request, socket); }};
};
