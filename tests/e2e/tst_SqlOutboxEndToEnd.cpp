// Two headless gateways, each with its own virtual modem, send from one
// outbox table in a real PostgreSQL or MariaDB server.

#include "DbServers.h"
#include "E2eRig.h"

#include <QElapsedTimer>
#include <QSqlRecord>
#include <QSet>

#include <memory>

namespace {

// The address and account of one database server, used twice by a test: gateway() writes it into a
// gateway's settings and Db opens the test's own connection with it, so both look at the same
// tables.
struct Server
{
    // Goes into the DriverID key as it stands ("PG", "MySQL"), while qtDriver is the name Qt's
    // addDatabase() takes ("QPSQL", "QMYSQL"). The two must name the same kind of server.
    QString driverId; // as the user types it
    QString qtDriver;
    quint16 port = 0;
    QString database;
    QString user;
    QString password;
};

// A connection of the test's own to the server, for inserting rows and
// reading them back.
class Db
{
public:
    // Sets the connection up without opening it; exec() and rows() open it on first use. The
    // connection name depends on the driver alone, so two Db objects for one driver would share a
    // connection, and the tests keep one at a time.
    explicit Db(const Server &s)
        : m_name(QStringLiteral("outbox_test_") + s.qtDriver)
    {
        // Qt keeps a named connection registered after the destructor has closed it, so a later
        // test finds it here. Adding the name again would replace the registered connection with a
        // warning. The false keeps database() from opening it before the parameters below are set.
        QSqlDatabase db = QSqlDatabase::contains(m_name) ? QSqlDatabase::database(m_name, false)
                                                         : QSqlDatabase::addDatabase(s.qtDriver, m_name);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(s.port);
        db.setDatabaseName(s.database);
        db.setUserName(s.user);
        db.setPassword(s.password);
    }
    // A test starts without the gateways' tables: the first gateway makes them.
    void dropTables() { exec(QStringLiteral("DROP TABLE IF EXISTS pelicar_outbox, pelicar_inbox")); }
    // Closes the connection but leaves it registered under its name, for the next Db of the same
    // driver to take up.
    ~Db()
    {
        QSqlDatabase::database(m_name, false).close();
    }

    // Runs one statement and returns whether it succeeded; the error text is written only on
    // failure and only when the caller passed a place for it. A failed statement also closes the
    // connection, which is how the tests get past a stopped server.
    bool exec(const QString &sql, QString *error = nullptr)
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (!db.isOpen() && !db.open()) {
            if (error)
                *error = db.lastError().text();
            return false;
        }
        QSqlQuery q(db);
        if (q.exec(sql))
            return true;
        if (error)
            *error = q.lastError().text();
        // A server restarted under the connection: the next call opens it anew.
        db.close();
        return false;
    }

    // Returns each result row as strings, in the order of the selected columns; NULL becomes an
    // empty string. A failure gives an empty list, just as a query without rows does, so callers
    // that need to tell them apart use count().
    QList<QStringList> rows(const QString &sql)
    {
        QList<QStringList> out;
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (!db.isOpen() && !db.open())
            return out;
        QSqlQuery q(db);
        if (!q.exec(sql)) {
            // As in exec(), a connection lost with its server must be closed here, or isOpen()
            // could go on reporting it open and the next call would fail on it again.
            db.close();
            return out;
        }
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i).toString();
            out << row;
        }
        return out;
    }

    // Counts the outbox rows that meet a condition, or gives -1 when the query failed. No expected
    // count is negative, so a poll such as count(...) == kRows simply stays false while the server
    // or the table is away, and goes on.
    int count(const QString &where)
    {
        const auto r = rows(QStringLiteral("SELECT COUNT(*) FROM pelicar_outbox WHERE ") + where);
        return r.isEmpty() ? -1 : r.first().value(0).toInt();
    }

private:
    QString m_name;
};

// Builds a distinct phone number from a row's index, padded to seven digits: 7 gives +79160000007.
// The tests match rows to the modem's records by this number, so an index must not be used twice
// within a test that counts numbers.
QString number(int i)
{
    return QStringLiteral("+7916%1").arg(i, 7, 10, QLatin1Char('0'));
}

// One multi-row INSERT that gives only number and text: every other column
// takes its default.
QString insertRows(int first, int count)
{
    // insertRows(3, 1) gives the single tuple ('+79160000003', 'outbox 3'). One statement for the
    // whole range makes its rows visible to the gateways at the same moment.
    QStringList values;
    for (int i = first; i < first + count; ++i)
        values << QStringLiteral("('%1', 'outbox %2')").arg(number(i)).arg(i);
    return QStringLiteral("INSERT INTO pelicar_outbox (number, text) VALUES ") + values.join(u',');
}

} // namespace

class tst_SqlOutboxEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void twoGatewaysShareTheQueue_data();
    void twoGatewaysShareTheQueue();
    void killedGatewayLeavesNothingBehind();
    void refusedNumberBacksOffAndFails();
    void notifyPicksUpWithinASecond();
    void reportsAndReceivedMessagesReachTheTables();
    void databaseRestartedMidway();
    void creationRefusedShowsStatements();
    void endsKeptAcrossAStop();
    void slowSendKeepsItsLease();
    void oddRowsAndADroppedTable();

