// The SIM side of the gateway's modem lines, against the virtual modem: the
// balance asked by the modem section's BalanceUssd and read from the
// network's answer, its alert (activity log, SMS to the administrators,
// event) once per drop below BalanceLow, a reply without a number, the
// API's USSD request with its answer codes, the SIM fields of the status and
// the metrics.

#include "ApiRig.h"
#include "BalanceWiring.h"
#include "LocalTable.h"
#include "ModemLines.h"
#include "TDataModule2.h"

#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>

namespace {

// The one number the tests put in the administrators' table; alertsSent() tells alerts from other
// messages by it.
const QString kAdmin = QStringLiteral("+79160000001");

} // namespace

// The slots share one rig and depend on their order: balanceAlertOncePerDrop() leaves a balance of
// -6, which statusAndMetrics() expects. Run alone, the latter would find the 100 of
// initTestCase().
class tst_SimLines : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void balanceAlertOncePerDrop();
    void ussdApi_data();
    void ussdApi();
    void statusAndMetrics();

private:
    // Sets what the network answers to the balance code, asks it, and
    // waits for the answer.
    bool balanceReply(const QString &text);
    QStringList alertsSent() const;
    QStringList balanceEvents() const;

    // Declared before the rig and so destroyed after it: the event command writes into this
    // directory.
    QTemporaryDir m_dir;
    std::unique_ptr<ApiRig> m_rig;
};

void tst_SimLines::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // tee -a adds what it reads to the end of this file, so the events pile up there, one JSON
    // object to a line, for balanceEvents().
    const QString events = m_dir.filePath(QStringLiteral("events.jsonl"));
    // With a threshold of 50, the 100 of the first answer raises no alert. The two-second USSD
    // timeout keeps the silent case of ussdApi() short.
    m_rig = std::make_unique<ApiRig>([&](UtilsIni &ini) {
        ini.setText(QStringLiteral("GSMModem"), QStringLiteral("BalanceUssd"), QStringLiteral("*100#"))
            .setText(QStringLiteral("GSMModem"), QStringLiteral("BalanceLow"), QStringLiteral("50"))
            .setNumber(QStringLiteral("GSMModem"), QStringLiteral("UssdTimeoutSeconds"), 2)
            .setText(QStringLiteral("Events"), QStringLiteral("Command"), QStringLiteral("/usr/bin/tee -a ") + events);
    });
    QVERIFY(m_rig->started);
    QVERIFY(m_rig->ready());
    // The first request goes once the modem is initialised; the virtual
    // network's own answer to *100# is "Balance: 100.00 RUB".
    const BalanceWatch &watch = m_rig->gateway->modemLines()->balance()->watch();
    // An empty optional does not equal 100.0, so this also waits while no balance is known. It
    // gets the start-up request out of the way before a test changes the answer.
    QVERIFY2(QTest::qWaitFor([&] { return watch.balance(QStringLiteral("GSM1")) == 100.0; }, 20000),
             qPrintable(m_rig->lines.join(QLatin1Char('\n'))));
    LocalTable *admins = m_rig->shell->dataModule()->ClientDataSet_AdminDB;
    QVERIFY(admins->isOpen());
    QVERIFY(admins->appendRow({kAdmin}));
}

void tst_SimLines::cleanupTestCase()
{
    m_rig.reset();
}

// Returns true once the answer has been handled and the gateway is idle again, so a caller may
// look at the sent messages at once. The event file is written by another process and can still
// lag behind.
bool tst_SimLines::balanceReply(const QString &text)
{
    // 72 is the data coding scheme, the dcs that ussdApi() reads back; the last two values are the
    // answer's mode and whether the network stays silent.
    m_rig->sim.setUssdAnswer("*100#", ModemSimUssdAnswer{text, true, 72, 0, false});
    BalanceWiring *balance = m_rig->gateway->modemLines()->balance();
    // wait() counts only a signal that arrives while it runs, so this relies on the answer coming
    // through the event loop after checkBalance() has returned.
    QSignalSpy answered(balance, &BalanceWiring::balanceAnswered);
    if (!balance->checkBalance(QStringLiteral("GSM1")))
        return false;
    // The alert goes through the dispatch: sent before the next drop.
    return answered.wait(20000) && m_rig->idle();
}

// Reads the virtual modem's whole record, so the list grows over the test run and keeps the order
// of sending.
QStringList tst_SimLines::alertsSent() const
{
    QStringList texts;
    for (const auto &e : m_rig->sim.record()) {
        if (e.submission.number == kAdmin)
            texts << e.submission.text;
    }
    return texts;
}

