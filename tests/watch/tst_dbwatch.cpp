// The check of the database list against real targets: PostgreSQL and
// MariaDB servers, SQLite files, a TCP port and an HTTP server of the test.

#include "DbServers.h"
#include "AlertText.h"
#include "ConnectionString.h"
#include "DbWatch.h"
#include "LocalTable.h"
#include "ProbeRegistry.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

using namespace dbservers;

// Answers every request with the status named by its path ("/200", "/302",
// "/500"); "/hang" is never answered.
class TinyHttp : public QTcpServer
{
public:
    // Port 0 lets the system choose a free port; the tests read it back with serverPort().
    TinyHttp() { listen(QHostAddress::LocalHost, 0); }

protected:
    // Taking the descriptor here bypasses the server's queue of pending connections. The server
    // lives on the test's thread, so it answers only while that thread runs its event loop, as it
    // does in the waits of the tests.
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            const QByteArray request = socket->readAll();
            // "GET /302 HTTP/1.1" split at blanks gives "/302" as the second part; mid(1) below
            // makes it the status code "302".
            const QByteArray path = request.split(' ').value(1);
            // The connection stays open without an answer, so only the client's own time-out ends
            // the wait.
            if (path == "/hang")
                return;
            const QByteArray code = path.mid(1);
            // Location goes out with every status but has a meaning for 302, where it leads to a
            // path answered with 200. The zero length and the close tell the client that the
            // answer is complete.
            socket->write("HTTP/1.1 " + code + " X\r\nContent-Length: 0\r\nLocation: /200\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
};

// Drives DbWatch through real tables and real targets. initTestCase() prepares the targets once;
// init() gives each test, and each data row, empty tables, cleared records and a new watch. A test
// then adds rows, starts a check, waits for finished() and compares the table fields with what the
// hooks recorded.
class tst_DbWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void probe_data();
    void probe();
    void unknownClassFailsOnlyItsRow();
    void emptyComIsSkipped();
    void alerts_data();
    void alerts();
    void longAlertIsCut_data();
    void longAlertIsCut();
    void manualCheck();
    void debugModeEndsTheRun();
    void runsOffTheMainThread();
    void probeOverrunningItsTimeoutIsAbandoned();

private:
    void addRow(const QString &com, const QString &connect, const QString &description,
                const QString &status = QString());
    bool runCheck(bool alertFailure = false, bool alertSuccess = false);
    QString field(int row, const QString &name) const;
    std::unique_ptr<DbWatch> makeWatch();

    Postgres m_pg;
    MariaDb m_maria;
    // Stays false where the server is not available; probe_data() then leaves out the rows that
    // need it, and the rest still run.
    bool m_pgUp = false;
    bool m_mariaUp = false;
    QTemporaryDir m_dir;
    TinyHttp m_http;
    // Only listens and never takes a connection. The system completes the handshake by itself,
    // which is all the TCP rows need.
    QTcpServer m_tcp;
    // Taken from freePort() and not listened on here, so that connecting to it is refused.
    quint16 m_closedPort = 0;
    QString m_sqliteFile;
    QString m_notDatabase;
    QString m_emptyFile;

    LocalTable m_connectDb;
    LocalTable m_adminDb;
    // Log entries as "severity|text", in the order the hook received them.
    QStringList m_lines;
    QStringList m_sent;
    QStringList m_errors;
    // Counts calls of the hook that retries unsent messages; a manual check that runs to its end
    // makes one.
    int m_unsentRetries = 0;
    // Number of the last time text given out. init() sets it back to 0, so the order of time
    // stamps can be compared exactly.
    int m_clock = 0;
    // Read by the watch through a callback, so a test may change it after init() and before
    // starting a check.
    DbWatch::Settings m_settings;
    // Declared last and so destroyed first: the watch holds pointers to both tables, and its hooks
    // write to the members above.
    std::unique_ptr<DbWatch> m_watch;
};

