// GET /metrics against the real server on 127.0.0.1, read by a real parser
// of the Prometheus text format (Debian's python3-prometheus-client), and
// held against what /api/v1/status says.

#include "ApiRig.h"
#include "LinesRig.h"
#include "LocalTable.h"
#include "Metrics.h"
#include "OutboxMonitor.h"
#include "TDataModule2.h"
#include "TimeText.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>

namespace {

// One row of the JSON array that the script in parse() prints. The family's name and type are
// repeated in it, so a test can ask for the type of a series it found by its sample name.
struct Sample
{
    QString family;
    QString type;
    QString name;
    QJsonObject labels;
    double value = 0;
};

// The samples as the parser reads them; fails the test when it cannot.
QList<Sample> parse(const QByteArray &text)
{
    // Flattens the families into one array of samples. Text the parser rejects raises an
    // exception, which ends Python with a non-zero exit code and the reason on stderr.
    static const char script[] = R"(
import json, sys
from prometheus_client.parser import text_string_to_metric_families
out = []
for family in text_string_to_metric_families(sys.stdin.read()):
    for s in family.samples:
        out.append({"family": family.name, "type": family.type, "name": s.name, "labels": s.labels, "value": s.value})
print(json.dumps(out))
)";
    QProcess python;
    // Debian's interpreter, whose packages hold the parser.
    python.start(QFileInfo::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(script)});
    python.write(text);
    // The script reads stdin to its end; without the close it would wait for more and the call
    // below would run into its 30 seconds.
    python.closeWriteChannel();
    // An interpreter that does not start, a run past the time limit and a parser error end alike:
    // in an empty list, which the tests check for before they look up a series.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return {};
    }
    QList<Sample> samples;
    // json.dumps writes a NaN or an infinity as a bare word that JSON lacks, so a single such
    // value would make the whole array unreadable and the list empty.
    for (const QJsonValue &v : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        const QJsonObject o = v.toObject();
        samples.append({o.value("family").toString(), o.value("type").toString(), o.value("name").toString(),
                        o.value("labels").toObject(), o.value("value").toDouble()});
    }
    return samples;
}

// Returns the first sample with this name whose label set equals the given one. A subset is not
// enough: {state: sent} does not find a series that also carries an origin. Without labels, only
// an unlabelled series matches.
std::optional<Sample> find(const QList<Sample> &samples, const QString &name, const QJsonObject &labels = {})
{
    for (const Sample &s : samples) {
        if (s.name == name && s.labels == labels)
            return s;
    }
    return std::nullopt;
}

} // namespace

// The tests that need a gateway build their own rig, so no state passes from one slot to the next
// and they can be run singly.
class tst_Metrics : public QObject
{
    Q_OBJECT
private slots:
    void labelValue_data();
    void labelValue();
    void unauthorized();
    void parsedAndConsistentWithStatus();
    void everyModemLabelled();
};

void tst_Metrics::labelValue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain") << "main db" << QByteArray("main db");
    // The C++ literals are escaped themselves: the bytes expected are one backslash before either
    // quote.
    QTest::newRow("quote") << "the \"main\" db" << QByteArray("the \\\"main\\\" db");
    QTest::newRow("backslash") << "C:\\db" << QByteArray("C:\\\\db");
    // A line feed becomes two characters, a backslash and an n. Left as it is, it would end the
    // sample's line in the middle of the label.
    QTest::newRow("line feed") << "a\nb" << QByteArray("a\\nb");
    QTest::newRow("cyrillic") << "база" << QString("база").toUtf8();
}

void tst_Metrics::labelValue()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, expected);
    QCOMPARE(Metrics::labelValue(value), expected);
}

