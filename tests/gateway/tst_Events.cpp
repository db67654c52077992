// The tests run with TZ=UTC: local times carry "+00:00".
//
// Events out: the webhook against a real HTTP receiver on 127.0.0.1 (its
// signature checked), a receiver that is down and comes back, a restart
// with events pending, refusals, and the command run on hostile text.

#include "ActivityLog.h"
#include "Events.h"
#include "EventsCommand.h"
#include "EventsQueue.h"
#include "EventsQueueFile.h"
#include "EventsWebhook.h"
#include "IniFile.h"
#include "MemoLines.h"
#include "Settings.h"
#include "Shell.h"
#include "WebhookReceiver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

// 41 characters, above the minimum of 32 below which the webhook stays off.
const QString kSecret = QStringLiteral("events-secret-0123456789-abcdefghijklmnop");

// Builds a message whose text and serial are the same for all tests; only origin, id and number
// tell messages apart.
OutgoingMessage message(OutgoingMessage::Origin origin, const QString &id, const QString &number = "+79161234567")
{
    OutgoingMessage m;
    m.origin = origin;
    m.id = id;
    m.number = number;
    m.text = QStringLiteral("текст");
    m.serial = 7;
    return m;
}

// A body that is no JSON object gives an empty object, so the comparisons that follow fail on
// missing fields.
QJsonObject bodyOf(const WebhookReceiver::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// A program home in a temporary folder with the shell, its settings and its log, and Events on
// top. Events is not created by the constructor: a test first writes the settings it wants and
// then calls start(), or changes them afterwards to see a running Events react.
struct Rig
{
    Rig()
    {
        // Set before the Shell exists, so that the settings and queue files land in the temporary
        // folder and not in a real one.
        qputenv("PELICAR_HOME", home().toUtf8());
        shell = std::make_unique<Shell>();
        shell->createDataModule();
        // Collecting begins before start(), so lines logged while Events starts are seen too.
        collectMemoLines(shell->activityLog(), &lines);
    }
    ~Rig()
    {
        // Events holds pointers to the shell's settings and log, so it goes first. The shell is
        // also ended by hand because lines is declared last and would otherwise be destroyed
        // before the log that appends to it.
        events.reset();
        shell.reset();
        qunsetenv("PELICAR_HOME");
    }
    QString home() const { return dir.path(); }
    Settings *settings() const { return shell->settings(); }
    // The new Events is built before the assignment destroys an old one. A test that restarts must
    // therefore call events.reset() first, or two of them would work on the same queue files for a
    // moment.
    void start() { events = std::make_unique<Events>(shell->settings(), shell->activityLog()); }
    void webhook(const QString &url, const QString &secret = kSecret)
    {
        // The secret goes in before the URL, so a running Events does not see a target without its
        // secret; an empty secret makes it create one of its own.
        settings()->setText("eventsWebhookSecret", secret);
        settings()->setText("eventsWebhookUrl", url);
    }
    // Looks through all lines since the rig was built. Nothing clears them, so a line from an
    // earlier phase of a test matches as well.
    bool logged(const QString &part) const
    {
        return std::any_of(lines.cbegin(), lines.cend(), [&part](const QString &l) { return l.contains(part); });
    }

    QTemporaryDir dir;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<Events> events;
    QStringList lines;
};

} // namespace

// Slots ending in _data fill the table for the slot of the same name, which then runs once per
// row. The class has no fields, so nothing is carried from one test to the next.
class tst_Events : public QObject
{
    Q_OBJECT
private slots:
    void stateModem_data();
    void stateModem();
    void signature_data();
    void signature();
    void urlProblem_data();
    void urlProblem();
    void offByDefault();
    void webhook_data();
    void webhook();
    void secretMadeOnFirstSwitchOn();
    void receiverDownThenUp();
    void restartWithPending();
    void refusals_data();
    void refusals();
    void answerBodyBounded_data();
    void answerBodyBounded();
    void queueBound();
    void queueAddsAtTheEnd();
    void queueFileRead_data();
    void queueFileRead();
    void commandHostileText();
    void commandFailures_data();
    void commandFailures();
};

void tst_Events::signature_data()
{
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");
    // RFC 4231 4.3 (test case 2).
    QTest::newRow("RFC 4231 case 2") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
                                     << QByteArray("sha256=5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // RFC 4231 4.8 (test case 7): a key longer than the block.
    QTest::newRow("RFC 4231 case 7") << QByteArray(131, '\xaa')
                                     << QByteArray("This is a test using a larger than block-size key and a larger "
                                                   "than block-size data. The key needs to be hashed before being "
                                                   "used by the HMAC algorithm.")
                                     << QByteArray("sha256=9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2");
}

void tst_Events::signature()
{
    QFETCH(QByteArray, secret);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);
    // The expected value is the whole header text: "sha256=" and then the digest in lower-case
    // hex.
    QCOMPARE(EventsWebhook::signature(secret, body), expected);
}

