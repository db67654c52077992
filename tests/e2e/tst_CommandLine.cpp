// The pelicar executable's command line and its ending by a signal, as a
// script or systemd uses them.

#include "E2eRig.h"
#include "IniFile.h"

#include <QElapsedTimer>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>

// Every test function builds its own E2eRig, so none of them relies on settings or messages left
// by another one or by an earlier data row.
class tst_CommandLine : public QObject
{
    Q_OBJECT
private slots:
    void helpAndVersion();
    void errors_data();
    void errors();
    void sendIsSentByRunningGateway();
    void terminationSignal_data();
    void terminationSignal();

private:
    // What one finished call of the program left behind. The exit code stays -1 when the program
    // did not start or died of a signal, a value no normal exit on Linux can give, so a comparison
    // with 0, 1 or 2 then fails.
    struct Run
    {
        int exitCode = -1;
        QString out;
        QString err;
    };
    static Run run(const QString &home, const QStringList &arguments, const QByteArray &input = {});
};

// Runs the program once, to its end, with the rig's home folder passed in PELICAR_HOME. It blocks
// the test meanwhile: up to 10 seconds for the start and 30 for the end.
tst_CommandLine::Run tst_CommandLine::run(const QString &home, const QStringList &arguments, const QByteArray &input)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELICAR_HOME"), home);
    // No display needed for these: the command-line jobs open no window.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(E2eRig::pelicarPath(), arguments);
    Run r;
    if (!p.waitForStarted(10000))
        return r;
    p.write(input);
    // Gives the child an end of file on its standard input once the input is written. A call that
    // takes its text from there with "-" could otherwise go on waiting for more until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(30000))
        p.kill();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// writeIni() is not called here, so both options have to answer without settings from the test.
