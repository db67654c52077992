/*
 * Runs VersionCheck against small local servers and compares what it logs, returns, signals and
 * requests. A typical test sets the server's answer for versionPath, points rig.settings at that
 * server and calls GetNewWersion(), which waits for the result while events keep running. The Rig
 * collects the log lines, and the server's list of requests shows whether a check got that far.
 * The proxy tests put a tinyproxy in between, the HTTPS tests make their own certificate, and the
 * last two tests start checks through the option instead of a direct call.
 */
#include <QtTest>

#include <QProcess>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTemporaryDir>

#include "LocalHttpServer.h"
#include "TinyProxy.h"
#include "VersionCheck.h"

namespace {

// Messages are compared as a whole, so the blanks around the full stops in these texts count as
// well.
const QString startLine = QStringLiteral("Старт проверки актуальной версии. ");
const QString newLine = QStringLiteral("Обнаружена новая версия ПО . ");
const QString errorPrefix = QStringLiteral("Ошибка проверки актуальной версии. ");
// The path the test servers answer on; defaultAddressIsTheMakersSite() expects the same one in the
// built-in address.
const QByteArray versionPath = "/files/pelicar_ver.txt";

struct LogEntry
{
    QString message;
    QString status;
};

// One check object with its settings and every log line it writes.
struct Rig
{
    // The source is a function that returns the current settings, so a test may change
    // rig.settings after construction and between two checks. Both lambdas hold this, so a Rig
    // must stay where it was built and not be copied.
    Rig()
    {
        check.setProgramFileVersion(QStringLiteral("1.0.0.1"));
        check.setSettingsSource([this] { return settings; });
        QObject::connect(&check, &VersionCheck::logLine, &check,
                         [this](const QString &message, const QString &status) { log.append({ message, status }); });
    }
    // Drops the statuses, so that a whole run can be compared with a plain list of texts.
    QStringList messages() const
    {
        QStringList out;
        for (const LogEntry &entry : log)
            out.append(entry.message);
        return out;
    }
    VersionCheck check;
    VersionCheckSettings settings;
    QList<LogEntry> log;
};

} // namespace

class tst_VersionCheck : public QObject
{
    Q_OBJECT

private slots:
    void parseVersion_data();
    void parseVersion();
    void isNewer_data();
    void isNewer();

    void answer_data();
    void answer();
    void refusedConnection();
    void timeOut();
    void badAddress();
    void defaultAddressIsTheMakersSite();

    void proxy_data();
    void proxy();
    void boxOnLeavesProxyUnused();
    void emptyPortWithBoxOff();

    void https();
    void httpsThroughProxy_data();
    void httpsThroughProxy();

    void timerFollowsTheOption();
    void checkNeverWaitsInTheCaller();
};

// The whole text has to be numbers joined by single dots. A sign, a blank, a suffix or an empty
// part makes it no version at all, rather than a shortened one.
void tst_VersionCheck::parseVersion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // empty: not a version

    QTest::newRow("four numbers") << "1.0.0.1" << "1.0.0.1";
    QTest::newRow("one number") << "7" << "7";
    // Each part is read as a number, so 01 and 002 become 1 and 2 and the version prints as 1.2.
    QTest::newRow("leading zeros") << "01.002" << "1.2";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("html") << "<!DOCTYPE html>" << "";
    QTest::newRow("trailing dot") << "1.2." << "";
    QTest::newRow("double dot") << "1..2" << "";
    QTest::newRow("suffix") << "1.2.3-beta" << "";
    QTest::newRow("sign") << "+1.2" << "";
    QTest::newRow("inner blank") << "1. 2" << "";
    // 99999999999 is above 2147483647, the largest value of a 32-bit int, and must be refused
    // rather than wrapped round.
    QTest::newRow("part too long for an int") << "1.99999999999" << "";
}

void tst_VersionCheck::parseVersion()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const std::optional<QVersionNumber> version = VersionCheck::parseVersion(text);
    // An empty expected text stands for no result, so this line checks the refused rows completely
    // and the next one looks at the value of the others.
    QCOMPARE(version.has_value(), !expected.isEmpty());
    if (version)
        QCOMPARE(version->toString(), expected);
}