void tst_DbWatch::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_http.isListening());
    QVERIFY(m_tcp.listen(QHostAddress::LocalHost, 0));
    m_closedPort = freePort();
    m_sqliteFile = m_dir.filePath(QStringLiteral("watched.sqlite"));
    {
        // The inner block ends the lives of db and the query before removeDatabase(), which warns
        // about a connection still in use if copies of it remain.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
        db.setDatabaseName(m_sqliteFile);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // The table makes SQLite write the file. Without it the file could stay empty, and the
        // empty file below is expected to fail the check.
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE t (a int)")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("make"));
    m_notDatabase = m_dir.filePath(QStringLiteral("notes.txt"));
    QFile notes(m_notDatabase);
    QVERIFY(notes.open(QIODevice::WriteOnly));
    // Long enough to be read as database pages, but without the header of an SQLite file.
    notes.write(QByteArray(8192, 'n'));
    notes.close();
    m_emptyFile = m_dir.filePath(QStringLiteral("empty.db"));
    QFile empty(m_emptyFile);
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    // A missing server only drops its rows, but one that is present and does not start fails here,
    // and Qt Test then runs none of the test functions.
    if (m_pg.available()) {
        m_pgUp = m_pg.init();
        QVERIFY2(m_pgUp, qPrintable(m_pg.error));
    }
    if (m_maria.available()) {
        m_mariaUp = m_maria.init();
        QVERIFY2(m_mariaUp, qPrintable(m_maria.error));
    }
}

std::unique_ptr<DbWatch> tst_DbWatch::makeWatch()
{
    DbWatch::Hooks hooks;
    // The hook receives the text first and the severity second; the record turns them round, as in
    // "Info|Коннект. …".
    hooks.log = [this](const QString &t, const QString &s) { m_lines << s + QLatin1Char('|') + t; };
    hooks.sendOneSms = [this](const QString &n, const QString &t) { m_sent << n + QLatin1Char('|') + t; };
    hooks.checkUnsentSms = [this] { ++m_unsentRetries; };
    hooks.showError = [this](const QString &t) { m_errors << t; };
    // Each call gives the next of t1, t2, t3, so a stamp shows when it was taken relative to the
    // others.
    hooks.timeText = [this] { return QStringLiteral("t%1").arg(++m_clock); };
    auto watch = std::make_unique<DbWatch>(&m_connectDb, &m_adminDb, hooks);
    watch->setSettingsSource([this] { return m_settings; });
    return watch;
}

void tst_DbWatch::init()
{
    // The watch goes first because it points to the tables that are closed next. The files are
    // removed only after that, so that open() starts from empty lists and no row of an earlier
    // test remains.
    m_watch.reset();
    m_connectDb.close();
    m_adminDb.close();
    QFile::remove(m_dir.filePath(QStringLiteral("connectDB.xml")));
    QFile::remove(m_dir.filePath(QStringLiteral("AdminDB.xml")));
    m_connectDb.setFileName(m_dir.filePath(QStringLiteral("connectDB.xml")));
    m_connectDb.setFields({{QStringLiteral("COM"), LocalField::String, 500},
                           {QStringLiteral("StringConnect"), LocalField::String, 500},
                           {QStringLiteral("Description"), LocalField::String, 1000},
                           {QStringLiteral("Status"), LocalField::String, 50},
                           {QStringLiteral("DateConnect_Successfully"), LocalField::String, 100},
                           {QStringLiteral("DateConnect_Last"), LocalField::String, 100},
                           {QStringLiteral("Param1"), LocalField::String, 100},
                           {QStringLiteral("Param2"), LocalField::String, 100},
                           {QStringLiteral("Param3"), LocalField::String, 100}});
    QVERIFY(m_connectDb.open());
    m_adminDb.setFileName(m_dir.filePath(QStringLiteral("AdminDB.xml")));
    m_adminDb.setFields({{QStringLiteral("NomerSMS"), LocalField::String, 50},
                         {QStringLiteral("AddToSMS"), LocalField::String, 100},
                         {QStringLiteral("Description"), LocalField::String, 500}});
    QVERIFY(m_adminDb.open());
    m_lines.clear();
    m_sent.clear();
    m_errors.clear();
    m_unsentRetries = 0;
    m_clock = 0;
    m_settings = DbWatch::Settings{};
    // Keeps the rows that end by time-out short. Tests that need another value set it before they
    // start the check.
    m_settings.connectTimeoutSeconds = 2;
    m_watch = makeWatch();
}

