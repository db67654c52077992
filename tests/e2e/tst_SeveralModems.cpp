#include "DeliveryReports.h"
#include "GatewayRig.h"
#include "MessageDispatch.h"
#include "ModemControl.h"
#include "ModemLine.h"
#include "ModemLines.h"
#include "OutgoingMessage.h"
#include "PartQuota.h"
#include "StickyNumbers.h"
#include "TmdPduSms.h"

#include <QDir>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The gateway with several virtual modems, each on its own pseudo-terminal:
// the first modem of GatewayRig ([GSMModem], GSM1) and further ones in
// [GSMModem2]... (GSM2, ...), whose lines run on threads of their own.
namespace {

class Modems
{
public:
    explicit Modems(int count, int submitDelayMs = 0)
    {
        ModemSim::Options o;
        o.submitDelayMs = submitDelayMs;
        ok = rig.startSim(o);
        sims.push_back(&rig.sim);
        for (int n = 2; n <= count; ++n) {
            auto sim = std::make_unique<ModemSim>();
            ModemSim::Options more = o;
            more.linkPath = link(n);
            ok = ok && sim->start(more);
            sims.push_back(sim.get());
            extra.push_back(std::move(sim));
        }
        ini = rig.settings();
        for (int n = 2; n <= count; ++n) {
            const QString section = QStringLiteral("GSMModem%1").arg(n);
            ini.setFlag(section, QStringLiteral("AutoOpenPortGSM"), true)
                .setText(section, QStringLiteral("GSMDevicePath"), link(n))
                .setFlag(section, QStringLiteral("AutoGSMDriver"), true);
        }
    }

    QString link(int n) const { return n == 1 ? rig.link() : rig.dir.filePath(QStringLiteral("modem%1").arg(n)); }
    static QString name(int n) { return QStringLiteral("GSM%1").arg(n); }

    // Starts the gateway and waits until every open modem is initialised.
    bool start(int open = -1)
    {
        if (!ok || !rig.writeSettings(ini))
            return false;
        rig.start();
        const int want = open < 0 ? int(sims.size()) : open;
        return QTest::qWaitFor([&] { return initialised() >= want; }, 30000);
    }
    int initialised() const
    {
        int n = 0;
        for (const QString &l : rig.lines)
            n += l.startsWith(QStringLiteral("GSM модем инициализирован."));
        return n;
    }
    MessageDispatch *dispatch() const { return rig.gateway->dispatch(); }

    OutgoingMessage message(const QString &number, const QString &text, const QString &pinned = {}) const
    {
        OutgoingMessage m;
        m.origin = OutgoingMessage::Origin::Http;
        m.id = text;
        m.number = number;
        m.text = text;
        m.modem = pinned;
        return m;
    }
    bool submit(const QList<OutgoingMessage> &batch) { return dispatch()->submit(batch); }
    bool idle(int ms = 60000) const { return rig.idle(ms); }

    // The numbers each modem recorded, in order.
    QStringList recorded(int n) const
    {
        QStringList out;
        for (const auto &e : sims.at(size_t(n - 1))->record())
            out << e.submission.number;
        return out;
    }
    QStringList allRecorded() const
    {
        QStringList out;
        for (size_t i = 1; i <= sims.size(); ++i)
            out << recorded(int(i));
        return out;
    }

    GatewayRig rig;
    UtilsIni ini;
    std::vector<ModemSim *> sims;
    std::vector<std::unique_ptr<ModemSim>> extra;
    bool ok = false;
};

QString numberOf(int i)
{
    return QStringLiteral("+7916%1").arg(i, 7, 10, QLatin1Char('0'));
}

} // namespace

class tst_SeveralModems : public QObject
{
    Q_OBJECT
private slots:
    void sideBySide_data();
    void sideBySide();
    void unpluggedInTheMiddle();
    void failoverBeforeThePduLeft();
    void prefixRouting_data();
    void prefixRouting();
    void dailyLimitKeptAcrossRestart();
    void stickyNumberAndReply();
    void sameReferenceOnTwoSims();
    void pinnedWaitsForItsModem();
    void alertGoesBeforeTheBacklog();
    void logLinesNameTheModem();
    void firstModemWithAnotherImeiIsNotUsed();
    void longMessageOneFinalState_data();
    void longMessageOneFinalState();
};