private:
    // Starts the server on first use and keeps it for the tests that follow. False means not
    // available or not initialised, and the callers skip on it.
    bool postgres();
    bool mariadb();
    // Needs m_pg, so it may be called only after postgres() has returned true.
    Server pgServer() const
    {
        return {QStringLiteral("PG"), QStringLiteral("QPSQL"), m_pg->port, m_pg->database, m_pg->user, m_pg->password};
    }
    // A gateway with its modem started, utils.ini written with the outbox
    // section, not yet running.
    std::unique_ptr<E2eRig> gateway(const Server &server, const QString &name, const QString &extra,
                                    const QStringList &simOptions = {});
    static bool waitFor(const std::function<bool()> &done, int ms);
    static QStringList logOf(E2eRig &rig) { return rig.lines(); }

    // The servers outlive the single test. Tables, roles and rights left by one test are there for
    // the next, which is why the tests begin by dropping the tables.
    std::unique_ptr<dbservers::Postgres> m_pg;
    std::unique_ptr<dbservers::MariaDb> m_maria;
};

void tst_SqlOutboxEndToEnd::initTestCase()
{
    // A failure in initTestCase() keeps Qt Test from running the test functions, so a missing
    // program is reported once here instead of as a time-out in each of them.
    QVERIFY(QFile::exists(E2eRig::pelicarPath()));
}

bool tst_SqlOutboxEndToEnd::postgres()
{
    if (m_pg)
        return true;
    auto pg = std::make_unique<dbservers::Postgres>();
    if (!pg->available())
        return false;
    // A failed start is reported as a warning and the object is dropped with m_pg still empty, so
    // the next test that needs the server tries again from the beginning.
    if (!pg->init()) {
        qWarning() << pg->error;
        return false;
    }
    m_pg = std::move(pg);
    return true;
}

bool tst_SqlOutboxEndToEnd::mariadb()
{
    if (m_maria)
        return true;
    auto m = std::make_unique<dbservers::MariaDb>();
    if (!m->available())
        return false;
    if (!m->init()) {
        qWarning() << m->error;
        return false;
    }
    m_maria = std::move(m);
    return true;
}

// Polls the condition while Qt's event loop keeps running, up to ms milliseconds. The condition is
// called many times, so it must be cheap and bear repetition.
bool tst_SqlOutboxEndToEnd::waitFor(const std::function<bool()> &done, int ms)
{
    return QTest::qWaitFor(done, ms);
}