// Gives the first four of the nine fields, in the order set in init(). A failed QVERIFY here marks
// the test as failed but returns only from this helper, so the caller goes on.
void tst_DbWatch::addRow(const QString &com, const QString &connect, const QString &description, const QString &status)
{
    QVERIFY(m_connectDb.appendRow({com, connect, description, status}));
}

// Runs one check to its end and tells whether finished() came within 30 seconds. The alert flags
// are cleared as soon as the start call returns, so the alerts that tests expect rely on the run
// having taken them at its start.
bool tst_DbWatch::runCheck(bool alertFailure, bool alertSuccess)
{
    // Has to exist before the start, or a finish signalled during the call would be missed; the
    // size test at the end covers that case without waiting.
    QSignalSpy finished(m_watch.get(), &DbWatch::finished);
    m_watch->setFailureAlert(alertFailure);
    m_watch->setSuccessAlert(alertSuccess);
    m_watch->TruComConnect();
    m_watch->setFailureAlert(false);
    m_watch->setSuccessAlert(false);
    return finished.size() == 1 || finished.wait(30000);
}

// Rows count from 0 here, while the log texts count them from 1.
QString tst_DbWatch::field(int row, const QString &name) const
{
    return m_connectDb.valueAt(row, m_connectDb.fieldIndex(name)).toString();
}

// Qt Test calls this after initTestCase() but before init() of the first row, so it may use the
// ports, files and servers made there, and nothing that init() sets.
void tst_DbWatch::probe_data()
{
    QTest::addColumn<QString>("com");
    QTest::addColumn<QString>("connect");
    QTest::addColumn<bool>("reachable");

    const QString pg = QStringLiteral("Server=127.0.0.1;Port=%1;Database=postgres;User ID=postgres;Password=%2")
                           .arg(m_pg.port)
                           .arg(m_pg.password);
    if (m_pgUp) {
        QTest::newRow("QPSQL") << QStringLiteral("QPSQL") << pg << true;
        QTest::newRow("PG") << QStringLiteral("PG") << pg << true;
        QTest::newRow("PostgreSQL, other keys")
            << QStringLiteral("PostgreSQL")
            << QStringLiteral("Host=127.0.0.1; Port=%1; Initial Catalog=postgres; UID=postgres; PWD=%2;")
                   .arg(m_pg.port)
                   .arg(m_pg.password)
            << true;
        QTest::newRow("PostgreSQL wrong password")
            << QStringLiteral("PG")
            << QStringLiteral("Server=127.0.0.1;Port=%1;Database=postgres;User ID=postgres;Password=wrong").arg(m_pg.port)
            << false;
    }
    QTest::newRow("PostgreSQL nobody listening")
        << QStringLiteral("PG")
        << QStringLiteral("Server=127.0.0.1;Port=%1;Database=postgres;User ID=postgres;Password=pw").arg(m_closedPort)
        << false;
    if (m_mariaUp) {
        // The three texts go into one arg() call, which replaces all markers in a single pass; a
        // "%1" inside a password would not be taken for a marker.
        const QString maria = QStringLiteral("Server=127.0.0.1;Port=%1;Database=%2;User_Name=%3;Password=%4")
                                  .arg(m_maria.port)
                                  .arg(m_maria.database, m_maria.user, m_maria.password);
        QTest::newRow("MariaDB") << QStringLiteral("MariaDB") << maria << true;
        QTest::newRow("QMYSQL") << QStringLiteral("QMYSQL") << maria << true;
        QTest::newRow("MySQL unknown database") << QStringLiteral("MySQL")
                                                << QStringLiteral("Server=127.0.0.1;Port=%1;Database=nosuch;User_Name=%2;Password=%3")
                                                       .arg(m_maria.port)
                                                       .arg(m_maria.user, m_maria.password)
                                                << false;
    }
    QTest::newRow("MariaDB nobody listening")
        << QStringLiteral("MariaDB")
        << QStringLiteral("Server=127.0.0.1;Port=%1;Database=x;User_Name=x;Password=pw").arg(m_closedPort) << false;
    QTest::newRow("SQLite path") << QStringLiteral("SQLite") << m_sqliteFile << true;
    // The file may be given as a bare path, as in the row before, or under a key.
    QTest::newRow("QSQLITE Database=") << QStringLiteral("QSQLITE") << QStringLiteral("Database=") + m_sqliteFile << true;
    // SQLite by default creates a file that is missing when it opens it; the check has to report
    // failure instead.
    QTest::newRow("SQLite missing file") << QStringLiteral("sqlite")
                                         << m_dir.filePath(QStringLiteral("missing.sqlite")) << false;
    QTest::newRow("SQLite file not a database") << QStringLiteral("SQLite") << m_notDatabase << false;
    // SQLite itself accepts a file of zero bytes as a new database, but for the check it is not a
    // reachable one.
    QTest::newRow("SQLite empty file") << QStringLiteral("SQLite") << m_emptyFile << false;
    QTest::newRow("TCP open") << QStringLiteral("TCP")
                              << QStringLiteral("Host=127.0.0.1;Port=%1").arg(m_tcp.serverPort()) << true;
    QTest::newRow("TCP closed") << QStringLiteral("TCP")
                                << QStringLiteral("Host=127.0.0.1;Port=%1").arg(m_closedPort) << false;
    QTest::newRow("TCP no port") << QStringLiteral("TCP") << QStringLiteral("Host=127.0.0.1") << false;
    const QString http = QStringLiteral("Url=http://127.0.0.1:%1/").arg(m_http.serverPort());
    QTest::newRow("HTTP 200") << QStringLiteral("HTTP") << http + QStringLiteral("200") << true;
    // A redirect counts as reachable. Its target answers 200, so the row passes whether the probe
    // follows it or not.
    QTest::newRow("HTTP 302") << QStringLiteral("HTTP") << http + QStringLiteral("302") << true;
    QTest::newRow("HTTP 500") << QStringLiteral("HTTP") << http + QStringLiteral("500") << false;
    QTest::newRow("HTTP 404") << QStringLiteral("HTTP") << http + QStringLiteral("404") << false;
    // Ends by the 2-second time-out set in init().
    QTest::newRow("HTTP no answer") << QStringLiteral("HTTP") << http + QStringLiteral("hang") << false;
    QTest::newRow("HTTP refused") << QStringLiteral("HTTP")
                                  << QStringLiteral("Url=http://127.0.0.1:%1/").arg(m_closedPort) << false;
}

