// The HTTP API against the real server on 127.0.0.1, with the gateway and
// the virtual modem in-process.

#include "ApiRig.h"
#include "LinesRig.h"
#include "RawClient.h"
#include "DbWatch.h"
#include "HttpConnectionGuard.h"
#include "IniFile.h"
#include "LogRateLimit.h"
#include "MessageDispatch.h"
#include "ModemControl.h"
#include "OutboxMonitor.h"
#include "Settings.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTcpSocket>
#include <QSignalSpy>

using State = MessageStates::State;

// Server, gateway and virtual modem live in the test's own process, so waits must run the event
// loop (QTRY_*, qWait, qWaitFor); a plain sleep would stop the side being waited for. Tests that
// only get refusals or poke at connections take the gateway from shared(); those that send
// messages, change settings or restart the API build their own ApiRig. A test on the shared one
// must leave no message, journal entry or changed limit behind, because later rows check for
// exactly that.
class tst_HttpApi : public QObject
{
    Q_OBJECT
private slots:
    void unauthorized_data();
    void unauthorized();
    void badMessage_data();
    void badMessage();
    void messageQueuedSentDelivered();
    void callerIdAndConflicts();
    void alertAfterPostedMessageKeepsItsOwnIdentity();
    void fileOfTheSameNameIsAnotherMessage();
    void numberAsPeopleWriteIt();
    void status();
    void statusOfSeveralModems();
    void pinnedToModem_data();
    void pinnedToModem();
    void highPriorityGoesBeforeBacklog();
    void checks();
    void parallelRequests();
    void refusedSettings_data();
    void refusedSettings();
    void tokenMadeOnFirstSwitchOn();
    void connectionLimits_data();
    void connectionLimits();
    void fullServerClosesLongestWaiting();
    void halfOpenConnections_data();
    void halfOpenConnections();
    void waitingPerAddress();
    void refusalsSaidAtLimitedRate();
    void longPathCutInLog();
    void cleanupTestCase();

private:
    // The rows of the refusals share one gateway: none of them may change it.
    ApiRig &shared();
    // Empty until the first call of shared(), then kept across test functions until
    // cleanupTestCase().
    std::unique_ptr<ApiRig> m_shared;
};

// Builds the gateway at the first call and hands out the same one afterwards, with its collected
// log lines emptied, so that a test can count lines from zero.
ApiRig &tst_HttpApi::shared()
{
    if (!m_shared) {
        m_shared = std::make_unique<ApiRig>();
        // QVERIFY leaves its function with a plain return, which a function returning a reference
        // can't have; the lambda gives it a void one. A failed check therefore leaves only the
        // lambda, and shared() still returns the rig. That is why its callers begin by checking
        // isListening().
        [&] {
            QVERIFY(m_shared->started);
            QVERIFY(m_shared->ready());
        }();
    }
    // Each row's refusal is said at once, not counted into the last row's.
    m_shared->api->refusalLog()->flush();
    // Comes after the flush, so that a summary written by the flush is dropped too.
    m_shared->lines.clear();
    return *m_shared;
}

void tst_HttpApi::cleanupTestCase()
{
    // Qt Test calls this after the last test function, so the shared gateway goes down here and
    // not in the destructor of the test object.
    m_shared.reset();
}

void tst_HttpApi::unauthorized_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("authorization");
    // The real token with its first character replaced: the length is right and all the rest
    // matches, so only a comparison of the whole content refuses it.
    const QByteArray wrong = QByteArray("Bearer ") + QByteArray(ApiRig::Token).replace(0, 1, "X");
    // Five routes with two rows each, plus the two single rows below, make twelve. A new route
    // belongs in this list, so that it is shown to ask for the token too.
    for (const auto &[method, path] : {std::pair{QByteArray("POST"), QStringLiteral("/api/v1/messages")},
                                       std::pair{QByteArray("GET"), QStringLiteral("/api/v1/messages/x")},
                                       std::pair{QByteArray("GET"), QStringLiteral("/api/v1/status")},
                                       std::pair{QByteArray("POST"), QStringLiteral("/api/v1/checks/folder")},
                                       std::pair{QByteArray("POST"), QStringLiteral("/api/v1/checks/databases")}}) {
        const QByteArray name = method + ' ' + path.toUtf8();
        QTest::newRow(name + " no header") << method << path << QByteArray();
        QTest::newRow(name + " wrong token") << method << path << wrong;
    }
    // The right token under the wrong scheme: the word before it counts as well.
    QTest::newRow("token as basic") << QByteArray("GET") << QStringLiteral("/api/v1/status")
                                    << QByteArray("Basic ") + ApiRig::Token;
    // A token that is only a prefix of the real one, one character short, must not pass.
    QTest::newRow("token cut short") << QByteArray("GET") << QStringLiteral("/api/v1/status")
                                     << QByteArray("Bearer ") + QByteArray(ApiRig::Token).chopped(1);
}

void tst_HttpApi::unauthorized()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, authorization);
    ApiRig &rig = shared();
    QVERIFY(rig.api->isListening());
    // The body is a valid message, so a POST to the messages route can be refused for its
    // authorization only. Were the check missing, the message would be queued and the journal
    // check below would see it.
    const QByteArray body = method == "POST" ? QByteArray(R"({"number":"+79160000001","text":"t"})") : QByteArray();
    const ApiAnswer a = rig.call(method, path, body, authorization);
    QCOMPARE(a.status, 401);
    QVERIFY(a.body.contains(QStringLiteral("error")));
    // Work started by mistake could show up only after the answer. The pause runs the event loop
    // for 50 ms before the checks that nothing happened.
    QTest::qWait(50);
    QVERIFY(rig.gateway->journal()->isEmpty());
    QCOMPARE(rig.api->states()->size(), 0);
    // Matters for the two rows on the checks routes: a refused request must not have started the
    // check either.
    QVERIFY(!rig.lines.contains(QStringLiteral("Старт ручной проверки папки исходящих SMS. ")));
    QVERIFY(!rig.lines.contains(QStringLiteral("Старт ручной проверки коннекта DB. ")));
    // One line for the request, with the caller; the token is never logged.
    const QString expected = QStringLiteral("HTTP API: %1 %2 от 127.0.0.1, ответ 401").arg(QLatin1String(method), path);
    // Compares only the start of the line, up to the status. Exactly one match is possible to ask
    // for because shared() emptied the lines before this row.
    QCOMPARE(std::count_if(rig.lines.cbegin(), rig.lines.cend(),
                           [&](const QString &l) { return l.startsWith(expected); }),
             1);
    // The wrong token differs from the real one in its first character only, so searching for the
    // token without that character finds either of them in the log. A token cut by its last
    // character would not match here.
    for (const QString &line : std::as_const(rig.lines))
        QVERIFY2(!line.contains(QLatin1String(ApiRig::Token).mid(1)), qPrintable(line));
}