// The rule behind the rows: https may go to any host, plain http only to the machine itself, and
// other schemes are refused.
void tst_Events::urlProblem_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("acceptable");
    QTest::newRow("https anywhere") << "https://hooks.example.org/pelicar" << true;
    QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8080/events" << true;
    QTest::newRow("http to 127.0.0.2") << "http://127.0.0.2/events" << true;
    QTest::newRow("http to ::1") << "http://[::1]:8080/events" << true;
    QTest::newRow("http to localhost") << "http://localhost/events" << true;
    QTest::newRow("http to the network") << "http://192.168.1.10/events" << false;
    QTest::newRow("http to a name") << "http://hooks.example.org/events" << false;
    // The host has to match as a whole; a test on how the name begins would let this one through.
    QTest::newRow("http to a name like localhost") << "http://localhost.example.org/events" << false;
    QTest::newRow("ftp") << "ftp://127.0.0.1/events" << false;
    // Without a scheme QUrl takes the whole text as a relative path, so there is no host to judge
    // either.
    QTest::newRow("no scheme") << "127.0.0.1/events" << false;
    QTest::newRow("not a URL") << "http://" << false;
}

void tst_Events::urlProblem()
{
    QFETCH(QString, url);
    QFETCH(bool, acceptable);
    // urlProblem() returns a description of what is wrong, and an empty one means acceptable.
    // StrictMode keeps QUrl from repairing a malformed address before it is judged.
    QCOMPARE(EventsWebhook::urlProblem(QUrl(url, QUrl::StrictMode)).isEmpty(), acceptable);
}

void tst_Events::offByDefault()
{
    Rig rig;
    rig.start();
    rig.events->messageSending(message(OutgoingMessage::Origin::Folder, "a.sms"));
    rig.events->messageSent(message(OutgoingMessage::Origin::Folder, "a.sms"), 5);
    // The empty third value leaves the service centre's time unset; the fourth is the time of
    // receipt.
    rig.events->messageReceived({"+79160000000", "привет", {}, QDateTime::currentDateTimeUtc(), 1, 0, true});
    // Gives the event loop time to run, so that a deferred write or delivery would show up before
    // the checks that nothing happened.
    QTest::qWait(50);
    // Nothing kept or tried, but counted.
    QCOMPARE(rig.events->webhookQueue()->pending(), 0);
    QCOMPARE(rig.events->commandQueue()->pending(), 0);
    QVERIFY(!QFileInfo::exists(Events::webhookFileName()));
    QVERIFY(!QFileInfo::exists(Events::commandFileName()));
    const auto counts = rig.events->messageCounts();
    // Counts are keyed by the pair of origin and state, so a message that was sending and then
    // sent counts once under each.
    QCOMPARE(counts.value({"folder", "sending"}), 1);
    QCOMPARE(counts.value({"folder", "sent"}), 1);
    QCOMPARE(rig.events->receivedCount(), 1);
}

// A row lists just the fields it wants compared. A QJsonValue() asks for a null that is present: a
// missing field reads as undefined, which is not equal to null.
void tst_Events::webhook_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QJsonObject>("expected");
    QTest::newRow("sending, folder") << "sending"
                                     << QJsonObject{{"event", "state"}, {"id", "msg 1.sms"}, {"origin", "folder"},
                                                    {"number", "+79161234567"}, {"state", "sending"},
                                                    {"reference", QJsonValue()}, {"error", QJsonValue()}};
    // The reference comes with the sent event; the rows for the other states expect null there.
    QTest::newRow("sent, http") << "sent"
                                << QJsonObject{{"event", "state"}, {"id", "api-7"}, {"origin", "http"},
                                               {"number", "+79161234567"}, {"state", "sent"}, {"reference", 42},
                                               {"error", QJsonValue()}};
    QTest::newRow("failed, sql") << "failed"
                                 << QJsonObject{{"event", "state"}, {"id", "pelicar_outbox:9"}, {"origin", "sql"},
                                                {"number", "+79161234567"}, {"state", "failed"},
                                                {"reference", QJsonValue()}, {"error", "модем не ответил"}};
    QTest::newRow("delivered") << "delivered"
                               << QJsonObject{{"event", "state"}, {"id", "api-8"}, {"origin", "http"},
                                              {"number", "+79161234567"}, {"state", "delivered"},
                                              {"reference", QJsonValue()}, {"error", QJsonValue()}};
    // The error is left out because its wording is derived from the status 0x41; the test checks
    // only that there is some text.
    QTest::newRow("not delivered") << "not_delivered"
                                   << QJsonObject{{"event", "state"}, {"id", "api-9"}, {"origin", "http"},
                                                  {"number", "+79161234567"}, {"state", "not_delivered"},
                                                  {"reference", QJsonValue()}};
    // The service centre's time is passed in as 11:14:58 at three hours east of UTC and must come
    // out as 08:14:58+00:00, the same moment in local time, which is UTC in these tests.
    QTest::newRow("received") << "received"
                              << QJsonObject{{"event", "received"}, {"number", "+79160000000"},
                                             {"text", "Привет \"мир\"\n$(id)"}, {"parts", 2}, {"complete", true},
                                             {"received", "2026-12-14T08:15:00+00:00"},
                                             {"sc_time", "2026-12-14T08:14:58+00:00"}};
}