// Parts are compared as numbers from left to right. The last two rows fix the case of an own
// version that cannot be read: whatever the server offers then counts as newer, even 0.1.
void tst_VersionCheck::isNewer_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("own");
    QTest::addColumn<bool>("newer");

    QTest::newRow("same") << "1.0.0.1" << "1.0.0.1" << false;
    QTest::newRow("higher last part") << "1.0.0.2" << "1.0.0.1" << true;
    QTest::newRow("lower") << "1.0.0.0" << "1.0.0.1" << false;
    // As text "10" sorts before "9", as a number it comes after it. This row and the next one,
    // with the sides swapped, both fail under a text comparison.
    QTest::newRow("numeric, not text order") << "1.0.0.10" << "1.0.0.9" << true;
    QTest::newRow("text order would say newer") << "1.0.0.9" << "1.0.0.10" << false;
    QTest::newRow("trailing zeros are equal") << "2.0" << "2.0.0.0" << false;
    QTest::newRow("longer and higher") << "2.0.0.0.1" << "2.0.0.0" << true;
    QTest::newRow("own unreadable") << "0.1" << "" << true;
    QTest::newRow("own not a version") << "1.0.0.1" << "abc" << true;
}

void tst_VersionCheck::isNewer()
{
    QFETCH(QString, server);
    QFETCH(QString, own);
    QFETCH(bool, newer);
    // The server's version is used without a check, so each row needs a server text that parses.
    // The own version is passed as raw text and may be anything.
    QCOMPARE(VersionCheck::isNewer(*VersionCheck::parseVersion(server), own), newer);
}

// ok says whether the check itself worked, and reported whether a newer version was announced. A
// good check of an equal or lower version therefore has ok true and reported false.
void tst_VersionCheck::answer_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("ownVersion");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("reported");
    QTest::addColumn<QString>("errorDetail"); // part of the error line
    QTest::addColumn<QString>("shown"); // the notice text after a good check

    const QByteArray text = "Новая версия: исправлены ошибки.\r\n";
    const QByteArray plain("text/plain");
    // The << operator of a data row needs the exact type of its column. Passing the values through
    // typed parameters turns the plain literals into QByteArray and QString.
    const auto add = [&](const char *tag, int status, const QByteArray &body, const QByteArray &type,
                         const QString &own, bool ok, bool reported, const QString &detail, const QString &shown) {
        QTest::newRow(tag) << status << body << type << own << ok << reported << detail << shown;
    };
    // Nothing is announced here, yet the server's text is kept and can still be shown.
    add("same version", 200, "1.0.0.1\r\n" + text, plain, "1.0.0.1", true, false, "",
        QString::fromUtf8("1.0.0.1\r\n" + text));
    add("higher version", 200, "1.0.0.2\r\n" + text, plain, "1.0.0.1", true, true, "",
        QString::fromUtf8("1.0.0.2\r\n" + text));
    add("higher, numerically", 200, "1.0.0.10\n", plain, "1.0.0.9", true, true, "", "1.0.0.10\n");
    add("lower version", 200, "1.0.0.0\n" + text, plain, "1.0.0.1", true, false, "",
        QString::fromUtf8("1.0.0.0\n" + text));
    add("own version unreadable", 200, "1.0.0.1\n" + text, plain, "", true, true, "",
        QString::fromUtf8("1.0.0.1\n" + text));
    add("blanks around the version", 200, "  1.0.0.3 \t\nfree text", plain, "1.0.0.1", true, true, "",
        "  1.0.0.3 \t\nfree text");
    // In windows-1251 each of these letters is one byte, so the expected word comes out only if
    // the charset of the content type is applied.
    add("windows-1251 text", 200, "2.0.0.0\r\n\xcd\xee\xe2\xe0\xff", "text/plain; charset=windows-1251", "1.0.0.1",
        true, true, "", QStringLiteral("2.0.0.0\r\nНовая"));
    add("not found", 404, "<html>Not found</html>", "text/html", "1.0.0.1", false, false, "HTTP 404", "");
    add("server error", 500, "oops", plain, "1.0.0.1", false, false, "HTTP 500", "");
    // Status 200 alone does not make an answer good. The first line must be a version, and the
    // error quotes that line so the log shows what came instead.
    add("html page with 200", 200, "<!DOCTYPE html>\n<html><body>moved</body></html>", "text/html", "1.0.0.1",
        false, false, "не номер версии: \"<!DOCTYPE html>\"", "");
    add("empty answer", 200, "", plain, "1.0.0.1", false, false, "пуста", "");
    // A body far beyond a version text: only its first few KB are read.
    const QByteArray huge = "1.0.0.2\r\n" + QByteArray(4 * 1024 * 1024, 'a');
    // The body is plain ASCII, so cutting it at MaxBodyBytes bytes equals cutting it at as many
    // characters. The version in its first line still counts.
    add("4 MB answer", 200, huge, plain, "1.0.0.1", true, true, "",
        QString::fromLatin1(huge.left(VersionCheck::MaxBodyBytes)));
}