void tst_HttpApi::badMessage_data()
{
    QTest::addColumn<QByteArray>("body");
    // The expected start of the error, not the whole of it: badMessage() compares with
    // startsWith(), so a row may leave out a tail such as the list of modem names.
    QTest::addColumn<QString>("error");
    QTest::newRow("no number") << QByteArray(R"({"text":"t"})") << QStringLiteral("нет номера (number)");
    // Two blanks count as no number at all, hence the "missing" error and not the "wrong number"
    // one.
    QTest::newRow("empty number") << QByteArray(R"({"number":"  ","text":"t"})") << QStringLiteral("нет номера (number)");
    // A JSON number isn't converted to text. It is treated like a missing field, so callers must
    // quote the phone number.
    QTest::newRow("number not a string") << QByteArray(R"({"number":79160000001,"text":"t"})")
                                         << QStringLiteral("нет номера (number)");
    QTest::newRow("number with a line break") << QByteArray(R"({"number":"+7916\n1","text":"t"})")
                                              << QStringLiteral("неверный номер (number)");
    // Only "+" and digits reach the modem; anything else would go out as an
    // alphanumeric address or fail on every retry.
    for (const char *number : {"HELLO", "+", "AT+CMGD=1,4", "+7916+0000001", "7916000000l", "+7 916 / 000 00 01",
                               "123456789012345678901"})
        QTest::newRow(qPrintable(QStringLiteral("number %1").arg(QLatin1String(number))))
            << QByteArray(R"({"number":")") + number + QByteArray(R"(","text":"t"})")
            << QStringLiteral("неверный номер (number)");
    // The GSM alphabet turns NUL into "@" and ESC into the escape to its
    // extension table; a lone surrogate is no UTF-16.
    QTest::newRow("text with NUL") << QByteArray(R"({"number":"+79160000001","text":"a\u0000b"})")
                                   << QStringLiteral("неверный текст (text): управляющий символ U+0000");
    // The error names the character by its code point, here U+001B, as it can't be printed.
    QTest::newRow("text with ESC") << QByteArray(R"({"number":"+79160000001","text":"a\u001bb"})")
                                   << QStringLiteral("неверный текст (text): управляющий символ U+001B");
    // DEL lies above the printable ASCII characters, not below U+0020 with the other control
    // characters, so a test for the low range alone would let it through.
    QTest::newRow("text with DEL") << QByteArray(R"({"number":"+79160000001","text":"a\u007f"})")
                                   << QStringLiteral("неверный текст (text): управляющий символ U+007F");
    // U+D800 is the first half of a surrogate pair and "b" is no second half.
    QTest::newRow("text with a lone surrogate") << QByteArray(R"({"number":"+79160000001","text":"a\ud800b"})")
                                                << QStringLiteral("неверный текст (text): неверный UTF-16");
    QTest::newRow("no text") << QByteArray(R"({"number":"+79160000001"})") << QStringLiteral("нет текста (text)");
    // Present but empty gives the same error as absent.
    QTest::newRow("empty text") << QByteArray(R"({"number":"+79160000001","text":""})")
                                << QStringLiteral("нет текста (text)");
    // 255 parts of 153 septets hold 39015 characters of the default alphabet.
    QTest::newRow("over 255 parts") << QByteArray(R"({"number":"+79160000001","text":")") + QByteArray(39016, 'a')
                                           + QByteArray(R"("})")
                                    << QStringLiteral("текст длиннее 255 частей SMS");
    // The size limit is on the whole body: number and text are fine here and the unused "pad"
    // field alone takes it past 65536 bytes. The row before this one, with 39016 letters, stays
    // below that size and so reaches the limit on parts.
    QTest::newRow("body over 64 KB") << QByteArray(R"({"number":"+79160000001","text":"t","pad":")")
                                            + QByteArray(64 * 1024, 'a') + QByteArray(R"("})")
                                     << QStringLiteral("тело запроса больше 64 КБ");
    // Breaks off after a comma, so the parser never reaches the end of the object.
    QTest::newRow("invalid JSON") << QByteArray(R"({"number":"+79160000001",)") << QStringLiteral("тело запроса не объект JSON");
    // Well-formed JSON, but not an object; it gets the same error as a body that can't be parsed.
    QTest::newRow("JSON array") << QByteArray(R"(["+79160000001","t"])") << QStringLiteral("тело запроса не объект JSON");
    // An id that is given but empty is refused. Only a request without the field gets an id made
    // for it, as messageQueuedSentDelivered() relies on.
    QTest::newRow("empty id") << QByteArray(R"({"number":"+79160000001","text":"t","id":""})")
                              << QStringLiteral("неверный id");
    QTest::newRow("id with control character") << QByteArray(R"({"number":"+79160000001","text":"t","id":"a\u0001"})")
                                               << QStringLiteral("неверный id");
    // 101 plain letters: nothing but the length is wrong with them.
    QTest::newRow("id too long") << QByteArray(R"({"number":"+79160000001","text":"t","id":")") + QByteArray(101, 'i')
                                        + QByteArray(R"("})")
                                 << QStringLiteral("неверный id");
    // Not converted to "5": the caller would later have to ask for an id of another type than the
    // one it sent.
    QTest::newRow("id a number") << QByteArray(R"({"number":"+79160000001","text":"t","id":5})")
                                 << QStringLiteral("неверный id");
    // The one modem of this gateway is GSM1.
    QTest::newRow("unknown modem") << QByteArray(R"({"number":"+79160000001","text":"t","modem":"GSM2"})")
                                   << QStringLiteral("неизвестный модем (modem), модемы шлюза: GSM1");
    // An empty name is an error and doesn't mean "any modem"; for that the field is left out, as
    // most messages in these tests do.
    QTest::newRow("empty modem") << QByteArray(R"({"number":"+79160000001","text":"t","modem":""})")
                                 << QStringLiteral("неизвестный модем (modem)");
    QTest::newRow("modem a number") << QByteArray(R"({"number":"+79160000001","text":"t","modem":1})")
                                    << QStringLiteral("неизвестный модем (modem)");
    // The name isn't trimmed before the lookup, so GSM1 with a line break after it is not GSM1.
    QTest::newRow("modem name with a line break")
        << QByteArray(R"({"number":"+79160000001","text":"t","modem":"GSM1\n"})")
        << QStringLiteral("неизвестный модем (modem)");
    // The values are pasted into the body as they stand, so the first three carry their own quotes
    // while 1 and true arrive as a JSON number and boolean. "HIGH" shows that letter case counts
    // here, unlike in the name of a modem.
    for (const char *priority : {R"("urgent")", R"("HIGH")", R"("")", "1", "true"})
        QTest::newRow(qPrintable(QStringLiteral("priority %1").arg(QLatin1String(priority))))
            << QByteArray(R"({"number":"+79160000001","text":"t","priority":)") + priority + '}'
            << QStringLiteral("неверный приоритет (priority): нужно \"high\" или \"normal\"");
}

void tst_HttpApi::badMessage()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    ApiRig &rig = shared();
    // Stops the row at once if the shared gateway did not come up, instead of failing on a missing
    // answer.
    QVERIFY(rig.api->isListening());
    const ApiAnswer a = rig.call("POST", QStringLiteral("/api/v1/messages"), body);
    QCOMPARE(a.status, 400);
    QVERIFY2(a.body.value(QStringLiteral("error")).toString().startsWith(error),
             qPrintable(a.body.value(QStringLiteral("error")).toString()));
    // Nothing queued.
    QTest::qWait(50);
    QVERIFY(rig.gateway->journal()->isEmpty());
    QCOMPARE(rig.api->states()->size(), 0);
    // Holds across all rows only because no test on the shared gateway gets a message as far as
    // the modem.
    QVERIFY(rig.sim.record().isEmpty());
    // The journal alone would not show a message already taken over for sending, so the dispatch
    // is asked too.
    QVERIFY(!rig.gateway->dispatch()->isBusy());
}