// Returns null when the virtual modem does not start or the settings cannot be written, so callers
// check the pointer before use. Starting the program is left to the test, which may first change
// the settings or hold one gateway back.
std::unique_ptr<E2eRig> tst_SqlOutboxEndToEnd::gateway(const Server &s, const QString &name, const QString &extra,
                                                      const QStringList &simOptions)
{
    auto rig = std::make_unique<E2eRig>();
    if (!rig->startSim(simOptions))
        return nullptr;
    // The outbox gets a connection of its own with the server's address spelled out;
    // SameConnection is switched off for that.
    const QString section = QStringLiteral("SQLOutbox");
    UtilsIni ini = rig->settings(true, false);
    ini.setFlag(section, QStringLiteral("Enabled"), true)
        .setFlag(section, QStringLiteral("SameConnection"), false)
        .setText(section, QStringLiteral("DriverID"), s.driverId)
        .setText(section, QStringLiteral("Server"), QStringLiteral("127.0.0.1"))
        .setNumber(section, QStringLiteral("Port"), s.port)
        .setText(section, QStringLiteral("Database"), s.database)
        .setText(section, QStringLiteral("UserName"), s.user)
        .setText(section, QStringLiteral("Password"), s.password)
        .setText(section, QStringLiteral("GatewayName"), name);
    // extra: further keys of the section, one "Key=value" a line.
    for (const QString &line : extra.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        ini.setText(section, line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    // The extra keys are set after the fixed ones and before this write. A line is cut at its
    // first '=' only: "LeaseSeconds=4" gives the key LeaseSeconds and the value 4, and a value may
    // itself contain '='.
    if (!ini.write(rig->home()))
        return nullptr;
    return rig;
}

void tst_SqlOutboxEndToEnd::twoGatewaysShareTheQueue_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("PostgreSQL") << QStringLiteral("pg");
    QTest::newRow("MariaDB") << QStringLiteral("maria");
}

// Runs once for each server kind. Gateway a creates the tables, b joins, 200 rows are inserted in
// one go, and the records of both modems are then compared with each other and with the table.
void tst_SqlOutboxEndToEnd::twoGatewaysShareTheQueue()
{
    QFETCH(QString, kind);
    Server s;
    if (kind == QLatin1String("pg")) {
        if (!postgres())
            QSKIP("PostgreSQL is not available");
        s = pgServer();
    } else {
        if (!mariadb())
            QSKIP("MariaDB is not available");
        s = {QStringLiteral("MySQL"), QStringLiteral("QMYSQL"), m_maria->port, m_maria->database, m_maria->user,
             m_maria->password};
    }
    Db db(s);
    db.dropTables();

    // The lease of 30 s is long beside a submit of about 20 ms, so rows should not come free again
    // while a working gateway still has them in hand.
    const QString keys = QStringLiteral("PollSeconds=1\r\nLeaseSeconds=30\r\n");
    // A little network time per submit, so that neither modem can take the
    // whole queue before the other gateway looks.
    auto a = gateway(s, QStringLiteral("gw-a"), keys, {QStringLiteral("--submit-delay-ms"), QStringLiteral("20")});
    auto b = gateway(s, QStringLiteral("gw-b"), keys, {QStringLiteral("--submit-delay-ms"), QStringLiteral("20")});
    QVERIFY(a && b);
    // a is started alone and awaited until it reports the tables as created. b then finds them
    // there, so the test can expect the creation line from a and only the connection line from b.
    a->startPelicar();
    QVERIFY2(a->waitForLine(QStringLiteral("SQL очередь: таблицы созданы: pelicar_outbox, pelicar_inbox"), 30000),
             qPrintable(a->lines().join('\n')));
    b->startPelicar();
    QVERIFY2(b->waitForLine(QStringLiteral("SQL очередь: соединение с БД установлено. Шлюз gw-b"), 30000),
             qPrintable(b->lines().join('\n')));
    // Both modems must be ready before the insert; otherwise the first one up could empty the
    // queue and the check that both took a share would fail.
    QVERIFY(a->waitForLine(QStringLiteral("GSM модем инициализирован. "), 30000));
    QVERIFY(b->waitForLine(QStringLiteral("GSM модем инициализирован. "), 30000));

    constexpr int kRows = 200;
    QString error;
    QVERIFY2(db.exec(insertRows(0, kRows), &error), qPrintable(error));
    QVERIFY2(waitFor([&] { return db.count(QStringLiteral("status = 'sent'")) == kRows; }, 90000),
             qPrintable(QString::number(db.count(QStringLiteral("status = 'sent'")))));

    const auto recA = a->record();
    const auto recB = b->record();
    // Counts the submits per number over both modems. 200 different numbers mean that no row was
    // lost, and a count of 1 for each means that none was sent by both gateways or twice by one.
    QHash<QString, int> times;
    for (const auto &r : recA + recB)
        ++times[r.number];
    QCOMPARE(times.size(), kRows);
    for (auto it = times.cbegin(); it != times.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key()));
    QVERIFY2(!recA.isEmpty() && !recB.isEmpty(), qPrintable(QStringLiteral("%1/%2").arg(recA.size()).arg(recB.size())));

    // Each row names the gateway that sent it and the reference its modem gave.
    QCOMPARE(db.count(QStringLiteral("gateway = 'gw-a'")), int(recA.size()));
    QCOMPARE(db.count(QStringLiteral("gateway = 'gw-b'")), int(recB.size()));
    // Collects rows whose end was not fully written. In this run no submit is refused, so attempts
    // must still be 0, and a sent row needs both its time and its modem reference. The rows found
    // are printed in the failure message.
    const auto odd = db.rows(QStringLiteral("SELECT id, gateway, modem_reference, sent_at, attempts, error FROM "
                                            "pelicar_outbox WHERE modem_reference IS NULL OR sent_at IS NULL OR attempts <> 0"));
    QStringList oddText;
    for (const auto &r : odd)
        oddText << r.join(u'|');
    QVERIFY2(odd.isEmpty(), qPrintable(oddText.join(u'\n') + u'\n' + a->lines().join(u'\n')));
    // The database password stands in the settings of both gateways, and must not turn up in any
    // line they log.
    for (E2eRig *rig : {a.get(), b.get()}) {
        for (const QString &line : rig->lines())
            QVERIFY2(!line.contains(s.password), qPrintable(line));
    }
}

// Kills one of two gateways in the middle of its work. Its leased rows must come free after 4 s
// and be sent by the other; the price is at most one batch of repeated messages.
void tst_SqlOutboxEndToEnd::killedGatewayLeavesNothingBehind()
{
    if (!postgres())
        QSKIP("PostgreSQL is not available");
    const Server s = pgServer();
    Db db(s);
    db.dropTables();

    constexpr int kBatch = 5;
    const QString keys = QStringLiteral("PollSeconds=1\r\nLeaseSeconds=4\r\nBatchSize=%1\r\n").arg(kBatch);
    // With 150 ms a submit, one modem would need about 6 s for the 40 rows, so the queue is still
    // well filled when a is killed after six records.
    const QStringList slow{QStringLiteral("--submit-delay-ms"), QStringLiteral("150")};
    auto a = gateway(s, QStringLiteral("gw-a"), keys, slow);
    auto b = gateway(s, QStringLiteral("gw-b"), keys, slow);
    QVERIFY(a && b);
    a->startPelicar();
    QVERIFY2(a->waitForLine(QStringLiteral("SQL очередь: таблицы созданы: pelicar_outbox, pelicar_inbox"), 30000),
             qPrintable(a->lines().join('\n')));
    b->startPelicar();
    QVERIFY(a->waitForLine(QStringLiteral("GSM модем инициализирован. "), 30000));
    QVERIFY(b->waitForLine(QStringLiteral("GSM модем инициализирован. "), 30000));

    constexpr int kRows = 40;
    QVERIFY(db.exec(insertRows(0, kRows)));
    QVERIFY(waitFor([&] { return a->record().size() >= 6; }, 30000));
    a->killPelicar();
    // The virtual modem's record can still be read after the gateway is killed. The number is kept
    // for the last check, that nothing more went through this modem.
    const int sentByA = int(a->record().size());
    // Rows a held when it died stay leased to it, never more than a batch.
    const int held = db.count(QStringLiteral("status = 'sending' AND gateway = 'gw-a'"));
    qInfo("leased to the killed gateway: %d", held);
    // The lower bound catches the -1 that count() returns for a failed query.
    QVERIFY2(held >= 0 && held <= kBatch, qPrintable(QString::number(held)));

    QVERIFY2(waitFor([&] { return db.count(QStringLiteral("status = 'sent'")) == kRows; }, 60000),
             qPrintable(QString::number(db.count(QStringLiteral("status = 'sent'")))));
    // Both records together hold each submit, repeated ones included. If a sent 7 and b sent 34,
    // that is 41 submits for 40 rows: one duplicate.
    const auto all = a->record() + b->record();
    QSet<QString> numbers;
    for (const auto &r : all)
        numbers.insert(r.number);
    QCOMPARE(numbers.size(), kRows); // nothing lost
    const int duplicates = int(all.size()) - kRows;
    qInfo("sent by the killed gateway: %d, duplicates: %d", sentByA, duplicates);
    // At most the rows a had in hand went twice.
    QVERIFY2(duplicates >= 0 && duplicates <= kBatch, qPrintable(QString::number(duplicates)));
    QCOMPARE(int(a->record().size()), sentByA);
}