void tst_VersionCheck::answer()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, ownVersion);
    QFETCH(bool, ok);
    QFETCH(bool, reported);
    QFETCH(QString, errorDetail);
    QFETCH(QString, shown);

    LocalHttpServer server;
    QVERIFY(server.start());
    // The last value of the answer is false for a server that replies; timeOut() sets it to true
    // to keep the client waiting.
    server.setAnswer(versionPath, { status, body, contentType, false });
    Rig rig;
    rig.settings.updateUrl = server.url(QString::fromLatin1(versionPath));
    rig.check.setProgramFileVersion(ownVersion);
    QSignalSpy found(&rig.check, &VersionCheck::newVersionFound);

    // The result tells whether the check worked, not whether something newer was found; that comes
    // through the newVersionFound signal.
    QCOMPARE(rig.check.GetNewWersion(), ok);
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(found.size(), reported ? 1 : 0);
    QStringList expected{ startLine };
    if (reported)
        expected.append(newLine);
    // The log line must be the fixed prefix followed by exactly what errorString() returns.
    if (!ok)
        expected.append(errorPrefix + rig.check.errorString());
    QCOMPARE(rig.messages(), expected);
    QCOMPARE(rig.log.constFirst().status, QStringLiteral("Info"));
    if (reported)
        QCOMPARE(rig.log.at(1).status, QStringLiteral("Info"));
    if (ok) {
        QCOMPARE(rig.check.noticeText(), shown);
        QCOMPARE(rig.check.serverVersion(), shown.section(QLatin1Char('\n'), 0, 0).trimmed());
        if (reported)
            QCOMPARE(found.at(0).at(0).toString(), shown);
    } else {
        QCOMPARE(rig.log.constLast().status, QStringLiteral("Error"));
        QVERIFY2(rig.check.errorString().contains(errorDetail), qPrintable(rig.check.errorString()));
        // A failed check leaves no text behind that could be shown as a notice.
        QVERIFY(rig.check.noticeText().isEmpty());
    }
}

void tst_VersionCheck::refusedConnection()
{
    quint16 closedPort = 0;
    {
        // The probe gets a port from the system and closes it at the end of the block, so a
        // connection to that number is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    Rig rig;
    rig.settings.updateUrl = QStringLiteral("http://127.0.0.1:%1/files/pelicar_ver.txt").arg(closedPort);
    QSignalSpy found(&rig.check, &VersionCheck::newVersionFound);
    QVERIFY(!rig.check.GetNewWersion());
    QCOMPARE(found.size(), 0);
    QCOMPARE(rig.messages().size(), 2);
    QCOMPARE(rig.log.at(1).status, QStringLiteral("Error"));
    // The beginning is Qt's own error text. What follows it in the line is left open.
    QVERIFY2(rig.messages().at(1).startsWith(errorPrefix + QStringLiteral("Connection refused")),
             qPrintable(rig.messages().at(1)));
}

void tst_VersionCheck::timeOut()
{
    LocalHttpServer server;
    QVERIFY(server.start());
    // Status and body do not matter here, because the last value makes the server keep the request
    // without an answer.
    server.setAnswer(versionPath, { 200, {}, {}, true });
    Rig rig;
    rig.settings.updateUrl = server.url(QString::fromLatin1(versionPath));
    rig.settings.timeoutSeconds = 1;
    QSignalSpy found(&rig.check, &VersionCheck::newVersionFound);
    // The wait keeps the thread's events running: a timer started before the
    // check fires inside it.
    // A check asked for meanwhile (a tick, a click) is skipped.
    bool ranInside = false;
    // Starts as true so that the check below passes only if the inner call really returned false.
    bool secondStarted = true;
    // Fires 100 ms into the wait of one second, so the second call comes while the first is still
    // in progress.
    QTimer::singleShot(100, [&] {
        ranInside = true;
        secondStarted = rig.check.GetNewWersion();
    });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!rig.check.GetNewWersion());
    // A little less than the full second, since timers may fire slightly early.
    QVERIFY(clock.elapsed() >= 900);
    QVERIFY(ranInside);
    QVERIFY(!secondStarted);
    // The skipped call sends no request, and the list below shows that it writes no log line
    // either.
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(found.size(), 0);
    QCOMPARE(rig.messages(),
             QStringList({ startLine, errorPrefix + QStringLiteral("нет ответа за 1 с (%1)").arg(rig.settings.updateUrl) }));
}

