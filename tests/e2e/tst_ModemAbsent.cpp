// The real program, headless, started while its modem is absent: it reports
// that once, finishes starting, and sends the folder's message by itself
// when the modem appears.

#include "E2eRig.h"

class tst_ModemAbsent : public QObject
{
    Q_OBJECT
private slots:
    void absentAtStartThenPlugged();
};

void tst_ModemAbsent::absentAtStartThenPlugged()
{
    E2eRig rig;
    rig.writeIni(rig.settings(true, true).setNumber(QStringLiteral("GSMModem"), QStringLiteral("ReconnectSeconds"), 1));
    rig.writeSms(QStringLiteral("hello.sms"), "+79161234567\nHello\n");
    rig.startPelicar();

    // Start-up goes on to the folder scan.
    QVERIFY2(rig.waitForLine(QStringLiteral("Финиш автоматической проверки папки исходящих SMS. "), 30000),
             qPrintable(rig.lines().join(QLatin1Char('\n'))));
    QTest::qWait(3500); // three retries at one second
    const QString absent = QStringLiteral("GSM модем недоступен: ") + rig.link() + QStringLiteral(". ");
    const QStringList lines = rig.lines();
    const auto errors = std::count_if(lines.cbegin(), lines.cend(),
                                      [&](const QString &l) { return l.startsWith(QStringLiteral("GSM модем")); });
    QCOMPARE(errors, 1);
    QVERIFY2(lines.filter(absent).size() == 1, qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(lines.filter(QStringLiteral("Open Error")).isEmpty());
    QVERIFY(!QFile::exists(QDir(rig.home()).filePath(QStringLiteral("log_1.xml"))));
    // The general error display printed it once on standard error.
    const QStringList errorOutput = QString::fromLocal8Bit(rig.pelicar.readAllStandardError()).split(QLatin1Char('\n'));
    QCOMPARE(errorOutput.filter(absent).size(), 1);
    QCOMPARE(rig.unsent().size(), 1);

    // The modem appears: no click, the message leaves once.
    QVERIFY(rig.startSim());
    QVERIFY(rig.waitForLine(QStringLiteral("GSM модем инициализирован. "), 30000));
    QVERIFY(QTest::qWaitFor([&] { return rig.record().size() == 1; }, 30000));
    QCOMPARE(rig.record().first().number, QStringLiteral("+79161234567"));
    QCOMPARE(rig.record().first().text, QStringLiteral("Hello"));
    QVERIFY(rig.waitForLine(QStringLiteral("Отправка <<неотправленных>> сообщений."), 5000));
    QVERIFY(QTest::qWaitFor([&] { return rig.unsent().isEmpty(); }, 10000));
    QTest::qWait(500);
    QCOMPARE(rig.record().size(), 1);
}

QTEST_GUILESS_MAIN(tst_ModemAbsent)
#include "tst_ModemAbsent.moc"
