#pragma once

// A small HTTP/1.1 server on a free port of 127.0.0.1, run by the events of
// the thread that created it (the waits of the code under test run them).
// Each path gets a fixed answer; a silent answer accepts the request and
// never replies; an unknown path is 404. Over TLS when given a certificate.
//
// Header-only so that only the tests that include it need QtNetwork.

#include "HttpServeLoop.h"

#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

class LocalHttpServer
{
public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/plain";
        bool silent = false;
    };

    LocalHttpServer() = default;
    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;
    ~LocalHttpServer() { m_loop.dropConnections(); }

    bool start() { return listen(std::make_unique<QTcpServer>()); }
    // HTTPS with this certificate and key.
    bool start(const QSslCertificate &certificate, const QSslKey &key)
    {
        auto tls = std::make_unique<QSslServer>();
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(certificate);
        config.setPrivateKey(key);
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls->setSslConfiguration(config);
        m_scheme = QStringLiteral("https");
        return listen(std::move(tls));
    }

    quint16 port() const { return m_server->serverPort(); }
    QString url(const QString &path) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_scheme).arg(port()).arg(path);
    }

    void setAnswer(const QByteArray &path, const Answer &answer) { m_answers.insert(path, answer); }

    // The head (request line and header lines) of every request received.
    QList<QByteArray> requests;

private:
    bool listen(std::unique_ptr<QTcpServer> server)
    {
        m_server = std::move(server);
        m_loop.serve(m_server.get());
        return m_server->listen(QHostAddress::LocalHost, 0);
    }

    void respond(const HttpServeLoop::Request &request, QTcpSocket *socket)
    {
        requests.append(request.head);
        QByteArray path = request.path;
        // A proxy may pass the absolute form on.
        if (path.startsWith("http"))
            path = path.mid(path.indexOf('/', path.indexOf("//") + 2));
        const Answer answer = m_answers.value(path, Answer{ 404, "Not found\n", "text/plain", false });
        if (answer.silent)
            return;
        const QByteArray phrase = answer.status == 200 ? "OK" : answer.status == 404 ? "Not Found" : "Status";
        socket->write(HttpServeLoop::answerHead(answer.status, phrase,
                                                "Content-Type: " + answer.contentType + "\r\nContent-Length: "
                                                    + QByteArray::number(answer.body.size()) + "\r\n")
                      + answer.body);
        socket->disconnectFromHost();
    }

    std::unique_ptr<QTcpServer> m_server;
    QString m_scheme = QStringLiteral("http");
    QHash<QByteArray, Answer> m_answers;
    HttpServeLoop m_loop{[this](const HttpServeLoop::Request &request, QTcpSocket *socket) { respond(request, socket); }};
};