// The address is a well-formed URL with a scheme the check does not take. It is refused as a bad
// address, and the error quotes it.
void tst_VersionCheck::badAddress()
{
    Rig rig;
    rig.settings.updateUrl = QStringLiteral("ftp://127.0.0.1/pelicar_ver.txt");
    QVERIFY(!rig.check.GetNewWersion());
    QCOMPARE(rig.messages().constLast(),
             errorPrefix + QStringLiteral("неверный адрес файла версии \"ftp://127.0.0.1/pelicar_ver.txt\""));
}

void tst_VersionCheck::defaultAddressIsTheMakersSite()
{
    // The three addresses are compared with siteBase() instead of written out, so moving the site
    // means changing one place. The scheme check below keeps the base on HTTPS.
    QCOMPARE(VersionCheck::defaultUpdateUrl(), VersionCheck::siteBase() + QStringLiteral("/files/pelicar_ver.txt"));
    QCOMPARE(VersionCheck::productPageUrl(), VersionCheck::siteBase() + QStringLiteral("/pelicar.html"));
    QCOMPARE(VersionCheck::archiveUrl(), VersionCheck::siteBase() + QStringLiteral("/files/pelicar.rar"));
    const QUrl site(VersionCheck::siteBase());
    QVERIFY(site.isValid());
    QCOMPARE(site.scheme(), QStringLiteral("https"));
    QVERIFY(!site.host().isEmpty());
}

// serverStatus is what the web server behind the proxy would answer. It matters only in rows whose
// credentials the proxy accepts.
void tst_VersionCheck::proxy_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("errorDetail");
    QTest::addColumn<int>("serverStatus");

    QTest::newRow("right credentials") << "alice" << "Pr0xy-s3cret" << true << "" << 200;
    // Blanks around the fields are not part of them.
    QTest::newRow("right credentials with blanks") << " alice " << " Pr0xy-s3cret\t" << true << "" << 200;
    // tinyproxy answers wrong credentials with 401 and missing ones with 407, and both must be
    // reported as a refusal by the proxy.
    QTest::newRow("wrong password (401)") << "alice" << "wrong-Pr0xy-pass" << false
                                          << "прокси-сервер отклонил имя пользователя или пароль (HTTP 401)" << 200;
    QTest::newRow("no credentials (407)")
        << "" << "" << false << "прокси-сервер отклонил имя пользователя или пароль (HTTP 407)" << 200;
    // The server's own 401 passed on by the proxy is no refusal of the proxy.
    QTest::newRow("server answers 401 through the proxy")
        << "alice" << "Pr0xy-s3cret" << false << "HTTP 401" << 401;
}

