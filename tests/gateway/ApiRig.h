#pragma once

// The gateway in-process with its HTTP API on a free port of 127.0.0.1,
// against the virtual modem on a real pseudo-terminal, and a client
// (QNetworkAccessManager) that calls it.

#include "ActivityLog.h"
#include "HttpApi.h"
#include "MemoLines.h"
#include "MessageStates.h"
#include "ModemSim.h"
#include "SendJournal.h"
#include "Shell.h"
#include "SmsGateway.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

struct ApiAnswer
{
    int status = 0;
    QJsonObject body;
};

struct ApiRig
{
    static constexpr char Token[] = "test-token-0123456789-abcdefghijklmnop";

    explicit ApiRig(const QString &extraIni = {})
    {
        QDir(dir.path()).mkpath(QStringLiteral("home"));
        QDir(dir.path()).mkpath(QStringLiteral("out"));
        ModemSim::Options options;
        options.linkPath = dir.filePath(QStringLiteral("modem"));
        started = sim.start(options);
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        QFile ini(QDir(home()).filePath(QStringLiteral("utils.ini")));
        if (ini.open(QIODevice::WriteOnly)) {
            ini.write(QStringLiteral("[SpamSMS]\r\nStartAvto=0\r\nTimer=0\r\nPapkaMonitoringa=%1\r\n[GSMModem]\r\n"
                                     "AutoOpenPortGSM=-1\r\nGSMDevicePath=%2\r\nAutoGSMDriver=-1\r\n"
                                     "[HttpApi]\r\nEnabled=-1\r\nAddress=127.0.0.1\r\nPort=%3\r\nToken=%4\r\n%5")
                          .arg(out(), options.linkPath)
                          .arg(port)
                          .arg(QLatin1String(Token), extraIni)
                          .toUtf8());
        }
        ini.close();
        qputenv("PELICAR_HOME", home().toLocal8Bit());
        shell = std::make_unique<Shell>();
        shell->createDataModule();
        collectMemoLines(shell->activityLog(), &lines);
        gateway = std::make_unique<SmsGateway>(shell.get());
        api = std::make_unique<HttpApi>(gateway->apiFace());
        shell->FormCreate();
    }
    ~ApiRig()
    {
        api.reset();
        gateway.reset();
        shell.reset();
        qunsetenv("PELICAR_HOME");
    }

    QString home() const { return dir.filePath(QStringLiteral("home")); }
    QString out() const { return dir.filePath(QStringLiteral("out")); }

    bool ready()
    {
        return QTest::qWaitFor([&] { return api->isListening(); }, 10000)
            && QTest::qWaitFor([&] { return lines.contains(QStringLiteral("GSM модем инициализирован. ")); }, 20000);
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
        if (!authorization.isNull())
            request.setRawHeader("Authorization", authorization);
        if (!body.isNull())
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        return (manager ? manager : &client)->sendCustomRequest(request, method, body);
    }

    static ApiAnswer finish(QNetworkReply *reply)
    {
        ApiAnswer a;
        if (!reply->isFinished())
            (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, 30000);
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.body = QJsonDocument::fromJson(reply->readAll()).object();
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

    QTemporaryDir dir;
    ModemSim sim;
    bool started = false;
    quint16 port = 0;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<SmsGateway> gateway;
    std::unique_ptr<HttpApi> api;
    QNetworkAccessManager client;
    QStringList lines;
};