void tst_Metrics::unauthorized()
{
    ApiRig rig;
    QVERIFY(rig.started);
    // Only the HTTP side is needed here, so the test waits for the listener and not for the modem.
    QVERIFY(QTest::qWaitFor([&] { return rig.api->isListening(); }, 10000));
    QCOMPARE(rig.call("GET", "/metrics", {}, QByteArray()).status, 401);
    QCOMPARE(rig.call("GET", "/metrics", {}, "Bearer wrong-token-wrong-token-wrong-token").status, 401);
    // Sent with the rig's default authorization, so the refusal is about the method: 405 and not
    // 401.
    QCOMPARE(rig.call("POST", "/metrics", "{}").status, 405);
}

void tst_Metrics::parsedAndConsistentWithStatus()
{
    ApiRig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.ready());
    // A database whose description a label must carry intact.
    const QString description = QStringLiteral("база \"main\"\\\nвторая строка");
    LocalTable *connectDb = rig.shell->dataModule()->ClientDataSet_ConnectDB;
    // The description holds a quote, a backslash and a line feed. The gateway escapes them and the
    // parser undoes it, so the lookup further down uses the plain string. The last field is the
    // connection's result, expected as 0 for this row and 1 for the next.
    QVERIFY(connectDb->appendRow({"QPSQL", "host=127.0.0.1", description, QStringLiteral("НЕуспешно")}));
    QVERIFY(connectDb->appendRow({"QPSQL", "host=127.0.0.2", "вторая", QStringLiteral("Успешно")}));
    QCOMPARE(rig.call("POST", "/api/v1/messages", R"({"number": "+79161234567", "text": "m", "id": "m-1"})").status,
             202);
    // 202 only means accepted, so the state is polled, with a new request at each try. The message
    // has to be sent before the scrape for the counters below to be final.
    QTRY_COMPARE_WITH_TIMEOUT(rig.call("GET", "/api/v1/messages/m-1").body.value("state").toString(),
                              QStringLiteral("sent"), 30000);
    QCOMPARE(rig.call("POST", "/api/v1/checks/folder").status, 202);
    // The scan runs after its 202 as well; its timestamp is among the series checked.
    QVERIFY(QTest::qWaitFor([&] { return !rig.gateway->monitor()->lastCheck().isEmpty(); }, 10000));

    // Started by hand instead of through rig.call(), because the content type and the raw text are
    // needed, not a JSON body.
    QNetworkReply *reply = rig.start("GET", "/metrics");
    QVERIFY(QTest::qWaitFor([reply] { return reply->isFinished(); }, 30000));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(),
             QStringLiteral("text/plain; version=0.0.4; charset=utf-8"));
    const QByteArray text = reply->readAll();
    reply->deleteLater();
    const QList<Sample> samples = parse(text);
    QVERIFY2(!samples.isEmpty(), text.constData());

    const ApiAnswer status = rig.call("GET", "/api/v1/status");
    QCOMPARE(status.status, 200);
    const QJsonObject modem = status.body.value("modem").toObject();

    QCOMPARE(find(samples, "pelicar_unsent_queue_messages")->value,
             status.body.value("queues").toObject().value("unsent").toDouble());
    QCOMPARE(find(samples, "pelicar_modem_up")->value, modem.value("state") == "ready" ? 1.0 : 0.0);
    // Pins the value itself: the comparison above would also hold if both sides said the modem was
    // down.
    QCOMPARE(find(samples, "pelicar_modem_up")->value, 1.0);
    const auto dbm = find(samples, "pelicar_modem_signal_dbm");
    // An unknown signal is null in the status and a missing series in the metrics, not a sample of
    // 0. A status without the key is undefined rather than null, and would call for the series.
    QCOMPARE(dbm.has_value(), !modem.value("signal_dbm").isNull());
    if (dbm)
        QCOMPARE(dbm->value, modem.value("signal_dbm").toDouble());
    // Each state has a series of its own, 1 for the current one and 0 for the others.
    for (const QString state : {"ready", "pin_rejected", "unknown"})
        QCOMPARE(find(samples, "pelicar_sim_state", {{"state", state}})->value,
                 modem.value("sim").toString() == state ? 1.0 : 0.0);
    QCOMPARE(find(samples, "pelicar_database_up", {{"description", description}})->value, 0.0);
    QCOMPARE(find(samples, "pelicar_database_up", {{"description", "вторая"}})->value, 1.0);
    for (const QString receiver : {"webhook", "command"}) {
        QCOMPARE(find(samples, "pelicar_events_pending", {{"receiver", receiver}})->value, 0.0);
        QCOMPARE(find(samples, "pelicar_events_given_up_total", {{"receiver", receiver}, {"reason", "refused"}})->value,
                 0.0);
    }
    // The one message counts under both states it went through, so this is a count of transitions
    // and not of messages now in a state.
    QCOMPARE(find(samples, "pelicar_messages_total", {{"origin", "http"}, {"state", "sending"}})->value, 1.0);
    QCOMPARE(find(samples, "pelicar_messages_total", {{"origin", "http"}, {"state", "sent"}})->value, 1.0);
    QCOMPARE(find(samples, "pelicar_messages_total", {{"origin", "http"}, {"state", "sent"}})->type,
             QStringLiteral("counter"));
    QCOMPARE(find(samples, "pelicar_received_messages_total")->type, QStringLiteral("counter"));
    QCOMPARE(find(samples, "pelicar_sql_outbox_rows_taken_total")->value, 0.0);
    // The scan's time, in seconds since the epoch; no database check yet.
    const auto scan = find(samples, "pelicar_last_folder_scan_timestamp_seconds");
    QVERIFY(scan);
    // The status gives the time as text, the metric as a number; both must name the same second.
    QCOMPARE(scan->value,
             double(TimeText::parse(status.body.value("last_folder_scan").toString()).toSecsSinceEpoch()));
    // Ten minutes leave room for a slow run, yet a time zone error of one hour, 3600 seconds,
    // would fail.
    QVERIFY(qAbs(scan->value - double(QDateTime::currentSecsSinceEpoch())) < 600);
    // A check that has not run leaves the series out; a 0 would read as a check in 1970.
    QVERIFY(!find(samples, "pelicar_last_database_check_timestamp_seconds"));
}

