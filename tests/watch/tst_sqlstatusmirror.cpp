// The SQL status table against real PostgreSQL and MariaDB servers.

#include "DbServers.h"
#include "SqlStatusMirror.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace dbservers;

// Runs SqlStatusMirror against live servers. Each test makes its table with sql() and
// createTable(), hands statuses to the mirror in a Rig, lets the event loop run until the queue
// has drained, and reads the table back through rows() on a separate connection. Tests with a
// _data function run once per server that is up; those that stop and start a server use PostgreSQL
// alone. The servers and the folder for queue files are shared by the whole class, so a test that
// stops a server or changes a server setting has to put it back.
class tst_SqlStatusMirror : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void statusSequence_data();
    void statusSequence();
    void sameIdTwice_data();
    void sameIdTwice();
    void schemaQualified_data();
    void schemaQualified();
    void tableNameCannotInject_data();
    void tableNameCannotInject();
    void serverDownAtStart();
    void outageSaidOnce();
    void longValuesCut_data();
    void longValuesCut();
    void passingErrorRetried_data();
    void passingErrorRetried();
    void restartWithQueuedStatuses();

private:
    // A mirror together with the settings it asks for and the list that collects its log lines.
    // Both lambdas capture this, so a Rig has to stay where it was built and can't be copied or
    // moved.
    struct Rig
    {
        explicit Rig(const SqlStatusSettings &s, const QString &queueFile)
            : settings(s)
            , mirror(queueFile, [this](const QString &t, const QString &st) { lines << st + QLatin1Char('|') + t; })
        {
            // The source hands out a copy of the settings member at each call, so a value changed
            // there is what the mirror gets the next time it asks.
            mirror.setSettingsSource([this] { return settings; });
        }
        SqlStatusSettings settings;
        // Entries have the form "state|text", for example "Info|..." or "Error|...". The callback
        // receives the text first and the state second; the order is swapped here, and the
        // expected lines in the tests rely on it.
        QStringList lines;
        // Declared last so that it is built after lines and destroyed before it: the log callback
        // appends to lines and must not outlive it.
        SqlStatusMirror mirror;
    };

    SqlStatusSettings settingsFor(const QString &backend, const QString &table) const;
    QList<QStringList> rows(const QString &backend, const QString &table);
    bool sql(const QString &backend, const QString &text);
    void addBackends();
    // Gives a new name at each call (q1.xml, q2.xml and so on), so no test starts with the queue
    // of another. A test that wants to reopen the same queue has to keep the returned path.
    QString queueFile() { return m_dir.filePath(QStringLiteral("q%1.xml").arg(++m_queues)); }

    Postgres m_pg;
    MariaDb m_maria;
    // Set once in initTestCase() and read by the _data functions and the skip checks. QtTest runs
    // initTestCase() before it collects the rows of the tests, so the flags are final by then.
    bool m_pgUp = false;
    bool m_mariaUp = false;
    QTemporaryDir m_dir;
    int m_queues = 0;
};

// A server that is not installed is left out, but one that is installed and fails to start fails
// the whole run, so a broken set-up is not mistaken for a missing one.
void tst_SqlStatusMirror::initTestCase()
{
    QVERIFY(m_dir.isValid());
    if (m_pg.available()) {
        m_pgUp = m_pg.init();
        QVERIFY2(m_pgUp, qPrintable(m_pg.error));
        // schemaQualified() creates its tables in this schema. There is no IF NOT EXISTS, so the
        // server must come up without it.
        QVERIFY(m_pg.exec(QStringLiteral("CREATE SCHEMA watch")));
    }
    if (m_maria.available()) {
        m_mariaUp = m_maria.init();
        QVERIFY2(m_mariaUp, qPrintable(m_maria.error));
    }
    // A skip here makes QtTest skip the test functions as well, so the _data functions are not
    // left without rows.
    if (!m_pgUp && !m_mariaUp)
        QSKIP("neither PostgreSQL nor MariaDB is installed (scripts/install-deps.sh)");
}