void tst_DbWatch::probe()
{
    QFETCH(QString, com);
    QFETCH(QString, connect);
    QFETCH(bool, reachable);
    // Blanks around the fields are not part of them.
    addRow(QLatin1Char(' ') + com + QLatin1Char(' '), connect + QLatin1Char(' '), QStringLiteral(" База 1 "),
           QStringLiteral("old"));
    QSignalSpy label(m_watch.get(), &DbWatch::lastCheckChanged);
    QVERIFY(runCheck());
    QCOMPARE(label.size(), 1);
    // The label takes the first tick of the test clock, before the row is touched: t1 for the
    // label, t2 for the attempt, t3 for the success.
    QCOMPARE(label.at(0).at(0).toString(), QStringLiteral("t1"));
    QCOMPARE(m_watch->lastCheck(), QStringLiteral("t1"));

    // The time of the attempt is written before the probe, the time of the
    // success after it.
    QCOMPARE(field(0, QStringLiteral("DateConnect_Last")), QStringLiteral("t2"));
    const QString masked = ConnectionString::masked(connect);
    QCOMPARE(m_lines.size(), 1);
    if (reachable) {
        QCOMPARE(field(0, QStringLiteral("Status")), QStringLiteral("Успешно"));
        QCOMPARE(field(0, QStringLiteral("DateConnect_Successfully")), QStringLiteral("t3"));
        QCOMPARE(m_lines.at(0), QStringLiteral("Info|Коннект. ") + com + QStringLiteral(" / ") + masked
                                    + QStringLiteral(" - Успешно"));
        QCOMPARE(m_watch->successText(), QStringLiteral("True:База 1"));
        QCOMPARE(m_watch->failureText(), QString());
    } else {
        QCOMPARE(field(0, QStringLiteral("Status")), QStringLiteral("НЕуспешно"));
        // A failed row keeps its success date as it was, here empty; only the date of the attempt
        // is set.
        QCOMPARE(field(0, QStringLiteral("DateConnect_Successfully")), QString());
        const QString head = QStringLiteral("Error|Коннект. ") + com + QStringLiteral(" / ") + masked
            + QStringLiteral(" - НЕуспешно. ");
        // The reason after the head comes from the driver or the system and differs between
        // machines, so it only has to be there.
        QVERIFY2(m_lines.at(0).startsWith(head) && m_lines.at(0).size() > head.size(), qPrintable(m_lines.at(0)));
        QCOMPARE(m_watch->failureText(), QStringLiteral("False:База 1"));
        QCOMPARE(m_watch->successText(), QString());
    }
    for (const QString &line : std::as_const(m_lines)) {
        // "=pw" is the password of the rows where nobody listens. It is looked for with its "=",
        // and the drivers' own error texts are covered too, as they are part of the line.
        QVERIFY2(!line.contains(m_pg.password) && !line.contains(m_maria.password) && !line.contains(QStringLiteral("=pw")),
                 qPrintable(line));
    }
    QVERIFY(m_sent.isEmpty());
    QVERIFY(m_errors.isEmpty());
}