void tst_SeveralModems::sideBySide_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("two modems") << 2;
    QTest::newRow("three modems") << 3;
}

// Every modem sends while the others wait for their network: each message
// once, and every modem takes a share.
void tst_SeveralModems::sideBySide()
{
    QFETCH(int, count);
    Modems m(count, 300);
    QVERIFY(m.start());
    QList<OutgoingMessage> batch;
    for (int i = 0; i < 4 * count; ++i)
        batch << m.message(numberOf(i), QStringLiteral("side %1").arg(i));
    QVERIFY(m.submit(batch));
    QTRY_COMPARE_WITH_TIMEOUT(m.allRecorded().size(), 4 * count, 60000);
    QVERIFY(m.idle());
    const QStringList all = m.allRecorded();
    QCOMPARE(QSet<QString>(all.cbegin(), all.cend()).size(), 4 * count);
    for (int n = 1; n <= count; ++n)
        QVERIFY2(!m.recorded(n).isEmpty(), qPrintable(Modems::name(n)));
    QVERIFY(m.rig.queueOnDisk().isEmpty());
}

// A modem pulled out while it sends: the others send everything; a message
// is sent twice only if its PDU had gone to the modem that vanished.
void tst_SeveralModems::unpluggedInTheMiddle()
{
    Modems m(2, 400);
    QVERIFY(m.start());
    QList<OutgoingMessage> batch;
    for (int i = 0; i < 8; ++i)
        batch << m.message(numberOf(i), QStringLiteral("unplug %1").arg(i));
    QVERIFY(m.submit(batch));
    QTRY_VERIFY_WITH_TIMEOUT(m.recorded(2).size() >= 1, 20000);
    QVERIFY(m.sims.at(1)->unplug());
    QVERIFY(m.idle());
    const QStringList all = m.allRecorded();
    const QList<UnsentQueue::Row> unsent = m.rig.queueOnDisk();
    QSet<QString> accounted(all.cbegin(), all.cend());
    for (const UnsentQueue::Row &row : unsent)
        accounted.insert(row.nomer);
    for (int i = 0; i < 8; ++i)
        QVERIFY2(accounted.contains(numberOf(i)), qPrintable(numberOf(i)));
    // At most the one in hand at the unplug may have gone twice.
    QVERIFY2(all.size() - QSet<QString>(all.cbegin(), all.cend()).size() <= 1, qPrintable(all.join(' ')));
    QVERIFY(m.rig.lines.contains(QStringLiteral("GSM модем отключен: %1 [GSM2]").arg(m.link(2)))
            || std::any_of(m.rig.lines.cbegin(), m.rig.lines.cend(),
                           [](const QString &l) { return l.startsWith(QStringLiteral("GSM модем отключен")); }));
}

// The modem refuses the command: the message goes at once to the other
// modem, and nothing reaches the unsent queue.
void tst_SeveralModems::failoverBeforeThePduLeft()
{
    Modems m(2);
    QVERIFY(m.start());
    m.sims.at(0)->failNextSubmits(10, ModemSim::Failure::CmsError, 500);
    // GSM1 is first in turn.
    QVERIFY(m.submit({m.message(numberOf(1), QStringLiteral("over"))}));
    QTRY_COMPARE_WITH_TIMEOUT(m.recorded(2), QStringList{numberOf(1)}, 20000);
    QVERIFY(m.idle());
    QVERIFY(m.recorded(1).isEmpty());
    QVERIFY(m.rig.queueOnDisk().isEmpty());
    QCOMPARE(m.rig.count(QStringLiteral("Ошибка повторной отправки SMS.  [GSM1]")), 0);
}

void tst_SeveralModems::prefixRouting_data()
{
    QTest::addColumn<QString>("numbers1");
    QTest::addColumn<QString>("numbers2");
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("modem");
    QTest::newRow("second takes +7903") << "+7916" << "+7903,+7905" << "+79031234567" << 2;
    QTest::newRow("first takes +7916") << "+7916" << "+7903,+7905" << "+79161234567" << 1;
    QTest::newRow("national form only its own") << "+7903" << "8903" << "89031234567" << 2;
}