// Builds the settings for "pg" or, for any other value, MariaDB. The port is read from the fixture
// at the time of the call, so init() must have run before.
SqlStatusSettings tst_SqlStatusMirror::settingsFor(const QString &backend, const QString &table) const
{
    SqlStatusSettings s;
    s.enabled = true;
    // The name ends up in the connection log lines, for example "Status_pg", and the tests compare
    // those lines in full.
    s.name = QStringLiteral("Status_") + backend;
    s.server = QStringLiteral("127.0.0.1");
    s.tableName = table;
    // Short times keep the outage tests quick. passingErrorRetried() also expects the 1 in the
    // text of a log line, so a change here has to be made there too.
    s.retrySeconds = 1;
    s.connectTimeoutSeconds = 2;
    if (backend == QLatin1String("pg")) {
        s.driverId = QStringLiteral("PG");
        s.port = QString::number(m_pg.port);
        s.database = m_pg.database;
        s.userName = m_pg.user;
        s.password = m_pg.password;
    } else {
        s.driverId = QStringLiteral("MySQL");
        s.port = QString::number(m_maria.port);
        s.database = m_maria.database;
        s.userName = m_maria.user;
        s.password = m_maria.password;
    }
    return s;
}

// Runs set-up statements outside the mirror; the text may hold several statements separated by
// semicolons. Returns false when the server refuses them, and callers wrap it in QVERIFY.
bool tst_SqlStatusMirror::sql(const QString &backend, const QString &text)
{
    if (backend == QLatin1String("pg")) {
        QString err;
        const bool ok = m_pg.exec(text, &err);
        if (!ok)
            qWarning() << err;
        return ok;
    }
    // The USE statement selects the database for the unqualified table names in the text that
    // follows.
    return m_maria.sql(QStringLiteral("USE ") + m_maria.database + QStringLiteral("; ") + text);
}