// The unknown classes stand before and after a good row, so the test shows that the run goes on
// past them and that their descriptions still reach the alert in row order.
void tst_DbWatch::unknownClassFailsOnlyItsRow()
{
    addRow(QStringLiteral("ADODB.Connection"), QStringLiteral("Provider=x;Password=secret"), QStringLiteral("d1"),
           QStringLiteral("Успешно"));
    addRow(QStringLiteral("SQLite"), m_sqliteFile, QStringLiteral("d2"));
    addRow(QStringLiteral("Nope"), QStringLiteral("x"), QStringLiteral("d3"));
    QVERIFY(m_adminDb.appendRow({QStringLiteral("+79160000001")}));
    QVERIFY(runCheck(true, false));
    QCOMPARE(field(0, QStringLiteral("Status")), QStringLiteral("НЕуспешно"));
    QCOMPARE(field(1, QStringLiteral("Status")), QStringLiteral("Успешно"));
    QCOMPARE(field(2, QStringLiteral("Status")), QStringLiteral("НЕуспешно"));
    QCOMPARE(m_lines.at(0), QStringLiteral("Error|Коннект. ADODB.Connection / Provider=x;Password=*** - НЕуспешно. "
                                           "Класс проверки не найден: ADODB.Connection"));
    // Two rows have an unknown class, but the error is shown once in the run, for the first of
    // them.
    QCOMPARE(m_errors, QStringList{QStringLiteral("Класс проверки не найден: ADODB.Connection")});
    QCOMPARE(m_sent, QStringList{QStringLiteral("+79160000001|False:d1;d3")});
}

void tst_DbWatch::emptyComIsSkipped()
{
    addRow(QString(), QStringLiteral("whatever"), QStringLiteral("d1"), QStringLiteral("НЕуспешно"));
    addRow(QStringLiteral("  "), QStringLiteral("whatever"), QStringLiteral("d2"), QString());
    // The success alert is asked for, but skipped rows add nothing to the success text, and with
    // no text nothing is sent.
    QVERIFY(runCheck(false, true));
    QCOMPARE(m_lines, (QStringList{QStringLiteral("Info|Коннект. Не указан класс проверки. Строка 1"),
                                   QStringLiteral("Info|Коннект. Не указан класс проверки. Строка 2")}));
    // A skipped row is left as it was, old status and empty date included; it counts neither as a
    // success nor as a failure.
    QCOMPARE(field(0, QStringLiteral("Status")), QStringLiteral("НЕуспешно"));
    QCOMPARE(field(1, QStringLiteral("Status")), QString());
    QCOMPARE(field(0, QStringLiteral("DateConnect_Last")), QString());
    QCOMPARE(m_watch->successText(), QString());
    QVERIFY(m_sent.isEmpty());
}

// Each flag sends only its own text: the failure command never reports "up", and the success
// command never reports the two that are down.
void tst_DbWatch::alerts_data()
{
    QTest::addColumn<bool>("alertFailure");
    QTest::addColumn<bool>("alertSuccess");
    QTest::addColumn<QStringList>("sent");
    const QString admin1 = QStringLiteral("+79160000001|");
    const QString admin2 = QStringLiteral("+79160000002|");
    const QString fail = QStringLiteral("False:down 1;down 2");
    const QString ok = QStringLiteral("True:up");
    QTest::newRow("manual") << false << false << QStringList{};
    QTest::newRow("failure command") << true << false << QStringList{admin1 + fail, admin2 + fail};
    QTest::newRow("success command") << false << true << QStringList{admin1 + ok, admin2 + ok};
}

