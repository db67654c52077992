// The second status panel and the tray's tooltip: the modem's state, its
// signal quality and the unsent count, driven by the virtual modem on a real
// pseudo-terminal, with the window started as main() starts it.

#include "ActivityLog.h"
#include "ModemControl.h"
#include "ModemPage.h"
#include "ModemSim.h"
#include "GsmDeviceState.h"
#include "ModemStatus.h"
#include "GatewayRig.h"
#include "TForm1.h"
#include "UnsentQueue.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

// Checks the status text on two levels. text() and networkReplies() hand facts and raw modem
// replies straight to static functions and build no window. The other tests write the ini, call
// start() and wait for the panel to begin with the expected text, because the state, the signal
// and the network readings arrive through the event loop. writeIni() has to come before start(),
// but startSim() may come after it, as a modem that turns up late is found by the reconnecting.
class tst_ModemStatus : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void text_data();
    void text();
    void networkReplies_data();
    void networkReplies();
    void closedPort();
    void readyWithDriverAndSignal();
    void absentAndReconnecting();
    void pinRejected();
    void unsentCount();

private:
    bool startSim(const QString &pin = QString());
    void writeIni(bool openPort, const QString &pin = QStringLiteral("0000"));
    void start();
    QString panel() const { return m_form->StatusPanel1->text(); }
    // Compares only the beginning, so a test can leave out the parts it does not care about, such
    // as the signal or the unsent count. On a timeout it logs the text that was there, which the
    // bare false would not show.
    bool waitForPanel(const QString &start, int ms = 20000)
    {
        // qWaitFor() keeps the event loop running between the checks; without that the panel would
        // never change.
        const bool ok = QTest::qWaitFor([&] { return panel().startsWith(start); }, ms);
        if (!ok)
            qWarning().noquote() << "status panel:" << panel();
        return ok;
    }
    QString link() const { return m_rig->link(); }

    std::unique_ptr<GatewayRig> m_rig;
    std::unique_ptr<TForm1> m_form;
};

void tst_ModemStatus::init()
{
    m_rig = std::make_unique<GatewayRig>();
    QVERIFY(m_rig->dir.isValid());
}

void tst_ModemStatus::cleanup()
{
    // The window was given raw pointers to the rig's shell and gateway, so it is destroyed before
    // them.
    m_form.reset();
    m_rig.reset();
}

bool tst_ModemStatus::startSim(const QString &pin)
{
    ModemSim::Options options;
    options.model = QStringLiteral("Huawei E220");
    options.pin = pin;
    return m_rig->startSim(options);
}

void tst_ModemStatus::writeIni(bool openPort, const QString &pin)
{
    // Reconnecting is left on with a short interval; absentAndReconnecting() needs it to find a
    // modem started after the window.
    QVERIFY(m_rig->writeSettings(m_rig->settings(openPort)
                                     .setText(QStringLiteral("GSMModem"), QStringLiteral("PIN"), pin)
                                     .setNumber(QStringLiteral("GSMModem"), QStringLiteral("ReconnectSeconds"), 1)));
}

void tst_ModemStatus::start()
{
    m_rig->build();
    m_form = std::make_unique<TForm1>(m_rig->shell.get(), m_rig->gateway.get());
    m_form->show();
    QVERIFY(m_form->modemStatus);
}

void tst_ModemStatus::text_data()
{
    using S = ModemControl::State;
    // The state travels through the table as an int, and text() casts it back to the enum.
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("reconnecting");
    QTest::addColumn<QString>("driver");
    // The number as the modem reports it in +CSQ, with -1 when there is no reading. The level
    // shown is -113 + 2 * signal dBm, so 20 gives -73 and 31 gives -51.
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("unsent");
    QTest::addColumn<QString>("expected");
    QTest::newRow("closed") << int(S::Closed) << false << "" << -1 << 0
                            << "Модем: порт закрыт; неотправленных SMS: 0";
    QTest::newRow("opening") << int(S::Opening) << false << "" << -1 << 2
                             << "Модем: инициализация; неотправленных SMS: 2";
    QTest::newRow("ready, signal unknown") << int(S::Ready) << false << "Huawei E220" << -1 << 0
                                           << "Модем: готов (Huawei E220); неотправленных SMS: 0";
    QTest::newRow("ready, -73 dBm") << int(S::Ready) << false << "Huawei E220" << 20 << 0
                                    << "Модем: готов (Huawei E220); сигнал: -73 дБм; неотправленных SMS: 0";
    QTest::newRow("ready, -51 dBm") << int(S::Ready) << false << "Nokia 6230i" << 31 << 1
                                    << "Модем: готов (Nokia 6230i); сигнал: -51 дБм; неотправленных SMS: 1";
    // 0 is a reading, unlike -1: it is shown as no signal and not turned into -113 dBm, while -1
    // leaves the signal part out altogether.
    QTest::newRow("ready, no signal") << int(S::Ready) << false << "Nokia 6230i" << 0 << 0
                                      << "Модем: готов (Nokia 6230i); сигнал: нет; неотправленных SMS: 0";
    QTest::newRow("absent") << int(S::Absent) << false << "" << -1 << 3 << "Модем: недоступен; неотправленных SMS: 3";
    // Differs from the row above only in the reconnecting flag, which adds the words about another
    // attempt.
    QTest::newRow("absent, retrying") << int(S::Absent) << true << "" << -1 << 3
                                      << "Модем: недоступен, повторное подключение; неотправленных SMS: 3";
    QTest::newRow("PIN rejected") << int(S::PinRejected) << false << "" << -1 << 0
                                  << "Модем: SIM карта отклонила PIN код; неотправленных SMS: 0";
    // A PIN that is needed and a PIN that was rejected are separate states with their own texts,
    // so the user can tell a missing code from a wrong one.
    QTest::newRow("PIN needed by a send") << int(S::PinNeeded) << false << "" << -1 << 1
                                          << "Модем: SIM карта требует PIN код; неотправленных SMS: 1";
    QTest::newRow("PUK needed by a send") << int(S::PukNeeded) << false << "" << -1 << 1
                                          << "Модем: SIM карта требует PUK код; неотправленных SMS: 1";
}