// Reads the table over its own connection, so the result shows what the mirror has really
// committed. Sorting by id and then nomer gives a fixed order to compare with. A failed open or
// query gives an empty list.
QList<QStringList> tst_SqlStatusMirror::rows(const QString &backend, const QString &table)
{
    const SqlStatusSettings s = settingsFor(backend, table);
    QList<QStringList> out;
    // The inner block ends the lives of the query and the QSqlDatabase handle before
    // removeDatabase() is called; Qt warns that the connection is still in use if a handle is
    // left.
    const QString name = QStringLiteral("reader");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(backend == QLatin1String("pg") ? QStringLiteral("QPSQL")
                                                                                    : QStringLiteral("QMYSQL"),
                                                    name);
        db.setHostName(s.server);
        db.setPort(s.port.toInt());
        db.setDatabaseName(s.database);
        db.setUserName(s.userName);
        db.setPassword(s.password);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT nomer, id, status, body, data FROM ") + table + QStringLiteral(" ORDER BY id, nomer"))) {
                while (q.next()) {
                    // The time differs from run to run, so the data column is reduced to "set" or,
                    // for NULL, an empty string.
                    out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                q.value(3).toString(), q.value(4).isNull() ? QString() : QStringLiteral("set")});
                }
            } else {
                qWarning() << q.lastError().text();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

// Adds one row per running server. The column must be called "backend" because the tests fetch it
// by that name.
void tst_SqlStatusMirror::addBackends()
{
    QTest::addColumn<QString>("backend");
    if (m_pgUp)
        QTest::newRow("PostgreSQL") << QStringLiteral("pg");
    if (m_mariaUp)
        QTest::newRow("MariaDB") << QStringLiteral("maria");
}

// Returns the statements that replace the table with an empty one, so a test can reuse a name from
// an earlier row. Both servers get a time type with three decimals under their own type name.
static QString createTable(const QString &backend, const QString &table)
{
    const QString time = backend == QLatin1String("pg") ? QStringLiteral("timestamp(3)") : QStringLiteral("datetime(3)");
    // longValuesCut() depends on these widths: 100 for nomer, id and status, 200 for body. The
    // two-argument arg() fills both places of %1 with the table name.
    return QStringLiteral("DROP TABLE IF EXISTS %1; CREATE TABLE %1 (data %2, nomer varchar(100), id varchar(100), "
                          "status varchar(100), body varchar(200))")
        .arg(table, time);
}

void tst_SqlStatusMirror::statusSequence_data()
{
    addBackends();
}

// The first status for an id inserts a row, the next one for the same id updates it.
void tst_SqlStatusMirror::statusSequence()
{
    QFETCH(QString, backend);
    QVERIFY(sql(backend, createTable(backend, QStringLiteral("sms_status"))));
    Rig rig(settingsFor(backend, QStringLiteral("sms_status")), queueFile());
    rig.mirror.ConnectToSQL();
    rig.mirror.SetSMSStatusToSQL(QStringLiteral("+79161234567"), QStringLiteral("a.sms"),
                                 QStringLiteral("Отправка сообщения"), QStringLiteral("Привет"));
    // QTRY_COMPARE runs the event loop while it waits, which the mirror needs to do its work. An
    // empty queue alone doesn't prove a write, since a refused status leaves the queue too, so the
    // rows are compared afterwards.
    QTRY_COMPARE(rig.mirror.queuedCount(), 0);
    QVERIFY2(rig.lines.size() == 1, qPrintable(rig.lines.join(QLatin1Char('\n'))));
    QCOMPARE(rows(backend, QStringLiteral("sms_status")),
             (QList<QStringList>{{QStringLiteral("+79161234567"), QStringLiteral("a.sms"),
                                  QStringLiteral("Отправка сообщения"), QStringLiteral("Привет"), QStringLiteral("set")}}));
    // A later status changes only the time and the status of the same row.
    rig.mirror.SetSMSStatusToSQL(QStringLiteral("+70000000000"), QStringLiteral("a.sms"),
                                 QStringLiteral("Сообщение отправлено"), QStringLiteral("другой"));
    QTRY_COMPARE(rig.mirror.queuedCount(), 0);
    QCOMPARE(rows(backend, QStringLiteral("sms_status")),
             (QList<QStringList>{{QStringLiteral("+79161234567"), QStringLiteral("a.sms"),
                                  QStringLiteral("Сообщение отправлено"), QStringLiteral("Привет"), QStringLiteral("set")}}));
    // Still a single line after two statuses: the second one used the open connection and
    // successful writes are not logged.
    QCOMPARE(rig.lines, QStringList{QStringLiteral("Info|Соединение с БД SQL успешно. Status_") + backend});
}

void tst_SqlStatusMirror::sameIdTwice_data()
{
    addBackends();
}

// Rows made by someone else may share an id. The update has to reach both x.sms rows and leave
// y.sms alone, and it must not insert a fourth row.
void tst_SqlStatusMirror::sameIdTwice()
{
    QFETCH(QString, backend);
    QVERIFY(sql(backend, createTable(backend, QStringLiteral("twice"))));
    // The data column is left out and so starts as NULL; finding "set" later proves that the
    // update wrote the time.
    QVERIFY(sql(backend, QStringLiteral("INSERT INTO twice (nomer, id, status, body) VALUES ('1', 'x.sms', 'old', 'b1'), "
                                        "('2', 'x.sms', 'old', 'b2'), ('3', 'y.sms', 'old', 'b3')")));
    Rig rig(settingsFor(backend, QStringLiteral("twice")), queueFile());
    // ConnectToSQL() is not called here: queueing a status is enough to make the mirror connect.
    // The number 9 matches none of the rows, so the match can come from the id alone.
    rig.mirror.SetSMSStatusToSQL(QStringLiteral("9"), QStringLiteral("x.sms"), QStringLiteral("Сообщение отправлено"),
                                 QStringLiteral("t"));
    QTRY_COMPARE(rig.mirror.queuedCount(), 0);
    const auto all = rows(backend, QStringLiteral("twice"));
    QCOMPARE(all.size(), 3);
    int updated = 0;
    for (const QStringList &r : all) {
        if (r.at(1) == QLatin1String("x.sms")) {
            QCOMPARE(r.at(2), QStringLiteral("Сообщение отправлено"));
            QCOMPARE(r.at(4), QStringLiteral("set"));
            ++updated;
        } else {
            QCOMPARE(r.at(2), QStringLiteral("old"));
        }
    }
    QCOMPARE(updated, 2);
}

// "create" is the name used to make and read the table, "typed" the one given to the mirror as its
// setting.
void tst_SqlStatusMirror::schemaQualified_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("create");
    QTest::addColumn<QString>("typed");
    if (m_pgUp) {
        QTest::newRow("PostgreSQL schema.table") << QStringLiteral("pg") << QStringLiteral("watch.sms_status")
                                                 << QStringLiteral("watch.sms_status");
        // PostgreSQL folds unquoted names to lower case, so Watch.Upper_Status must reach the
        // table watch.upper_status. Quoting the typed name unchanged would look for a different
        // table.
        QTest::newRow("PostgreSQL upper case folds") << QStringLiteral("pg") << QStringLiteral("watch.upper_status")
                                                     << QStringLiteral("Watch.Upper_Status");
    }
    // In MariaDB the part before the dot is a database. createTable() doesn't make it, so the
    // fixture has to provide pelicar.
    if (m_mariaUp)
        QTest::newRow("MariaDB database.table") << QStringLiteral("maria") << QStringLiteral("pelicar.qualified")
                                                << QStringLiteral("pelicar.qualified");
}