void tst_DbWatch::alerts()
{
    QFETCH(bool, alertFailure);
    QFETCH(bool, alertSuccess);
    QFETCH(QStringList, sent);
    addRow(QStringLiteral("TCP"), QStringLiteral("Host=127.0.0.1;Port=%1").arg(m_closedPort), QStringLiteral("down 1"));
    addRow(QStringLiteral("TCP"), QStringLiteral("Host=127.0.0.1;Port=%1").arg(m_tcp.serverPort()), QStringLiteral("up"));
    addRow(QStringLiteral("SQLite"), m_dir.filePath(QStringLiteral("none.db")), QStringLiteral("down 2"));
    QVERIFY(m_adminDb.appendRow({QStringLiteral(" +79160000001 "), QStringLiteral("x"), QStringLiteral("first")}));
    // An administrator without a number is passed over with a log line, and the next one still
    // gets the alert.
    QVERIFY(m_adminDb.appendRow({QString(), QStringLiteral("x"), QStringLiteral("no number")}));
    QVERIFY(m_adminDb.appendRow({QStringLiteral("+79160000002")}));
    QVERIFY(runCheck(alertFailure, alertSuccess));
    QCOMPARE(m_sent, sent);
    // The administrators are gone through only when there is something to send, so the manual row
    // logs nothing about the missing number.
    QCOMPARE(m_lines.contains(QStringLiteral("Info|Рассылка. Не указан номер администратора. Строка 2")), !sent.isEmpty());
}

void tst_DbWatch::longAlertIsCut_data()
{
    QTest::addColumn<int>("limit"); // what the send takes; 0: no measure given
    QTest::addColumn<int>("expected");
    QTest::newRow("no measure: the length any coding fits") << 0 << int(AlertText::SafeLength);
    QTest::newRow("the measure given") << 1000 << 1000;
}

void tst_DbWatch::longAlertIsCut()
{
    // Twenty unreachable databases of 1,000-character descriptions: the
    // joined failure text is over 20,000 characters.
    QFETCH(int, limit);
    QFETCH(int, expected);
    if (limit > 0)
        m_watch->setPartLimitCheck([limit](const QString &t) { return t.size() <= limit; });
    QString joined = QStringLiteral("False:");
    for (int i = 0; i < 20; ++i) {
        // 996 equal letters and four digits make 1,000 characters. Letter and number differ from
        // row to row, so a cut at the wrong place or a wrong order shows. With "False:" and 19
        // separators the whole is 6 + 20,000 + 19 = 20,025 characters.
        const QString description = QString(996, QChar(0x0431 + i)) + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
        addRow(QStringLiteral("TCP"), QStringLiteral("Host=127.0.0.1;Port=%1").arg(m_closedPort), description);
        joined += (i ? QStringLiteral(";") : QString()) + description;
    }
    QVERIFY(m_adminDb.appendRow({QStringLiteral("+79160000001")}));
    QVERIFY(m_adminDb.appendRow({QStringLiteral("+79160000002")}));
    QVERIFY(runCheck(true, false));
    // The "…" takes the last place within the limit: for 1,000 it is 999 characters of the joined
    // text and the sign. All letters used are single UTF-16 units, so no pair moves the cut.
    const QString alert = joined.left(expected - 1) + QChar(0x2026);
    QCOMPARE(m_sent, (QStringList{QStringLiteral("+79160000001|") + alert, QStringLiteral("+79160000002|") + alert}));
    int said = 0;
    for (const QString &line : std::as_const(m_lines))
        said += line.startsWith(QStringLiteral("Warning|Текст оповещения не помещается в одно SMS"));
    // The text is cut once for the run, not once per administrator, so two recipients bring one
    // warning.
    QCOMPARE(said, 1);
}