void tst_ModemStatus::text()
{
    QFETCH(int, state);
    QFETCH(bool, reconnecting);
    QFETCH(QString, driver);
    QFETCH(int, signal);
    QFETCH(int, unsent);
    QFETCH(QString, expected);
    ModemStatus::Facts facts;
    facts.state = ModemControl::State(state);
    facts.reconnecting = reconnecting;
    facts.driver = driver;
    facts.signal = signal;
    facts.unsent = unsent;
    QCOMPARE(ModemStatus::text(facts), expected);
}

void tst_ModemStatus::networkReplies_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("operatorName");
    // -1 stands for a reply that tells no registration.
    QTest::addColumn<int>("registration");
    QTest::newRow("operator") << "+COPS: 0,0,\"MegaFon\"\r\nOK" << "MegaFon" << -1;
    // The operator is the quoted field, kept as text even when it is numeric; the 7 after it is
    // not part of the name.
    QTest::newRow("operator with AcT") << "+COPS: 1,2,\"25002\",7\r\nOK" << "25002" << -1;
    QTest::newRow("no operator") << "+COPS: 0\r\nOK" << "" << -1;
    QTest::newRow("home") << "+CREG: 0,1\r\nOK" << "" << 1;
    // The registration is the second number, so "2,5" gives 5, and the area and cell codes after
    // it are ignored. In the "home" row "0,1" gives 1.
    QTest::newRow("roaming with cell") << "+CREG: 2,5,\"1A2B\",\"00C3\"\r\nOK" << "" << 5;
    QTest::newRow("error") << "ERROR" << "" << -1;
    QTest::newRow("nothing") << "" << "" << -1;
}

void tst_ModemStatus::networkReplies()
{
    QFETCH(QString, reply);
    QFETCH(QString, operatorName);
    QFETCH(int, registration);
    // Both parsers get each reply, so each is also checked on the other's: a +CREG reply must
    // yield no operator, and a +COPS reply no registration.
    QCOMPARE(GsmDeviceState::ParseOperator(reply), operatorName);
    QCOMPARE(GsmDeviceState::ParseRegistration(reply), registration);
}

void tst_ModemStatus::closedPort()
{
    QVERIFY(startSim());
    // The virtual modem is running, so it is only the setting that keeps the port closed.
    writeIni(false);
    start();
    QCOMPARE(panel(), QStringLiteral("Модем: порт закрыт; неотправленных SMS: 0"));
    // The tooltip repeats the panel's text under a first line of its own, so the two must change
    // together.
    QCOMPARE(m_form->trayIcon()->toolTip(), QStringLiteral("Pelicar\n") + panel());
}