void tst_SqlStatusMirror::schemaQualified()
{
    QFETCH(QString, backend);
    QFETCH(QString, create);
    QFETCH(QString, typed);
    QVERIFY(sql(backend, createTable(backend, create)));
    Rig rig(settingsFor(backend, typed), queueFile());
    rig.mirror.SetSMSStatusToSQL(QStringLiteral("5"), QStringLiteral("q.sms"), QStringLiteral("Отправка сообщения"),
                                 QStringLiteral("b"));
    QTRY_COMPARE(rig.mirror.queuedCount(), 0);
    QCOMPARE(rows(backend, create).size(), 1);
    QVERIFY2(!rig.lines.join(QLatin1Char('\n')).contains(QStringLiteral("Неудачная")), qPrintable(rig.lines.join('\n')));
}

// The names try to end the table name in different ways: bare, after a double quote, after a
// backtick, after an apostrophe, and with the whole text inside double quotes.
void tst_SqlStatusMirror::tableNameCannotInject_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("typed");
    const QStringList names{QStringLiteral("sms_status; DROP TABLE victim; --"),
                            QStringLiteral("sms_status\"; DROP TABLE victim; --"),
                            QStringLiteral("sms_status`; DROP TABLE victim; --"),
                            QStringLiteral("sms_status' ; DROP TABLE victim; --"),
                            QStringLiteral("\"sms_status; DROP TABLE victim; --\"")};
    for (const QString &b : {QStringLiteral("pg"), QStringLiteral("maria")}) {
        if ((b == QLatin1String("pg") && !m_pgUp) || (b == QLatin1String("maria") && !m_mariaUp))
            continue;
        for (const QString &n : names)
            QTest::newRow(qPrintable(b + QLatin1Char(' ') + n)) << b << n;
    }
}

// The typed text has to be taken as one name, which matches no table. The statement then fails for
// good, the status is given up with an error line, and both real tables stay as they were.
void tst_SqlStatusMirror::tableNameCannotInject()
{
    QFETCH(QString, backend);
    QFETCH(QString, typed);
    QVERIFY(sql(backend, createTable(backend, QStringLiteral("sms_status"))));
    QVERIFY(sql(backend, QStringLiteral("DROP TABLE IF EXISTS victim; CREATE TABLE victim (a int)")));
    Rig rig(settingsFor(backend, typed), queueFile());
    rig.mirror.SetSMSStatusToSQL(QStringLiteral("5"), QStringLiteral("i.sms"), QStringLiteral("Отправка сообщения"),
                                 QStringLiteral("b"));
    QTRY_COMPARE(rig.mirror.queuedCount(), 0);
    // The count itself is not read; the statement succeeds only while the table victim exists.
    QVERIFY(sql(backend, QStringLiteral("SELECT count(*) FROM victim")));
    // sms_status exists, so a name cut off at the semicolon would have found a real table and left
    // a row in it.
    QVERIFY(rows(backend, QStringLiteral("sms_status")).isEmpty());
    // The whole entry is matched, so this is the form without a retry notice, unlike the line in
    // passingErrorRetried().
    QVERIFY2(rig.lines.contains(QStringLiteral("Error|Неудачная попытка обновления статуса SMS сообщения в БД SQL. i.sms")),
             qPrintable(rig.lines.join('\n')));
}