void tst_HttpApi::messageQueuedSentDelivered()
{
    ApiRig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.ready());
    QList<State> course;
    QString id;
    // Connected before the post, because "queued" is reported before the answer brings the id.
    // While id is still empty every change is recorded, which is right as long as this is the
    // gateway's only message; afterwards only changes of that id count.
    QObject::connect(rig.api->states(), &MessageStates::stateChanged, [&](const QString &changed, State state) {
        if (id.isEmpty() || changed == id)
            course << state;
    });
    const ApiAnswer posted = rig.call("POST", QStringLiteral("/api/v1/messages"),
                                      QStringLiteral(R"({"number":"+79160000001","text":"Привет через HTTP"})").toUtf8());
    QCOMPARE(posted.status, 202);
    id = posted.body.value(QStringLiteral("id")).toString();
    QVERIFY(!id.isEmpty());
    QCOMPARE(posted.body.value(QStringLiteral("state")).toString(), QStringLiteral("queued"));

    // The modem's record fills when it takes the text, which can be before the state changes to
    // sent. So the state gets a wait of its own on the next line.
    QTRY_COMPARE_WITH_TIMEOUT(rig.recordedTexts(), QStringList{QStringLiteral("Привет через HTTP")}, 20000);
    QTRY_VERIFY(course.contains(State::Sent));
    // Compares the whole course, so a repeated or skipped state fails as well as a wrong order.
    QCOMPARE(course, (QList<State>{State::Queued, State::Sending, State::Sent}));
    // The same path as a file from the folder: through the send journal,
    // under its id.
    QVERIFY(rig.lines.contains(QStringLiteral("Сообщение отправлено. ") + id));
    QVERIFY(rig.gateway->journal()->isEmpty());

    ApiAnswer got = rig.call("GET", QStringLiteral("/api/v1/messages/") + id);
    QCOMPARE(got.status, 200);
    QCOMPARE(got.body.value(QStringLiteral("id")).toString(), id);
    QCOMPARE(got.body.value(QStringLiteral("state")).toString(), QStringLiteral("sent"));
    QCOMPARE(got.body.value(QStringLiteral("number")).toString(), QStringLiteral("+79160000001"));
    // JSON numbers are doubles to Qt. The type is checked first because toInt() would turn a
    // missing or null reference into a plausible 0.
    QVERIFY(got.body.value(QStringLiteral("reference")).isDouble());
    const int reference = got.body.value(QStringLiteral("reference")).toInt();
    QVERIFY(QDateTime::fromString(got.body.value(QStringLiteral("updated")).toString(), Qt::ISODateWithMs).isValid());

    // The status report, as the delivery side hands it over.
    rig.api->states()->setDelivered(id, true);
    got = rig.call("GET", QStringLiteral("/api/v1/messages/") + id);
    QCOMPARE(got.body.value(QStringLiteral("state")).toString(), QStringLiteral("delivered"));
    // The step to "delivered" must not wipe or replace the reference given when the message was
    // sent.
    QCOMPARE(got.body.value(QStringLiteral("reference")).toInt(), reference);

    QCOMPARE(rig.call("GET", QStringLiteral("/api/v1/messages/no-such-id")).status, 404);

    // A restart keeps the states.
    rig.api.reset();
    // Only the API object is new, the gateway goes on running. Its states object is a new one too,
    // so what the GET returns below must have come from a place outside the old object.
    rig.api = std::make_unique<HttpApi>(rig.gateway->apiFace());
    rig.api->apply();
    QVERIFY(rig.api->isListening());
    got = rig.call("GET", QStringLiteral("/api/v1/messages/") + id);
    QCOMPARE(got.status, 200);
    QCOMPARE(got.body.value(QStringLiteral("state")).toString(), QStringLiteral("delivered"));
    QCOMPARE(got.body.value(QStringLiteral("reference")).toInt(), reference);
}

// Blanks, dashes, dots and brackets are dropped from the number; line
// breaks stay in the text.
void tst_HttpApi::numberAsPeopleWriteIt()
{
    ApiRig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.ready());
    // The blanks at both ends, the brackets, the dash and the dot all go: " +7 (916) 123-45.68 "
    // becomes "+79161234568". The "+" in front stays.
    const ApiAnswer a = rig.call("POST", QStringLiteral("/api/v1/messages"),
                                 QByteArray(R"({"number":" +7 (916) 123-45.68 ","text":"a\nb","id":"n1"})"));
    QCOMPARE(a.status, 202);
    QVERIFY(QTest::qWaitFor([&] { return rig.sim.record().size() == 1; }, 30000));
    // Looks at what the modem was given, and the GET below at what the API remembers: both must
    // hold the cleaned number, not the one typed.
    QCOMPARE(rig.sim.record().constFirst().submission.number, QStringLiteral("+79161234568"));
    QCOMPARE(rig.sim.record().constFirst().submission.text, QStringLiteral("a\nb"));
    QCOMPARE(rig.call("GET", QStringLiteral("/api/v1/messages/n1")).body.value(QStringLiteral("number")).toString(),
             QStringLiteral("+79161234568"));
}

void tst_HttpApi::callerIdAndConflicts()
{
    ApiRig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.ready());
    // The id holds Cyrillic letters and a slash on purpose; both are allowed in an id, and the
    // slash makes it awkward to put into a path.
    const QByteArray body = QByteArray(R"({"number":"+79160000002","text":"с id","id":"заказ/42"})");
    ApiAnswer a = rig.call("POST", QStringLiteral("/api/v1/messages"), body);
    QCOMPARE(a.status, 202);
    QCOMPARE(a.body.value(QStringLiteral("id")).toString(), QStringLiteral("заказ/42"));
    // The second body is the same to the last byte and is still a conflict. A repeated post isn't
    // answered as if it were the first, so a client that lost the answer learns from the 409 that
    // its id is taken.
    QCOMPARE(rig.call("POST", QStringLiteral("/api/v1/messages"), body).status, 409);
    QTRY_VERIFY_WITH_TIMEOUT(rig.lines.contains(QStringLiteral("Сообщение отправлено. заказ/42")), 20000);
    // The id as percent-encoded UTF-8: %D0%B7 is the first letter and %2F the slash. The route has
    // to be matched before the slash is decoded, or "42" would look like a further path segment.
    a = rig.call("GET", QStringLiteral("/api/v1/messages/%D0%B7%D0%B0%D0%BA%D0%B0%D0%B7%2F42"));
    QCOMPARE(a.status, 200);
    QCOMPARE(a.body.value(QStringLiteral("state")).toString(), QStringLiteral("sent"));
    // One text, so the request answered with 409 was not sent either.
    QCOMPARE(rig.recordedTexts(), QStringList{QStringLiteral("с id")});

    // One id asked for by several requests at once (they reach the journal
    // together): one is taken, the others are conflicts.
    std::vector<std::unique_ptr<QNetworkAccessManager>> clients;
    // Four clients with a connection each, all started before the first answer is read; posting
    // one after another would only repeat the case above.
    QList<QNetworkReply *> replies;
    const QByteArray same = QByteArray(R"({"number":"+79160000002","text":"дважды","id":"same"})");
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<QNetworkAccessManager>());
        replies << rig.start("POST", QStringLiteral("/api/v1/messages"), same, QByteArray("Bearer ") + ApiRig::Token,
                             clients.back().get());
    }
    QList<int> statuses;
    for (QNetworkReply *reply : std::as_const(replies))
        statuses << ApiRig::finish(reply).status;
    // Which of the four wins is left open. Sorting turns, say, 409, 202, 409, 409 into 202, 409,
    // 409, 409, so that one comparison fits every outcome.
    std::sort(statuses.begin(), statuses.end());
    QCOMPARE(statuses, (QList<int>{202, 409, 409, 409}));
    QTRY_VERIFY_WITH_TIMEOUT(rig.lines.contains(QStringLiteral("Сообщение отправлено. same")), 20000);
    // The text of the shared id appears once, so the three conflicts left nothing to send.
    QCOMPARE(rig.recordedTexts(), (QStringList{QStringLiteral("с id"), QStringLiteral("дважды")}));

    // A known path with the wrong method is 405, an unknown path is 404. A client can tell the two
    // mistakes apart.
    QCOMPARE(rig.call("GET", QStringLiteral("/api/v1/messages")).status, 405);
    QCOMPARE(rig.call("DELETE", QStringLiteral("/api/v1/status")).status, 405);
    QCOMPARE(rig.call("GET", QStringLiteral("/api/v2/status")).status, 404);
}