void tst_SeveralModems::prefixRouting()
{
    QFETCH(QString, numbers1);
    QFETCH(QString, numbers2);
    QFETCH(QString, number);
    QFETCH(int, modem);
    Modems m(2);
    m.ini.setText(QStringLiteral("GSMModem"), QStringLiteral("Numbers"), numbers1)
        .setText(QStringLiteral("GSMModem2"), QStringLiteral("Numbers"), numbers2);
    QVERIFY(m.start());
    // Twice: the turn would send the second through the other modem.
    QVERIFY(m.submit({m.message(number, QStringLiteral("a")), m.message(number, QStringLiteral("b"))}));
    QTRY_COMPARE_WITH_TIMEOUT(m.allRecorded().size(), 2, 20000);
    QCOMPARE(m.recorded(modem).size(), 2);
}

// A daily limit reached: the modem sends no more that day, also after a
// restart; the other modem takes the rest.
void tst_SeveralModems::dailyLimitKeptAcrossRestart()
{
    Modems m(2);
    m.ini.setNumber(QStringLiteral("GSMModem"), QStringLiteral("DailyLimit"), 1);
    QVERIFY(m.start());
    QVERIFY(m.submit({m.message(numberOf(1), QStringLiteral("l1")), m.message(numberOf(2), QStringLiteral("l2")),
                      m.message(numberOf(3), QStringLiteral("l3"))}));
    QTRY_COMPARE_WITH_TIMEOUT(m.allRecorded().size(), 3, 20000);
    QCOMPARE(m.recorded(1).size(), 1);
    QCOMPARE(m.rig.gateway->modemLines()->quota()->partsToday(QStringLiteral("GSM1")), 1);

    m.rig.stop();
    QVERIFY(m.start());
    QCOMPARE(m.rig.gateway->modemLines()->quota()->partsToday(QStringLiteral("GSM1")), 1);
    QVERIFY(m.submit({m.message(numberOf(4), QStringLiteral("l4"))}));
    QTRY_COMPARE_WITH_TIMEOUT(m.allRecorded().size(), 4, 20000);
    QCOMPARE(m.recorded(1).size(), 1);
    QCOMPARE(m.recorded(2).size(), 3);
}

// Sticky: a reply goes back through the SIM the message came to, and a
// number keeps the modem that last sent to it.
void tst_SeveralModems::stickyNumberAndReply()
{
    Modems m(2);
    m.ini.setFlag(QStringLiteral("Modems"), QStringLiteral("Sticky"), true);
    QVERIFY(m.start());
    const QString caller = numberOf(77);
    QVERIFY(m.sims.at(1)->deliverSms(caller, QStringLiteral("hello from a phone")));
    QTRY_VERIFY_WITH_TIMEOUT(m.rig.gateway->modemLines()->sticky()->lineOf(caller) == QStringLiteral("GSM2"), 20000);
    // Without Sticky the turn would send the first through GSM1.
    QVERIFY(m.submit({m.message(caller, QStringLiteral("reply 1")), m.message(caller, QStringLiteral("reply 2"))}));
    QTRY_COMPARE_WITH_TIMEOUT(m.recorded(2).size(), 2, 20000);
    QVERIFY(m.idle());
    QVERIFY(m.recorded(1).isEmpty());

    // Remembered across a restart.
    m.rig.stop();
    QVERIFY(m.start());
    QCOMPARE(m.rig.gateway->modemLines()->sticky()->lineOf(caller), QStringLiteral("GSM2"));
}

