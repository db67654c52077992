#pragma once

// The serve loop of the test HTTP/1.1 servers (LocalHttpServer,
// WebhookReceiver): takes each connection a server accepts, reads its request
// whole (the head, then a body of Content-Length bytes) and hands it to the
// server's handler with the socket to answer on. Run by the events of the
// thread that created it.
//
// Header-only so that only the tests that include it need QtNetwork.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

class HttpServeLoop
{
public:
    struct Request
    {
        QByteArray head; // the request line and the header lines
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    using Handler = std::function<void(const Request &request, QTcpSocket *socket)>;

    explicit HttpServeLoop(Handler handler) : m_handler(std::move(handler)) {}
    HttpServeLoop(const HttpServeLoop &) = delete;
    HttpServeLoop &operator=(const HttpServeLoop &) = delete;
    ~HttpServeLoop() { dropConnections(); }

    // Serves every connection server accepts from now on.
    void serve(QTcpServer *server)
    {
        QObject::connect(server, &QTcpServer::pendingConnectionAvailable, server, [this, server] {
            while (QTcpSocket *socket = server->nextPendingConnection())
                take(socket);
        });
    }

    // Drops the open connections unanswered.
    void dropConnections()
    {
        for (const QPointer<QTcpSocket> &socket : std::as_const(m_sockets))
            if (socket)
                socket->abort();
        m_sockets.clear();
    }

    // The head of an answer that closes its connection; headers: whole
    // header lines, each ended by CR LF.
    static QByteArray answerHead(int status, const QByteArray &phrase, const QByteArray &headers = {})
    {
        return "HTTP/1.1 " + QByteArray::number(status) + ' ' + phrase + "\r\n" + headers + "Connection: close\r\n\r\n";
    }

private:
    void take(QTcpSocket *socket)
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
            request.head = buffer->left(end);
            const QList<QByteArray> lines = request.head.split('\n');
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
            m_handler(request, socket);
        });
    }

    Handler m_handler;
    QList<QPointer<QTcpSocket>> m_sockets;
};