// Sends the check through a tinyproxy that asks for credentials. Where the request ended is read
// from the web server's list: a refusal by the proxy leaves it empty.
void tst_VersionCheck::proxy()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, ok);
    QFETCH(QString, errorDetail);
    QFETCH(int, serverStatus);

    TinyProxy proxy;
    QVERIFY2(proxy.start(QStringLiteral("alice"), QStringLiteral("Pr0xy-s3cret")), proxy.output().constData());
    LocalHttpServer server;
    QVERIFY(server.start());
    server.setAnswer(versionPath, { serverStatus, "1.0.0.2\nчерез прокси\n", "text/plain", false });
    Rig rig;
    rig.settings.updateUrl = server.url(QString::fromLatin1(versionPath));
    // With this value false the proxy fields are used; boxOnLeavesProxyUnused() shows the other
    // case.
    rig.settings.intenetBaseAutent = false;
    // The blanks around the host have to be cut, or no row could reach the proxy.
    rig.settings.intenetProxyServer = QStringLiteral(" 127.0.0.1 ");
    rig.settings.intenetProxyPort = QString::number(proxy.port());
    rig.settings.intenetProxyUser = user;
    rig.settings.intenetProxyParol = password;
    QSignalSpy found(&rig.check, &VersionCheck::newVersionFound);

    QCOMPARE(rig.check.GetNewWersion(), ok);
    if (ok) {
        QCOMPARE(rig.messages(), QStringList({ startLine, newLine }));
        QCOMPARE(found.size(), 1);
        // tinyproxy names itself to the server it forwards to.
        QCOMPARE(server.requests.size(), 1);
        QVERIFY2(server.requests.constFirst().contains("tinyproxy"), server.requests.constFirst().constData());
    } else {
        QCOMPARE(found.size(), 0);
        // The proxy refused the rows with status 200, so nothing arrived at the server. In the 401
        // row the request did get through and the refusal is the server's own.
        QCOMPARE(server.requests.size(), serverStatus == 200 ? 0 : 1);
        QCOMPARE(rig.messages().size(), 2);
        QCOMPARE(rig.log.at(1).status, QStringLiteral("Error"));
        QVERIFY2(rig.messages().at(1).startsWith(errorPrefix + errorDetail), qPrintable(rig.messages().at(1)));
    }
    // Both the right and the wrong password contain "Pr0xy", so one search covers each row: no log
    // line may show a password.
    for (const QString &line : rig.messages())
        QVERIFY2(!line.contains(QStringLiteral("Pr0xy")), qPrintable(line));
    QVERIFY(!rig.check.errorString().contains(QStringLiteral("Pr0xy")));
}

void tst_VersionCheck::boxOnLeavesProxyUnused()
{
    LocalHttpServer server;
    QVERIFY(server.start());
    server.setAnswer(versionPath, { 200, "1.0.0.1\n", "text/plain", false });
    Rig rig;
    rig.settings.updateUrl = server.url(QString::fromLatin1(versionPath));
    rig.settings.intenetBaseAutent = true;
    // Would fail if applied: no proxy listens there, and the port is no number.
    rig.settings.intenetProxyServer = QStringLiteral("127.0.0.1");
    rig.settings.intenetProxyPort = QString();
    // Success proves that the proxy fields were left alone, because emptyPortWithBoxOff() shows
    // that the same host and empty port fail when they are used.
    QVERIFY(rig.check.GetNewWersion());
    QCOMPARE(rig.messages(), QStringList{ startLine });
    QCOMPARE(server.requests.size(), 1);
    QVERIFY(!server.requests.constFirst().contains("tinyproxy"));
}

// A proxy host without a usable port must stop the check before anything is sent, rather than fall
// back to a direct connection.
void tst_VersionCheck::emptyPortWithBoxOff()
{
    LocalHttpServer server;
    QVERIFY(server.start());
    server.setAnswer(versionPath, { 200, "1.0.0.2\n", "text/plain", false });
    Rig rig;
    rig.settings.updateUrl = server.url(QString::fromLatin1(versionPath));
    rig.settings.intenetBaseAutent = false;
    rig.settings.intenetProxyServer = QStringLiteral("127.0.0.1");
    rig.settings.intenetProxyPort = QString();
    rig.settings.intenetProxyParol = QStringLiteral("Pr0xy-s3cret");
    QSignalSpy found(&rig.check, &VersionCheck::newVersionFound);
    // Every check fails the same way until the port is given.
    for (int i = 0; i < 2; ++i)
        QVERIFY(!rig.check.GetNewWersion());
    QCOMPARE(found.size(), 0);
    // No request reached the server, so the refusal comes before the connection.
    QVERIFY(server.requests.isEmpty());
    const QString error = errorPrefix + QStringLiteral("неверный порт прокси-сервера \"\"");
    QCOMPARE(rig.messages(), QStringList({ startLine, error, startLine, error }));

    // No proxy host: no proxy, whatever the port field holds.
    rig.settings.intenetProxyServer = QStringLiteral("  ");
    rig.log.clear();
    QVERIFY(rig.check.GetNewWersion());
    QCOMPARE(rig.messages(), QStringList({ startLine, newLine }));
}