// A posted message, then a database alert to the administrator: the alert's
// reference, delivery report, log line and SQL status are the alert's own.
void tst_HttpApi::alertAfterPostedMessageKeepsItsOwnIdentity()
{
    ApiRig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.ready());
    rig.shell->settings()->setFlag("confirm", true);
    QCOMPARE(rig.call("POST", QStringLiteral("/api/v1/messages"),
                      QByteArray(R"({"number":"+79160000011","text":"заказ","id":"order-4711"})"))
                 .status,
             202);
    // The order has to be in its final "sent" state before the alert starts, so that its reference
    // exists and any later change to it must come from the alert.
    QTRY_COMPARE_WITH_TIMEOUT(rig.call("GET", QStringLiteral("/api/v1/messages/order-4711"))
                                  .body.value(QStringLiteral("state"))
                                  .toString(),
                              QStringLiteral("sent"), 20000);
    const int posted = rig.call("GET", QStringLiteral("/api/v1/messages/order-4711"))
                           .body.value(QStringLiteral("reference"))
                           .toInt();

    // What the database check's alert hook hands in.
    OutgoingMessage alert;
    // Submitted straight to the dispatch, past the HTTP API, and without an id. Whatever is booked
    // for this message must not fall back to the id sent just before it.
    alert.origin = OutgoingMessage::Origin::Alert;
    alert.number = QStringLiteral("+79160000012");
    alert.text = QStringLiteral("FalseConnectDB");
    QVERIFY(rig.gateway->dispatch()->submit({alert}));
    // Two texts in the modem's record mean the alert was taken; the dispatch must then also finish
    // its own bookkeeping before the references are read.
    QTRY_COMPARE_WITH_TIMEOUT(rig.recordedTexts().size(), 2, 20000);
    QTRY_VERIFY(!rig.gateway->dispatch()->isBusy());
    const int alertReference = rig.sim.record().last().submission.reference;
    // With equal references the rest would prove nothing, as one report would fit both messages.
    QVERIFY(alertReference != posted);

    // The alert's status report reaches the network side's recipient.
    QVERIFY(rig.sim.deliverStatusReport(alertReference));
    // Nothing is expected to change, so there is no condition to wait for. The second gives a
    // wrongly matched report time to arrive and do its damage.
    QTest::qWait(1000);
    const ApiAnswer got = rig.call("GET", QStringLiteral("/api/v1/messages/order-4711"));
    QCOMPARE(got.body.value(QStringLiteral("reference")).toInt(), posted);
    QCOMPARE(got.body.value(QStringLiteral("state")).toString(), QStringLiteral("sent"));
    // The "sent" line appears once for the order: the alert's own sending must not be logged under
    // the order's id.
    QCOMPARE(rig.lines.count(QStringLiteral("Сообщение отправлено. order-4711")), 1);
    QCOMPARE(rig.lines.count(QStringLiteral("Сообщение доставлено. order-4711")), 0);

    // Its own report does settle it.
    QVERIFY(rig.sim.deliverStatusReport(posted));
    // Shows that the silence above was not due to reports being lost: with the right reference the
    // same route leads to "delivered".
    QTRY_COMPARE(rig.call("GET", QStringLiteral("/api/v1/messages/order-4711"))
                     .body.value(QStringLiteral("state"))
                     .toString(),
                 QStringLiteral("delivered"));
}

// An API id that a file of the outgoing folder also has: two messages, two
// states.
void tst_HttpApi::fileOfTheSameNameIsAnotherMessage()
{
    ApiRig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.ready());
    // Two failures, because the message is tried twice before it counts as failed. With one, the
    // second try would succeed and there would be no failed message to confuse with the file.
    rig.sim.failNextSubmits(2, ModemSim::Failure::CmsError, 500);
    QCOMPARE(rig.call("POST", QStringLiteral("/api/v1/messages"),
                      QByteArray(R"({"number":"+79160000021","text":"posted","id":"clash2.sms"})"))
                 .status,
             202);
    QTRY_COMPARE_WITH_TIMEOUT(rig.call("GET", QStringLiteral("/api/v1/messages/clash2.sms"))
                                  .body.value(QStringLiteral("state"))
                                  .toString(),
                              QStringLiteral("failed"), 30000);
    // The file's name equals the API id to the letter, ending included.
    QFile file(QDir(rig.out()).filePath(QStringLiteral("clash2.sms")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // First line the number, then the text.
    file.write("+79160000022\nthe file\n");
    file.close();
    // Asks for a scan of the folder now, so the test need not wait for one on a schedule.
    QVERIFY(rig.gateway->monitor()->SpamSMS());
    QTRY_VERIFY_WITH_TIMEOUT(rig.recordedTexts().contains(QStringLiteral("the file")), 20000);
    QTRY_VERIFY(!rig.gateway->dispatch()->isBusy());
    // The file with the same name has been sent by now, yet the posted message must still read
    // "failed".
    QCOMPARE(rig.call("GET", QStringLiteral("/api/v1/messages/clash2.sms")).body.value(QStringLiteral("state")).toString(),
             QStringLiteral("failed"));
    // The posted message stays in the unsent queue. Had the file's success been matched by name
    // alone, this row would be gone.
    QCOMPARE(rig.gateway->unsentQueue()->rowCount(), 1);
    QCOMPARE(rig.gateway->unsentQueue()->row(0).origin, QStringLiteral("http"));
}

void tst_HttpApi::status()
{
    ApiRig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.ready());
    const ApiAnswer a = rig.call("GET", QStringLiteral("/api/v1/status"));
    QCOMPARE(a.status, 200);
    const QJsonObject modem = a.body.value(QStringLiteral("modem")).toObject();
    QCOMPARE(modem.value(QStringLiteral("open")).toBool(), true);
    QCOMPARE(modem.value(QStringLiteral("state")).toString(), QStringLiteral("ready"));
    QCOMPARE(modem.value(QStringLiteral("sim")).toString(), QStringLiteral("ready"));
    QVERIFY(!modem.value(QStringLiteral("driver")).toString().isEmpty());
    QVERIFY(modem.contains(QStringLiteral("signal")));
    const QJsonObject queues = a.body.value(QStringLiteral("queues")).toObject();
    // The default of -1 keeps a missing field from passing: a plain toInt() would return 0 for it,
    // the very value expected here.
    QCOMPARE(queues.value(QStringLiteral("unsent")).toInt(-1), 0);
    QCOMPARE(queues.value(QStringLiteral("journal")).toInt(-1), 0);
    // Checks the type only, as it may still be an empty string here; checks() asks for a value
    // once a scan has run.
    QVERIFY(a.body.value(QStringLiteral("last_folder_scan")).isString());
    QVERIFY(!a.body.value(QStringLiteral("version")).toString().isEmpty());

    // The port closed: the status says so.
    rig.shell->settings()->setFlag("autoOpenPortGsm", false);
    // The flag takes effect some time after it is set, so the port itself is watched before the
    // status is asked.
    QTRY_VERIFY(!rig.gateway->modem()->isPortOpen());
    const QJsonObject closed = rig.call("GET", QStringLiteral("/api/v1/status")).body.value(QStringLiteral("modem")).toObject();
    QCOMPARE(closed.value(QStringLiteral("open")).toBool(), false);
    QCOMPARE(closed.value(QStringLiteral("state")).toString(), QStringLiteral("closed"));
}