void tst_DbWatch::manualCheck()
{
    addRow(QStringLiteral("TCP"), QStringLiteral("Host=127.0.0.1;Port=%1").arg(m_closedPort), QStringLiteral("down"));
    QVERIFY(m_adminDb.appendRow({QStringLiteral("+79160000001")}));
    QSignalSpy finished(m_watch.get(), &DbWatch::finished);
    m_watch->cxButton1Click();
    QVERIFY(finished.wait(10000));
    QCOMPARE(m_lines.first(), QStringLiteral("Info|Старт ручной проверки коннекта DB. "));
    QCOMPARE(m_lines.last(), QStringLiteral("Info|Финиш ручной проверки коннекта DB. "));
    // The start line, one line for the row and the finish line.
    QCOMPARE(m_lines.size(), 3);
    QCOMPARE(m_unsentRetries, 1);
    QVERIFY(m_sent.isEmpty());

    // An empty list still updates the label and logs no row.
    QVERIFY(m_connectDb.clear());
    m_lines.clear();
    QSignalSpy label(m_watch.get(), &DbWatch::lastCheckChanged);
    m_watch->cxButton1Click();
    // Waits for the retry hook, which a manual check calls for an empty list too; the count goes
    // from 1 to 2.
    QTRY_COMPARE(m_unsentRetries, 2);
    QCOMPARE(label.size(), 1);
    QCOMPARE(m_lines.size(), 2);
}

// In debug mode the first failing row ends the whole run. The three rows show the states this
// leaves: one checked, one begun but without a result, one never reached.
void tst_DbWatch::debugModeEndsTheRun()
{
    m_settings.comDebug = true;
    addRow(QStringLiteral("TCP"), QStringLiteral("Host=127.0.0.1;Port=%1").arg(m_tcp.serverPort()), QStringLiteral("up"),
           QStringLiteral("x"));
    addRow(QStringLiteral("TCP"), QStringLiteral("Host=127.0.0.1;Port=%1;Password=pw").arg(m_closedPort),
           QStringLiteral("down"), QStringLiteral("old"));
    addRow(QStringLiteral("TCP"), QStringLiteral("Host=127.0.0.1;Port=%1").arg(m_tcp.serverPort()), QStringLiteral("never"),
           QStringLiteral("untouched"));
    QVERIFY(m_adminDb.appendRow({QStringLiteral("+79160000001")}));
    QSignalSpy finished(m_watch.get(), &DbWatch::finished);
    m_watch->setFailureAlert(true);
    m_watch->cxButton1Click();
    QVERIFY(finished.wait(10000));
    // The argument of finished() is false for a run that was broken off.
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    // A success in debug mode adds to neither text.
    QCOMPARE(field(0, QStringLiteral("Status")), QStringLiteral("Успешно"));
    QCOMPARE(field(1, QStringLiteral("Status")), QStringLiteral("old"));
    // The attempt was stamped before the probe, so the date is set although the status stays
    // "old".
    QVERIFY(!field(1, QStringLiteral("DateConnect_Last")).isEmpty());
    QCOMPARE(field(2, QStringLiteral("Status")), QStringLiteral("untouched"));
    QCOMPARE(field(2, QStringLiteral("DateConnect_Last")), QString());
    // The row's error is the last line: a run broken off writes no finish line and, as checked
    // below, retries no unsent messages and sends no alert despite the flag.
    QCOMPARE(m_lines.last(), QStringLiteral("Error|Коннект. TCP / Host=127.0.0.1;Port=%1;Password=*** - ошибка COM").arg(m_closedPort));
    QCOMPARE(m_errors.size(), 1);
    QCOMPARE(m_unsentRetries, 0);
    QVERIFY(m_sent.isEmpty());
}