void tst_CommandLine::helpAndVersion()
{
    E2eRig rig;
    Run r = run(rig.home(), {QStringLiteral("--help")});
    QCOMPARE(r.exitCode, 0);
    for (const char *option : {"--send", "--headless", "--version", "--help"})
        QVERIFY2(r.out.contains(QLatin1String(option)), qPrintable(r.out));
    r = run(rig.home(), {QStringLiteral("--version")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(QRegularExpression(QStringLiteral("^pelicar \\d+\\.\\d+\\.\\d+\\.\\d+\\n$")).match(r.out).hasMatch(),
             qPrintable(r.out));
}

void tst_CommandLine::errors_data()
{
    // The error column is a fragment looked for in standard error, not the whole message. The rows
    // keep two exit codes apart: 2 for a command line that is itself malformed, 1 for a
    // well-formed request that cannot be carried out.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("folderSet");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--sned")} << true << QByteArray() << 2
                                    << QStringLiteral("sned");
    QTest::newRow("send without text") << QStringList{QStringLiteral("--send"), QStringLiteral("+79160000001")} << true
                                       << QByteArray() << 2 << QStringLiteral("NUMBER TEXT");
    // The one row without writeIni(): the arguments are complete, so the call gets past their
    // check and fails on the missing setting with 1 instead of 2.
    QTest::newRow("no folder set") << QStringList{QStringLiteral("--send"), QStringLiteral("1"), QStringLiteral("t")}
                                   << false << QByteArray() << 1 << QStringLiteral("PapkaMonitoringa");
    // A lone line feed counts as no text, because the line end that a shell's echo adds is not
    // part of the message.
    QTest::newRow("empty text from stdin") << QStringList{QStringLiteral("--send"), QStringLiteral("1"), QStringLiteral("-")}
                                           << true << QByteArray("\n") << 1 << QStringLiteral("текст сообщения пуст");
    // Here a line feed remains between "one" and "two" after the last one is dropped, and the
    // message is refused as a whole instead of being cut at the first line.
    QTest::newRow("two lines from stdin")
        << QStringList{QStringLiteral("--send"), QStringLiteral("1"), QStringLiteral("-")} << true
        << QByteArray("one\ntwo\n") << 1 << QStringLiteral("перевод строки");
}

void tst_CommandLine::errors()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, folderSet);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    E2eRig rig;
    if (folderSet)
        rig.writeIni(false, false);
    const Run r = run(rig.home(), arguments, input);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(error), qPrintable(r.err));
    // On success standard output carries the path of the written file, so a script that reads it
    // must get nothing after a failure.
    QVERIFY(r.out.isEmpty());
    // Hidden files are listed too, so a half-written temporary file left behind would fail the
    // test as well.
    QCOMPARE(QDir(rig.out()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Two processes work on one home folder: the short --send call only drops a .sms file into the
// outgoing folder and prints its path, and the gateway already running picks the file up and sends
// it.
void tst_CommandLine::sendIsSentByRunningGateway()
{
    E2eRig rig;
    QVERIFY(rig.startSim());
    rig.writeIni();
    rig.startPelicar();
    QVERIFY(rig.waitForLine(QStringLiteral("GSM модем инициализирован. ")));

    Run r = run(rig.home(), {QStringLiteral("--send"), QStringLiteral("+79160000001"), QStringLiteral("Из командной строки")});
    QCOMPARE(r.exitCode, 0);
    const QString written = r.out.trimmed();
    QVERIFY2(written.startsWith(rig.out()) && written.endsWith(QLatin1String(".sms")), qPrintable(written));
    QVERIFY(r.err.isEmpty());
    // The same job with the text from standard input in UTF-8. The record compared below has no
    // line feed after the text, so the last one must have been dropped.
    r = run(rig.home(), {QStringLiteral("--send"), QStringLiteral("+79160000002"), QStringLiteral("-")},
            QStringLiteral("Со стандартного ввода\n").toUtf8());
    QCOMPARE(r.exitCode, 0);

    QTRY_COMPARE_WITH_TIMEOUT(rig.record().size(), qsizetype(2), 30000);
    QStringList got;
    for (const RecordedSms &s : rig.record())
        got << s.number + QLatin1Char(' ') + s.text;
    // The order in which the gateway takes the two files is not part of the test, so the results
    // are sorted before the comparison.
    got.sort();
    QCOMPARE(got, (QStringList{QStringLiteral("+79160000001 Из командной строки"),
                               QStringLiteral("+79160000002 Со стандартного ввода")}));
    // Polled, since a file may leave the folder a little after the modem has recorded its message.
    QTRY_COMPARE(QDir(rig.out()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void tst_CommandLine::terminationSignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// Starts the process by hand instead of through startPelicar(), to fix its arguments and
// environment. The signal goes out only when both the modem and the HTTP API have reported
// themselves ready, so the ending has to close both.
void tst_CommandLine::terminationSignal()
{
    QFETCH(int, signalNumber);
    E2eRig rig;
    QVERIFY(rig.startSim());
    quint16 port = 0;
    // apiSettings() fills in the port as well as the settings, so the port can be read only after
    // this call.
    rig.writeIni(rig.apiSettings(&port));
    QVERIFY(port != 0);
    // --headless alone, as the service starts it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELICAR_HOME"), rig.home());
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    rig.pelicar.setProcessEnvironment(env);
    rig.pelicar.start(E2eRig::pelicarPath(), {QStringLiteral("--headless")});
    QVERIFY(rig.pelicar.waitForStarted(10000));
    QVERIFY(rig.waitForLine(QStringLiteral("GSM модем инициализирован. ")));
    QVERIFY(rig.waitForLine(QStringLiteral("HTTP API запущен: http://127.0.0.1:%1/api/v1/").arg(port)));
    // The generated token went into utils.ini.
    QVERIFY(!IniFile(rig.home() + QStringLiteral("/utils.ini")).readString(QStringLiteral("HttpApi"), QStringLiteral("Token")).isEmpty());

    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(rig.pelicar.processId()), signalNumber);
    QVERIFY(rig.pelicar.waitForFinished(5000));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // A process that a signal kills by its default action is reported by QProcess as CrashExit.
    // NormalExit with code 0 therefore shows that the program caught the signal and ended on its
    // own.
    QCOMPARE(rig.pelicar.exitStatus(), QProcess::NormalExit);
    QCOMPARE(rig.pelicar.exitCode(), 0);
    QVERIFY(rig.lines().contains(QStringLiteral("Программа остановлена сигналом завершения.")));
    // The port is closed.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!socket.waitForConnected(2000));
    bool logged = false;
    // The line was checked above among the rig's lines; here it must also be in the log rows, so
    // it has to be written before the process ends.
    for (const LogRow &row : rig.logRows())
        logged = logged || row.description == QStringLiteral("Программа остановлена сигналом завершения.");
    QVERIFY(logged);
}

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_CommandLine.moc"
