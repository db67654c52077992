// Start-ups from prepared utils.ini files against the virtual modem: every
// key is in the settings before the handlers of the loaded Booleans run, so
// the port opens with the PIN, the device and the driver choice of the file,
// wherever they stand in it.

#include "ActivityLog.h"
#include "MemoLines.h"
#include "ModemSim.h"
#include "OutboxMonitor.h"
#include "Shell.h"
#include "MessageDispatch.h"
#include "SmsGateway.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Runs the gateway inside the test process against a simulated modem, with settings, outgoing
// folder and modem link in a temporary directory. Both tests write utils.ini, point PELICAR_HOME
// at it, build Shell and SmsGateway, and let FormCreate() begin the start-up. One then sends a
// message and compares the PINs the SIM received; the other expects a refusal line and no PIN at
// all. The log collector has to be attached before FormCreate(), or early lines would be missed.
class tst_StartupSettings : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs each _data slot with the slot of the same name and runs that once per row.
    void startUp_data();
    void startUp();
    void malformedPin_data();
    void malformedPin();
};

void tst_StartupSettings::startUp_data()
{
    QTest::addColumn<QString>("simPin");   // empty: the SIM asks for none
    QTest::addColumn<QByteArray>("ini");   // LINK and OUT stand for the modem's link and the folder
    QTest::addColumn<QStringList>("pins"); // every code the SIM was given

    QTest::newRow("PIN 4321 written after AutoOpenPortGSM")
        << "4321"
        << QByteArray("[SpamSMS]\nPapkaMonitoringa=OUT\n[GSMModem]\nAutoOpenPortGSM=-1\nGSMDevice=0\n"
                      "GSMDeviceComPort=1\nGSMDevicePath=LINK\nAutoGSMDriver=-1\nNomerTestSMS=\nPIN=4321\n")
        << QStringList{ "4321" };
    QTest::newRow("PIN 4321 written before AutoOpenPortGSM")
        << "4321"
        << QByteArray("[GSMModem]\nPIN=4321\nGSMDevicePath=LINK\nAutoGSMDriver=-1\nAutoOpenPortGSM=-1\n"
                      "[SpamSMS]\nPapkaMonitoringa=OUT\n")
        << QStringList{ "4321" };
    // The file has no PIN key here, so the 0000 the SIM expects can only come from the program's
    // own default.
    QTest::newRow("device and driver choice after AutoOpenPortGSM, default PIN")
        << "0000"
        << QByteArray("[GSMModem]\nAutoOpenPortGSM=True\nGSMDevicePath=LINK\nAutoGSMDriver=-1\n"
                      "[SpamSMS]\nPapkaMonitoringa=OUT\n")
        << QStringList{ "0000" };
    // A PIN is stored although the SIM asks for none; the empty list requires that 4321 is not
    // sent anyway.
    QTest::newRow("SIM without PIN")
        << ""
        << QByteArray("[GSMModem]\nAutoOpenPortGSM=-1\nGSMDevicePath=LINK\nAutoGSMDriver=-1\nPIN=4321\n"
                      "[SpamSMS]\nPapkaMonitoringa=OUT\n")
        << QStringList{};
}