// Every modem in the status, by its name, with what it sent today against
// its limit and the end of its rest.
void tst_HttpApi::statusOfSeveralModems()
{
    // The callback changes the ini of both modems: the first is in the section GSMModem, the
    // second in GSMModem2. Only the second gets a daily limit, so that the status shows one modem
    // with a limit and one without.
    LinesRig lines([](UtilsIni &ini) {
        ini.setText(QStringLiteral("GSMModem"), QStringLiteral("Name"), QStringLiteral("Main"))
            .setText(QStringLiteral("GSMModem2"), QStringLiteral("Name"), QStringLiteral("Reserve"))
            .setNumber(QStringLiteral("GSMModem2"), QStringLiteral("DailyLimit"), 50);
    });
    ApiRig &rig = *lines.rig;
    QVERIFY(lines.started());
    QVERIFY(lines.ready());
    const auto names = [&rig] {
        QStringList out;
        const ApiAnswer a = rig.call("GET", QStringLiteral("/api/v1/status"));
        for (const QJsonValue &m : a.body.value(QStringLiteral("modems")).toArray())
            out << m.toObject().value(QStringLiteral("name")).toString();
        return out;
    };
    QCOMPARE(names(), (QStringList{QStringLiteral("Main"), QStringLiteral("Reserve")}));
    // Pinned to Main, so that the counts of the day are known in advance: one for Main, none for
    // Reserve.
    QCOMPARE(rig.call("POST", QStringLiteral("/api/v1/messages"),
                      QByteArray(R"({"number":"+79160000031","text":"main","id":"s1","modem":"Main"})"))
                 .status,
             202);
    QTRY_COMPARE_WITH_TIMEOUT(lines.state(QStringLiteral("s1")), QStringLiteral("sent"), 30000);
    // Three failed sends in a row rest a modem (there is another to send).
    lines.second.failNextSubmits(6, ModemSim::Failure::CmsError);
    // Three messages with two tries each use up the six failures set above. Each one is awaited as
    // "failed" before the next is posted, so nothing succeeds in between and the failures count as
    // a row.
    for (const QString id : {"r1", "r2", "r3"}) {
        QCOMPARE(rig.call("POST", QStringLiteral("/api/v1/messages"),
                          QStringLiteral(R"({"number":"+79160000032","text":"%1","id":"%1","modem":"Reserve"})")
                              .arg(id)
                              .toUtf8())
                     .status,
                 202);
        QTRY_COMPARE_WITH_TIMEOUT(lines.state(id), QStringLiteral("failed"), 60000);
    }
    // Taken after the third failure, so the rest has already begun. Its end must lie after this
    // moment, and at most the full length of a rest later.
    const QDateTime before = QDateTime::currentDateTimeUtc();

    const ApiAnswer a = rig.call("GET", QStringLiteral("/api/v1/status"));
    QCOMPARE(a.status, 200);
    // The first modem's object as with a single modem.
    QCOMPARE(a.body.value(QStringLiteral("modem")).toObject().value(QStringLiteral("state")).toString(),
             QStringLiteral("ready"));
    const QJsonArray modems = a.body.value(QStringLiteral("modems")).toArray();
    QCOMPARE(modems.size(), 2);
    const QJsonObject main = modems.at(0).toObject();
    const QJsonObject reserve = modems.at(1).toObject();
    QCOMPARE(main.value(QStringLiteral("name")).toString(), QStringLiteral("Main"));
    QCOMPARE(reserve.value(QStringLiteral("name")).toString(), QStringLiteral("Reserve"));
    // A resting modem still reports "ready": resting shows only in resting_until, while state
    // speaks of the port and the modem themselves.
    for (const QJsonObject &m : {main, reserve}) {
        QCOMPARE(m.value(QStringLiteral("state")).toString(), QStringLiteral("ready"));
        QCOMPARE(m.value(QStringLiteral("sim")).toString(), QStringLiteral("ready"));
        QVERIFY(!m.value(QStringLiteral("port")).toString().isEmpty());
        for (const char *key : {"signal", "operator", "sent_today", "daily_limit", "resting_until"})
            QVERIFY2(m.contains(QLatin1String(key)), key);
    }
    QVERIFY(main.value(QStringLiteral("port")) != reserve.value(QStringLiteral("port")));
    // Only messages that went out are counted; the three failed ones leave Reserve at 0. As above,
    // -1 tells a missing field from a real zero.
    QCOMPARE(main.value(QStringLiteral("sent_today")).toInt(-1), 1);
    QCOMPARE(reserve.value(QStringLiteral("sent_today")).toInt(-1), 0);
    // No limit is null, not 0, which a client could read as "may send nothing".
    QVERIFY(main.value(QStringLiteral("daily_limit")).isNull());
    QCOMPARE(reserve.value(QStringLiteral("daily_limit")).toInt(), 50);
    QVERIFY(main.value(QStringLiteral("resting_until")).isNull());
    // Parsed with milliseconds. A null or malformed value gives an invalid date, which the next
    // check reports together with the raw text.
    const QDateTime until =
        QDateTime::fromString(reserve.value(QStringLiteral("resting_until")).toString(), Qt::ISODateWithMs);
    QVERIFY2(until.isValid(), qPrintable(reserve.value(QStringLiteral("resting_until")).toString()));
    QVERIFY(until > before);
    // One second is allowed on top for rounding.
    QVERIFY(until <= before.addSecs(LinePicker::DefaultRestSeconds + 1));

    // The second modem's port closed: its entry says so.
    ModemLines *modemLines = rig.gateway->modemLines();
    // A copy of the second modem's settings (index 1, as the list starts at 0), so the change
    // reaches the running line only through setConfig().
    ModemSections::Modem config = modemLines->sections().modems.at(1);
    config.autoOpenPort = false;
    modemLines->lines().at(1)->setConfig(config);
    QTRY_COMPARE_WITH_TIMEOUT(rig.call("GET", QStringLiteral("/api/v1/status"))
                                  .body.value(QStringLiteral("modems"))
                                  .toArray()
                                  .at(1)
                                  .toObject()
                                  .value(QStringLiteral("state"))
                                  .toString(),
                              QStringLiteral("closed"), 20000);
}

void tst_HttpApi::pinnedToModem_data()
{
    // True starts the rig with the second modem's port closed and opens it only after the messages
    // have waited.
    QTest::addColumn<bool>("closedFirst");
    QTest::newRow("its port open") << false;
    QTest::newRow("its port closed until later") << true;
}

// A message that asks for a modem goes through it only; while its port is
// closed it waits, whatever the other modem could do.
void tst_HttpApi::pinnedToModem()
{
    QFETCH(bool, closedFirst);
    // The empty first argument leaves the ini as it is; the second says whether the second modem's
    // port is open from the start.
    LinesRig lines({}, !closedFirst);
    ApiRig &rig = *lines.rig;
    QVERIFY(lines.started());
    // Waits for as many modems as can become ready: with the second port closed, waiting for two
    // would never end well.
    QVERIFY(lines.ready(closedFirst ? 1 : 2));
    const QStringList ids{QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")};
    // Text and id are the same word, because %1 stands twice in the body and takes the same
    // argument; the modem's record can then be compared with ids directly. The last message writes
    // the name as "gsm2".
    for (const QString &id : ids) {
        // The name as the caller writes it: letter case aside.
        QCOMPARE(rig.call("POST", QStringLiteral("/api/v1/messages"),
                          QStringLiteral(R"({"number":"+79160000041","text":"%1","id":"%1","modem":"%2"})")
                              .arg(id, id == ids.last() ? QStringLiteral("gsm2") : QStringLiteral("GSM2"))
                              .toUtf8())
                     .status,
                 202);
    }
    if (closedFirst) {
        // Given time enough for the other modem to take them.
        QTest::qWait(3000);
        for (const QString &id : ids) {
            const QJsonObject got = rig.call("GET", QStringLiteral("/api/v1/messages/") + id).body;
            QCOMPARE(got.value(QStringLiteral("state")).toString(), QStringLiteral("queued"));
            // The modem is null while the message waits: the field names the one that took the
            // message, not the one asked for.
            QVERIFY(got.value(QStringLiteral("modem")).isNull());
        }
        // Both records are checked, so the messages neither slipped to the open modem nor reached
        // the closed one.
        QVERIFY(rig.sim.record().isEmpty());
        QVERIFY(lines.second.record().isEmpty());
        lines.openSecond();
    }
    // Compares a list, so the three must also leave in the order in which they were posted.
    QTRY_COMPARE_WITH_TIMEOUT(LinesRig::texts(lines.second), ids, 60000);
    for (const QString &id : ids) {
        QTRY_COMPARE_WITH_TIMEOUT(lines.state(id), QStringLiteral("sent"), 20000);
        const ApiAnswer got = rig.call("GET", QStringLiteral("/api/v1/messages/") + id);
        // Holds for p3 as well, posted with "gsm2": the answer gives the name as the gateway has
        // it, not as the caller wrote it.
        QCOMPARE(got.body.value(QStringLiteral("modem")).toString(), QStringLiteral("GSM2"));
    }
    // Checked again at the end, now that all three are sent: in both rows the first modem must
    // have stayed out of it.
    QVERIFY(rig.sim.record().isEmpty());

    // The line that took it survives a restart of the API.
    rig.api.reset();
    rig.api = std::make_unique<HttpApi>(rig.gateway->apiFace());
    rig.api->apply();
    QVERIFY(rig.api->isListening());
    QCOMPARE(rig.call("GET", QStringLiteral("/api/v1/messages/p1")).body.value(QStringLiteral("modem")).toString(),
             QStringLiteral("GSM2"));
}

// A backlog on a busy modem: the message of high priority goes next.
void tst_HttpApi::highPriorityGoesBeforeBacklog()
{
    ApiRig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.ready());
    // Two seconds for each message, long enough for the other posts to arrive while n1 is still
    // being sent. With a quick modem there would be no backlog to overtake.
    rig.sim.setSubmitDelay(2000);
    // Posted while the first of the backlog is with the modem (its wait
    // runs this thread's events, the request among them).
    QNetworkReply *high = nullptr;
    // Starts the urgent post from inside the signal, at the moment n1 goes to the modem. It must
    // only start the request and not wait for it; the answer is collected further down. The test
    // for a null pointer keeps a second "sending" of n1 from posting it twice.
    QObject::connect(rig.api->states(), &MessageStates::stateChanged, [&](const QString &id, State state) {
        if (id == QLatin1String("n1") && state == State::Sending && !high)
            high = rig.start("POST", QStringLiteral("/api/v1/messages"),
                             QByteArray(R"({"number":"+79160000052","text":"high","id":"h","priority":"high"})"));
    });
    // All five are started before the first answer is awaited, so the queue fills while the modem
    // is busy with n1.
    QList<QNetworkReply *> backlog;
    for (int i = 1; i <= 5; ++i) {
        backlog << rig.start("POST", QStringLiteral("/api/v1/messages"),
                             QStringLiteral(R"({"number":"+79160000051","text":"n%1","id":"n%1","priority":"normal"})")
                                 .arg(i)
                                 .toUtf8());
    }
    for (QNetworkReply *reply : std::as_const(backlog))
        QCOMPARE(ApiRig::finish(reply).status, 202);
    // The pointer stays null until the lambda has run, so it is awaited before its reply is used.
    QTRY_VERIFY_WITH_TIMEOUT(high, 20000);
    QCOMPARE(ApiRig::finish(high).status, 202);
    QTRY_COMPARE_WITH_TIMEOUT(rig.recordedTexts().size(), 6, 60000);
    // n1 stays first because it was already with the modem: priority reorders what waits and
    // doesn't interrupt a message under way. The normal ones keep their order behind it.
    QCOMPARE(rig.recordedTexts(), (QStringList{QStringLiteral("n1"), QStringLiteral("high"), QStringLiteral("n2"),
                                               QStringLiteral("n3"), QStringLiteral("n4"), QStringLiteral("n5")}));
}