// The table is made while the server still runs, then the server is stopped before the mirror's
// first attempt.
void tst_SqlStatusMirror::serverDownAtStart()
{
    if (!m_pgUp)
        QSKIP("PostgreSQL is not installed");
    QVERIFY(sql(QStringLiteral("pg"), createTable(QStringLiteral("pg"), QStringLiteral("down_status"))));
    m_pg.stop();
    Rig rig(settingsFor(QStringLiteral("pg"), QStringLiteral("down_status")), queueFile());
    // The spy must exist before ConnectToSQL(), or it could miss the first attempt.
    QSignalSpy tried(&rig.mirror, &SqlStatusMirror::connectionTried);
    rig.mirror.ConnectToSQL();
    QTRY_COMPARE(tried.size(), 1);
    QCOMPARE(tried.at(0).at(0).toBool(), false);
    // Statuses while down wait in the queue; they do not each try to connect.
    const QStringList ids{QStringLiteral("1.sms"), QStringLiteral("2.sms")};
    rig.mirror.SetSMSStatusToSQL(QStringLiteral("+1"), ids[0], QStringLiteral("Отправка сообщения"), QStringLiteral("one"));
    rig.mirror.SetSMSStatusToSQL(QStringLiteral("+2"), ids[1], QStringLiteral("Отправка сообщения"), QStringLiteral("two"));
    rig.mirror.SetSMSStatusToSQL(QStringLiteral("+1"), ids[0], QStringLiteral("Сообщение отправлено"), QStringLiteral("one"));
    // No event loop has run since the three calls, so this checks that queueing neither blocks nor
    // tries to connect by itself.
    QCOMPARE(rig.mirror.queuedCount(), 3);
    QCOMPARE(tried.size(), 1);
    // The next attempt comes after the retry interval and fails again,
    // without a second line: the outage was said when it started.
    QTRY_COMPARE_WITH_TIMEOUT(tried.size(), 2, 5000);
    QCOMPARE(rig.lines.count(QStringLiteral("Error|Соединение с БД SQL НЕ успешно. Status_pg")), 1);
    QCOMPARE(rig.mirror.queuedCount(), 3);

    QVERIFY2(m_pg.start(), qPrintable(m_pg.error));
    // The mirror still has the settings taken before the stop, so start() must bring the server
    // back on the same port.
    QTRY_COMPARE_WITH_TIMEOUT(rig.mirror.queuedCount(), 0, 10000);
    QVERIFY(rig.lines.contains(QStringLiteral("Info|Соединение с БД SQL успешно. Status_pg")));
    // Three statuses make two rows: the first two insert 1.sms and 2.sms, the third updates 1.sms.
    QCOMPARE(rows(QStringLiteral("pg"), QStringLiteral("down_status")),
             (QList<QStringList>{{QStringLiteral("+1"), ids[0], QStringLiteral("Сообщение отправлено"), QStringLiteral("one"), QStringLiteral("set")},
                                 {QStringLiteral("+2"), ids[1], QStringLiteral("Отправка сообщения"), QStringLiteral("two"), QStringLiteral("set")}}));
}

// The queue file has to carry waiting statuses, in their order, from one mirror object to the
// next.
void tst_SqlStatusMirror::restartWithQueuedStatuses()
{
    if (!m_pgUp)
        QSKIP("PostgreSQL is not installed");
    QVERIFY(sql(QStringLiteral("pg"), createTable(QStringLiteral("pg"), QStringLiteral("restart_status"))));
    // Kept in a variable because both mirrors must open the same file and queueFile() gives a new
    // name each time.
    const QString file = queueFile();
    m_pg.stop();
    {
        Rig rig(settingsFor(QStringLiteral("pg"), QStringLiteral("restart_status")), file);
        QSignalSpy tried(&rig.mirror, &SqlStatusMirror::connectionTried);
        rig.mirror.SetSMSStatusToSQL(QStringLiteral("+3"), QStringLiteral("r.sms"), QStringLiteral("Отправка сообщения"),
                                     QStringLiteral("body"));
        rig.mirror.SetSMSStatusToSQL(QStringLiteral("+3"), QStringLiteral("r.sms"),
                                     QStringLiteral("Ошибка повторной отправки SMS"), QStringLiteral("body"));
        QTRY_COMPARE(tried.size(), 1);
        QCOMPARE(rig.mirror.queuedCount(), 2);
    }
    QVERIFY2(m_pg.start(), qPrintable(m_pg.error));
    Rig rig(settingsFor(QStringLiteral("pg"), QStringLiteral("restart_status")), file);
    // Checked before any event loop runs, so the constructor itself must have read the file.
    QCOMPARE(rig.mirror.queuedCount(), 2);
    rig.mirror.ConnectToSQL();
    QTRY_COMPARE_WITH_TIMEOUT(rig.mirror.queuedCount(), 0, 10000);
    // The row holds the later status, which shows that the two were replayed in the order they
    // were queued.
    QCOMPARE(rows(QStringLiteral("pg"), QStringLiteral("restart_status")),
             (QList<QStringList>{{QStringLiteral("+3"), QStringLiteral("r.sms"),
                                  QStringLiteral("Ошибка повторной отправки SMS"), QStringLiteral("body"),
                                  QStringLiteral("set")}}));
}