// Turns each balance event into one line of modem, balance, threshold and reply. A file that does
// not exist yet gives an empty list, which lets the caller poll.
QStringList tst_SimLines::balanceEvents() const
{
    QFile file(m_dir.filePath(QStringLiteral("events.jsonl")));
    QStringList out;
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // The empty piece after the last line feed, or a line only half written, does not parse. It
    // yields an empty object and is passed over; a later poll reads the finished line.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("event") == QLatin1String("balance"))
            out << QStringLiteral("%1 %2 %3 %4")
                       .arg(o.value("modem").toString())
                       .arg(o.value("balance").toDouble())
                       .arg(o.value("threshold").toDouble())
                       .arg(o.value("reply").toString());
    }
    return out;
}

// Traces the alert against the threshold of 50: 100 is silent, 40.5 alerts, 30 is still the same
// drop, 60 ends it, -5.1 alerts again and -6 does not. Six answers, two alerts.
void tst_SimLines::balanceAlertOncePerDrop()
{
    // The alert writes the number anew, with a decimal comma and no trailing zero: 40,50 in the
    // reply becomes 40,5.
    const QString low1 = QStringLiteral("Баланс SIM-карты модема GSM1 ниже порога: 40,5 (порог 50).");
    const QString low2 = QStringLiteral("Баланс SIM-карты модема GSM1 ниже порога: -5,1 (порог 50).");
    BalanceWatch &watch = m_rig->gateway->modemLines()->balance()->watch();

    // The replies differ on purpose: comma or point, a currency letter right behind the digits, a
    // full stop at the end, a minus sign.
    QVERIFY(balanceReply(QStringLiteral("Баланс:100,00р")));
    QCOMPARE(watch.balance(QStringLiteral("GSM1")), std::optional<double>(100.0));
    QVERIFY(alertsSent().isEmpty());

    QVERIFY(balanceReply(QStringLiteral("Баланс:40,50р")));
    QCOMPARE(watch.balance(QStringLiteral("GSM1")), std::optional<double>(40.5));
    QVERIFY(balanceReply(QStringLiteral("Баланс:30р")));
    QCOMPARE(alertsSent(), QStringList{low1});

    QVERIFY(balanceReply(QStringLiteral("Ваш баланс 60.00 р.")));
    QVERIFY(balanceReply(QStringLiteral("Balance: -5.10 RUB")));
    QVERIFY(balanceReply(QStringLiteral("Balance: -6 RUB")));
    QCOMPARE(alertsSent(), (QStringList{low1, low2}));
    QCOMPARE(m_rig->lines.count(low1), 1);
    QCOMPARE(m_rig->lines.count(low2), 1);
    // Polled because the event command runs as a process of its own. The reply is kept as
    // received, while the balance is a plain number: -5.10 beside -5.1.
    QTRY_COMPARE_WITH_TIMEOUT(balanceEvents(),
                              (QStringList{QStringLiteral("GSM1 40.5 50 Баланс:40,50р"),
                                           QStringLiteral("GSM1 -5.1 50 Balance: -5.10 RUB")}),
                              20000);

    // A reply without a number: said once, the figure kept.
    const QString unread = QStringLiteral("В ответе на запрос баланса модема GSM1 нет числа, баланс не обновлен: "
                                          "«Сервис временно недоступен».");
    QVERIFY(balanceReply(QStringLiteral("Сервис временно недоступен")));
    QVERIFY(balanceReply(QStringLiteral("Сервис временно недоступен")));
    QCOMPARE(m_rig->lines.count(unread), 1);
    // The last figure read stays, and as it was already below the threshold, no third alert
    // follows.
    QCOMPARE(watch.balance(QStringLiteral("GSM1")), std::optional<double>(-6.0));
    QCOMPARE(alertsSent().size(), 2);
    QVERIFY(QFile::exists(m_rig->homeFile(QStringLiteral("balance.json"))));
}