// Two SIMs both answer reference 17: each report settles the message sent
// through its own modem.
void tst_SeveralModems::sameReferenceOnTwoSims()
{
    Modems m(2);
    m.ini.setFlag(QStringLiteral("GSMModem"), QStringLiteral("Confirm"), true);
    QVERIFY(m.start());
    m.dispatch()->setConfirm(true);
    for (ModemSim *sim : m.sims)
        QCOMPARE(sim->control(QStringLiteral("mr 17")).left(2), QStringLiteral("OK"));
    QVERIFY(m.submit({m.message(numberOf(1), QStringLiteral("via1"), QStringLiteral("GSM1")),
                      m.message(numberOf(2), QStringLiteral("via2"), QStringLiteral("GSM2"))}));
    QTRY_COMPARE_WITH_TIMEOUT(m.allRecorded().size(), 2, 20000);
    QVERIFY(m.idle());
    QTRY_COMPARE(m.rig.gateway->deliveryReports()->parts().size(), 2);
    QSignalSpy delivered(m.rig.gateway->deliveryReports(), &DeliveryReports::messageDelivered);
    QVERIFY(m.sims.at(1)->deliverStatusReport(17, 0));
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, 20000);
    const auto message = delivered.at(0).at(0).value<OutgoingMessage>();
    QCOMPARE(message.id, QStringLiteral("via2"));
    QCOMPARE(message.line, QStringLiteral("GSM2"));
    QTest::qWait(300);
    QCOMPARE(delivered.size(), 1);
}

// A message pinned to a modem whose port is closed waits for it, and goes
// nowhere else.
void tst_SeveralModems::pinnedWaitsForItsModem()
{
    Modems m(2);
    m.ini.setFlag(QStringLiteral("GSMModem2"), QStringLiteral("AutoOpenPortGSM"), false);
    QVERIFY(m.start(1));
    QVERIFY(m.submit({m.message(numberOf(5), QStringLiteral("pinned"), QStringLiteral("GSM2"))}));
    QTest::qWait(1500);
    QVERIFY(m.allRecorded().isEmpty());
    QCOMPARE(m.dispatch()->waiting(), 1);
    QVERIFY(m.rig.queueOnDisk().isEmpty());

    ModemLine *line = m.rig.gateway->modemLines()->line(QStringLiteral("GSM2"));
    QVERIFY(line);
    ModemSections::Modem config = m.rig.gateway->modemLines()->sections().modems.at(1);
    config.autoOpenPort = true;
    line->setConfig(config);
    QTRY_COMPARE_WITH_TIMEOUT(m.recorded(2), QStringList{numberOf(5)}, 30000);
    QVERIFY(m.recorded(1).isEmpty());
}

// An alert submitted behind a backlog is the next message sent.
void tst_SeveralModems::alertGoesBeforeTheBacklog()
{
    Modems m(2, 300);
    QVERIFY(m.start());
    QList<OutgoingMessage> backlog;
    for (int i = 0; i < 8; ++i)
        backlog << m.message(numberOf(i), QStringLiteral("backlog %1").arg(i));
    QVERIFY(m.submit(backlog));
    QTRY_VERIFY_WITH_TIMEOUT(!m.allRecorded().isEmpty(), 20000);
    OutgoingMessage alert;
    alert.origin = OutgoingMessage::Origin::Alert;
    alert.number = numberOf(99);
    alert.text = QStringLiteral("База недоступна");
    const int before = int(m.allRecorded().size());
    QVERIFY(m.submit({alert}));
    QTRY_COMPARE_WITH_TIMEOUT(m.allRecorded().size(), 9, 60000);
    // In the order the modems took them: the lines had at most one message
    // each in hand when it came, then the alert.
    QList<QPair<QDateTime, QString>> taken;
    for (ModemSim *sim : m.sims) {
        for (const auto &e : sim->record())
            taken << qMakePair(e.time, e.submission.number);
    }
    std::sort(taken.begin(), taken.end());
    qsizetype at = -1;
    for (qsizetype i = 0; i < taken.size(); ++i) {
        if (taken.at(i).second == numberOf(99))
            at = i;
    }
    QVERIFY(at >= 0);
    QVERIFY2(at <= before + 2, qPrintable(QString::number(at)));
}