void tst_HttpApi::checks()
{
    ApiRig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.ready());
    // Written and closed before the check is asked for, so the scan finds a complete file.
    QFile f(QDir(rig.out()).filePath(QStringLiteral("c.sms")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("+79160000003\nиз папки\n");
    f.close();
    // 202 says only that the check was accepted. Its end is read from the log, which is why the
    // wait comes before the other checks.
    ApiAnswer a = rig.call("POST", QStringLiteral("/api/v1/checks/folder"));
    QCOMPARE(a.status, 202);
    QTRY_VERIFY_WITH_TIMEOUT(rig.lines.contains(QStringLiteral("Финиш ручной проверки папки исходящих SMS. ")), 20000);
    QVERIFY(rig.lines.contains(QStringLiteral("Старт ручной проверки папки исходящих SMS. ")));
    // The scan hands the file over; it leaves after the scan.
    QTRY_COMPARE_WITH_TIMEOUT(rig.recordedTexts(), QStringList{QStringLiteral("из папки")}, 20000);
    // After a scan the time is filled in; status() accepts an empty one.
    QVERIFY(!rig.call("GET", QStringLiteral("/api/v1/status")).body.value(QStringLiteral("last_folder_scan")).toString().isEmpty());

    // Runs the same way as the folder check: accepted at once, with the start and the finish each
    // written to the log.
    a = rig.call("POST", QStringLiteral("/api/v1/checks/databases"));
    QCOMPARE(a.status, 202);
    QTRY_VERIFY_WITH_TIMEOUT(rig.lines.contains(QStringLiteral("Финиш ручной проверки коннекта DB. ")), 20000);
    QVERIFY(rig.lines.contains(QStringLiteral("Старт ручной проверки коннекта DB. ")));
}

void tst_HttpApi::parallelRequests()
{
    ApiRig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.ready());
    constexpr int kRequests = 200;
    // Several clients, so that many connections are open at once (one
    // client keeps six to a server).
    std::vector<std::unique_ptr<QNetworkAccessManager>> clients;
    for (int i = 0; i < 10; ++i)
        clients.push_back(std::make_unique<QNetworkAccessManager>());
    QList<QNetworkReply *> replies;
    for (int i = 0; i < kRequests; ++i) {
        // The index is padded to seven digits, so request 42 goes to +79160000042 with the text
        // "m42". Number and text differ for each request, which lets a lost or doubled message be
        // seen.
        const QByteArray body = QStringLiteral(R"({"number":"+7916%1","text":"m%2"})")
                                    .arg(i, 7, 10, QLatin1Char('0'))
                                    .arg(i)
                                    .toUtf8();
        // Spread round robin: request 0 goes to client 0, 10 to client 0 again, 19 to client 9,
        // which makes 20 for each client.
        replies << rig.start("POST", QStringLiteral("/api/v1/messages"), body, QByteArray("Bearer ") + ApiRig::Token,
                             clients.at(size_t(i) % clients.size()).get());
    }
    // No id is given in the requests, so the API makes them. A set drops duplicates, and its final
    // size of 200 shows that no two are alike.
    QSet<QString> ids;
    for (QNetworkReply *reply : std::as_const(replies)) {
        const ApiAnswer a = ApiRig::finish(reply);
        QCOMPARE(a.status, 202);
        ids.insert(a.body.value(QStringLiteral("id")).toString());
    }
    QCOMPARE(ids.size(), kRequests);
    // Every message sent, each once.
    QTRY_COMPARE_WITH_TIMEOUT(rig.sim.record().size(), qsizetype(kRequests), 120000);
    // The wait above ends as soon as the count reaches 200. A message sent twice would come after
    // that, so a moment is left for it.
    QTest::qWait(300);
    const QStringList texts = rig.recordedTexts();
    QCOMPARE(texts.size(), kRequests);
    // Both sizes are needed: the list alone would miss one message lost and another doubled, which
    // still makes 200.
    QCOMPARE(QSet<QString>(texts.cbegin(), texts.cend()).size(), kRequests);
    // The states follow the modem's record by a little, hence another wait.
    QTRY_COMPARE(rig.api->states()->count(State::Sent), kRequests);
    QVERIFY(rig.gateway->journal()->isEmpty());
}

void tst_HttpApi::refusedSettings_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("error");
    QTest::newRow("address on the network without TLS")
        << QStringLiteral("httpApiAddress") << QStringLiteral("0.0.0.0") << QStringLiteral("сертификат и ключ TLS не заданы");
    QTest::newRow("not an address") << QStringLiteral("httpApiAddress") << QStringLiteral("localhost:1")
                                    << QStringLiteral("неверный адрес");
    // 31 characters, one fewer than the shortest token allowed.
    QTest::newRow("short token") << QStringLiteral("httpApiToken") << QString(31, QLatin1Char('t'))
                                 << QStringLiteral("токен в utils.ini короче 32 символов");
    // Only one half of the pair is set. The path is never the point here: the missing key is what
    // is reported.
    QTest::newRow("certificate without key") << QStringLiteral("httpApiCertificateFile") << QStringLiteral("/x.pem")
                                             << QStringLiteral("для TLS нужны и сертификат, и ключ");
}

void tst_HttpApi::refusedSettings()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, error);
    ApiRig rig;
    QVERIFY(rig.started);
    // Only the server matters here, so there is no wait for the modem. It must be up first, or its
    // being down afterwards would prove nothing.
    QVERIFY(QTest::qWaitFor([&] { return rig.api->isListening(); }, 10000));
    QStringList shown;
    QObject::connect(rig.shell.get(), &Shell::errorShown, [&](const QString &text) { shown << text; });
    // The change goes through the settings of the running program, so it is the live server that
    // has to stop; a wrong setting must not leave it on the old ones.
    rig.shell->settings()->setValue(Settings::rowOf(key), value);
    QTRY_VERIFY(!rig.api->isListening());
    QVERIFY2(rig.api->errorString().contains(error), qPrintable(rig.api->errorString()));
    // One message, the same text as errorString(): the user is told once, not again for each part
    // of the change. The log gets the same text.
    QCOMPARE(shown, QStringList{rig.api->errorString()});
    QVERIFY(rig.lines.contains(rig.api->errorString()));
    // start() and not call(), because the network error is read from the reply itself.
    QNetworkReply *reply = rig.start("GET", QStringLiteral("/api/v1/status"));
    QTRY_VERIFY(reply->isFinished());
    // Refused by the system, so the port is really closed and not just answering with an error.
    QCOMPARE(reply->error(), QNetworkReply::ConnectionRefusedError);
    reply->deleteLater();
}

