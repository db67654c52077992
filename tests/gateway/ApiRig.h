/*
 * Brings up a whole gateway in the constructor and lets a test talk to it over HTTP. The order
 * there matters: simulator, free port, settings file, then the gateway and its API, which start
 * with those settings. A test checks started, waits for ready(), then uses call(), or start() and
 * finish() apart when requests must overlap.
 */
#pragma once

// The gateway in-process with its HTTP API on a free port of 127.0.0.1,
// against the virtual modem on a real pseudo-terminal, and a client
// (QNetworkAccessManager) that calls it.

#include "GatewayRig.h"
#include "MessageStates.h"
#include "SendJournal.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

#include <functional>

// A status of 0 means that no HTTP status came; the body is empty when the answer is no JSON
// object.
struct ApiAnswer
{
    int status = 0;
    QJsonObject body;
};

struct ApiRig : GatewayRig
{
    static constexpr char Token[] = "test-token-0123456789-abcdefghijklmnop";

    // more: settings a test adds to the API's.
    explicit ApiRig(const std::function<void(UtilsIni &)> &more = {})
    {
        started = startSim();
        {
            // Port 0 lets the system pick a free port. The probe is closed at the end of this
            // block, before the API needs the port.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        UtilsIni ini = settings();
        ini.setFlag(QStringLiteral("HttpApi"), QStringLiteral("Enabled"), true)
            .setText(QStringLiteral("HttpApi"), QStringLiteral("Address"), QStringLiteral("127.0.0.1"))
            .setNumber(QStringLiteral("HttpApi"), QStringLiteral("Port"), port)
            .setText(QStringLiteral("HttpApi"), QStringLiteral("Token"), QLatin1String(Token));
        // Runs after the defaults, so a test can override them, and before the file is written.
        if (more)
            more(ini);
        writeSettings(ini);
        build();
        addApi();
        startUp();
    }

    bool ready()
    {
        return QTest::qWaitFor([&] { return api->isListening(); }, 10000) && GatewayRig::ready();
    }

    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
    }

    QNetworkReply *start(const QByteArray &method, const QString &path, const QByteArray &body = {},
                         const QByteArray &authorization = QByteArray("Bearer ") + Token,
                         QNetworkAccessManager *manager = nullptr)
    {
        QNetworkRequest request(url(path));
        // Null and empty differ here: QByteArray() sends no header at all, QByteArray("") sends an
        // empty one. The body below follows the same rule for its content type.
        if (!authorization.isNull())
            request.setRawHeader("Authorization", authorization);
        if (!body.isNull())
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        return (manager ? manager : &client)->sendCustomRequest(request, method, body);
    }

    static ApiAnswer finish(QNetworkReply *reply)
    {
        ApiAnswer a;
        // Waiting runs the event loop, which the gateway in this same process needs in order to
        // answer.
        if (!reply->isFinished())
            (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, 30000);
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.body = QJsonDocument::fromJson(reply->readAll()).object();
        // The reply is given up here; callers must not use it after finish().
        reply->deleteLater();
        return a;
    }

    ApiAnswer call(const QByteArray &method, const QString &path, const QByteArray &body = {},
                   const QByteArray &authorization = QByteArray("Bearer ") + Token)
    {
        return finish(start(method, path, body, authorization));
    }

    QStringList recordedTexts() const
    {
        QStringList texts;
        for (const auto &e : sim.record())
            texts << e.submission.text;
        return texts;
    }

    bool started = false;
    quint16 port = 0;
    QNetworkAccessManager client;
};
