// "Открыть порт" keeps the modem open: the application objects in-process
// under the offscreen platform against the virtual modem on a real
// pseudo-terminal that is pulled out and put back, and a SIM that refuses
// its PIN.

#include "GatewayRig.h"
#include "MessageDispatch.h"
#include "ModemControl.h"
#include "ModemSim.h"
#include "OutboxMonitor.h"
#include "Settings.h"
#include "TmdComm.h"
#include "UnsentQueue.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {
const QString kRefused = QStringLiteral("SIM карта отклонила PIN код. Повторите ввод PIN в настройках.");
const QString kPuk = QStringLiteral("SIM карта заблокирована, нужен PUK код.");
const QString kInitialised = QStringLiteral("GSM модем инициализирован. ");
} // namespace

// One program folder and one virtual modem; start() and stop() are one run
// of the program over that folder.
struct Rig : GatewayRig
{
    bool startSim(const QString &pin = QString())
    {
        ModemSim::Options options;
        options.pin = pin;
        return GatewayRig::startSim(options);
    }

    void writeIni(bool openPort, const QString &pin = QStringLiteral("0000"))
    {
        QVERIFY(writeSettings(GatewayRig::settings(openPort)
                                  .setText(QStringLiteral("GSMModem"), QStringLiteral("PIN"), pin)
                                  .setNumber(QStringLiteral("GSMModem"), QStringLiteral("ReconnectSeconds"), 1)));
    }

    ModemControl *modem() const { return gateway->modem(); }
    Settings *settings() const { return shell->settings(); }
    bool waitFor(const QString &line, int count = 1, int ms = 20000)
    {
        const bool ok = QTest::qWaitFor([&] { return lines.count(line) >= count; }, ms);
        if (!ok)
            qWarning().noquote() << "activity log:\n" + lines.join(QLatin1Char('\n'));
        return ok;
    }
    int countStarting(const QString &prefix) const
    {
        return int(std::count_if(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.startsWith(prefix); }));
    }
    void writeSms(const QString &name, const QString &number, const QString &text)
    {
        QFile f(QDir(out()).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write((number + QLatin1Char('\n') + text + QLatin1Char('\n')).toUtf8());
    }
    int recorded(const QString &number) const
    {
        int n = 0;
        for (const auto &e : sim.record())
            n += e.submission.number == number ? 1 : 0;
        return n;
    }
};

class tst_ModemReconnect : public QObject
{
    Q_OBJECT
private slots:
    void unplugIdleAndDuringSend();
    void vanishedLinkWhileOpen();
    void uncheckDuringAutodetection();
    void uncheckStopsRetries();
    void wrongPinOfferedOnceOverStarts_data();
    void wrongPinOfferedOnceOverStarts();
    void pukNeededOffersNothing();
};