// Sends one event of the row's kind through the queue to a local receiver, then checks the
// request, its signature, the fields of the body and that the queue has let go of the event.
void tst_Events::webhook()
{
    QFETCH(QString, kind);
    QFETCH(QJsonObject, expected);
    WebhookReceiver receiver;
    QVERIFY(receiver.listen());
    Rig rig;
    rig.webhook(receiver.url());
    rig.start();
    // With URL and secret set before start(), the queue delivers as soon as start() returns; no
    // waiting is needed.
    QVERIFY(rig.events->webhookQueue()->isDelivering());

    using O = OutgoingMessage::Origin;
    if (kind == "sending")
        rig.events->messageSending(message(O::Folder, "msg 1.sms"));
    else if (kind == "sent")
        rig.events->messageSent(message(O::Http, "api-7"), 42);
    else if (kind == "failed")
        rig.events->messageFailed(message(O::Sql, "pelicar_outbox:9"), QStringLiteral("модем не ответил"));
    else if (kind == "delivered")
        rig.events->messageDelivered(message(O::Http, "api-8"), true, 0);
    else if (kind == "not_delivered")
        rig.events->messageDelivered(message(O::Http, "api-9"), false, 0x41);
    else
        rig.events->messageReceived({"+79160000000", "Привет \"мир\"\n$(id)",
                                     QDateTime(QDate(2026, 12, 14), QTime(11, 14, 58), Qt::OffsetFromUTC, 3 * 3600),
                                     QDateTime(QDate(2026, 12, 14), QTime(8, 15), Qt::UTC), 2, 0, true});

    // Waits for the request to arrive; everything up to the check of the queue then works on this
    // one recorded request.
    QTRY_COMPARE_WITH_TIMEOUT(receiver.requests.size(), 1, 10000);
    const WebhookReceiver::Request &r = receiver.requests.constFirst();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path, QByteArray("/events"));
    QCOMPARE(r.headers.value("content-type"), QByteArray("application/json"));
    const QByteArray eventId = r.headers.value("x-pelicar-event");
    QVERIFY(!eventId.isEmpty());
    // The receiver's check: HMAC-SHA256 of the body exactly as received.
    const QByteArray mac = QMessageAuthenticationCode::hash(r.body, kSecret.toUtf8(), QCryptographicHash::Sha256);
    QCOMPARE(r.headers.value("x-pelicar-signature"), "sha256=" + mac.toHex());

    const QJsonObject body = bodyOf(r);
    // Walks the expected fields only, so extra fields in the body, such as "updated", do not fail
    // a row.
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        QCOMPARE(body.value(it.key()), it.value());
    if (kind == "received") {
        // For a received message the body's id is the event's own id, the same as in the header. A
        // state event carries the message's id there, and its event id is in the header alone.
        QCOMPARE(body.value("id").toString().toUtf8(), eventId);
    } else {
        // Local time with its offset.
        const QDateTime updated = QDateTime::fromString(body.value("updated").toString(), Qt::ISODate);
        QVERIFY(updated.isValid());
        // Ten minutes of tolerance: enough for a slow machine, yet a time written with an offset
        // wrong by an hour would fail.
        QVERIFY(qAbs(updated.secsTo(QDateTime::currentDateTime())) < 600);
        // Asks for a numeric offset; a time ending in "Z" would not match.
        QVERIFY(body.value("updated").toString().contains(QRegularExpression("[+-]\\d\\d:\\d\\d$")));
    }
    if (kind == "not_delivered")
        QVERIFY(!body.value("error").toString().isEmpty());
    // The receiver records the request before the answer is back at the client, so the queue may
    // still hold the event for a moment.
    QTRY_COMPARE(rig.events->webhookQueue()->pending(), 0);
    QCOMPARE(rig.events->webhookQueue()->delivered(), 1);
}