// With several modems each line about a modem names it; with one the
// texts are as they always were (the other tests).
void tst_SeveralModems::logLinesNameTheModem()
{
    Modems m(2);
    QVERIFY(m.start());
    QVERIFY(m.rig.lines.contains(QStringLiteral("GSM модем инициализирован.  [GSM1]")));
    QVERIFY(m.rig.lines.contains(QStringLiteral("GSM модем инициализирован.  [GSM2]")));
    QVERIFY(m.submit({m.message(numberOf(1), QStringLiteral("n1")), m.message(numberOf(2), QStringLiteral("n2"))}));
    QTRY_COMPARE_WITH_TIMEOUT(m.allRecorded().size(), 2, 20000);
    QVERIFY(m.idle());
    QVERIFY(m.rig.lines.contains(QStringLiteral("Сообщение отправлено. n1 [GSM1]"))
            || m.rig.lines.contains(QStringLiteral("Сообщение отправлено. n1 [GSM2]")));
    QCOMPARE(m.rig.count(QStringLiteral("Сообщение отправлено. n1 [GSM1]"))
                 + m.rig.count(QStringLiteral("Сообщение отправлено. n1 [GSM2]")),
             1);
}

// [GSMModem] names an IMEI its port's modem does not have: that modem's SIM
// never sends; the other modem sends the message.
void tst_SeveralModems::firstModemWithAnotherImeiIsNotUsed()
{
    Modems m(2);
    m.ini.setText(QStringLiteral("GSMModem"), QStringLiteral("Imei"), QStringLiteral("490154203237518"));
    QVERIFY(m.start(1));
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(m.rig.lines.cbegin(), m.rig.lines.cend(),
                                         [](const QString &l) {
                                             return l.contains(QStringLiteral("а в настройках 490154203237518: модем не используется."));
                                         }),
                             20000);
    QVERIFY(m.rig.gateway->modem()->state() != ModemControl::State::Ready);
    QVERIFY(m.submit({m.message(numberOf(3), QStringLiteral("not from GSM1"))}));
    QTRY_COMPARE_WITH_TIMEOUT(m.recorded(2), QStringList{numberOf(3)}, 20000);
    QVERIFY(m.recorded(1).isEmpty());
}

void tst_SeveralModems::longMessageOneFinalState_data()
{
    // TP-Status of the reports for parts 1, 2 and 3 (TS 23.040 9.2.3.15;
    // -1: no report), and the one final state.
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<int>("finalStates");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("every part delivered") << QList<int>{0, 0, 0} << 1 << true;
    QTest::newRow("the last part failed") << QList<int>{0, 0, 65} << 1 << false;
    QTest::newRow("the first failed, the others delivered later") << QList<int>{65, 0, 0} << 1 << false;
    QTest::newRow("one part still without report") << QList<int>{0, -1, 0} << 0 << false;
}

// A long message sent through the second modem gets one final state from
// the reports of its parts, whatever order they come in.
void tst_SeveralModems::longMessageOneFinalState()
{
    QFETCH(QList<int>, statuses);
    QFETCH(int, finalStates);
    QFETCH(bool, delivered);
    Modems m(2);
    QVERIFY(m.start());
    m.dispatch()->setConfirm(true);
    QCOMPARE(m.sims.at(1)->control(QStringLiteral("mr 40")).left(2), QStringLiteral("OK"));
    const QString text = QString(400, QLatin1Char('x'));
    QVERIFY(m.submit({m.message(numberOf(8), text, QStringLiteral("GSM2"))}));
    QTRY_COMPARE_WITH_TIMEOUT(m.recorded(2).size(), 3, 20000);
    QVERIFY(m.idle());
    QTRY_COMPARE(m.rig.gateway->deliveryReports()->parts().size(), 3);
    QSignalSpy settled(m.rig.gateway->deliveryReports(), &DeliveryReports::messageDelivered);
    for (int part = 0; part < 3; ++part) {
        if (statuses.at(part) >= 0)
            QVERIFY(m.sims.at(1)->deliverStatusReport(40 + part, statuses.at(part)));
    }
    QTest::qWait(1500);
    QCOMPARE(settled.size(), finalStates);
    if (finalStates > 0) {
        QCOMPARE(settled.at(0).at(1).toBool(), delivered);
        QCOMPARE(settled.at(0).at(0).value<OutgoingMessage>().line, QStringLiteral("GSM2"));
    }
}

QTEST_MAIN(tst_SeveralModems)
#include "tst_SeveralModems.moc"