namespace {
// Gives an empty list on a timeout as well as on unreadable text, so the caller has one thing to
// check.
QList<Sample> scrape(ApiRig &rig)
{
    QNetworkReply *reply = rig.start("GET", "/metrics");
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 30000))
        return {};
    const QByteArray text = reply->readAll();
    reply->deleteLater();
    return parse(text);
}
} // namespace

// Two modems: each one's series under its name, held against the status.
void tst_Metrics::everyModemLabelled()
{
    // Only the second modem gets a limit, so both cases, a limit series and none, are covered
    // below.
    LinesRig lines([](UtilsIni &ini) { ini.setNumber("GSMModem2", "DailyLimit", 40); });
    ApiRig &rig = *lines.rig;
    QVERIFY(lines.started());
    QVERIFY(lines.ready());
    // Two parts through GSM2, and a message GSM1 gives up (both tries
    // refused).
    QCOMPARE(rig.call("POST", "/api/v1/messages",
                      QStringLiteral(R"({"number":"+79161234567","text":"%1","id":"long","modem":"GSM2"})")
                          .arg(QString(200, QLatin1Char('a')))
                          .toUtf8())
                 .status,
             202);
    // 200 letters do not fit the 160 of a single SMS in the GSM alphabet. Joined parts carry 153
    // each, so they split into 153 and 47: the 2 parts expected for GSM2.
    QTRY_COMPARE_WITH_TIMEOUT(rig.call("GET", "/api/v1/messages/long").body.value("state").toString(),
                              QStringLiteral("sent"), 30000);
    // Set before the message is posted, so that its first try already meets a refusal.
    rig.sim.failNextSubmits(2, ModemSim::Failure::CmsError);
    QCOMPARE(rig.call("POST", "/api/v1/messages", R"({"number":"+79161234567","text":"f","id":"f","modem":"GSM1"})")
                 .status,
             202);
    QTRY_COMPARE_WITH_TIMEOUT(rig.call("GET", "/api/v1/messages/f").body.value("state").toString(),
                              QStringLiteral("failed"), 30000);

    // Scraped once both messages have reached their final state, so the counts no longer move.
    const QList<Sample> samples = scrape(rig);
    QVERIFY(!samples.isEmpty());
    const QJsonArray modems = rig.call("GET", "/api/v1/status").body.value("modems").toArray();
    // Without this check an empty array would skip the loop and pass.
    QCOMPARE(modems.size(), 2);
    for (const QJsonValue &v : modems) {
        const QJsonObject modem = v.toObject();
        const QString name = modem.value("name").toString();
        const QJsonObject label{{"modem", name}};
        const auto up = find(samples, "pelicar_modem_up", label);
        QVERIFY2(up, qPrintable(name));
        QCOMPARE(up->value, 1.0);
        QCOMPARE(up->type, QStringLiteral("gauge"));
        // Goes through the gateway's own list of state names, so a state added there without a
        // series fails here.
        for (const QString &state : ModemStatus::simStateNames()) {
            const auto sim = find(samples, "pelicar_sim_state", {{"modem", name}, {"state", state}});
            QVERIFY2(sim, qPrintable(name + ' ' + state));
            QCOMPARE(sim->value, modem.value("sim").toString() == state ? 1.0 : 0.0);
        }
        const auto dbm = find(samples, "pelicar_modem_signal_dbm", label);
        // The modems array gives the signal in the modem's own units; the test converts it with
        // ModemStatus::dbm() before comparing.
        QCOMPARE(dbm.has_value(), !modem.value("signal").isNull());
        if (dbm)
            QCOMPARE(dbm->value, double(ModemStatus::dbm(modem.value("signal").toInt())));
        const auto today = find(samples, "pelicar_modem_parts_today", label);
        QVERIFY2(today, qPrintable(name));
        QCOMPARE(today->value, modem.value("sent_today").toDouble());
        const auto limit = find(samples, "pelicar_modem_daily_limit_parts", label);
        QCOMPARE(limit.has_value(), !modem.value("daily_limit").isNull());
        // The counters must exist at zero too: GSM1 has sent nothing and GSM2 has failed nothing.
        QVERIFY(find(samples, "pelicar_modem_sent_parts_total", label));
        QCOMPARE(find(samples, "pelicar_modem_sent_parts_total", label)->type, QStringLiteral("counter"));
        QVERIFY(find(samples, "pelicar_modem_failed_parts_total", label));
    }
    QCOMPARE(find(samples, "pelicar_modem_sent_parts_total", {{"modem", "GSM2"}})->value, 2.0);
    QCOMPARE(find(samples, "pelicar_modem_sent_parts_total", {{"modem", "GSM1"}})->value, 0.0);
    // Two refused tries of one part make 1: the part given up is counted, not the tries.
    QCOMPARE(find(samples, "pelicar_modem_failed_parts_total", {{"modem", "GSM1"}})->value, 1.0);
    QCOMPARE(find(samples, "pelicar_modem_failed_parts_total", {{"modem", "GSM2"}})->value, 0.0);
    QCOMPARE(find(samples, "pelicar_modem_parts_today", {{"modem", "GSM2"}})->value, 2.0);
    QCOMPARE(find(samples, "pelicar_modem_daily_limit_parts", {{"modem", "GSM2"}})->value, 40.0);
    QVERIFY(!find(samples, "pelicar_modem_daily_limit_parts", {{"modem", "GSM1"}}));
    // The first modem as a single modem had it, unlabelled, as well.
    QCOMPARE(find(samples, "pelicar_modem_up")->value, 1.0);
}

QTEST_GUILESS_MAIN(tst_Metrics)
#include "tst_Metrics.moc"