void tst_Events::secretMadeOnFirstSwitchOn()
{
    WebhookReceiver receiver;
    QVERIFY(receiver.listen());
    Rig rig;
    rig.start();
    // The URL is set on a running Events with an empty secret: this is the switch-on that has to
    // create one.
    rig.webhook(receiver.url(), QString());
    QTRY_VERIFY(rig.events->webhookQueue()->isDelivering());
    const QString secret = rig.settings()->text("eventsWebhookSecret");
    QVERIFY2(secret.size() >= 32, qPrintable(secret));
    // Kept in utils.ini, readable by its owner only.
    IniFile ini(rig.shell->iniFileName());
    QCOMPARE(ini.readString("Events", "WebhookSecret"), secret);
    // Masks out everything but the read bits of group and others, and expects none of them to be
    // set.
    QCOMPARE(QFileInfo(rig.shell->iniFileName()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
    QVERIFY(rig.logged(QStringLiteral("создан секрет подписи webhook")));
    // The log says that a secret was made but must not contain it.
    QVERIFY(!rig.logged(secret));

    // A secret written short by hand switches the webhook off.
    rig.settings()->setText("eventsWebhookSecret", QStringLiteral("short"));
    // Polled, because the change need not have taken effect when setText() returns.
    QTRY_VERIFY(!rig.events->webhookQueue()->isDelivering());
    QVERIFY(rig.logged(QStringLiteral("секрет в utils.ini короче 32 символов")));
}

void tst_Events::receiverDownThenUp()
{
    WebhookReceiver receiver;
    // Fixes the port without listening on it, so url() can be used now, connections are refused,
    // and listen() later opens the same address.
    receiver.reservePort();
    Rig rig;
    rig.webhook(receiver.url());
    rig.start();
    using O = OutgoingMessage::Origin;
    const OutgoingMessage a = message(O::Http, "api-a");
    const OutgoingMessage b = message(O::Folder, "b.sms");
    // The events of the two messages are interleaved on purpose. Order is required within one
    // message only, so the checks at the end sort the requests by message first.
    rig.events->messageSending(a);
    rig.events->messageSending(b);
    rig.events->messageSent(a, 11);
    rig.events->messageDelivered(a, true, 0);
    rig.events->messageSent(b, 12);
    // The retry line shows that a delivery was tried and failed. All five events must still be
    // waiting after it, including the one that was tried.
    QTRY_VERIFY_WITH_TIMEOUT(rig.logged(QStringLiteral("повтор через 1 с")), 10000);
    QCOMPARE(rig.events->webhookQueue()->pending(), 5);

    QVERIFY(receiver.listen());
    QTRY_COMPARE_WITH_TIMEOUT(rig.events->webhookQueue()->pending(), 0, 30000);
    QVERIFY(rig.logged(QStringLiteral("доставка возобновлена")));
    // Each message's events in the order they were made.
    QStringList statesOfA, statesOfB;
    QSet<QByteArray> ids;
    for (const auto &r : std::as_const(receiver.requests)) {
        // Requests are taken in order of arrival, so each list shows the order in which the
        // receiver saw that message's states.
        const QJsonObject body = bodyOf(r);
        (body.value("id") == "api-a" ? statesOfA : statesOfB) << body.value("state").toString();
        ids << r.headers.value("x-pelicar-event");
    }
    QCOMPARE(statesOfA, (QStringList{"sending", "sent", "delivered"}));
    QCOMPARE(statesOfB, (QStringList{"sending", "sent"}));
    // Five different event ids for five events: two events of one message do not share an id.
    QCOMPARE(ids.size(), 5);
}

void tst_Events::restartWithPending()
{
    WebhookReceiver receiver;
    receiver.reservePort();
    Rig rig;
    rig.webhook(receiver.url());
    rig.start();
    const OutgoingMessage a = message(OutgoingMessage::Origin::Http, "api-r");
    rig.events->messageSending(a);
    rig.events->messageSent(a, 3);
    QTRY_VERIFY_WITH_TIMEOUT(rig.logged(QStringLiteral("повтор через")), 10000);
    QList<QString> ids;
    // The ids are noted before the shutdown, to be compared with what the receiver gets after it.
    for (const EventsQueue::Event &e : rig.events->webhookQueue()->events())
        ids << e.id;
    QCOMPARE(ids.size(), 2);
    // Ends Events the way a program exit would, with two events undelivered. It has to be gone
    // before the file is inspected and before start() builds its successor.
    rig.events.reset();

    // On the disk, readable by the owner only.
    const QFileInfo file(Events::webhookFileName());
    QVERIFY(file.exists());
    // Clears the bits for reading and writing by the owner, and by the current user as Qt reports
    // it; whatever is left would be access for others or the right to execute.
    QCOMPARE(file.permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                    | QFileDevice::WriteUser),
             QFileDevice::Permissions());

    QVERIFY(receiver.listen());
    // URL and secret are still in the settings, so the new Events needs only the file to carry on.
    rig.start();
    QTRY_COMPARE_WITH_TIMEOUT(receiver.requests.size(), 2, 10000);
    QTRY_COMPARE(rig.events->webhookQueue()->pending(), 0);
    // The event ids survive the restart, so a receiver can recognise an event that reaches it
    // twice.
    QCOMPARE(receiver.requests.at(0).headers.value("x-pelicar-event"), ids.at(0).toUtf8());
    QCOMPARE(receiver.requests.at(1).headers.value("x-pelicar-event"), ids.at(1).toUtf8());
    QCOMPARE(bodyOf(receiver.requests.at(0)).value("state"), "sending");
    QCOMPARE(bodyOf(receiver.requests.at(1)).value("state"), "sent");
}

// Statuses that may pass with time, 408, 429 and the two 5xx rows, are retried. The other 4xx rows
// are final, and so is 301: a redirect is not followed.
void tst_Events::refusals_data()
{
    QTest::addColumn<int>("firstStatus");
    QTest::addColumn<bool>("retried");
    QTest::newRow("400 given up") << 400 << false;
    QTest::newRow("404 given up") << 404 << false;
    QTest::newRow("301 given up") << 301 << false;
    QTest::newRow("408 retried") << 408 << true;
    QTest::newRow("429 retried") << 429 << true;
    QTest::newRow("500 retried") << 500 << true;
    QTest::newRow("503 retried") << 503 << true;
}

void tst_Events::refusals()
{
    QFETCH(int, firstStatus);
    QFETCH(bool, retried);
    WebhookReceiver receiver;
    receiver.answer = [&receiver, firstStatus](const WebhookReceiver::Request &) {
        // The receiver stores a request before it asks for the answer, so a size of 1 means the
        // first request. Only that one gets the row's status; all later ones get 200.
        return receiver.requests.size() == 1 ? firstStatus : 200;
    };
    QVERIFY(receiver.listen());
    Rig rig;
    rig.webhook(receiver.url());
    rig.start();
    const OutgoingMessage a = message(OutgoingMessage::Origin::Http, "api-x");
    rig.events->messageSending(a);
    rig.events->messageSent(a, 1);
    // Reached in both cases: an event leaves the queue when it is delivered and also when it is
    // given up.
    QTRY_COMPARE_WITH_TIMEOUT(rig.events->webhookQueue()->pending(), 0, 10000);

    QStringList states;
    for (const auto &r : std::as_const(receiver.requests))
        states << bodyOf(r).value("state").toString();
    // With 500 the receiver sees sending, sending, sent: the later event waits until the earlier
    // one is through. With 400 it sees sending, sent: a refused event is dropped and does not hold
    // up the next one of its message.
    QCOMPARE(states, (retried ? QStringList{"sending", "sending", "sent"} : QStringList{"sending", "sent"}));
    QCOMPARE(rig.events->webhookQueue()->givenUp(), retried ? 0 : 1);
    const auto refusedLines = std::count_if(rig.lines.cbegin(), rig.lines.cend(), [](const QString &l) {
        return l.contains(QStringLiteral("отклонено получателем"));
    });
    QCOMPARE(refusedLines, retried ? 0 : 1);
}

void tst_Events::answerBodyBounded_data()
{
    QTest::addColumn<qint64>("bodyBytes");
    QTest::addColumn<qint64>("chunkBytes");
    QTest::addColumn<int>("chunkIntervalMs");
    // The outcome travels as an int, a type QTest columns take without any registration.
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("reason");
    using O = EventsQueue::Outcome;
    // Far more than the socket buffers of a loopback connection hold: what
    // the receiver got rid of is what the client took.
    QTest::newRow("200 with a huge body") << qint64(256) * 1024 * 1024 << qint64(256 * 1024) << 0
                                          << int(O::Delivered) << QString();
    // 16 bytes every 20 ms are about 800 bytes a second, so the timeout of one second ends this
    // answer. A 200 whose body has not ended by then counts as a failure to be retried, unlike the
    // huge body above, which is cut off and still delivered.
    QTest::newRow("200 with an endless slow body") << qint64(WebhookReceiver::Endless) << qint64(16) << 20
                                                   << int(O::Retry) << QStringLiteral("ответ не получен целиком");
    // Here the status decides and not the body: the reason names 500 although the answer never
    // ends.
    QTest::newRow("500 with an endless fast body") << qint64(WebhookReceiver::Endless) << qint64(256 * 1024) << 0
                                                   << int(O::Retry) << QStringLiteral("ответ 500");
}

void tst_Events::answerBodyBounded()
{
    QFETCH(qint64, bodyBytes);
    QFETCH(qint64, chunkBytes);
    QFETCH(int, chunkIntervalMs);
    QFETCH(int, outcome);
    QFETCH(QString, reason);
    WebhookReceiver receiver;
    receiver.bodyBytes = bodyBytes;
    receiver.chunkBytes = chunkBytes;
    receiver.chunkIntervalMs = chunkIntervalMs;
    // The expected reason doubles as a switch: only the row for status 500 contains that number,
    // and the others keep the receiver's own answer.
    if (reason.contains(QStringLiteral("500")))
        receiver.answer = [](const WebhookReceiver::Request &) { return 500; };
    QVERIFY(receiver.listen());
    // The webhook is used directly, without a queue, so there is one attempt and its outcome is
    // seen as it is.
    EventsWebhook webhook;
    webhook.setTarget(QUrl(receiver.url()), kSecret.toUtf8());
    webhook.setTimeout(1000);
    // Empty until the callback runs, which tells "not answered yet" from any real outcome.
    std::optional<EventsQueue::Outcome> got;
    QString why;
    webhook.deliver({QStringLiteral("e1"), QStringLiteral("k"), "{}"}, [&](EventsQueue::Outcome o, const QString &r) {
        got = o;
        why = r;
    });
    // The callback writes to locals of this function, so the wait is far longer than the timeout
    // of one second set above.
    QVERIFY(QTest::qWaitFor([&] { return got.has_value(); }, 60000));
    QCOMPARE(int(*got), outcome);
    QVERIFY2(why.contains(reason), qPrintable(why));
    // Kept: at most the limit. Taken off the receiver: the limit and what
    // the connection's buffers held, far from the whole body.
    QVERIFY(webhook.answerBytesRead() <= EventsWebhook::MaxAnswerBytes);
    // 64 MiB is a quarter of the 256 MiB body, and for the endless bodies it is a bound where
    // there would be none.
    QVERIFY2(receiver.answerBytesWritten < 64 * 1024 * 1024,
             QByteArray::number(receiver.answerBytesWritten).constData());
}

void tst_Events::queueBound()
{
    QTemporaryDir dir;
    EventsQueue queue(QStringLiteral("webhook"));
    QStringList lines;
    connect(&queue, &EventsQueue::logLine, this, [&lines](const QString &text) { lines << text; });
    queue.setFileName(dir.filePath("events-webhook.json"));
    // No deliver function is set, so events can leave this queue only by being dropped.
    queue.setLimit(3);
    for (int i = 1; i <= 6; ++i)
        queue.add({QString::number(i), QStringLiteral("k%1").arg(i), "{}"});
    QCOMPARE(queue.pending(), 3);
    QCOMPARE(queue.dropped(), 3);
    QStringList left;
    for (const auto &e : queue.events())
        left << e.id;
    // Of events 1 to 6 with room for three, the oldest go: adding 4 drops 1, adding 5 drops 2,
    // adding 6 drops 3.
    QCOMPARE(left, (QStringList{"4", "5", "6"}));
    // Three events were dropped but one line was logged, so a long outage does not flood the log.
    QCOMPARE(lines.size(), 1);
    // The file is otherwise written from the event loop, which has not run here; without flush()
    // the second queue could find nothing.
    QVERIFY(queue.flush());

    EventsQueue again(QStringLiteral("webhook"));
    again.setFileName(dir.filePath("events-webhook.json"));
    QVERIFY(again.load());
    QCOMPARE(again.pending(), 3);
}

namespace {
// Keeps the order of the queue, so comparing two lists checks order as well as content.
QStringList idsOf(const QList<EventsQueue::Event> &events)
{
    QStringList ids;
    for (const EventsQueue::Event &e : events)
        ids << e.id;
    return ids;
}
} // namespace

// With many events waiting, one more is one line added to the file in
// place (a file replaced by a rewrite would leave the copy held open here
// as it was); events settled shrink the file once they outnumber those
// waiting; a restart finds the rest, in order.
void tst_Events::queueAddsAtTheEnd()
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("events-webhook.json"));
    // 15000 delivered out of 20001 leave 5001 waiting, so the settled events clearly outnumber the
    // rest and the file has to shrink.
    constexpr int kWaiting = 20000;
    constexpr int kDelivered = 15000;
    const QByteArray body = R"({"event":"state","id":"msg.sms","state":"sending"})";
    QStringList ids;
    {
        EventsQueue queue(QStringLiteral("webhook"));
        queue.setFileName(fileName);
        QVERIFY(queue.load());
        for (int i = 0; i < kWaiting; ++i) {
            ids << QStringLiteral("e%1").arg(i);
            // 50 different keys, so the events form 50 groups and do not all wait behind one
            // another.
            queue.add({ids.constLast(), QStringLiteral("k%1").arg(i % 50), body});
        }
        QVERIFY(queue.flush());

        QFile held(fileName);
        QVERIFY(held.open(QIODevice::ReadOnly));
        const qint64 before = held.size();
        // The body is 50 bytes long, so the file must exceed 1,000,000 bytes. This proves that the
        // events are on disk before the growth by one line is measured.
        QVERIFY(before > kWaiting * body.size());
        const EventsQueue::Event one{QStringLiteral("one more"), QStringLiteral("k"), body};
        ids << one.id;
        queue.add(one);
        // Written from the event loop, with no flush.
        const QByteArray line = EventsQueueFile::eventLine(one);
        QTRY_COMPARE(held.size(), before + line.size());
        QCOMPARE(QFileInfo(fileName).size(), before + line.size());
        QVERIFY(held.seek(before));
        QCOMPARE(held.readAll(), line);

        int delivered = 0;
        // Set only now, so nothing was delivered while the file was being measured. The callback
        // calls done() before it returns, which the queue has to cope with thousands of times in a
        // row.
        queue.setDeliver([&delivered](const EventsQueue::Event &, EventsQueue::Done done) {
            // The rest stay in flight: neither delivered nor settled.
            if (delivered < kDelivered) {
                ++delivered;
                done(EventsQueue::Outcome::Delivered, {});
            }
        });
        QTRY_COMPARE_WITH_TIMEOUT(queue.delivered(), qint64(kDelivered), 60000);
        QVERIFY(queue.flush());
        // Written afresh with those waiting (and no line of those gone).
        QVERIFY2(QFileInfo(fileName).size() < before / 2, QByteArray::number(QFileInfo(fileName).size()).constData());
    }
    // The first queue ended with the block above, so this one learns what is waiting from the file
    // alone.
    EventsQueue again(QStringLiteral("webhook"));
    again.setFileName(fileName);
    QVERIFY(again.load());
    // Skipping the first 15000 ids is right only if the queue hands out its oldest events first.
    // The 5001 left end with "one more".
    QCOMPARE(idsOf(again.events()), ids.mid(kDelivered));
    QCOMPARE(again.events().constFirst().body, body);
}