// A self-signed certificate for 127.0.0.1, made by openssl for this run.
static bool makeCertificate(const QTemporaryDir &dir, QSslCertificate *certificate, QSslKey *key)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                    QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                    QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                    dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                    dir.filePath(QStringLiteral("cert.pem")) });
    if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0) {
        qWarning() << openssl.readAll();
        return false;
    }
    QFile certFile(dir.filePath(QStringLiteral("cert.pem")));
    QFile keyFile(dir.filePath(QStringLiteral("key.pem")));
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return false;
    *certificate = QSslCertificate(&certFile, QSsl::Pem);
    *key = QSslKey(&keyFile, QSsl::Ec, QSsl::Pem);
    // Parsing problems give null objects instead of an error, so they are caught here. The key is
    // read as an EC key and has to match the kind asked of openssl above.
    return !certificate->isNull() && !key->isNull();
}

// Trusts one more certificate while it lives.
struct TrustedCertificate
{
    // Changes the default TLS configuration of the whole process, so it must be in place before
    // the connection it is meant for. The old configuration is saved first and put back by the
    // destructor.
    explicit TrustedCertificate(const QSslCertificate &certificate)
        : saved(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration config = saved;
        config.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(config);
    }
    ~TrustedCertificate() { QSslConfiguration::setDefaultConfiguration(saved); }
    const QSslConfiguration saved;
};

// Checks the same server twice with one change in between. The untrusted check has to run first,
// as the certificate stays trusted from then until the end of the test.
void tst_VersionCheck::https()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("Qt has no TLS backend here");
    QTemporaryDir dir;
    QSslCertificate certificate;
    QSslKey key;
    QVERIFY(makeCertificate(dir, &certificate, &key));

    LocalHttpServer server;
    QVERIFY(server.start(certificate, key));
    server.setAnswer(versionPath, { 200, "1.0.0.2\n", "text/plain", false });
    Rig rig;
    rig.settings.updateUrl = server.url(QString::fromLatin1(versionPath));
    rig.settings.timeoutSeconds = 10;

    // A certificate nobody vouches for is an error, never passed over.
    QVERIFY(!rig.check.GetNewWersion());
    QCOMPARE(rig.log.constLast().status, QStringLiteral("Error"));
    // Qt's wording differs between versions and backends, so the test looks just for the word SSL
    // in either case.
    QVERIFY2(rig.check.errorString().contains(QStringLiteral("SSL"), Qt::CaseInsensitive),
             qPrintable(rig.check.errorString()));

    // Trusted, the same server answers.
    TrustedCertificate trust(certificate);
    // Removes the lines of the failed check, so that the list below holds the second one alone.
    rig.log.clear();
    QVERIFY2(rig.check.GetNewWersion(), qPrintable(rig.check.errorString()));
    QCOMPARE(rig.messages(), QStringList({ startLine, newLine }));
}

void tst_VersionCheck::httpsThroughProxy_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("ok");

    QTest::newRow("right credentials") << "Pr0xy-s3cret" << true;
    QTest::newRow("wrong password") << "wrong-Pr0xy-pass" << false;
}

// For HTTPS the client first asks the proxy for a tunnel with CONNECT, so the proxy judges the
// credentials before TLS with the server begins.
void tst_VersionCheck::httpsThroughProxy()
{
    QFETCH(QString, password);
    QFETCH(bool, ok);
    if (!QSslSocket::supportsSsl())
        QSKIP("Qt has no TLS backend here");
    QTemporaryDir dir;
    QSslCertificate certificate;
    QSslKey key;
    QVERIFY(makeCertificate(dir, &certificate, &key));
    // Trusted from the start, so that a failure in this test comes from the proxy and not from the
    // certificate.
    TrustedCertificate trust(certificate);

    TinyProxy proxy;
    QVERIFY2(proxy.start(QStringLiteral("alice"), QStringLiteral("Pr0xy-s3cret")), proxy.output().constData());
    LocalHttpServer server;
    QVERIFY(server.start(certificate, key));
    server.setAnswer(versionPath, { 200, "1.0.0.2\n", "text/plain", false });
    Rig rig;
    rig.settings.updateUrl = server.url(QString::fromLatin1(versionPath));
    rig.settings.timeoutSeconds = 10;
    // intenetBaseAutent is left at its default here. That default has to mean that the proxy is
    // used, or the row with the wrong password would reach the server.
    rig.settings.intenetProxyServer = QStringLiteral("127.0.0.1");
    rig.settings.intenetProxyPort = QString::number(proxy.port());
    rig.settings.intenetProxyUser = QStringLiteral("alice");
    rig.settings.intenetProxyParol = password;

    QCOMPARE(rig.check.GetNewWersion(), ok);
    if (ok) {
        QCOMPARE(rig.messages(), QStringList({ startLine, newLine }));
    } else {
        // Without a tunnel nothing arrives at the server, not even the start of a TLS connection.
        QVERIFY(server.requests.isEmpty());
        QVERIFY2(rig.check.errorString().startsWith(QStringLiteral("прокси-сервер отклонил имя пользователя или пароль")),
                 qPrintable(rig.check.errorString()));
    }
    for (const QString &line : rig.messages())
        QVERIFY2(!line.contains(QStringLiteral("Pr0xy")), qPrintable(line));
}