void tst_DbWatch::runsOffTheMainThread()
{
    // A target that never answers takes the whole time-out; the thread of
    // the caller keeps running its events meanwhile.
    m_settings.connectTimeoutSeconds = 1;
    addRow(QStringLiteral("HTTP"), QStringLiteral("Url=http://127.0.0.1:%1/hang").arg(m_http.serverPort()),
           QStringLiteral("slow"));
    // Ticks of the caller's thread while the probe runs: the call returned
    // and the thread went on with its events.
    int ticks = 0;
    QTimer timer;
    // Counts only ticks that fall inside the run; those before or after it would prove nothing
    // about the caller's thread.
    QObject::connect(&timer, &QTimer::timeout, [this, &ticks] { ticks += m_watch->isRunning() ? 1 : 0; });
    timer.start(20);
    QElapsedTimer clock;
    clock.start();
    QSignalSpy finished(m_watch.get(), &DbWatch::finished);
    m_watch->TruComConnect();
    QVERIFY(m_watch->isRunning());
    QVERIFY(finished.wait(10000));
    // The probe has to use up its 1-second time-out; 100 ms are left for the coarseness of timers.
    QVERIFY(clock.elapsed() >= 900);
    // A free thread gets about fifty ticks of 20 ms in that second. The low bound allows for a
    // loaded machine, while a blocked caller would get none.
    QVERIFY2(ticks >= 2, qPrintable(QString::number(ticks)));
    QCOMPARE(field(0, QStringLiteral("Status")), QStringLiteral("НЕуспешно"));
}

namespace {
// A driver that does not keep its time-out: it answers only when released.
std::atomic<bool> hangReleased{false};
// Probes built and not yet destroyed. Atomic, like the flag above, because the probes live on
// other threads than the test.
std::atomic<int> hanging{0};
class HangingProbe : public DatabaseProbe
{
public:
    HangingProbe() { ++hanging; }
    ~HangingProbe() override { --hanging; }
    // Looks at the flag every 10 ms and pays no heed to any time-out, so only the watch itself can
    // end the wait.
    bool Connect(const QString &) override
    {
        while (!hangReleased.load())
            QThread::msleep(10);
        return true;
    }
};
} // namespace

// A probe that overruns must cost its own row only: the watch gives it up, marks the row as failed
// and goes on to the next. The test also shows that starts asked for during a run are merged, and
// that the thread left behind can still end later.
void tst_DbWatch::probeOverrunningItsTimeoutIsAbandoned()
{
    hangReleased = false;
    QVERIFY(ProbeRegistry::add(QStringLiteral("Hang"), [] { return std::make_unique<HangingProbe>(); }));
    m_settings.connectTimeoutSeconds = 1;
    addRow(QStringLiteral("Hang"), QStringLiteral("anything"), QStringLiteral("stuck"), QStringLiteral("Успешно"));
    addRow(QStringLiteral("TCP"), QStringLiteral("Host=127.0.0.1;Port=%1").arg(m_tcp.serverPort()), QStringLiteral("up"));
    QVERIFY(m_adminDb.appendRow({QStringLiteral("+79160000001")}));

    QSignalSpy finished(m_watch.get(), &DbWatch::finished);
    m_watch->setFailureAlert(true);
    m_watch->TruComConnect();
    // Cleared before the further calls, so the run that follows them sends nothing; that is why
    // one message is expected below although the row fails twice.
    m_watch->setFailureAlert(false);
    // Asked for again and again while the probe hangs: one more run follows.
    for (int i = 0; i < 50; ++i)
        m_watch->TruComConnect();
    // 51 calls give two runs: the first, and one for the fifty made while it was busy. Each waits
    // out the time-out and the grace period on the hanging row, hence the long limit.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 60000);
    QVERIFY(!m_watch->isRunning());
    QCOMPARE(field(0, QStringLiteral("Status")), QStringLiteral("НЕуспешно"));
    QCOMPARE(field(1, QStringLiteral("Status")), QStringLiteral("Успешно"));
    // The seconds in the text are the time-out and the grace period together, 1 + GraceSeconds.
    const QString abandoned = QStringLiteral("Error|Коннект. Hang / anything - НЕуспешно. Проверка не ответила за %1 с и оставлена")
                                  .arg(1 + DbWatch::GraceSeconds);
    QCOMPARE(m_lines.count(abandoned), 2);
    QCOMPARE(m_sent, QStringList{QStringLiteral("+79160000001|False:stuck")});

    // Has to come before the test ends: the abandoned threads loop until they see it and would
    // otherwise go on through the rest of the program.
    hangReleased = true;
    ProbeRegistry::add(QStringLiteral("Hang"), {});
    // The abandoned threads end once their probes return, and go.
    QTRY_COMPARE(hanging.load(), 0);
    // The counter drops in the probe's destructor, when its thread may still be finishing; the
    // pause gives it time and keeps events running.
    QTest::qWait(100);
}

QTEST_MAIN(tst_DbWatch)
#include "tst_dbwatch.moc"