// Two formats are read: version 1 is a single JSON document with an array, version 2 has a header
// line and then one JSON object per line. The body is itself JSON kept as a string, hence the
// escaped quotes.
void tst_Events::queueFileRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("ids");
    const QByteArray a = R"({"id":"a","key":"k1","body":"{\"n\":1}"})";
    const QByteArray b = R"({"id":"b","key":"k2","body":"{\"n\":2}"})";
    QTest::newRow("version 1") << QByteArray(R"({"version":1,"events":[)" + a + "," + b + "]}")
                               << QStringList{"a", "b"};
    QTest::newRow("journal") << QByteArray("{\"version\":2}\n" + a + "\n" + b + "\n") << QStringList{"a", "b"};
    // A settled event is not removed from its place; a later line names its id, and the reader
    // then leaves it out.
    QTest::newRow("settled") << QByteArray("{\"version\":2}\n" + a + "\n" + b + "\n{\"settled\":\"a\"}\n")
                             << QStringList{"b"};
    // A crash in the middle of the last line added.
    QTest::newRow("last line cut") << QByteArray("{\"version\":2}\n" + a + "\n" + b.left(20)) << QStringList{"a"};
    // The damaged line is skipped and reading goes on, so b behind it is not lost.
    QTest::newRow("broken line") << QByteArray("{\"version\":2}\n" + a + "\n{\"id\":\x01\n" + b + "\n")
                                 << QStringList{"a", "b"};
}

