// Events from the whole gateway, started from a prepared utils.ini: a
// message taken over HTTP and sent through the virtual modem reaches the
// webhook as its states, in order, signed, and the command as the same
// events.

#include "ApiRig.h"
#include "Events.h"
#include "EventsQueue.h"
#include "WebhookReceiver.h"

#include <QMessageAuthenticationCode>

// Runs one message through the gateway and reads the result at both outlets. Neither outlet sees a
// "queued" event: both expect exactly "sending", then "sent".
class tst_EventsGateway : public QObject
{
    Q_OBJECT
private slots:
    void sentMessageStates();
};

void tst_EventsGateway::sentMessageStates()
{
    static const QString secret = QStringLiteral("gateway-secret-0123456789-abcdefghijklmn");
    // Has to listen before the rig is built, since the callback below writes its URL into the ini.
    WebhookReceiver receiver;
    QVERIFY(receiver.listen());
    QTemporaryDir dir;
    const QString got = dir.filePath(QStringLiteral("command.jsonl"));
    ApiRig rig([&](UtilsIni &ini) {
        ini.setText(QStringLiteral("Events"), QStringLiteral("WebhookUrl"), receiver.url())
            .setText(QStringLiteral("Events"), QStringLiteral("WebhookSecret"), secret)
            .setText(QStringLiteral("Events"), QStringLiteral("Command"), QStringLiteral("/usr/bin/tee -a ") + got);
    });
    QVERIFY(rig.started);
    QVERIFY(rig.ready());

    const ApiAnswer posted = rig.call("POST", "/api/v1/messages",
                                      R"({"number": "+79161234567", "text": "событие", "id": "ev-1"})");
    QCOMPARE(posted.status, 202);
    // Asks again over HTTP until the modem has taken the message, for at most 30 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(rig.call("GET", "/api/v1/messages/ev-1").body.value("state").toString(),
                              QStringLiteral("sent"), 30000);
    Events *events = rig.gateway->events();
    // The state "sent" doesn't mean that its events have left. Both queues must run empty first,
    // or the lists below could be read one entry short.
    QTRY_COMPARE_WITH_TIMEOUT(events->webhookQueue()->pending() + events->commandQueue()->pending(), 0, 30000);

    QStringList states;
    for (const WebhookReceiver::Request &r : std::as_const(receiver.requests)) {
        // The signature covers the body's bytes as received, so it is computed before parsing;
        // JSON written out again could differ in spacing or key order.
        const QByteArray mac = QMessageAuthenticationCode::hash(r.body, secret.toUtf8(), QCryptographicHash::Sha256);
        QCOMPARE(r.headers.value("x-pelicar-signature"), "sha256=" + mac.toHex());
        const QJsonObject body = QJsonDocument::fromJson(r.body).object();
        QCOMPARE(body.value("origin").toString(), QStringLiteral("http"));
        QCOMPARE(body.value("id").toString(), QStringLiteral("ev-1"));
        QCOMPARE(body.value("number").toString(), QStringLiteral("+79161234567"));
        states << body.value("state").toString();
        if (body.value("state") == QLatin1String("sent"))
            QCOMPARE(body.value("reference"), rig.call("GET", "/api/v1/messages/ev-1").body.value("reference"));
    }
    QCOMPARE(states, (QStringList{"sending", "sent"}));

    QFile file(got);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // trimmed() drops the final line break. Without it split() would yield a third, empty element
    // and the size check would fail.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(QJsonDocument::fromJson(lines.at(0)).object().value("state").toString(), QStringLiteral("sending"));
    QCOMPARE(QJsonDocument::fromJson(lines.at(1)).object().value("state").toString(), QStringLiteral("sent"));
}

QTEST_GUILESS_MAIN(tst_EventsGateway)
#include "tst_EventsGateway.moc"