void tst_HttpApi::tokenMadeOnFirstSwitchOn()
{
    ApiRig rig;
    QVERIFY(rig.started);
    Settings *settings = rig.shell->settings();
    QTRY_VERIFY(rig.api->isListening());
    // Switched off first and awaited, so that the token is emptied with no server running and the
    // next switch-on has to make one.
    settings->setFlag("httpApiEnabled", false);
    QTRY_VERIFY(!rig.api->isListening());
    settings->setText("httpApiToken", QString());
    settings->setFlag("httpApiEnabled", true);
    QTRY_VERIFY(rig.api->isListening());
    const QString token = settings->text("httpApiToken");
    // Well over the 32 characters that a token from the settings must have.
    QCOMPARE(token.size(), 43);
    // Stored at once, readable by the owner only, and never logged.
    const QString iniName = rig.shell->iniFileName();
    // Reads the ini from disk through an object of its own, so a token held only in memory would
    // not pass.
    QCOMPARE(IniFile(iniName).readString(QStringLiteral("HttpApi"), QStringLiteral("Token")), token);
    // Masks out the owner's read and write bits, which Qt reports both as owner and as current
    // user. Anything left over, such as reading by the group or others, fails the comparison.
    QCOMPARE(QFile::permissions(iniName) & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                             | QFileDevice::WriteUser),
             QFileDevice::Permissions());
    for (const QString &line : std::as_const(rig.lines))
        QVERIFY2(!line.contains(token), qPrintable(line));
    QCOMPARE(rig.call("GET", QStringLiteral("/api/v1/status"), {}, "Bearer " + token.toUtf8()).status, 200);
    // Without an explicit header call() sends the rig's own token, which the new one has replaced.
    QCOMPARE(rig.call("GET", QStringLiteral("/api/v1/status")).status, 401);
}

void tst_HttpApi::connectionLimits_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("answer"); // the answer's start; empty: closed without one

    // Ends after the Host line without the empty line that closes a head, so to the server the
    // request is still on its way. The rows add to it or send it as it is.
    const QByteArray head = "GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // One header of 20000 bytes, past the 16384 allowed. The answer comes although the head is
    // unfinished, so the limit works while reading.
    QTest::newRow("header over 16 KB") << head + "X-Pad: " + QByteArray(20000, 'a') << QByteArray("HTTP/1.1 431 ");
    // No line here is long; the thousand together pass the limit. A limit on single lines would
    // miss this.
    QTest::newRow("many headers over 16 KB") << head + QByteArray("X-A: aaaaaaaaaaaaaaaaaaaa\r\n").repeated(1000)
                                             << QByteArray("HTTP/1.1 431 ");
    // Too long before any header has come, so the request line counts towards the limit too.
    QTest::newRow("request line over 16 KB") << "GET /" + QByteArray(20000, 'a') + " HTTP/1.1\r\n"
                                             << QByteArray("HTTP/1.1 431 ");
    // Idle and slow connections end with the time-out.
    QTest::newRow("nothing sent") << QByteArray() << QByteArray();
    QTest::newRow("head never finished") << head << QByteArray();
    // Announces 100 bytes and sends one. The head is whole here, and the time-out still has to
    // apply to the body.
    QTest::newRow("body never finished")
        << QByteArray("POST /api/v1/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{")
        << QByteArray();
}

void tst_HttpApi::connectionLimits()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, answer);
    ApiRig &rig = shared();
    QVERIFY(rig.api->isListening());
    // Shortened so that the rows waiting for the time-out take half a second each.
    rig.api->connectionGuard()->setTimeout(500);
    RawClient client(rig.port);
    QVERIFY(client.socket.waitForConnected(5000));
    client.socket.write(sent);
    // The result is kept and checked only after the time-out is back to normal. A failing QVERIFY
    // returns at once and would leave the shared server with the short one for the tests after it.
    const bool closed = QTest::qWaitFor([&] { return client.closed(); }, 20000);
    rig.api->connectionGuard()->setTimeout(HttpConnectionGuard::TimeoutMs);
    QVERIFY(closed);
    // An empty column means the connection must end without a byte of answer, not that the answer
    // doesn't matter.
    if (answer.isEmpty())
        QCOMPARE(client.answer, QByteArray());
    else
        QVERIFY2(client.answer.startsWith(answer), client.answer.left(200).constData());
    // The API goes on answering.
    QCOMPARE(rig.call("GET", QStringLiteral("/api/v1/status")).status, 200);
    QVERIFY(rig.sim.record().isEmpty());
}

namespace {
// Asks for the status with the token on client's connection; the answer's
// status line and body once it has come whole.
std::pair<QByteArray, QJsonObject> askStatus(RawClient &client)
{
    // Writes the request by hand on the given socket, because the tests using it care about that
    // very connection; a network manager would pick or open one of its own.
    client.socket.write(QByteArray("GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer ")
                        + ApiRig::Token + "\r\n\r\n");
    // Returns what follows the empty line that ends the head; the 4 skips its two line breaks. No
    // Content-Length is read: the body counts as whole once it parses as a JSON object, which a
    // part of one never does.
    const auto body = [&client] {
        const qsizetype end = client.answer.indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : client.answer.mid(end + 4);
    };
    (void)QTest::qWaitFor([&] { return QJsonDocument::fromJson(body()).isObject() || client.closed(); }, 30000);
    // If the connection closed early the object is empty, and the callers' checks of the status
    // line and of "modem" fail.
    return {client.answer.left(client.answer.indexOf("\r\n")), QJsonDocument::fromJson(body()).object()};
}
} // namespace

// A full server makes room for a new connection: the one waiting longest
// for its request goes, those without a whole head first. Each client here
// has an address of its own, so no address is over its share.
void tst_HttpApi::fullServerClosesLongestWaiting()
{
    ApiRig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.ready());
    HttpConnectionGuard *guard = rig.api->connectionGuard();
    std::vector<std::unique_ptr<RawClient>> idle;
    // Fills the server to its limit, whatever that is. The loop asks the guard and doesn't count
    // its own sockets, so a connection already open is included.
    while (guard->openConnections() < HttpConnectionGuard::MaxConnections) {
        const int before = guard->openConnections();
        idle.push_back(std::make_unique<RawClient>(rig.port, QHostAddress(quint32(0x7f000002 + idle.size()))));
        // The oldest has sent its head, its body is on the way.
        if (idle.size() == 1)
            idle.back()->socket.write(
                "POST /api/v1/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{");
        // Each connection is seen by the server before the next is opened, which fixes who has
        // waited longest. Opened all at once, their order would be open.
        QVERIFY(QTest::qWaitFor([&] { return guard->openConnections() > before; }, 5000));
    }
    QTest::qWait(100); // the head of the first is read
    RawClient extra(rig.port, QHostAddress(QStringLiteral("127.0.1.1")));
    // The second goes, not the first: the first is older but has sent its whole head, and the
    // second is the oldest without one.
    QVERIFY(QTest::qWaitFor([&] { return idle.at(1)->closed(); }, 10000));
    QCOMPARE(idle.at(1)->answer, QByteArray());
    QVERIFY(!idle.at(0)->closed());
    QVERIFY(!extra.closed());
    // One out, one in: the server stays at its limit and doesn't exceed it for the newcomer.
    QCOMPARE(guard->openConnections(), HttpConnectionGuard::MaxConnections);
    QVERIFY2(std::any_of(rig.lines.cbegin(), rig.lines.cend(), [](const QString &l) {
        return l.startsWith(QStringLiteral("HTTP API: открыто %1 соединений, закрыто дольше всех ждавшее запроса "
                                           "(от 127.0.0.3) ради нового от 127.0.1.1")
                                .arg(HttpConnectionGuard::MaxConnections));
    }), qPrintable(rig.lines.join(u'\n')));
    // The newcomer has not just been let in but is served, on the same connection.
    const auto [statusLine, body] = askStatus(extra);
    QCOMPARE(statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(body.contains("modem"));
}