// Whatever the file held, what is added after it is read back after it.
void tst_Events::queueFileRead()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, ids);
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("events-webhook.json"));
    {
        QFile out(fileName);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    {
        EventsQueue queue(QStringLiteral("webhook"));
        queue.setFileName(fileName);
        // Loading succeeds for the damaged files too; what cannot be read is left out.
        QVERIFY(queue.load());
        QCOMPARE(idsOf(queue.events()), ids);
        // In the row with the cut line the file ends in {"id":"b","key":"k2" with no line break.
        // Text added straight behind that would join the fragment and be lost with it, so this
        // event must come back from the second load.
        queue.add({QStringLiteral("c"), QStringLiteral("k3"), "{}"});
        QVERIFY(queue.flush());
    }
    EventsQueue again(QStringLiteral("webhook"));
    again.setFileName(fileName);
    QVERIFY(again.load());
    QCOMPARE(idsOf(again.events()), ids + QStringList{"c"});
}

void tst_Events::commandHostileText()
{
    Rig rig;
    QDir(rig.home()).mkpath(QStringLiteral("with space"));
    // The space in the path shows that the quotes in the command setting keep it together as one
    // argument.
    const QString got = QDir(rig.home()).filePath(QStringLiteral("with space/got.jsonl"));
    const QString pwned = QDir(rig.home()).filePath(QStringLiteral("pwned"));
    // Each way in which a shell could run a piece of this text would create a file with its own
    // number: 1 to 4 come from the text, 5 from the sender's number, 6 from the message id and 7
    // from the recipient's number. A failed check therefore tells which field was run.
    const QString hostile = QStringLiteral("'\"; touch %1-1; $(touch %1-2) `touch %1-3`\n| touch %1-4 && rm -rf %2 #")
                                .arg(pwned, rig.home());
    // tee copies its standard input to the file, so the file shows exactly what the program was
    // given. With -a the second run adds to the first one's line.
    rig.settings()->setText("eventsCommand", QStringLiteral("/usr/bin/tee -a \"%1\"").arg(got));
    rig.start();
    QVERIFY(rig.events->commandQueue()->isDelivering());
    rig.events->messageReceived({"+7916$(touch " + pwned + "-5)", hostile, {}, QDateTime::currentDateTimeUtc(), 1, 0, true});
    OutgoingMessage m = message(OutgoingMessage::Origin::Folder, "`touch " + pwned + "-6`.sms", "; touch " + pwned + "-7");
    rig.events->messageFailed(m, hostile);
    QTRY_COMPARE_WITH_TIMEOUT(rig.events->commandQueue()->pending(), 0, 10000);

    QFile file(got);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Splitting after two closed lines gives a third, empty element. The line break inside the
    // hostile text must be escaped in the JSON, or there would be more.
    QCOMPARE(lines.size(), 3); // two events, each ending in a line break
    // Two messages' events: they may reach the program in either order.
    QJsonObject received = QJsonDocument::fromJson(lines.at(0)).object();
    QJsonObject failed = QJsonDocument::fromJson(lines.at(1)).object();
    // Names the two lines by their content, so the checks below do not depend on the order.
    if (received.value("event").toString() != QStringLiteral("received"))
        std::swap(received, failed);
    QCOMPARE(received.value("text").toString(), hostile);
    QCOMPARE(received.value("number").toString(), "+7916$(touch " + pwned + "-5)");
    QCOMPARE(failed.value("error").toString(), hostile);
    QCOMPARE(failed.value("id").toString(), m.id);
    for (int i = 1; i <= 7; ++i)
        QVERIFY2(!QFileInfo::exists(pwned + QStringLiteral("-%1").arg(i)), qPrintable(QString::number(i)));
    QVERIFY(QFileInfo::exists(got));
}