// A number the network refuses is tried three times with growing pauses, 1 s and then 2 s, and is
// then marked failed in the table.
void tst_SqlOutboxEndToEnd::refusedNumberBacksOffAndFails()
{
    if (!postgres())
        QSKIP("PostgreSQL is not available");
    const Server s = pgServer();
    Db db(s);
    db.dropTables();

    auto a = gateway(s, QStringLiteral("gw-a"), QStringLiteral("PollSeconds=1\r\nMaxAttempts=3\r\n"));
    QVERIFY(a);
    a->startPelicar();
    QVERIFY(a->waitForLine(QStringLiteral("GSM модем инициализирован. "), 30000));
    QVERIFY(a->waitForLine(QStringLiteral("SQL очередь: таблицы созданы: pelicar_outbox, pelicar_inbox"), 30000));
    // The network refuses every submit (27.005 3.2.5: 21 short message transfer rejected).
    QCOMPARE(a->control(QStringLiteral("fail 100 cms 21")).left(2), QStringLiteral("OK"));

    QVERIFY(db.exec(insertRows(0, 1)));
    QVERIFY2(waitFor([&] { return db.count(QStringLiteral("status = 'failed'")) == 1; }, 30000),
             qPrintable(a->lines().join('\n')));
    // After the last try the row must carry the count of tries and the error text, a not_before
    // moved past its creation by the back-off, and neither a sending time nor a reference. The
    // comparisons come back from PostgreSQL as booleans, which turn into the strings "true" or
    // "false".
    const auto row = db.rows(QStringLiteral("SELECT attempts, error, not_before > created, sent_at IS NULL, "
                                            "modem_reference IS NULL FROM pelicar_outbox"));
    QCOMPARE(row.value(0), (QStringList{QStringLiteral("3"), QStringLiteral("Ошибка повторной отправки SMS"),
                                        QStringLiteral("true"), QStringLiteral("true"), QStringLiteral("true")}));
    const QStringList log = a->lines();
    // The gateway's log names a message by table and row id, for example pelicar_outbox:1, so the
    // id is read back from the table to build the expected lines.
    const QString id = QStringLiteral("pelicar_outbox:") + db.rows(QStringLiteral("SELECT id FROM pelicar_outbox")).value(0).value(0);
    QVERIFY2(log.contains(QStringLiteral("SQL очередь: сообщение %1 не отправлено (попытка 1 из 3), повтор через 1 сек.").arg(id)),
             qPrintable(log.join('\n')));
    QVERIFY(log.contains(QStringLiteral("SQL очередь: сообщение %1 не отправлено (попытка 2 из 3), повтор через 2 сек.").arg(id)));
    // Written before the row's end reaches the table, but read from the
    // program's output, which may come a moment later.
    QVERIFY(a->waitForLine(QStringLiteral("SQL очередь: сообщение %1 не отправлено за 3 попыток, отмечено failed.").arg(id), 10000));
    QVERIFY(a->record().isEmpty());
    // Not filed locally: the table is the message's only queue.
    QVERIFY(a->unsent().isEmpty());
}