void tst_HttpApi::halfOpenConnections_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("nothing sent") << QByteArray();
    QTest::newRow("half a request line") << QByteArray("GET /api/v1/sta");
    // Lacks only the empty line at the end. However much has been sent, a head that isn't closed
    // counts as half open.
    QTest::newRow("head without its end") << QByteArray("GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n");
}

// Hundreds of connections that send nothing whole, from the client's own
// address: a request sent at once on a new connection is still answered.
void tst_HttpApi::halfOpenConnections()
{
    QFETCH(QByteArray, sent);
    constexpr int kHalfOpen = 400;
    ApiRig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.ready());
    HttpConnectionGuard *guard = rig.api->connectionGuard();
    std::vector<std::unique_ptr<RawClient>> halfOpen;
    for (int i = 0; i < kHalfOpen; ++i) {
        halfOpen.push_back(std::make_unique<RawClient>(rig.port));
        // One at a time: a burst would overflow the kernel's accept queue,
        // and those dropped there never reach the server.
        QVERIFY(halfOpen.back()->socket.waitForConnected(5000));
        if (!sent.isEmpty())
            halfOpen.back()->socket.write(sent);
        // The server runs in this thread and accepts only when events are processed, which
        // waitForConnected() doesn't do for it. Without this call the connections would pile up in
        // the kernel.
        QCoreApplication::processEvents();
    }
    // Every one accepted: those closed and those open are all of them.
    const auto closedCount = [&] {
        return std::count_if(halfOpen.cbegin(), halfOpen.cend(), [](const auto &c) { return c->closed(); });
    };
    // The sum must reach 400 exactly: a connection that the server never saw would be neither
    // closed nor open, and the wait would run out. The message gives both counts.
    QVERIFY2(QTest::qWaitFor([&] { return closedCount() + guard->openConnections() == kHalfOpen; }, 60000),
             qPrintable(QStringLiteral("%1 closed, %2 open").arg(closedCount()).arg(guard->openConnections())));
    QVERIFY(guard->openConnections() <= HttpConnectionGuard::MaxConnections);

    // Comes from the same address as all the others, and only after they have settled, so it has
    // to win its place against them.
    RawClient client(rig.port);
    const auto [statusLine, body] = askStatus(client);
    QCOMPARE(statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(body.contains("modem"));
}

// One address holds a few connections that wait for their request past the
// grace; a new one from it closes the longest waiting, not those of others.
void tst_HttpApi::waitingPerAddress()
{
    ApiRig &rig = shared();
    QVERIFY(rig.api->isListening());
    HttpConnectionGuard *guard = rig.api->connectionGuard();
    constexpr int kIdle = 20;
    const QHostAddress one(QStringLiteral("127.0.0.7"));
    // Opened before all the others, so it has waited longest of all. If the server looked at
    // waiting time alone and not at the address, this one would go first.
    RawClient other(rig.port, QHostAddress(QStringLiteral("127.0.0.8")));
    QVERIFY(other.socket.waitForConnected(5000));
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < kIdle; ++i) {
        const int before = guard->openConnections();
        idle.push_back(std::make_unique<RawClient>(rig.port, one));
        // One by one again, so that the index in the vector is also the order of age.
        QVERIFY(QTest::qWaitFor([&] { return guard->openConnections() > before; }, 5000));
    }
    // Within the grace a waiting connection doesn't count towards the share. The extra 100 ms
    // makes sure that the youngest of the twenty is past it too.
    QTest::qWait(HttpConnectionGuard::GraceMs + 100);
    RawClient newer(rig.port, one);
    // The new one and the youngest of the others make the share.
    constexpr int kClosed = kIdle - (HttpConnectionGuard::MaxWaitingPerAddress - 1);
    const auto closedCount = [&] {
        return std::count_if(idle.cbegin(), idle.cend(), [](const auto &c) { return c->closed(); });
    };
    QVERIFY2(QTest::qWaitFor([&] { return closedCount() == kClosed; }, 10000), QByteArray::number(closedCount()));
    // The wait above ends when the count is reached. This pause would show one closed too many.
    QTest::qWait(100);
    QCOMPARE(closedCount(), kClosed);
    // The closed ones must be exactly the oldest: index 0 up to kClosed - 1, and none after that.
    for (int i = 0; i < kIdle; ++i)
        QCOMPARE(idle.at(size_t(i))->closed(), i < kClosed);
    QVERIFY(!newer.closed());
    QVERIFY(!other.closed());
    QVERIFY(std::any_of(rig.lines.cbegin(), rig.lines.cend(), [](const QString &l) {
        return l.startsWith(QStringLiteral("HTTP API: от 127.0.0.7 больше %1 соединений без запроса")
                                .arg(HttpConnectionGuard::MaxWaitingPerAddress));
    }));
    // Answered on the connection that caused the closing, so it was not among those given up.
    const auto [statusLine, body] = askStatus(newer);
    QCOMPARE(statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(body.contains("modem"));
}

// A client hammering without a token is one line, then one line with the
// count when the interval is over.
void tst_HttpApi::refusalsSaidAtLimitedRate()
{
    ApiRig &rig = shared();
    QVERIFY(rig.api->isListening());
    LogRateLimit *refusals = rig.api->refusalLog();
    QList<QNetworkReply *> replies;
    // The empty authorization overrides the rig's token, so every one of the twenty is refused.
    for (int i = 0; i < 20; ++i)
        replies << rig.start("GET", QStringLiteral("/api/v1/status"), {}, QByteArray());
    for (QNetworkReply *reply : std::as_const(replies))
        QCOMPARE(ApiRig::finish(reply).status, 401);
    const auto refusedLines = [&] {
        return std::count_if(rig.lines.cbegin(), rig.lines.cend(),
                             [](const QString &l) { return l.contains(QStringLiteral("ответ 401")); });
    };
    // The first refusal is written at once and the other 19 are only counted: 1 + 19 = 20. It
    // holds because shared() flushed the counter before, so the first one here doesn't fall into
    // an earlier interval.
    QCOMPARE(refusedLines(), 1);
    QCOMPARE(refusals->pending(), 19);
    // The interval's end says the count (here shortened from a minute).
    refusals->setInterval(200);
    // The summary carries the count and repeats the last refused request, so the log still says
    // who was asking and for what.
    const QString summary = QStringLiteral("HTTP API: ещё 19 отказов за минуту, последний: HTTP API: GET "
                                           "/api/v1/status от 127.0.0.1, ответ 401");
    QVERIFY2(QTest::qWaitFor([&] {
        return std::any_of(rig.lines.cbegin(), rig.lines.cend(), [&](const QString &l) { return l.startsWith(summary); });
    }, 60000), qPrintable(rig.lines.join(u'\n')));
    // The limiter belongs to the shared gateway, so the usual interval is put back for the tests
    // that follow.
    refusals->setInterval(LogRateLimit::DefaultIntervalMs);
    QCOMPARE(refusals->pending(), 0);
}

void tst_HttpApi::longPathCutInLog()
{
    ApiRig &rig = shared();
    QVERIFY(rig.api->isListening());
    const QString path = QStringLiteral("/api/v1/") + QString(5000, QLatin1Char('x'));
    QCOMPARE(rig.call("GET", path).status, 404);
    // One line for the request, counted from the empty list that shared() leaves.
    QCOMPARE(rig.lines.size(), 1);
    const QString &line = rig.lines.constFirst();
    // The path alone has 5008 characters (8 for "/api/v1/" and 5000 for the rest), so a line below
    // 400 can only come from cutting it.
    QVERIFY2(line.size() < 400, qPrintable(line));
    // The cut is marked and the full length is given, here 5008, so a reader of the log knows how
    // much is left out. The address and the status come after it and must survive the cut.
    QVERIFY2(line.contains(QStringLiteral("… (%1 символов) от 127.0.0.1, ответ 404").arg(path.size())),
             qPrintable(line));
}

QTEST_MAIN(tst_HttpApi)
#include "tst_HttpApi.moc"