// Switching the option on starts the timer and asks for one check at once; switching it off stops
// the timer. The finished signal marks the end of such a check, whose result no caller receives.
void tst_VersionCheck::timerFollowsTheOption()
{
    LocalHttpServer server;
    QVERIFY(server.start());
    server.setAnswer(versionPath, { 200, "1.0.0.1\n", "text/plain", false });
    Rig rig;
    rig.settings.updateUrl = server.url(QString::fromLatin1(versionPath));
    QVERIFY(!rig.check.timerActive());

    QSignalSpy finished(&rig.check, &VersionCheck::finished);
    rig.check.cxCheckBox_CheckNewWerClick(true);
    QVERIFY(rig.check.timerActive());
    // 24 hours × 60 minutes × 60 seconds × 1000 ms make 86400000, one check a day.
    QCOMPARE(rig.check.timerInterval(), 86400000);
    // The check runs from the event loop, so the test has to wait for it instead of reading the
    // result straight away.
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(rig.messages(), QStringList({ QStringLiteral("Таймер проверки обновлений инициализирован. "), startLine }));

    rig.check.cxCheckBox_CheckNewWerClick(false);
    QVERIFY(!rig.check.timerActive());
    QCOMPARE(rig.messages().constLast(), QStringLiteral("Таймер проверки обновлений остановлен. "));
    // Switching off sends no request of its own.
    QCOMPARE(server.requests.size(), 1);

    // Switched on again: one immediate check.
    rig.check.cxCheckBox_CheckNewWerClick(true);
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(server.requests.size(), 2);
    // None of these steps may log an error, so each line has the status Info.
    for (const LogEntry &entry : rig.log)
        QCOMPARE(entry.status, QStringLiteral("Info"));
}

void tst_VersionCheck::checkNeverWaitsInTheCaller()
{
    // A server that never answers: the option switched on (as the settings
    // load does) returns at once, and so does a wait of the program's own
    // (a send's) that runs while the check is in hand.
    LocalHttpServer server;
    QVERIFY(server.start());
    server.setAnswer(versionPath, { 200, {}, {}, true });
    Rig rig;
    rig.settings.updateUrl = server.url(QString::fromLatin1(versionPath));
    rig.settings.timeoutSeconds = 2;
    rig.check.cxCheckBox_CheckNewWerClick(true);
    // Right after the click the log holds only the timer's line. The start line is missing, which
    // shows that the check has not begun inside the call.
    QCOMPARE(rig.messages(), QStringList{ QStringLiteral("Таймер проверки обновлений инициализирован. ") });

    // Waits until the request is at the server, so that the check is surely in progress for the
    // next steps.
    QTRY_COMPARE(server.requests.size(), 1);
    bool waitEnded = false;
    // Both timers are due at once, and this one was set first, so it runs before the one that ends
    // the send loop. If the check held up the thread, send.exec() would not come back before the
    // check's time was over.
    QTimer::singleShot(0, [&] { waitEnded = true; });
    QEventLoop send;
    QTimer::singleShot(0, &send, &QEventLoop::quit);
    send.exec();
    QVERIFY(waitEnded);
    QCOMPARE(rig.messages().size(), 2); // the start line; the answer is still awaited
    // The third line is the error after the time limit of 2 seconds; 10 seconds leave room for a
    // slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(rig.messages().size(), 3, 10000);
    QVERIFY(rig.messages().constLast().startsWith(errorPrefix));
    rig.check.cxCheckBox_CheckNewWerClick(false);
}

// The tests need an event loop but no windows, so the version without a GUI application is enough
// and runs without a display.
QTEST_GUILESS_MAIN(tst_VersionCheck)
#include "tst_VersionCheck.moc"