void tst_SqlOutboxEndToEnd::notifyPicksUpWithinASecond()
{
    if (!postgres())
        QSKIP("PostgreSQL is not available");
    const Server s = pgServer();
    Db db(s);
    db.dropTables();

    // The poll is far away: only the notification can bring the row now.
    auto a = gateway(s, QStringLiteral("gw-a"), QStringLiteral("PollSeconds=600\r\n"));
    QVERIFY(a);
    a->startPelicar();
    QVERIFY(a->waitForLine(QStringLiteral("SQL очередь: таблицы созданы: pelicar_outbox, pelicar_inbox"), 30000));
    QVERIFY(a->waitForLine(QStringLiteral("GSM модем инициализирован. "), 30000));
    // The first look after the modem came up has been made.
    QTest::qWait(500);

    // One row at a time, each awaited before the next is inserted, so each insert has to wake the
    // gateway by itself. The 5 s limit is far below the 600 s poll, so a lost notification shows
    // as a failure.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(db.exec(insertRows(i, 1)));
        QVERIFY2(waitFor([&] { return db.count(QStringLiteral("status = 'sent' AND number = '%1'").arg(number(i))) == 1; },
                         5000),
                 qPrintable(a->lines().join('\n')));
        // Measured by the server's own clock.
        const auto took = db.rows(QStringLiteral("SELECT EXTRACT(EPOCH FROM sent_at - created) FROM pelicar_outbox "
                                                 "WHERE number = '%1'")
                                      .arg(number(i)));
        const double seconds = took.value(0).value(0).toDouble();
        qInfo("row %d left %.3f s after its insert", i, seconds);
        QVERIFY2(seconds < 1.0, qPrintable(QString::number(seconds)));
    }
}

// Follows the traffic back from the network: delivery reports must find their outbox rows by the
// modem's reference, and a received message must become a row of the inbox table.
void tst_SqlOutboxEndToEnd::reportsAndReceivedMessagesReachTheTables()
{
    if (!postgres())
        QSKIP("PostgreSQL is not available");
    const Server s = pgServer();
    Db db(s);
    db.dropTables();

    auto a = gateway(s, QStringLiteral("gw-a"), QStringLiteral("PollSeconds=1\r\n"));
    QVERIFY(a);
    {
        // Reports requested: [GSMModem] is the section before the outbox's.
        QFile ini(QDir(a->home()).filePath(QStringLiteral("utils.ini")));
        QVERIFY(ini.open(QIODevice::ReadWrite));
        QByteArray text = ini.readAll();
        // Makes sure that the place for the new key exists. Without it the replacement below would
        // change nothing, and the test would fail much later, waiting for reports.
        QVERIFY(text.contains("\r\n[SQLOutbox]"));
        text.replace("\r\n[SQLOutbox]", "\r\nConfirm=-1\r\n[SQLOutbox]");
        // Reading has left the position at the end of the old text. After cutting the file to
        // nothing it must go back to 0, or the new text would begin behind a gap of zero bytes.
        QVERIFY(ini.resize(0) && ini.seek(0) && ini.write(text) == text.size());
    }
    a->startPelicar();
    QVERIFY(a->waitForLine(QStringLiteral("SQL очередь: таблицы созданы: pelicar_outbox, pelicar_inbox"), 30000));
    QVERIFY(a->waitForLine(QStringLiteral("GSM модем инициализирован. "), 30000));

    QVERIFY(db.exec(insertRows(0, 2)));
    QVERIFY2(waitFor([&] { return db.count(QStringLiteral("status = 'sent'")) == 2; }, 30000),
             qPrintable(a->lines().join('\n')));
    // Looks up the reference the modem gave for row i's message. The simulated reports below must
    // carry it, since it ties a report to its message.
    const auto reference = [&](int i) {
        return db.rows(QStringLiteral("SELECT modem_reference FROM pelicar_outbox WHERE number = '%1'").arg(number(i)))
            .value(0)
            .value(0);
    };
    // Delivered, and failed for good (TP-Status 0x41: incompatible destination).
    QVERIFY(a->control(QStringLiteral("report %1 0").arg(reference(0))).startsWith(QStringLiteral("OK")));
    QVERIFY(a->control(QStringLiteral("report %1 65").arg(reference(1))).startsWith(QStringLiteral("OK")));
    QVERIFY2(waitFor([&] { return db.count(QStringLiteral("status = 'delivered' AND delivered_at IS NOT NULL")) == 1
                                  && db.count(QStringLiteral("error LIKE 'Сообщение не доставлено (%'")) == 1; },
                     15000),
             qPrintable(a->lines().join('\n')));
    QCOMPARE(db.count(QStringLiteral("status = 'delivered' AND number = '%1'").arg(number(0))), 1);
    // A report of final failure adds an error text, but the row stays 'sent' with no delivery
    // time: the message did leave the modem.
    QCOMPARE(db.count(QStringLiteral("status = 'sent' AND delivered_at IS NULL AND number = '%1'").arg(number(1))), 1);

    // A reply in two parts: one row of the inbox table, whole.
    const QString reply = QStringLiteral("Ответ: ") + QString(80, QChar(0x0416));
    // The text has 7 + 80 = 87 characters and needs UCS-2 for its Cyrillic letters. A single
    // message holds 70 of these and a part of a longer one 67, so it arrives as 67 + 20.
    QVERIFY(a->control(QStringLiteral("sms +79005550101 ") + reply).startsWith(QStringLiteral("OK")));
    // The last column compares the time of receipt with the server's clock. A limit of 60 s also
    // catches a time stored in the wrong time zone, which would be off by far more.
    const QString inbox = QStringLiteral("SELECT number, text, parts, gateway, sc_time IS NOT NULL, "
                                         "abs(EXTRACT(EPOCH FROM now() - received)) < 60 FROM pelicar_inbox");
    QVERIFY2(waitFor([&] { return db.rows(inbox).size() == 1; }, 15000), qPrintable(a->lines().join('\n')));
    QCOMPARE(db.rows(inbox).value(0), (QStringList{QStringLiteral("+79005550101"), reply, QStringLiteral("2"),
                                                   QStringLiteral("gw-a"), QStringLiteral("true"),
                                                   QStringLiteral("true")}));
}