// An outage of several failed attempts gives one error line, and the recovery one success line.
void tst_SqlStatusMirror::outageSaidOnce()
{
    if (!m_pgUp)
        QSKIP("PostgreSQL is not installed");
    QVERIFY(sql(QStringLiteral("pg"), createTable(QStringLiteral("pg"), QStringLiteral("outage_status"))));
    Rig rig(settingsFor(QStringLiteral("pg"), QStringLiteral("outage_status")), queueFile());
    QSignalSpy tried(&rig.mirror, &SqlStatusMirror::connectionTried);
    rig.mirror.ConnectToSQL();
    QTRY_COMPARE(tried.size(), 1);
    QVERIFY(rig.mirror.isConnected());

    // The server goes away while connected; a message is sent meanwhile.
    m_pg.stop();
    rig.mirror.SetSMSStatusToSQL(QStringLiteral("+5"), QStringLiteral("o.sms"), QStringLiteral("Отправка сообщения"),
                                 QStringLiteral("body"));
    rig.mirror.SetSMSStatusToSQL(QStringLiteral("+5"), QStringLiteral("o.sms"), QStringLiteral("Сообщение отправлено"),
                                 QStringLiteral("body"));
    // The first attempt is the successful one above, so four means at least three more since the
    // server stopped, enough for a repeated error line to show.
    QTRY_VERIFY_WITH_TIMEOUT(tried.size() >= 4, 20000);
    QCOMPARE(rig.mirror.queuedCount(), 2);
    QVERIFY2(m_pg.start(), qPrintable(m_pg.error));
    QTRY_COMPARE_WITH_TIMEOUT(rig.mirror.queuedCount(), 0, 20000);

    const QString name = QStringLiteral(" Status_pg");
    // The complete list is compared, so any extra line about a failed statement or a repeated
    // attempt fails the test.
    QCOMPARE(rig.lines,
             (QStringList{QStringLiteral("Info|Соединение с БД SQL успешно.") + name,
                          QStringLiteral("Error|Соединение с БД SQL НЕ успешно.") + name,
                          QStringLiteral("Info|Соединение с БД SQL успешно.") + name}));
    QCOMPARE(rows(QStringLiteral("pg"), QStringLiteral("outage_status")),
             (QList<QStringList>{{QStringLiteral("+5"), QStringLiteral("o.sms"), QStringLiteral("Сообщение отправлено"),
                                  QStringLiteral("body"), QStringLiteral("set")}}));
}

void tst_SqlStatusMirror::longValuesCut_data()
{
    addBackends();
}

// Values longer than their columns have to be cut to fit instead of being refused.
void tst_SqlStatusMirror::longValuesCut()
{
    QFETCH(QString, backend);
    QVERIFY(sql(backend, createTable(backend, QStringLiteral("long_status"))));
    Rig rig(settingsFor(backend, QStringLiteral("long_status")), queueFile());
    // 383 characters, a character outside the BMP (two UTF-16 units) last
    // within the column's 200.
    const QString body = QString(199, QChar(0x044F)) + QString::fromUtf8("\xF0\x9F\x98\x80") + QString(183, QLatin1Char('x'));
    // 150 plus 4 makes 154 characters, of which the column keeps the first 100; the ".sms" ending
    // is lost.
    const QString id = QString(150, QLatin1Char('i')) + QStringLiteral(".sms");
    const QString nomer = QString(120, QLatin1Char('7'));
    rig.mirror.SetSMSStatusToSQL(nomer, id, QStringLiteral("Отправка сообщения"), body);
    // The second status has to look for the cut id. Searching with all 154 characters would find
    // nothing and add a second row.
    rig.mirror.SetSMSStatusToSQL(nomer, id, QStringLiteral("Сообщение отправлено"), body);
    QTRY_COMPARE(rig.mirror.queuedCount(), 0);
    QVERIFY2(!rig.lines.join(QLatin1Char('\n')).contains(QStringLiteral("Неудачная")),
             qPrintable(rig.lines.join(QLatin1Char('\n'))));
    // left() counts UTF-16 units: 199 plus the 2 of the last character is 201 units, which is 200
    // characters for the database.
    QCOMPARE(rows(backend, QStringLiteral("long_status")),
             (QList<QStringList>{{nomer.left(100), id.left(100), QStringLiteral("Сообщение отправлено"),
                                  body.left(201), QStringLiteral("set")}}));
}