void tst_Events::commandFailures_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("logged");
    QTest::newRow("exit code 1") << "/bin/false" << "код выхода 1";
    // What the program writes to its error output is added to the logged line. The shell runs here
    // only because the setting names it as the program, and the quotes make the script one
    // argument.
    QTest::newRow("exit code 3 and a word") << "/bin/sh -c \"echo nope >&2; exit 3\"" << "код выхода 3: nope";
    QTest::newRow("no such program") << "/nonexistent/pelicar-handler" << "программа не запущена";
}

void tst_Events::commandFailures()
{
    QFETCH(QString, command);
    QFETCH(QString, logged);
    Rig rig;
    rig.settings()->setText("eventsCommand", command);
    rig.start();
    // The empty id is on purpose: it must show up as null in the event at the end.
    rig.events->messageSending(message(OutgoingMessage::Origin::Test, QString()));
    QTRY_VERIFY_WITH_TIMEOUT(rig.logged(logged), 10000);
    QVERIFY(rig.logged(QStringLiteral("повтор через 1 с")));
    // A failed command leaves its event in the queue, whether the program exited with an error or
    // could not be started.
    QCOMPARE(rig.events->commandQueue()->pending(), 1);

    // Handled once the command works: the event was kept.
    const QString got = QDir(rig.home()).filePath(QStringLiteral("got.jsonl"));
    // The command is replaced while Events runs, and the waiting event has to go to the new one.
    rig.settings()->setText("eventsCommand", QStringLiteral("/usr/bin/tee %1").arg(got));
    QTRY_COMPARE_WITH_TIMEOUT(rig.events->commandQueue()->pending(), 0, 10000);
    QFile file(got);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // One event went through tee, so the whole file parses as a single JSON object.
    const QJsonObject event = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(event.value("state"), "sending");
    QCOMPARE(event.value("origin"), "test");
    QCOMPARE(event.value("id"), QJsonValue());
}