// Stops the database while rows are being sent. The gateway must report the outage once, go on
// sending files from its folder, reconnect by itself and finish the queue without repeating a row.
void tst_SqlOutboxEndToEnd::databaseRestartedMidway()
{
    if (!postgres())
        QSKIP("PostgreSQL is not available");
    const Server s = pgServer();
    Db db(s);
    db.dropTables();

    auto a = gateway(s, QStringLiteral("gw-a"), QStringLiteral("PollSeconds=1\r\nLeaseSeconds=60\r\n"),
                     {QStringLiteral("--submit-delay-ms"), QStringLiteral("150")});
    QVERIFY(a);
    a->startPelicar();
    QVERIFY(a->waitForLine(QStringLiteral("SQL очередь: таблицы созданы: pelicar_outbox, pelicar_inbox"), 30000));
    QVERIFY(a->waitForLine(QStringLiteral("GSM модем инициализирован. "), 30000));

    constexpr int kRows = 20;
    QVERIFY(db.exec(insertRows(0, kRows)));
    // Three submits show that the gateway is in the middle of the queue; at 150 ms each, most of
    // the 20 rows are still to go when the server stops.
    QVERIFY(waitFor([&] { return a->record().size() >= 3; }, 30000));
    m_pg->stop();
    QVERIFY(waitFor(
        [&] {
            for (const QString &l : a->lines()) {
                if (l.startsWith(QStringLiteral("SQL очередь: нет соединения с БД.")))
                    return true;
            }
            return false;
        },
        30000));
    // The folder still works while the database is away.
    a->writeSms(QStringLiteral("folder.sms"), "+79160000999\nиз папки\n");
    QVERIFY2(a->waitForLine(QStringLiteral("Сообщение отправлено. folder.sms"), 30000), qPrintable(a->lines().join('\n')));
    // Keeps the server away for longer than the 1 s poll, so that the gateway has a chance to meet
    // the outage again before the reconnection.
    QTest::qWait(1500);
    QVERIFY2(m_pg->start(), qPrintable(m_pg->error));
    QVERIFY2(a->waitForLine(QStringLiteral("SQL очередь: соединение с БД восстановлено."), 30000),
             qPrintable(a->lines().join('\n')));
    // The test's own connection broke with the server too. The first count then gives -1 and
    // closes it, and a later one opens it anew.
    QVERIFY2(waitFor([&] { return db.count(QStringLiteral("status = 'sent'")) == kRows; }, 60000),
             qPrintable(QString::number(db.count(QStringLiteral("status = 'sent'")))));

    int outageLines = 0;
    for (const QString &l : a->lines())
        outageLines += l.startsWith(QStringLiteral("SQL очередь: нет соединения с БД.")) ? 1 : 0;
    // One outage, one line, however many times the gateway looked for the database in the
    // meantime.
    QCOMPARE(outageLines, 1);
    // Every row marked sent went through the modem, and every one went.
    QSet<QString> recorded;
    for (const auto &r : a->record())
        recorded.insert(r.number);
    for (const auto &row : db.rows(QStringLiteral("SELECT number FROM pelicar_outbox WHERE status = 'sent'")))
        QVERIFY2(recorded.contains(row.value(0)), qPrintable(row.value(0)));
    // The 20 rows and the message from the folder, each sent once: 21 submits.
    QCOMPARE(int(a->record().size()), kRows + 1);
}

// The gateway logs in as a role that cannot create tables. It must say so once, pointing to the
// statements for the database's owner, and carry on by itself as soon as the tables can be made.
void tst_SqlOutboxEndToEnd::creationRefusedShowsStatements()
{
    if (!postgres())
        QSKIP("PostgreSQL is not available");
    // A user who may read and write but not create.
    QVERIFY(m_pg->exec(QStringLiteral("DROP TABLE IF EXISTS pelicar_outbox, pelicar_inbox; "
                                      "DROP FUNCTION IF EXISTS pelicar_outbox_notify()")));
    // Older PostgreSQL servers let every role create tables in the schema public, so the right is
    // taken from PUBLIC; otherwise the new role would create the tables and no refusal would
    // appear.
    QVERIFY(m_pg->exec(QStringLiteral("CREATE ROLE clerk LOGIN PASSWORD 'clerk-secret'; "
                                      "REVOKE CREATE ON SCHEMA public FROM PUBLIC")));
    const Server s{QStringLiteral("PG"), QStringLiteral("QPSQL"), m_pg->port, m_pg->database, QStringLiteral("clerk"),
                   QStringLiteral("clerk-secret")};
    auto a = gateway(s, QStringLiteral("gw-a"), QStringLiteral("PollSeconds=1\r\n"));
    QVERIFY(a);
    a->startPelicar();
    QVERIFY2(waitFor(
                 [&] {
                     for (const QString &l : a->lines()) {
                         if (l.startsWith(QStringLiteral("SQL очередь: таблица pelicar_outbox не создана (")))
                             return l.endsWith(QStringLiteral(
                                 "). Передайте владельцу БД операторы CREATE со страницы \"SQL очередь\"."));
                     }
                     return false;
                 },
                 30000),
             qPrintable(a->lines().join('\n')));
    // The owner runs the statements the page shows; the gateway finds the
    // table at its next look and sends.
    QVERIFY(m_pg->exec(QStringLiteral("GRANT CREATE ON SCHEMA public TO clerk")));
    // With the right granted, the running gateway makes the tables itself on a later look, without
    // a restart, hence the usual creation line.
    QVERIFY2(a->waitForLine(QStringLiteral("SQL очередь: таблицы созданы: pelicar_outbox, pelicar_inbox"), 30000),
             qPrintable(a->lines().join('\n')));
    // The gateway looks every second and may have been refused several times by now, but the log
    // must hold the refusal once.
    int refusals = 0;
    for (const QString &l : a->lines())
        refusals += l.startsWith(QStringLiteral("SQL очередь: таблица pelicar_outbox не создана")) ? 1 : 0;
    QCOMPARE(refusals, 1);
    // The server is shared with the tests that follow, so the right taken from PUBLIC above is
    // given back.
    m_pg->exec(QStringLiteral("GRANT CREATE ON SCHEMA public TO PUBLIC"));
}