void tst_ModemReconnect::unplugIdleAndDuringSend()
{
    Rig rig;
    QVERIFY(rig.startSim());
    rig.writeIni(true);
    rig.start();
    QVERIFY(rig.waitFor(kInitialised));
    const QString gone = QStringLiteral("GSM модем отключен: ") + rig.link();

    // Pulled out while idle: one line, then quiet retries.
    QVERIFY(rig.sim.unplug());
    QVERIFY(rig.waitFor(gone));
    QVERIFY(!rig.modem()->isPortOpen());
    QVERIFY(rig.modem()->isReconnecting());
    QVERIFY(rig.settings()->flag("autoOpenPortGsm"));
    // A message from the folder meanwhile waits in the unsent queue.
    rig.writeSms(QStringLiteral("a.sms"), QStringLiteral("+79160000001"), QStringLiteral("first"));
    rig.gateway->monitor()->SpamSMS();
    QTRY_COMPARE(rig.gateway->unsentQueue()->rowCount(), 1);
    QTest::qWait(2500); // two retries at one second
    QCOMPARE(rig.countStarting(QStringLiteral("GSM модем")), 2); // initialised, gone

    // Back: initialised again, and the queue leaves without a click.
    QVERIFY(rig.sim.plug());
    QVERIFY(rig.waitFor(kInitialised, 2));
    QTRY_COMPARE_WITH_TIMEOUT(rig.recorded(QStringLiteral("+79160000001")), 1, 20000);
    QVERIFY(rig.lines.contains(QStringLiteral("Отправка <<неотправленных>> сообщений.")));
    QTRY_COMPARE(rig.gateway->unsentQueue()->rowCount(), 0);

    // Pulled out while a message is being sent (the modem holds back its
    // answer): the send ends as failed and the message is queued.
    QCOMPARE(rig.sim.control(QStringLiteral("fail 1 silent")), QStringLiteral("OK"));
    rig.writeSms(QStringLiteral("b.sms"), QStringLiteral("+79160000002"), QStringLiteral("second"));
    QTimer::singleShot(500, &rig.sim, [&rig] { rig.sim.unplug(); });
    rig.gateway->monitor()->SpamSMS();
    QVERIFY(QTest::qWaitFor([&] { return !rig.gateway->dispatch()->isBusy(); }, 60000));
    QVERIFY(rig.lines.contains(gone));
    QCOMPARE(rig.lines.count(gone), 2);
    QCOMPARE(rig.gateway->unsentQueue()->rowCount(), 1);
    QCOMPARE(rig.recorded(QStringLiteral("+79160000002")), 0);

    QVERIFY(rig.sim.plug());
    QVERIFY(rig.waitFor(kInitialised, 3));
    QTRY_COMPARE_WITH_TIMEOUT(rig.recorded(QStringLiteral("+79160000002")), 1, 20000);
    QTRY_COMPARE(rig.gateway->unsentQueue()->rowCount(), 0);
    QTest::qWait(500);
    QCOMPARE(rig.recorded(QStringLiteral("+79160000001")), 1);
    QCOMPARE(rig.recorded(QStringLiteral("+79160000002")), 1);
    QCOMPARE(rig.sim.record().size(), 2);
    QCOMPARE(rig.countStarting(QStringLiteral("GSM модем недоступен")), 0);
}

void tst_ModemReconnect::vanishedLinkWhileOpen()
{
    Rig rig;
    QVERIFY(rig.startSim());
    rig.writeIni(true);
    rig.start();
    QVERIFY(rig.waitFor(kInitialised));
    // The device node goes (its by-id link removed) while the line itself
    // says nothing.
    QVERIFY(QFile::remove(rig.link()));
    QVERIFY(rig.waitFor(QStringLiteral("GSM модем отключен: ") + rig.link(), 1, 5000));
    QVERIFY(!rig.modem()->isPortOpen());
    QVERIFY(rig.sim.dropLine()); // a fresh terminal behind the link again
    QVERIFY(rig.waitFor(kInitialised, 2));
    QVERIFY(rig.modem()->isPortOpen());
}

void tst_ModemReconnect::uncheckDuringAutodetection()
{
    Rig rig;
    QVERIFY(rig.startSim());
    rig.sim.setLatency(300); // detection takes several answers
    rig.writeIni(false);
    rig.start();
    bool closedDuringOpen = false;
    QTimer::singleShot(400, rig.settings(), [&] {
        closedDuringOpen = rig.modem()->isPortOpen();
        rig.settings()->setFlag("autoOpenPortGsm", false);
    });
    rig.settings()->setFlag("autoOpenPortGsm", true);
    QVERIFY(closedDuringOpen);
    QTest::qWait(1500);
    QVERIFY(!rig.modem()->isPortOpen());
    QVERIFY(!rig.modem()->isReconnecting());
    QVERIFY(!rig.settings()->flag("autoOpenPortGsm"));
    QVERIFY2(rig.shown.isEmpty(), qPrintable(rig.shown.join(QLatin1Char('|'))));
    QVERIFY2(rig.countStarting(QStringLiteral("GSM модем")) == 0, qPrintable(rig.lines.join(QLatin1Char('\n'))));
}

