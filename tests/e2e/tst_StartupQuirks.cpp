// The start-up in-process (shell and gateway, headless) against the virtual
// modem on a real pseudo-terminal playing the quirks of real modems: a line
// that never gets its final result ends as a time-out, said once in the
// activity log, and the start-up goes on to the end; the status says how long
// it has been initialising meanwhile.

#include "GatewayRig.h"
#include "MessageDispatch.h"
#include "ModemControl.h"
#include "ModemSim.h"
#include "ModemStatus.h"
#include "OutboxMonitor.h"
#include "TmdGsm.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

namespace {

const QString kInitialised = QStringLiteral("GSM модем инициализирован. ");

struct Gateway : GatewayRig
{
    Gateway(const QStringList &quirks, const QString &simPin, const QString &pin)
    {
        ModemSim::Options options;
        options.quirks = quirks;
        options.pin = simPin;
        started = startSim(options);
        writeSettings(settings().setText(QStringLiteral("GSMModem"), QStringLiteral("PIN"), pin));
        build();
        // The status as it changes: the start-up is over only when the
        // modem is ready, so what it said before is kept here.
        QObject::connect(gateway->modemStatus(), &ModemStatus::textChanged, gateway->modemStatus(),
                         [this](const QString &text) { statusTexts << text; });
        startUp();
    }
    // The gateway goes first: its status still changes on the way out, and
    // statusTexts must outlive that.
    ~Gateway() { stop(); }

    bool started = false;
    QStringList statusTexts;
};

} // namespace

class tst_StartupQuirks : public QObject
{
    Q_OBJECT
private slots:
    void lineWithoutFinalResult_data();
    void lineWithoutFinalResult();
};

void tst_StartupQuirks::lineWithoutFinalResult_data()
{
    QTest::addColumn<QString>("quirk");
    QTest::addColumn<QString>("simPin");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("timedOut");
    QTest::addColumn<QString>("pinsGiven");
    // The +CPIN: line alone says the SIM is ready: no PIN is spent.
    QTest::newRow("+CPIN: READY without OK")
        << QStringLiteral("cpin-no-ok") << QString() << QStringLiteral("1234")
        << QStringLiteral("Модем не ответил на команду инициализации AT+CPIN? за 10 с. Инициализация продолжается.")
        << QString();
    // It says the SIM wants its PIN: the PIN goes, once.
    QTest::newRow("+CPIN: SIM PIN without OK")
        << QStringLiteral("cpin-no-ok") << QStringLiteral("4321") << QStringLiteral("4321")
        << QStringLiteral("Модем не ответил на команду инициализации AT+CPIN? за 10 с. Инициализация продолжается.")
        << QStringLiteral("4321");
}

void tst_StartupQuirks::lineWithoutFinalResult()
{
    QFETCH(QString, quirk);
    QFETCH(QString, simPin);
    QFETCH(QString, pin);
    QFETCH(QString, timedOut);
    QFETCH(QString, pinsGiven);
    Gateway g({quirk}, simPin, pin);
    QVERIFY(g.started);
    ModemControl *modem = g.gateway->modem();

    // A message waits in the folder from the start.
    QFile file(QDir(g.out()).filePath(QStringLiteral("quirk.sms")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("+79160002222\nafter the quirk\n");
    file.close();

    QVERIFY2(QTest::qWaitFor([&] { return g.count(kInitialised) == 1; }, 60000), qPrintable(g.lines.join('\n')));
    QCOMPARE(g.count(timedOut), 1);
    QCOMPARE(int(modem->state()), int(ModemControl::State::Ready));
    // Before it was over the status said it was initialising, and for how
    // long: the start-up outlasted the 10 s command time-out, and the text
    // counts whole seconds once a second, so its last count is 9 or more.
    const QString longest = [&] {
        QString last;
        for (const QString &t : std::as_const(g.statusTexts)) {
            if (t.startsWith(QStringLiteral("Модем: инициализация (")))
                last = t;
        }
        return last;
    }();
    QVERIFY2(!longest.isEmpty(), qPrintable(g.statusTexts.join('\n')));
    static const QRegularExpression seconds(QStringLiteral("^Модем: инициализация \\((\\d+) с\\)"));
    const QRegularExpressionMatch m = seconds.match(longest);
    QVERIFY2(m.hasMatch(), qPrintable(longest));
    QVERIFY2(m.captured(1).toInt() >= 9, qPrintable(longest));
    QCOMPARE(QString::fromLatin1(g.sim.state().pinsReceived.join(',')), pinsGiven);

    QVERIFY(g.gateway->monitor()->SpamSMS());
    QVERIFY2(QTest::qWaitFor([&] { return g.sim.record().size() == 1; }, 30000), qPrintable(g.lines.join('\n')));
    QCOMPARE(g.sim.record().constFirst().submission.number, QStringLiteral("+79160002222"));
    QCOMPARE(g.sim.record().constFirst().submission.text, QStringLiteral("after the quirk"));
    // Said once for the whole start-up, and not again after it.
    QTRY_VERIFY(!g.gateway->dispatch()->isBusy());
    QCOMPARE(g.count(timedOut), 1);
}

QTEST_MAIN(tst_StartupQuirks)
#include "tst_StartupQuirks.moc"