// The ends of rows sent while the database is away survive a stop: the
// next start writes them, and no row goes twice.
void tst_SqlOutboxEndToEnd::endsKeptAcrossAStop()
{
    if (!postgres())
        QSKIP("PostgreSQL is not available");
    const Server s = pgServer();
    Db db(s);
    db.dropTables();

    // Chosen to fit together: 8 rows at 300 ms each outlast the moment the server is stopped, and
    // a lease of 3 s can run out within the short wait before the restart.
    auto a = gateway(s, QStringLiteral("gw-a"), QStringLiteral("PollSeconds=1\r\nLeaseSeconds=3\r\nBatchSize=5\r\n"),
                     {QStringLiteral("--submit-delay-ms"), QStringLiteral("300")});
    QVERIFY(a);
    a->startPelicar();
    QVERIFY(a->waitForLine(QStringLiteral("SQL очередь: таблицы созданы: pelicar_outbox, pelicar_inbox"), 30000));
    QVERIFY(a->waitForLine(QStringLiteral("GSM модем инициализирован. "), 30000));

    constexpr int kRows = 8;
    QVERIFY(db.exec(insertRows(0, kRows)));
    QVERIFY(waitFor([&] { return a->record().size() >= 1; }, 30000));
    m_pg->stop();
    // The batch in hand goes on without the database; then nothing moves.
    qsizetype sent = -1;
    QVERIFY(waitFor(
        [&] {
            const qsizetype now = a->record().size();
            // The count is taken as settled once it has stayed the same over a pause of 2.5 s,
            // many times the 300 ms of a submit. Starting from -1 makes the first call pause in
            // any case. For counts of 1, 5, 5 the third call ends the wait.
            if (now != sent) {
                sent = now;
                QTest::qWait(2500);
                return false;
            }
            return true;
        },
        60000));
    const QString ends = QDir(a->home()).filePath(QStringLiteral("sqloutbox.json"));
    // The ends that could not be written to the table must be on the disk by now, since the
    // program is stopped next.
    QVERIFY(QFile::exists(ends));
    // Neither the group nor other users may read the file of kept ends.
    QCOMPARE(QFile::permissions(ends) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    a->stopPelicar();
    QVERIFY2(m_pg->start(), qPrintable(m_pg->error));
    // Longer than the leases: the rows the stopped gateway held are free.
    QTest::qWait(3500);
    // The rows sent during the outage still look unsent in the table and their leases have run
    // out. The kept ends have to be written before such rows are taken again, or they would go a
    // second time.
    a->startPelicar();
    QVERIFY2(waitFor([&] { return db.count(QStringLiteral("status = 'sent'")) == kRows; }, 60000),
             qPrintable(a->lines().join('\n')));
    // Exactly 8 submits over both runs: the rows finished before the stop were not repeated, and
    // the others were sent after it.
    QCOMPARE(int(a->record().size()), kRows);
    // Once the table has the ends the file must go. This is polled, as the rows can show 'sent' a
    // moment before the file is removed.
    QVERIFY(waitFor([&] { return !QFile::exists(ends); }, 10000));
}

// A modem slower than the lease: the gateway extends the leases of its rows
// in hand, so a second gateway never takes a row being sent.
void tst_SqlOutboxEndToEnd::slowSendKeepsItsLease()
{
    if (!postgres())
        QSKIP("PostgreSQL is not available");
    const Server s = pgServer();
    Db db(s);
    db.dropTables();

    // The four rows take about 4 × 1.5 = 6 s on a's modem, three times the lease of 2 s, so
    // without extension the later rows would come free while a still holds them.
    const QString keys = QStringLiteral("PollSeconds=1\r\nLeaseSeconds=2\r\nBatchSize=4\r\n");
    auto a = gateway(s, QStringLiteral("gw-a"), keys, {QStringLiteral("--submit-delay-ms"), QStringLiteral("1500")});
    auto b = gateway(s, QStringLiteral("gw-b"), keys);
    QVERIFY(a && b);
    a->startPelicar();
    QVERIFY(a->waitForLine(QStringLiteral("SQL очередь: таблицы созданы: pelicar_outbox, pelicar_inbox"), 30000));
    QVERIFY(a->waitForLine(QStringLiteral("GSM модем инициализирован. "), 30000));
    QVERIFY(db.exec(insertRows(0, 4)));
    // b is started only when a has all four rows in hand. From then on b, with a fast modem and a
    // poll every second, would take any row whose lease lapsed.
    QVERIFY(waitFor([&] { return db.count(QStringLiteral("status = 'sending' AND gateway = 'gw-a'")) == 4; }, 30000));
    b->startPelicar();
    QVERIFY(b->waitForLine(QStringLiteral("GSM модем инициализирован. "), 30000));
    QVERIFY2(waitFor([&] { return db.count(QStringLiteral("status = 'sent'")) == 4; }, 60000),
             qPrintable(a->lines().join('\n')));
    QCOMPARE(int(a->record().size()), 4);
    // The decisive check: b sent nothing, so no lease ran out while a was working.
    QCOMPARE(int(b->record().size()), 0);
}

// Rows no program of ours wrote: a count of attempts at the integer's top,
// a row marked sending without a lease; and the table dropped under the
// running gateway.
void tst_SqlOutboxEndToEnd::oddRowsAndADroppedTable()
{
    if (!postgres())
        QSKIP("PostgreSQL is not available");
    const Server s = pgServer();
    Db db(s);
    db.dropTables();

    auto a = gateway(s, QStringLiteral("gw-a"), QStringLiteral("PollSeconds=1\r\nMaxAttempts=5\r\n"));
    QVERIFY(a);
    a->startPelicar();
    QVERIFY(a->waitForLine(QStringLiteral("SQL очередь: таблицы созданы: pelicar_outbox, pelicar_inbox"), 30000));
    QVERIFY(a->waitForLine(QStringLiteral("GSM модем инициализирован. "), 30000));

    // A row marked 'sending' without a lease has no end of lease to wait for. It must count as
    // free and be sent, not stay stuck.
    QVERIFY(db.exec(QStringLiteral("INSERT INTO pelicar_outbox (number, text, status) VALUES ('%1', 'no lease', 'sending')")
                        .arg(number(1))));
    QVERIFY2(waitFor([&] { return db.count(QStringLiteral("status = 'sent'")) == 1; }, 30000),
             qPrintable(a->lines().join('\n')));

    QCOMPARE(a->control(QStringLiteral("fail 100 cms 21")).left(2), QStringLiteral("OK"));
    // 2147483647 is the largest 32-bit integer, so adding one more attempt would overflow the
    // column. It is also far above MaxAttempts=5, so the first refusal must end the row.
    QVERIFY(db.exec(QStringLiteral("INSERT INTO pelicar_outbox (number, text, attempts) VALUES ('%1', 'top', 2147483647)")
                        .arg(number(2))));
    QVERIFY2(waitFor([&] { return db.count(QStringLiteral("status = 'failed'")) == 1; }, 30000),
             qPrintable(a->lines().join('\n')));
    // The count stays at the top value instead of wrapping round or making the update fail.
    QCOMPARE(db.count(QStringLiteral("status = 'failed' AND attempts = 2147483647")), 1);
    const QString id = db.rows(QStringLiteral("SELECT id FROM pelicar_outbox WHERE attempts = 2147483647")).value(0).value(0);
    QVERIFY2(a->lines().contains(
                 QStringLiteral("SQL очередь: сообщение pelicar_outbox:%1 не отправлено за 2147483647 попыток, отмечено failed.")
                     .arg(id)),
             qPrintable(a->lines().join('\n')));
    // Ends the simulated refusals, so that the row inserted after the tables are made again can be
    // sent.
    QCOMPARE(a->control(QStringLiteral("fail 0 cms 21")).left(2), QStringLiteral("OK"));

    // Dropped through the test's connection while the gateway is running. The gateway must report
    // the table as missing and then make both tables again.
    db.dropTables();
    QVERIFY2(waitFor(
                 [&] {
                     for (const QString &l : a->lines()) {
                         if (l.startsWith(QStringLiteral("SQL очередь: таблица pelicar_outbox не найдена (")))
                             return true;
                     }
                     return false;
                 },
                 30000),
             qPrintable(a->lines().join('\n')));
    // The creation line is expected twice: once from the start of the test and once after the
    // drop.
    QVERIFY2(waitFor([&] { return a->lines().count(QStringLiteral("SQL очередь: таблицы созданы: pelicar_outbox, pelicar_inbox")) == 2; },
                     30000),
             qPrintable(a->lines().join('\n')));
    // A missing table is not an outage, so the log must not report a lost connection for it.
    for (const QString &l : a->lines())
        QVERIFY2(!l.startsWith(QStringLiteral("SQL очередь: нет соединения с БД")), qPrintable(l));
    QVERIFY(db.exec(insertRows(3, 1)));
    // The new table began empty, so the one row marked sent is the row just inserted.
    QVERIFY2(waitFor([&] { return db.count(QStringLiteral("status = 'sent'")) == 1; }, 30000),
             qPrintable(a->lines().join('\n')));
}

QTEST_MAIN(tst_SqlOutboxEndToEnd)
#include "tst_SqlOutboxEndToEnd.moc"