void tst_ModemStatus::readyWithDriverAndSignal()
{
    QVERIFY(startSim());
    writeIni(true);
    start();
    // This beginning matches with or without a signal, so it is met as soon as the modem is ready;
    // the next wait then needs the full text with the reading.
    QVERIFY(waitForPanel(QStringLiteral("Модем: готов (Huawei E220)")));
    // +CSQ: 20 is read once the session is idle after the initialisation.
    QVERIFY(waitForPanel(QStringLiteral("Модем: готов (Huawei E220); сигнал: -73 дБм; неотправленных SMS: 0")));
    QCOMPARE(m_form->trayIcon()->toolTip(), QStringLiteral("Pelicar\n") + panel());

    // With the signal: the network, for the modem page's information.
    QTRY_COMPARE(m_form->modemStatus->facts().operatorName, QStringLiteral("Pelicar GSM"));
    // Compared without waiting, so the registration has to be in the facts no later than the
    // operator name waited for above.
    QCOMPARE(m_form->modemStatus->facts().registration, 1);
    QStringList rows;
    // Each row is joined into "label=value", so that one contains() checks both columns and a
    // failure can print the whole list.
    for (int i = 0; i < m_form->modemPage->lvInfo->topLevelItemCount(); ++i)
        rows << m_form->modemPage->lvInfo->topLevelItem(i)->text(0) + QLatin1Char('=')
                + m_form->modemPage->lvInfo->topLevelItem(i)->text(1);
    QVERIFY2(rows.contains(QStringLiteral("Оператор=Pelicar GSM")), qPrintable(rows.join(u';')));
    QVERIFY2(rows.contains(QStringLiteral("Регистрация в сети=зарегистрирован, домашняя сеть")),
             qPrintable(rows.join(u';')));
    QVERIFY2(rows.contains(QStringLiteral("Сигнал=-73 дБм (20 из 31)")), qPrintable(rows.join(u';')));
    QVERIFY(m_form->modemPage->Label_PortState->text().contains(QStringLiteral("модем готов")));

    // The next reading (every minute) takes what the modem says then.
    QVERIFY(!m_rig->sim.control(QStringLiteral("signal 25 0")).isEmpty());
    // Asks for a reading now instead of waiting for the timer. 25 gives -113 + 50 = -63 dBm.
    m_form->modemStatus->refreshSignal();
    QVERIFY(waitForPanel(QStringLiteral("Модем: готов (Huawei E220); сигнал: -63 дБм")));

    // Pulled out: absent, tried again.
    QVERIFY(m_rig->sim.unplug());
    QVERIFY(waitForPanel(QStringLiteral("Модем: недоступен")));
}

void tst_ModemStatus::absentAndReconnecting()
{
    writeIni(true); // no modem behind the link
    start();
    QVERIFY(waitForPanel(QStringLiteral("Модем: недоступен, повторное подключение; неотправленных SMS: 0")));
    // The modem page says so beside "Открыть порт", which stays checked.
    QVERIFY(m_form->modemPage->CheckBox_AutoOpenPortGSM->isChecked());
    // The label is read once, without waiting, so the page must already agree with the panel when
    // the panel's text appears.
    QVERIFY2(m_form->modemPage->Label_PortState->text().contains(QStringLiteral("Следующая попытка в")),
             qPrintable(m_form->modemPage->Label_PortState->text()));
    // The modem appears on the link only now. Nothing is clicked or reopened here, so it is the
    // repeated attempt that has to find it.
    QVERIFY(startSim());
    QVERIFY(waitForPanel(QStringLiteral("Модем: готов (Huawei E220)")));
}

void tst_ModemStatus::pinRejected()
{
    // The SIM expects 1234 and the ini gives 4321, so the port opens but the initialisation ends
    // at the PIN.
    QVERIFY(startSim(QStringLiteral("1234")));
    writeIni(true, QStringLiteral("4321"));
    start();
    QVERIFY(waitForPanel(QStringLiteral("Модем: SIM карта отклонила PIN код; неотправленных SMS: 0")));
    // Still so once the initialisation is over.
    QTest::qWait(200);
    QVERIFY(panel().startsWith(QStringLiteral("Модем: SIM карта отклонила PIN код")));
}

void tst_ModemStatus::unsentCount()
{
    // With the port closed no modem can take messages from the queue, so the count changes only by
    // the calls made here.
    writeIni(false);
    start();
    UnsentQueue *queue = m_rig->gateway->unsentQueue();
    QVERIFY(queue->enqueue({ QStringLiteral("10:00:00 01:02:2026"), QStringLiteral("+79161234567"),
                             QStringLiteral("Текст"), QStringLiteral("a.sms") }));
    QVERIFY(queue->enqueue({ QStringLiteral("10:00:01 01:02:2026"), QStringLiteral("+79161234568"),
                             QStringLiteral("Текст"), QStringLiteral("b.sms") }));
    // The panel follows the queue by itself, though not necessarily within enqueue(), hence the
    // wait.
    QTRY_COMPARE(panel(), QStringLiteral("Модем: порт закрыт; неотправленных SMS: 2"));
    // Removing one of the two entries must bring the count down to 1, which shows that the panel
    // follows removals as well as additions.
    QVERIFY(queue->removeAt(0));
    QTRY_COMPARE(panel(), QStringLiteral("Модем: порт закрыт; неотправленных SMS: 1"));
}

QTEST_MAIN(tst_ModemStatus)
#include "tst_modemstatus.moc"
