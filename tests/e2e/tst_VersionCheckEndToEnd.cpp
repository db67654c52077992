// The real pelicar, headless, with the new-version check switched on in its
// utils.ini and a proxy with basic authentication stored there: the check at
// start-up already goes through that proxy to the local version file.

#include "E2eRig.h"
#include "LocalHttpServer.h"
#include "TinyProxy.h"

#include <QtTest>

#include <algorithm>

// Both tests run pelicar as a separate process and judge it by the lines the rig collects from it.
// The local servers must be up before the ini is written, since their ports go into it, and the
// ini must be written before startPelicar(), because the check runs at start-up.
class tst_VersionCheckEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void checkAtStartThroughStoredProxy_data();
    void checkAtStartThroughStoredProxy();
    void startUpDoesNotWaitForTheCheck();
};

void tst_VersionCheckEndToEnd::checkAtStartThroughStoredProxy_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected"); // the start of the line

    // The proxy is started with the same credentials in both rows. What varies is the password
    // stored in the ini, so the second row is a refusal by the proxy and not a missing server.
    QTest::newRow("right credentials") << "Pr0xy-s3cret" << "Обнаружена новая версия ПО . ";
    QTest::newRow("wrong credentials") << "wrong-pass" << "Ошибка проверки актуальной версии. ";
}

void tst_VersionCheckEndToEnd::checkAtStartThroughStoredProxy()
{
    QFETCH(QString, password);
    QFETCH(QString, expected);

    LocalHttpServer server;
    QVERIFY(server.start());
    server.setAnswer("/files/pelicar_ver.txt",
                     { 200, QByteArray("999.0.0.0\nНовая версия.\n"), "text/plain; charset=utf-8", false });
    TinyProxy proxy;
    QVERIFY2(proxy.start(QStringLiteral("alice"), QStringLiteral("Pr0xy-s3cret")), proxy.output().constData());

    E2eRig rig;
    // The proxy keys stand after CheckNewWer, as the program writes them.
    const QString internet = QStringLiteral("InternetSettings");
    rig.writeIni(UtilsIni()
                     .setFlag(QStringLiteral("AllSettings"), QStringLiteral("CheckNewWer"), true)
                     .setFlag(internet, QStringLiteral("IntenetBaseAutent"), false)
                     .setText(internet, QStringLiteral("IntenetProxyServer"), QStringLiteral("127.0.0.1"))
                     .setText(internet, QStringLiteral("IntenetProxyUser"), QStringLiteral("alice"))
                     .setNumber(internet, QStringLiteral("IntenetProxyPort"), proxy.port())
                     .setText(internet, QStringLiteral("IntenetProxyParol"), password)
                     .setText(internet, QStringLiteral("UpdateUrl"), server.url(QStringLiteral("/files/pelicar_ver.txt")))
                     .setNumber(internet, QStringLiteral("UpdateTimeoutSeconds"), 10));

    rig.startPelicar();
    // Compares by prefix, because the program's line may go on after the expected start.
    const auto found = [&expected](const QStringList &lines) {
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.startsWith(expected); });
    };
    // The wait also ends when the process exits, so a crash at start-up does not cost the full 30
    // s. That is why found() is asked once more: an exit without the expected line must fail.
    QVERIFY2(QTest::qWaitFor([&] { return found(rig.lines()) || rig.pelicar.state() == QProcess::NotRunning; },
                             30000)
                 && found(rig.lines()),
             qPrintable(rig.lines().join(QLatin1Char('\n'))));
    const QStringList lines = rig.lines();
    QVERIFY(lines.contains(QStringLiteral("Таймер проверки обновлений инициализирован. ")));
    QVERIFY(lines.contains(QStringLiteral("Старт проверки актуальной версии. ")));
    // Checked in both rows: a refused password must stay out of the log just as an accepted one.
    QVERIFY2(!lines.join(QLatin1Char('\n')).contains(password), "the proxy password reached the log");
    if (expected.startsWith(QStringLiteral("Обнаружена"))) {
        // Fetched through the proxy, which names itself to the server.
        QVERIFY(!server.requests.isEmpty());
        // A request sent straight to the server would lack the proxy's name, so this tells a
        // proxied fetch from a direct one.
        QVERIFY2(server.requests.constFirst().contains("tinyproxy"), server.requests.constFirst().constData());
    } else {
        // With a refused password nothing may reach the server: the program must not fall back to
        // a direct connection.
        QVERIFY(server.requests.isEmpty());
    }
    // The log table is read after the program has been stopped, so it is not read while still
    // being written.
    rig.stopPelicar();
    bool stored = false;
    // The row has to match in both respects at once: the expected start of the text and an empty
    // nomer.
    for (const LogRow &row : rig.logRows())
        stored = stored || (row.description.startsWith(expected) && row.nomer.isEmpty());
    QVERIFY(stored);
}

void tst_VersionCheckEndToEnd::startUpDoesNotWaitForTheCheck()
{
    // The version server never answers: the start-up goes on past the
    // settings load (the start-up scan of the outgoing folder) before the
    // check has its answer, instead of waiting for it inside the load.
    LocalHttpServer server;
    QVERIFY(server.start());
    // The last field, false in the other test, makes the server hold the request open without an
    // answer.
    server.setAnswer("/files/pelicar_ver.txt", { 200, {}, {}, true });
    E2eRig rig;
    QDir().mkpath(rig.out());
    // StartAvto with a folder of its own gives the start-up scan something to finish. The 3 s
    // time-out ends the check well inside the 30 s wait below, and leaves the scan that long to
    // come first.
    rig.writeIni(UtilsIni()
                     .setFlag(QStringLiteral("AllSettings"), QStringLiteral("CheckNewWer"), true)
                     .setFlag(QStringLiteral("SpamSMS"), QStringLiteral("StartAvto"), true)
                     .setText(QStringLiteral("SpamSMS"), QStringLiteral("PapkaMonitoringa"), rig.out())
                     .setText(QStringLiteral("InternetSettings"), QStringLiteral("UpdateUrl"),
                              server.url(QStringLiteral("/files/pelicar_ver.txt")))
                     .setNumber(QStringLiteral("InternetSettings"), QStringLiteral("UpdateTimeoutSeconds"), 3));

    rig.startPelicar();
    const QString scanned = QStringLiteral("Финиш автоматической проверки папки исходящих SMS. ");
    const QString failed = QStringLiteral("Ошибка проверки актуальной версии. ");
    const auto index = [](const QStringList &lines, const QString &start) {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines.at(i).startsWith(start))
                return i;
        // The cast gives both returns the type qsizetype, which the deduced return type of the
        // lambda requires.
        return qsizetype(-1);
    };
    QVERIFY2(QTest::qWaitFor([&] { return index(rig.lines(), failed) >= 0 || rig.pelicar.state() == QProcess::NotRunning; },
                             30000),
             qPrintable(rig.lines().join(QLatin1Char('\n'))));
    const QStringList lines = rig.lines();
    // The second comparison also demands the failure line: if it is missing its index is -1, and
    // no index of zero or more is below that.
    QVERIFY2(index(lines, scanned) >= 0 && index(lines, scanned) < index(lines, failed),
             qPrintable(lines.join(QLatin1Char('\n'))));
    rig.stopPelicar();
}

QTEST_MAIN(tst_VersionCheckEndToEnd)
#include "tst_VersionCheckEndToEnd.moc"