void tst_Events::stateModem_data()
{
    QTest::addColumn<QString>("modem");
    QTest::addColumn<QJsonValue>("expected");
    // Undefined is what a missing field reads as: the field has to be absent, not null.
    QTest::newRow("no line took it yet") << QString() << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("sent through another modem") << QStringLiteral("GSM2") << QJsonValue(QStringLiteral("GSM2"));
}

// A state event names the modem once a line took the message; before that
// it is as it always was.
void tst_Events::stateModem()
{
    QFETCH(QString, modem);
    QFETCH(QJsonValue, expected);
    OutgoingMessage m = message(OutgoingMessage::Origin::Http, "api-8");
    m.line = modem;
    // stateEvent() is static and takes the time as an argument, so no rig, queue or settings are
    // needed.
    const QJsonObject event = Events::stateEvent(m, Events::State::Delivered, std::nullopt, QString(),
                                                 QDateTime::currentDateTime());
    QCOMPARE(event.value(QStringLiteral("modem")), expected);
    // The eight fields are event, id, origin, number, state, reference, error and updated; modem
    // is the ninth.
    QCOMPARE(event.size(), modem.isEmpty() ? 8 : 9);
}

// Runs with a QCoreApplication: sockets, timers and child processes get their event loop, and no
// display is needed.
QTEST_GUILESS_MAIN(tst_Events)
#include "tst_Events.moc"