void tst_StartupSettings::startUp()
{
    QFETCH(QString, simPin);
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, pins);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("home")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("out")));
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString out = dir.filePath(QStringLiteral("out"));

    ModemSim sim;
    ModemSim::Options options;
    options.linkPath = dir.filePath(QStringLiteral("modem"));
    options.pin = simPin;
    QVERIFY2(sim.start(options), qPrintable(sim.errorString()));

    QFile file(QDir(home).filePath(QStringLiteral("utils.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Both replacements are case-sensitive and hit every occurrence, so a new row must not have
    // LINK or OUT in capitals within a key or another value.
    file.write(ini.replace("LINK", options.linkPath.toUtf8()).replace("OUT", out.toUtf8()));
    file.close();
    QFile sms(QDir(out).filePath(QStringLiteral("a.sms")));
    QVERIFY(sms.open(QIODevice::WriteOnly));
    sms.write("+79160001111\nstart-up\n");
    sms.close();

    // Set before Shell is built, so that nothing in the start-up can look for its settings in
    // another home.
    qputenv("PELICAR_HOME", home.toLocal8Bit());
    Shell shell;
    shell.createDataModule();
    QStringList lines;
    collectMemoLines(shell.activityLog(), &lines);
    SmsGateway gateway(&shell);
    shell.FormCreate();
    // contains() compares whole lines, so the blank at the end of the text is part of the match.
    QVERIFY2(QTest::qWaitFor([&] { return lines.contains(QStringLiteral("GSM модем инициализирован. ")); }, 20000),
             qPrintable(lines.join(u'\n')));
    QVERIFY(gateway.monitor()->SpamSMS());
    // Waiting runs the event loop, which lets the dispatch and the modem exchange go on until the
    // message is done.
    QVERIFY(QTest::qWaitFor([&] { return !gateway.dispatch()->isBusy(); }, 30000));
    QVERIFY2(lines.contains(QStringLiteral("Сообщение отправлено. a.sms")), qPrintable(lines.join(u'\n')));
    // The size check also guards first() below, which must not be called on an empty list.
    QCOMPARE(sim.record().size(), 1);
    QCOMPARE(sim.record().first().submission.number, QStringLiteral("+79160001111"));

    QStringList given;
    for (const QByteArray &code : sim.state().pinsReceived)
        given << QString::fromLatin1(code);
    // Order and number count as well: 4321 sent twice gives two entries and fails against the
    // single one expected.
    QCOMPARE(given, pins);
    qunsetenv("PELICAR_HOME");
}

void tst_StartupSettings::malformedPin_data()
{
    QTest::addColumn<QString>("pin");
    // The first four digits are the SIM's real PIN, so cutting the value down to 1234 instead of
    // refusing it would unlock the SIM and fail the test.
    QTest::newRow("commands chained after the PIN") << QStringLiteral("1234;D123;");
    // Three and nine digits lie just outside the accepted 4 to 8, one on each side.
    QTest::newRow("three digits") << QStringLiteral("123");
    QTest::newRow("nine digits") << QStringLiteral("123456789");
    QTest::newRow("a letter") << QStringLiteral("12a4");
    QTest::newRow("a blank inside") << QStringLiteral("12 34");
}

// A PIN that is no PIN never reaches AT+CPIN= (no SIM try is spent on it)
// and is said once.
void tst_StartupSettings::malformedPin()
{
    QFETCH(QString, pin);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("home")));
    const QString home = dir.filePath(QStringLiteral("home"));
    ModemSim sim;
    ModemSim::Options options;
    options.linkPath = dir.filePath(QStringLiteral("modem"));
    options.pin = QStringLiteral("1234");
    QVERIFY2(sim.start(options), qPrintable(sim.errorString()));
    QFile file(QDir(home).filePath(QStringLiteral("utils.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // ReconnectSeconds=1 belongs with the 2500 ms pause below, which spans two whole periods; with
    // a longer interval the pause could end before any retry, and the single refusal would prove
    // nothing.
    file.write(QStringLiteral("[GSMModem]\nAutoOpenPortGSM=-1\nGSMDevicePath=%1\nAutoGSMDriver=-1\nPIN=%2\n"
                              "ReconnectSeconds=1\n[SpamSMS]\nStartAvto=0\nTimer=0\n")
                   .arg(options.linkPath, pin)
                   .toUtf8());
    file.close();

    qputenv("PELICAR_HOME", home.toLocal8Bit());
    Shell shell;
    shell.createDataModule();
    QStringList lines;
    collectMemoLines(shell.activityLog(), &lines);
    SmsGateway gateway(&shell);
    shell.FormCreate();
    const QString refused =
        QStringLiteral("PIN код в настройках не из 4-8 цифр и не передан модему. Исправьте PIN в настройках.");
    QVERIFY2(QTest::qWaitFor([&] { return lines.contains(refused); }, 20000), qPrintable(lines.join(u'\n')));
    // A reconnection or two later it is still neither sent nor said again.
    QTest::qWait(2500);
    QCOMPARE(lines.count(refused), 1);
    QVERIFY(sim.state().pinsReceived.isEmpty());
    // With the PIN held back the SIM stays locked, so the modem must not be reported as
    // initialised either.
    QVERIFY(!lines.contains(QStringLiteral("GSM модем инициализирован. ")));
    qunsetenv("PELICAR_HOME");
}

QTEST_MAIN(tst_StartupSettings)
#include "tst_StartupSettings.moc"