void tst_SimLines::ussdApi_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("mode");    // of the network's answer to *102#; -1: silent
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("reached"); // the code went to the modem

    const QString path = QStringLiteral("/api/v1/modems/GSM1/ussd");
    QTest::newRow("answer") << path << QByteArray(R"({"code": "*102#"})") << 0 << 200
                            << QStringLiteral("Остаток: 100 минут") << true;
    // The network stays silent, so the 504 comes only when the configured two seconds are over.
    QTest::newRow("no answer in time") << path << QByteArray(R"({"code": "*102#"})") << -1 << 504 << QString() << true;
    QTest::newRow("not supported") << path << QByteArray(R"({"code": "*102#"})") << 4 << 502 << QString() << true;
    // On an AT command line the part after the semicolon would be a command of its own, so the
    // code is refused before it gets to the modem.
    QTest::newRow("command chained") << path << QByteArray(R"({"code": "*100#;D123;"})") << 0 << 400 << QString()
                                     << false;
    QTest::newRow("AT") << path << QByteArray(R"({"code": "AT"})") << 0 << 400 << QString() << false;
    // Digits are valid in a code, so only the length can be the reason for the refusal.
    QTest::newRow("100 characters") << path << (R"({"code": ")" + QByteArray(100, '1') + R"("})") << 0 << 400
                                    << QString() << false;
    QTest::newRow("no code") << path << QByteArray(R"({"number": 5})") << 0 << 400 << QString() << false;
    QTest::newRow("not JSON") << path << QByteArray("*102#") << 0 << 400 << QString() << false;
    // The body is a valid one, which leaves the modem's name as the only cause of the 404.
    QTest::newRow("unknown modem") << QStringLiteral("/api/v1/modems/GSM7/ussd") << QByteArray(R"({"code": "*102#"})")
                                   << 0 << 404 << QString() << false;
}

void tst_SimLines::ussdApi()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, mode);
    QFETCH(int, status);
    QFETCH(QString, reply);
    QFETCH(bool, reached);

    // Mode -1 is the table's own mark for silence: it becomes mode 0 with the silent flag set.
    // Mode 4 goes through unchanged with the flag clear.
    ModemSimUssdAnswer answer{reply, !reply.isEmpty(), 72, qMax(mode, 0), mode < 0};
    m_rig->sim.setUssdAnswer("*102#", answer);
    // The list also holds requests of earlier rows and tests, so only its growth is compared.
    const qsizetype before = m_rig->sim.state().ussdRequests.size();
    const ApiAnswer got = m_rig->call("POST", path, body);
    QCOMPARE(got.status, status);
    if (status == 200) {
        QCOMPARE(got.body.value("reply").toString(), reply);
        QCOMPARE(got.body.value("dcs").toInt(), 72);
    } else {
        QVERIFY(!got.body.value("error").toString().isEmpty());
    }
    // The 502 and 504 rows count as reached too: there the code was sent and the network failed to
    // serve it.
    QCOMPARE(m_rig->sim.state().ussdRequests.size() - before, reached ? 1 : 0);
}

void tst_SimLines::statusAndMetrics()
{
    const ApiAnswer status = m_rig->call("GET", "/api/v1/status");
    QCOMPARE(status.status, 200);
    const QJsonArray modems = status.body.value("modems").toArray();
    QCOMPARE(modems.size(), 1);
    const QJsonObject modem = modems.at(0).toObject();
    QCOMPARE(modem.value("name").toString(), QStringLiteral("GSM1"));
    QCOMPARE(modem.value("balance").toDouble(), -6.0);
    const QDateTime checked = QDateTime::fromString(modem.value("balance_checked").toString(), Qt::ISODate);
    // The parsed time is used again below, where the metric must show the same second.
    QVERIFY2(checked.isValid() && checked.secsTo(QDateTime::currentDateTime()) < 3600,
             qPrintable(modem.value("balance_checked").toString()));
    QCOMPARE(modem.value("imei").toString(), QString::fromLatin1(m_rig->sim.state().model.imei));
    QCOMPARE(modem.value("iccid").toString(), QString::fromLatin1(m_rig->sim.state().iccid));

    QNetworkReply *scrape = m_rig->start("GET", QStringLiteral("/metrics"));
    QVERIFY(QTest::qWaitFor([scrape] { return scrape->isFinished(); }, 10000));
    const QByteArray text = scrape->readAll();
    scrape->deleteLater();
    // Compared as raw text. The line feeds on both sides tie the match to a whole line, so that
    // -60 or a longer metric name cannot pass.
    QVERIFY2(text.contains("\npelicar_sim_balance{modem=\"GSM1\"} -6\n"), text.constData());
    QVERIFY2(text.contains("\npelicar_sim_balance_checked_seconds{modem=\"GSM1\"} "
                           + QByteArray::number(checked.toSecsSinceEpoch()) + "\n"),
             text.constData());
    // The value is a constant 1 and the data sits in the labels. Their order matters in this
    // comparison of bytes: modem, imei, iccid.
    QVERIFY2(text.contains("\npelicar_sim_info{modem=\"GSM1\",imei=\"" + modem.value("imei").toString().toLatin1()
                           + "\",iccid=\"" + m_rig->sim.state().iccid + "\"} 1\n"),
             text.constData());
}

QTEST_GUILESS_MAIN(tst_SimLines)
#include "tst_SimLines.moc"