void tst_ModemReconnect::uncheckStopsRetries()
{
    Rig rig;
    rig.writeIni(true);
    rig.start();
    const QString absent = QStringLiteral("GSM модем недоступен: ") + rig.link() + QStringLiteral(". ");
    QCOMPARE(rig.countStarting(absent), 1);
    QCOMPARE(rig.shown.size(), 1);
    QVERIFY(rig.shown.first().startsWith(absent));
    QVERIFY(rig.settings()->flag("autoOpenPortGsm"));
    QVERIFY(rig.modem()->isReconnecting());
    rig.settings()->setFlag("autoOpenPortGsm", false);
    QVERIFY(!rig.modem()->isReconnecting());
    QVERIFY(rig.startSim());
    QTest::qWait(2500);
    QVERIFY(!rig.modem()->isPortOpen());
    QCOMPARE(rig.sim.counters().connections, 0);
    QCOMPARE(rig.countStarting(absent), 1);
    QCOMPARE(rig.shown.size(), 1);
}

void tst_ModemReconnect::wrongPinOfferedOnceOverStarts_data()
{
    QTest::addColumn<bool>("boxInFile");
    QTest::newRow("box checked after the load") << false;
    QTest::newRow("box checked in utils.ini") << true;
}

void tst_ModemReconnect::wrongPinOfferedOnceOverStarts()
{
    QFETCH(bool, boxInFile);
    Rig rig;
    QVERIFY(rig.startSim(QStringLiteral("1234")));
    rig.writeIni(boxInFile, QStringLiteral("4321"));
    for (int run = 0; run < 3; ++run) {
        rig.start();
        if (!boxInFile)
            rig.settings()->setFlag("autoOpenPortGsm", true);
        QVERIFY(rig.waitFor(kRefused));
        QTest::qWait(500);
        QCOMPARE(rig.lines.count(kRefused), 1);
        rig.stop();
    }
    // The SIM saw one wrong PIN in three starts (the loaded one, or the
    // built-in one where the box opens the port before the PIN is loaded).
    const QString pins = rig.sim.control(QStringLiteral("pins"));
    QVERIFY2(pins == QStringLiteral("OK 4321") || pins == QStringLiteral("OK 0000"), qPrintable(pins));
    QCOMPARE(rig.sim.state().sim, ModemSimSimState::Pin); // not locked: two tries left
    QCOMPARE(rig.sim.state().pinAttempts, 2);

    // A PIN changed in the settings is tried at the next opening (from a
    // closed port: an initialisation held up by the SIM's +CMS ERROR 311
    // answers is a matter of the session, not of this test).
    if (boxInFile)
        return;
    rig.start();
    rig.settings()->setFlag("autoOpenPortGsm", false);
    QTest::qWait(200);
    const int refusedBefore = int(rig.lines.count(kRefused));
    rig.settings()->setText("pin", QStringLiteral("1234"));
    rig.settings()->setFlag("autoOpenPortGsm", true);
    QVERIFY(rig.waitFor(kInitialised));
    QTRY_COMPARE(rig.sim.state().sim, ModemSimSimState::Ready);
    QCOMPARE(rig.sim.control(QStringLiteral("pins")), pins + QStringLiteral(",1234"));
    QCOMPARE(int(rig.lines.count(kRefused)), refusedBefore);
    QTRY_VERIFY(!QFile::exists(QDir(rig.home()).filePath(QStringLiteral("simpin.rejected"))));
}

void tst_ModemReconnect::pukNeededOffersNothing()
{
    Rig rig;
    QVERIFY(rig.startSim(QStringLiteral("1234")));
    rig.sim.setSimState(ModemSimSimState::Puk);
    rig.writeIni(true, QStringLiteral("1234"));
    rig.start();
    QVERIFY(rig.waitFor(kPuk));
    QTest::qWait(500);
    QCOMPARE(rig.lines.count(kPuk), 1);
    QCOMPARE(rig.sim.control(QStringLiteral("pins")), QStringLiteral("OK"));
    QCOMPARE(rig.sim.state().pukAttempts, 10);
}

QTEST_MAIN(tst_ModemReconnect)
#include "tst_ModemReconnect.moc"