void tst_SqlStatusMirror::passingErrorRetried_data()
{
    addBackends();
}

void tst_SqlStatusMirror::passingErrorRetried()
{
    // Another session holds the table locked past the lock time-out: the
    // status waits for it, in order, instead of being dropped.
    QFETCH(QString, backend);
    const bool pg = backend == QLatin1String("pg");
    QVERIFY(sql(backend, createTable(backend, QStringLiteral("locked_status"))));
    // Both settings apply to sessions opened afterwards, so they must be made before the mirror
    // connects.
    QVERIFY(sql(backend, pg ? QStringLiteral("ALTER DATABASE postgres SET lock_timeout = '300ms'")
                            : QStringLiteral("SET GLOBAL lock_wait_timeout = 1")));
    const SqlStatusSettings s = settingsFor(backend, QStringLiteral("locked_status"));
    const QString holderName = QStringLiteral("holder");
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(pg ? QStringLiteral("QPSQL") : QStringLiteral("QMYSQL"),
                                                        holderName);
        holder.setHostName(s.server);
        holder.setPort(s.port.toInt());
        holder.setDatabaseName(s.database);
        holder.setUserName(s.userName);
        holder.setPassword(s.password);
        QVERIFY(holder.open());
        QSqlQuery lock(holder);
        // PostgreSQL keeps a table lock until the transaction ends, hence the explicit
        // transaction; LOCK TABLES in MariaDB lasts until UNLOCK TABLES or the end of the session.
        if (pg) {
            QVERIFY(holder.transaction());
            QVERIFY(lock.exec(QStringLiteral("LOCK TABLE locked_status IN ACCESS EXCLUSIVE MODE")));
        } else {
            QVERIFY(lock.exec(QStringLiteral("LOCK TABLES locked_status WRITE")));
        }

        Rig rig(s, queueFile());
        rig.mirror.SetSMSStatusToSQL(QStringLiteral("+6"), QStringLiteral("l.sms"),
                                     QStringLiteral("Отправка сообщения"), QStringLiteral("b"));
        rig.mirror.SetSMSStatusToSQL(QStringLiteral("+6"), QStringLiteral("l.sms"),
                                     QStringLiteral("Сообщение отправлено"), QStringLiteral("b"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.lines.join(QLatin1Char('\n')).contains(QStringLiteral("Неудачная")), 20000);
        // Both are still there: the failed status was not dropped, and the one behind it did not
        // overtake it.
        QCOMPARE(rig.mirror.queuedCount(), 2);

        if (pg)
            QVERIFY(holder.commit());
        else
            QVERIFY(lock.exec(QStringLiteral("UNLOCK TABLES")));
        QTRY_COMPARE_WITH_TIMEOUT(rig.mirror.queuedCount(), 0, 20000);
        QCOMPARE(rig.lines.count(QStringLiteral("Error|Неудачная попытка обновления статуса SMS сообщения в БД SQL. "
                                                "l.sms Повтор через 1 с.")),
                 1);
        holder.close();
    }
    // Must stay outside the block above, after the query, the handle and the mirror are gone.
    QSqlDatabase::removeDatabase(holderName);
    // Puts the server defaults back for the connections of later tests.
    QVERIFY(sql(backend, pg ? QStringLiteral("ALTER DATABASE postgres RESET lock_timeout")
                            : QStringLiteral("SET GLOBAL lock_wait_timeout = DEFAULT")));
    QCOMPARE(rows(backend, QStringLiteral("locked_status")),
             (QList<QStringList>{{QStringLiteral("+6"), QStringLiteral("l.sms"), QStringLiteral("Сообщение отправлено"),
                                  QStringLiteral("b"), QStringLiteral("set")}}));
}

// The mirror needs an event loop but no windows, so the program gets a QCoreApplication and runs
// without a display.
QTEST_GUILESS_MAIN(tst_SqlStatusMirror)
#include "tst_sqlstatusmirror.moc"
