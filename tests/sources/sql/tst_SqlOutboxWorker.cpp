// The outbox table and the statements of SqlOutboxWorker on real PostgreSQL
// and MariaDB servers: the defaults another program relies on, taking rows
// under a lease, the ends of a try, and the table prefix kept out of the
// SQL text.

#include "DbServers.h"
#include "OutboxServers.h"
#include "SqlOutboxSchema.h"
#include "SqlOutboxWorker.h"

#include <QtTest>

#include <memory>

// Qt Test runs all the slots on one object, so the rows of the three database tests share the
// servers in m_servers and the databases on them. What keeps the tests apart is the table prefix:
// each data row builds its own, and a prefix used twice would make ensureTables() report Ready
// where Created is expected.
class tst_SqlOutboxWorker : public QObject
{
    Q_OBJECT
private slots:
    void prefix_data();
    void prefix();
    void tableAndLeases_data();
    void tableAndLeases();
    void inboxModem_data();
    void inboxModem();
    void outboxColumns_data();
    void outboxColumns();

private:
    bool server(const QString &kind, SqlOutboxSettings *s);
    // A member and not a local, so that a server started for one data row is still there for the
    // later rows and tests that ask for the same kind.
    OutboxServers m_servers;
};

void tst_SqlOutboxWorker::prefix_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("valid");
    QTest::newRow("default") << QStringLiteral("pelicar_") << true;
    QTest::newRow("none") << QString() << true;
    QTest::newRow("upper and digits") << QStringLiteral("Site2_") << true;
    // A table name cannot be bound as a query value, so the prefix becomes part of the statement
    // itself. That is why these rows want it refused as a whole rather than escaped.
    QTest::newRow("statement") << QStringLiteral("x; DROP TABLE users; --") << false;
    QTest::newRow("quote") << QStringLiteral("a\"b") << false;
    QTest::newRow("dot") << QStringLiteral("public.p_") << false;
    QTest::newRow("blank") << QStringLiteral("my prefix") << false;
    QTest::newRow("leading digit") << QStringLiteral("1p_") << false;
    // These are letters to Unicode, so a check built on QChar::isLetter() would let them through;
    // the row holds the rule to a narrower set.
    QTest::newRow("cyrillic") << QStringLiteral("шлюз_") << false;
    QTest::newRow("too long") << QString(41, QLatin1Char('p')) << false;
}

void tst_SqlOutboxWorker::prefix()
{
    QFETCH(QString, prefix);
    QFETCH(bool, valid);
    QCOMPARE(SqlOutboxSchema::isValidPrefix(prefix), valid);
    // The constructor accepts a bad prefix and reports it through isValid(), which has to agree
    // with the static check above.
    const SqlOutboxSchema schema(SqlOutboxSchema::Dialect::PostgreSql, prefix);
    QCOMPARE(schema.isValid(), valid);

    // Refused before any connection is made.
    if (!valid) {
        SqlOutboxWorker worker;
        SqlOutboxSettings s;
        s.connection.driverId = QStringLiteral("PG");
        s.connection.server = QStringLiteral("127.0.0.1");
        s.connection.port = QStringLiteral("1");
        s.tablePrefix = prefix;
        // The exact text matters: a failed connection would also return false, and only this
        // message shows that the prefix was the reason.
        QString error;
        QVERIFY(!worker.connectToSql(s, &error));
        QCOMPARE(error, QStringLiteral("недопустимый префикс таблиц: ") + prefix);
    }
}

bool tst_SqlOutboxWorker::server(const QString &kind, SqlOutboxSettings *s)
{
    return m_servers.settingsFor(kind, s);
}

void tst_SqlOutboxWorker::tableAndLeases_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("PostgreSQL") << QStringLiteral("pg");
    QTest::newRow("MariaDB") << QStringLiteral("maria");
}

// One long story on four rows, where each step relies on the state the earlier ones left. rows[0]
// is number ...4 and rows[1] is ...1, both taken first by gw-1; others[0] is ...2 and others[1] is
// ...3, taken by gw-2. Moving a step changes what the later calls to take() find.
void tst_SqlOutboxWorker::tableAndLeases()
{
    QFETCH(QString, kind);
    SqlOutboxSettings s;
    if (!server(kind, &s))
        QSKIP("the database server is not available");
    s.tablePrefix = QStringLiteral("t_") + kind + QLatin1Char('_');
    const QString table = s.tablePrefix + QStringLiteral("outbox");

    SqlOutboxWorker one;
    SqlOutboxWorker two;
    QString error;
    QVERIFY2(one.connectToSql(s, &error), qPrintable(error));
    QVERIFY2(two.connectToSql(s, &error), qPrintable(error));
    // The call with false only looks: had it made the tables, the next one would return Ready and
    // not Created. The second worker then finds what the first one made.
    QCOMPARE(one.ensureTables(false, &error), SqlOutboxWorker::Tables::Missing);
    QCOMPARE(one.ensureTables(true, &error), SqlOutboxWorker::Tables::Created);
    QCOMPARE(two.ensureTables(true, &error), SqlOutboxWorker::Tables::Ready);

    // What another program writes: number and text, nothing else.
    const QString name = QStringLiteral("check_") + kind;
    // A named connection of the test's own, beside those of the workers, plays the other program
    // and reads the results back.
    QSqlDatabase db = QSqlDatabase::addDatabase(kind == QLatin1String("pg") ? QStringLiteral("QPSQL")
                                                                             : QStringLiteral("QMYSQL"),
                                                name);
    {
        db.setHostName(s.connection.server);
        db.setPort(s.connection.port.toInt());
        db.setDatabaseName(s.connection.database);
        db.setUserName(s.connection.userName);
        db.setPassword(s.connection.password);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        // This query ends with the block, because no query may still use the connection when it is
        // removed at the end of the test.
        QSqlQuery q(db);
        // arg(table) fills %1, then arg(i) fills both places of %2: i = 3 writes '+79000000003'
        // with 'текст 3'.
        for (int i = 1; i <= 4; ++i) {
            QVERIFY2(q.exec(QStringLiteral("INSERT INTO %1 (number, text) VALUES ('+7900000000%2', 'текст %2')")
                                .arg(table)
                                .arg(i)),
                     qPrintable(q.lastError().text()));
        }
        // Priority first: a smaller number goes earlier.
        QVERIFY(q.exec(QStringLiteral("UPDATE %1 SET priority = -1 WHERE number = '+79000000004'").arg(table)));
        // The NULL checks are done by the server, so columns 3 to 6 all read as true when the
        // defaults are right: created and not_before filled in, gateway and lease_until empty.
        QVERIFY(q.exec(QStringLiteral("SELECT status, priority, attempts, created IS NOT NULL, not_before IS NOT NULL, "
                                      "gateway IS NULL, lease_until IS NULL FROM %1 WHERE number = '+79000000001'")
                           .arg(table)));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("queued"));
        QCOMPARE(q.value(1).toInt(), 0);
        QCOMPARE(q.value(2).toInt(), 0);
        for (int c = 3; c <= 6; ++c)
            QVERIFY(q.value(c).toBool());
    }
    // Reads a row by its number as status, gateway, attempts and modem reference. A NULL comes out
    // as an empty string, so "" below stands for no reference. If the query fails or finds no row,
    // the list has a single item, and the comparison with four items fails showing the database's
    // error text.
    const auto status = [&](const QString &number) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT status, gateway, attempts, modem_reference FROM %1 WHERE number = ?").arg(table));
        q.addBindValue(number);
        if (!q.exec() || !q.next())
            return QStringList{q.lastError().text()};
        return QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()};
    };
    // The expression is put into the statement as text, so it can be a column or a test such as
    // "delivered_at IS NOT NULL"; only the number is bound.
    const auto column = [&](const QString &number, const QString &expression) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE number = ?").arg(expression, table));
        q.addBindValue(number);
        if (!q.exec() || !q.next())
            return q.lastError().text();
        const QVariant v = q.value(0);
        // The same SQL test can arrive as a bool from one driver and as a number from the other; a
        // bool is turned into "1" or "0" so that one expected value fits both.
        return v.typeId() == QMetaType::Bool ? QString::number(v.toInt()) : v.toString();
    };

    QList<SqlOutboxWorker::Message> rows;
    // Room for two rows out of four: ...4 comes first for its priority of -1, then ...1, the
    // lowest id among those left at 0. The lease is one second, short enough to run out within the
    // test.
    QCOMPARE(one.take(2, QStringLiteral("gw-1"), 1, &rows, &error), SqlOutboxWorker::Outcome::Done);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].number, QStringLiteral("+79000000004"));
    QCOMPARE(rows[1].number, QStringLiteral("+79000000001"));
    QCOMPARE(rows[1].text, QStringLiteral("текст 1"));
    QCOMPARE(status(QStringLiteral("+79000000001")).mid(0, 2), (QStringList{"sending", "gw-1"}));

    // The other gateway gets only what is not leased.
    QList<SqlOutboxWorker::Message> others;
    // Asks for five and gets two, ...2 and ...3. These are leased for 60 seconds, which must
    // outlast the rest of the test.
    QCOMPARE(two.take(5, QStringLiteral("gw-2"), 60, &others, &error), SqlOutboxWorker::Outcome::Done);
    QCOMPARE(others.size(), 2);
    QCOMPARE(others[0].number, QStringLiteral("+79000000002"));

    // gw-1's lease of one second runs out: gw-2 takes its rows over.
    QTest::qWait(1300);
    QList<SqlOutboxWorker::Message> takenOver;
    QCOMPARE(two.take(5, QStringLiteral("gw-2"), 60, &takenOver, &error), SqlOutboxWorker::Outcome::Done);
    QCOMPARE(takenOver.size(), 2);

    // gw-1 failed its try of a row gw-2 holds now: the row stays gw-2's.
    SqlOutboxWorker::Finish retry{SqlOutboxWorker::Finish::Kind::Retry, rows[1].id, QString(), QStringLiteral("x"), 60, {}};
    // Done says that the statement ran, not that a row changed, so the row itself has to be read
    // afterwards. Attempts staying at 0 shows that the stale try was not counted either.
    QCOMPARE(one.finish(retry, QStringLiteral("gw-1"), &error), SqlOutboxWorker::Outcome::Done);
    QCOMPARE(status(QStringLiteral("+79000000001")), (QStringList{"sending", "gw-2", "0", ""}));
    // gw-1 did send the other one: it is sent, whoever holds it.
    SqlOutboxWorker::Finish sent{SqlOutboxWorker::Finish::Kind::Sent, rows[0].id, QStringLiteral("17"), QString(), 0, {}};
    QCOMPARE(one.finish(sent, QStringLiteral("gw-1"), &error), SqlOutboxWorker::Outcome::Done);
    // The gateway goes back from gw-2 to gw-1, the one that really sent the message, and attempts
    // stays at 0 because only failed tries are counted.
    QCOMPARE(status(QStringLiteral("+79000000004")), (QStringList{"sent", "gw-1", "0", "17"}));
    // Its status report: a failure is kept as the reason, the row stays sent;
    // delivery ends it. A report for a row not sent changes nothing.
    SqlOutboxWorker::Finish notDelivered{SqlOutboxWorker::Finish::Kind::NotDelivered, rows[0].id, QString(),
                                         QStringLiteral("Сообщение не доставлено (x)"), 0, {}};
    QCOMPARE(one.finish(notDelivered, QStringLiteral("gw-1"), &error), SqlOutboxWorker::Outcome::Done);
    QCOMPARE(column(QStringLiteral("+79000000004"), QStringLiteral("error")),
             QStringLiteral("Сообщение не доставлено (x)"));
    QCOMPARE(status(QStringLiteral("+79000000004")).value(0), QStringLiteral("sent"));
    // rows[1] is ...1, still "sending" under gw-2, so this is the report for a row that was not
    // sent. The same object is then pointed at rows[0], which was.
    SqlOutboxWorker::Finish delivered{SqlOutboxWorker::Finish::Kind::Delivered, rows[1].id, QString(), QString(), 0, {}};
    QCOMPARE(one.finish(delivered, QStringLiteral("gw-1"), &error), SqlOutboxWorker::Outcome::Done);
    QCOMPARE(status(QStringLiteral("+79000000001")).value(0), QStringLiteral("sending"));
    delivered.id = rows[0].id;
    QCOMPARE(one.finish(delivered, QStringLiteral("gw-1"), &error), SqlOutboxWorker::Outcome::Done);
    QCOMPARE(status(QStringLiteral("+79000000004")).value(0), QStringLiteral("delivered"));
    QCOMPARE(column(QStringLiteral("+79000000004"), QStringLiteral("delivered_at IS NOT NULL")), QStringLiteral("1"));
    // ... and gw-2's later failure does not undo that.
    SqlOutboxWorker::Finish late{SqlOutboxWorker::Finish::Kind::Retry, rows[0].id, QString(), QStringLiteral("x"), 60, {}};
    QCOMPARE(two.finish(late, QStringLiteral("gw-2"), &error), SqlOutboxWorker::Outcome::Done);
    QCOMPARE(status(QStringLiteral("+79000000004")).value(0), QStringLiteral("delivered"));

    // A failed try backs off: the row is queued but not taken before its time.
    retry.id = others[0].id;
    QCOMPARE(two.finish(retry, QStringLiteral("gw-2"), &error), SqlOutboxWorker::Outcome::Done);
    QCOMPARE(status(QStringLiteral("+79000000002")), (QStringList{"queued", "gw-2", "1", ""}));
    // The last attempt ends it.
    SqlOutboxWorker::Finish failed{SqlOutboxWorker::Finish::Kind::Failed, others[1].id, QString(), QStringLiteral("x"), 60, {}};
    QCOMPARE(two.finish(failed, QStringLiteral("gw-2"), &error), SqlOutboxWorker::Outcome::Done);
    QCOMPARE(status(QStringLiteral("+79000000003")).value(0), QStringLiteral("failed"));
    // Given back untried: ready at once.
    SqlOutboxWorker::Finish release{SqlOutboxWorker::Finish::Kind::Release, rows[1].id, QString(), QString(), 0, {}};
    QCOMPARE(two.finish(release, QStringLiteral("gw-2"), &error), SqlOutboxWorker::Outcome::Done);
    QList<SqlOutboxWorker::Message> again;
    QCOMPARE(one.take(5, QStringLiteral("gw-1"), 60, &again, &error), SqlOutboxWorker::Outcome::Done);
    // Only ...1 is free: ...4 is delivered, ...3 has failed and ...2 is queued but still waiting
    // out its delay. A second row here would mean that one of those states is not respected.
    QCOMPARE(again.size(), 1);
    QCOMPARE(again[0].number, QStringLiteral("+79000000001"));

    // A message received an hour ago, written only now (the database was
    // away): its time is the server's clock less that hour.
    SqlOutboxWorker::Finish received;
    // This kind has no outbox row behind it, so no id is set; finish() adds a row to the inbox
    // table instead.
    received.kind = SqlOutboxWorker::Finish::Kind::Received;
    // The quote and the statement in the text must come back from the table unchanged, which they
    // do only if the text travels as data and not as part of the SQL.
    received.received = {QStringLiteral("+79005550101"), QStringLiteral("ответ'); DROP TABLE x; --"),
                         QStringLiteral("2026-12-14T10:00:00+03:00"), QStringLiteral("2"),
                         QDateTime::currentDateTimeUtc().addSecs(-3600)};
    QCOMPARE(one.finish(received, QStringLiteral("gw-1"), &error), SqlOutboxWorker::Outcome::Done);
    {
        // The server compares the time with its own clock, so time zones on the test's side play
        // no part. The window is two minutes either side of the hour, which leaves room for a slow
        // run.
        const QString hourAgo = kind == QLatin1String("pg")
                                    ? QStringLiteral("received BETWEEN now() - interval '62 minutes' AND now() - interval '58 minutes'")
                                    : QStringLiteral("received BETWEEN NOW(3) - INTERVAL 62 MINUTE AND NOW(3) - INTERVAL 58 MINUTE");
        QSqlQuery q(db);
        QVERIFY2(q.exec(QStringLiteral("SELECT gateway, number, text, sc_time, parts, %1 FROM %2inbox")
                            .arg(hourAgo, s.tablePrefix)),
                 qPrintable(q.lastError().text()));
        QVERIFY(q.next());
        QCOMPARE((QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                              q.value(3).toString(), q.value(4).toString()}),
                 (QStringList{QStringLiteral("gw-1"), QStringLiteral("+79005550101"),
                              QStringLiteral("ответ'); DROP TABLE x; --"), QStringLiteral("2026-12-14T10:00:00+03:00"),
                              QStringLiteral("2")}));
        QVERIFY(q.value(5).toBool());
        QVERIFY(!q.next());
    }

    db.close();
    // removeDatabase() wants no QSqlDatabase left that refers to the connection, so the variable
    // is emptied first. The lambdas above hold db by reference and not as copies, so they do not
    // keep it alive.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

void tst_SqlOutboxWorker::inboxModem_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("column");
    QTest::newRow("PostgreSQL, modem column") << QStringLiteral("pg") << true;
    QTest::newRow("PostgreSQL, no modem column") << QStringLiteral("pg") << false;
    QTest::newRow("MariaDB, modem column") << QStringLiteral("maria") << true;
    QTest::newRow("MariaDB, no modem column") << QStringLiteral("maria") << false;
}

// The inbox table's modem column is optional: a table the owner gave one
// gets the receiving modem's name, one without it gets its rows as before.
void tst_SqlOutboxWorker::inboxModem()
{
    QFETCH(QString, kind);
    QFETCH(bool, column);
    SqlOutboxSettings s;
    if (!server(kind, &s))
        QSKIP("the database server is not available");
    // Gives m1_pg_, m0_pg_, m1_maria_ and m0_maria_, so each data row starts without tables and
    // with its own column layout.
    s.tablePrefix = QStringLiteral("m%1_%2_").arg(column ? 1 : 0).arg(kind);
    const QString inbox = s.tablePrefix + QStringLiteral("inbox");
    QString error;
    {
        // Makes the tables and goes out of scope before the column is added; the check that finds
        // the column is left to a worker that connects later.
        SqlOutboxWorker creator;
        QVERIFY2(creator.connectToSql(s, &error), qPrintable(error));
        QCOMPARE(creator.ensureTables(true, &error), SqlOutboxWorker::Tables::Created);
        QVERIFY(!creator.inboxHasModem());
    }
    const QString name = QStringLiteral("modem_") + kind + QString::number(column);
    {
        // Declared inside the block, together with the queries and the worker, so that all of them
        // are gone when removeDatabase() runs after it.
        QSqlDatabase db = QSqlDatabase::addDatabase(kind == QLatin1String("pg") ? QStringLiteral("QPSQL")
                                                                                 : QStringLiteral("QMYSQL"),
                                                    name);
        db.setHostName(s.connection.server);
        db.setPort(s.connection.port.toInt());
        db.setDatabaseName(s.connection.database);
        db.setUserName(s.connection.userName);
        db.setPassword(s.connection.password);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        if (column) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN modem varchar(32)").arg(inbox)),
                     qPrintable(q.lastError().text()));
        }

        // Found at the next connection.
        SqlOutboxWorker worker;
        QVERIFY2(worker.connectToSql(s, &error), qPrintable(error));
        QCOMPARE(worker.ensureTables(false, &error), SqlOutboxWorker::Tables::Ready);
        QCOMPARE(worker.inboxHasModem(), column);
        SqlOutboxWorker::Finish received;
        received.kind = SqlOutboxWorker::Finish::Kind::Received;
        // The modem's name is passed in both cases. Without the column, the message must still be
        // stored and the name dropped, not turned into an SQL error.
        received.received = {QStringLiteral("+79005550101"), QStringLiteral("через второй модем"), QString(),
                             QStringLiteral("1"), QDateTime::currentDateTimeUtc(), QStringLiteral("GSM2")};
        QCOMPARE(worker.finish(received, QStringLiteral("gw-1"), &error), SqlOutboxWorker::Outcome::Done);

        QSqlQuery q(db);
        // The column is named only where it exists, as the query would fail otherwise; it then has
        // index 3.
        QVERIFY2(q.exec(QStringLiteral("SELECT gateway, number, text%1 FROM %2")
                            .arg(column ? QStringLiteral(", modem") : QString(), inbox)),
                 qPrintable(q.lastError().text()));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("gw-1"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("+79005550101"));
        QCOMPARE(q.value(2).toString(), QStringLiteral("через второй модем"));
        if (column)
            QCOMPARE(q.value(3).toString(), QStringLiteral("GSM2"));
        QVERIFY(!q.next());
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void tst_SqlOutboxWorker::outboxColumns_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("priority");
    QTest::addColumn<bool>("modem");
    // Four layouts on each of two servers. A new outbox table has the priority column and no modem
    // column, so false for priority means dropping one and true for modem means adding one.
    for (const QString &kind : {QStringLiteral("pg"), QStringLiteral("maria")}) {
        const QString server = kind == QLatin1String("pg") ? QStringLiteral("PostgreSQL") : QStringLiteral("MariaDB");
        QTest::addRow("%s, as created", qPrintable(server)) << kind << true << false;
        QTest::addRow("%s, modem column", qPrintable(server)) << kind << true << true;
        QTest::addRow("%s, no priority column", qPrintable(server)) << kind << false << false;
        QTest::addRow("%s, modem but no priority column", qPrintable(server)) << kind << false << true;
    }
}

// The outbox table's optional columns: a negative priority goes first and
// high, a named modem comes with the row (trimmed) and the sending modem is
// written back; a row naming a modem that cannot take it now stays in the
// table. Without the columns the rows go by id, as an owner's table that
// lacks them has them.
void tst_SqlOutboxWorker::outboxColumns()
{
    QFETCH(QString, kind);
    QFETCH(bool, priority);
    QFETCH(bool, modem);
    SqlOutboxSettings s;
    if (!server(kind, &s))
        QSKIP("the database server is not available");
    // The two flags come first: no priority but a modem column on MariaDB gives c01_maria_. Eight
    // data rows make eight separate sets of tables.
    s.tablePrefix = QStringLiteral("c%1%2_%3_").arg(priority ? 1 : 0).arg(modem ? 1 : 0).arg(kind);
    const QString outbox = s.tablePrefix + QStringLiteral("outbox");
    QString error;
    {
        SqlOutboxWorker creator;
        QVERIFY2(creator.connectToSql(s, &error), qPrintable(error));
        QCOMPARE(creator.ensureTables(true, &error), SqlOutboxWorker::Tables::Created);
        QVERIFY(creator.outboxHasPriority());
        QVERIFY(!creator.outboxHasModem());
    }
    const QString name = QStringLiteral("columns_") + QString(QTest::currentDataTag()).remove(QLatin1Char(' '));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(kind == QLatin1String("pg") ? QStringLiteral("QPSQL")
                                                                                 : QStringLiteral("QMYSQL"),
                                                    name);
        db.setHostName(s.connection.server);
        db.setPort(s.connection.port.toInt());
        db.setDatabaseName(s.connection.database);
        db.setUserName(s.connection.userName);
        db.setPassword(s.connection.password);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        if (!priority)
            QVERIFY2(q.exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN priority").arg(outbox)), qPrintable(q.lastError().text()));
        if (modem)
            QVERIFY2(q.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN modem varchar(32)").arg(outbox)), qPrintable(q.lastError().text()));
        // Writes a row with just the columns this layout has; rank and pin are ignored where
        // theirs is missing. Placeholders are matched by position, so the name, the "?" and the
        // bound value must be added in the same order. With both columns the values are "?,
        // 'текст', ?, ?", bound to number, rank and pin.
        const auto insert = [&](const QString &number, int rank, const QString &pin) {
            QSqlQuery i(db);
            QString columns = QStringLiteral("number, text");
            QString values = QStringLiteral("?, 'текст'");
            if (priority) {
                columns += QStringLiteral(", priority");
                values += QStringLiteral(", ?");
            }
            if (modem) {
                columns += QStringLiteral(", modem");
                values += QStringLiteral(", ?");
            }
            i.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(outbox, columns, values));
            i.addBindValue(number);
            if (priority)
                i.addBindValue(rank);
            if (modem)
                i.addBindValue(pin.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(pin));
            // On failure the comma expression prints the database's error and yields false, since
            // QVERIFY at the call would show nothing but the false.
            return i.exec() || (qWarning() << i.lastError().text(), false);
        };
        QVERIFY(insert(QStringLiteral("+79000000001"), 0, QStringLiteral(" GSM2 ")));
        QVERIFY(insert(QStringLiteral("+79000000002"), 3, QString()));
        QVERIFY(insert(QStringLiteral("+79000000003"), -1, QString()));
        // Left out without the modem column: the row would have nothing to hold it back and would
        // be taken along with the others.
        if (modem)
            QVERIFY(insert(QStringLiteral("+79000000004"), -5, QStringLiteral("Gsm3")));

        SqlOutboxWorker worker;
        QVERIFY2(worker.connectToSql(s, &error), qPrintable(error));
        QCOMPARE(worker.ensureTables(false, &error), SqlOutboxWorker::Tables::Ready);
        QCOMPARE(worker.outboxHasPriority(), priority);
        QCOMPARE(worker.outboxHasModem(), modem);
        QList<SqlOutboxWorker::Message> rows;
        // The last argument lists the modems that cannot take a message now. The row says "Gsm3"
        // and the list "GSM3", so the match must ignore case. With its priority of -5 that row
        // would otherwise come first.
        QCOMPARE(worker.take(10, QStringLiteral("gw-1"), 60, &rows, &error, {QStringLiteral("GSM3")}),
                 SqlOutboxWorker::Outcome::Done);
        QStringList numbers;
        QList<bool> high;
        QStringList modems;
        for (const SqlOutboxWorker::Message &m : std::as_const(rows)) {
            numbers << m.number.right(1);
            high << m.high;
            modems << m.modem;
        }
        // The row for GSM3 waits while that modem cannot take it.
        QCOMPARE(numbers, priority ? (QStringList{"3", "1", "2"}) : (QStringList{"1", "2", "3"}));
        // Only the negative priority counts as high; 0 and 3 do not.
        QCOMPARE(high, priority ? (QList<bool>{true, false, false}) : (QList<bool>{false, false, false}));
        const QString pinned = modem ? QStringLiteral("GSM2") : QString();
        // The name was stored as " GSM2 " and comes out without the blanks. It belongs to number
        // 1, which is second in priority order and first in id order.
        QCOMPARE(modems, priority ? (QStringList{{}, pinned, {}}) : (QStringList{pinned, {}, {}}));

        if (modem) {
            QList<SqlOutboxWorker::Message> later;
            // Now no modem is excluded, so the row held back comes out, with its name spelled as
            // stored. The other three are still under their 60 second lease and do not come again.
            QCOMPARE(worker.take(10, QStringLiteral("gw-1"), 60, &later, &error), SqlOutboxWorker::Outcome::Done);
            QCOMPARE(later.size(), 1);
            QCOMPARE(later[0].number, QStringLiteral("+79000000004"));
            QCOMPARE(later[0].modem, QStringLiteral("Gsm3"));
            QCOMPARE(later[0].high, priority);
        }

        // The modem that sent each row; one sent without a name keeps what
        // the row had.
        const auto sent = [&](const QString &number, const QString &by) {
            for (const SqlOutboxWorker::Message &m : std::as_const(rows)) {
                if (m.number != number)
                    continue;
                SqlOutboxWorker::Finish f;
                f.kind = SqlOutboxWorker::Finish::Kind::Sent;
                f.id = m.id;
                f.reference = QStringLiteral("5");
                f.modem = by;
                return worker.finish(f, QStringLiteral("gw-1"), &error) == SqlOutboxWorker::Outcome::Done;
            }
            return false;
        };
        // Reported in the order 2, 1, while the query below sorts by id and reads 1 first. Number
        // 3 stays "sending", so exactly two rows are expected.
        QVERIFY2(sent(QStringLiteral("+79000000002"), QStringLiteral("GSM1")), qPrintable(error));
        QVERIFY2(sent(QStringLiteral("+79000000001"), QString()), qPrintable(error));
        QVERIFY2(q.exec(QStringLiteral("SELECT number, status, modem_reference%1 FROM %2 WHERE status = 'sent' ORDER BY id")
                            .arg(modem ? QStringLiteral(", modem") : QString(), outbox)),
                 qPrintable(q.lastError().text()));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("+79000000001"));
        // The blanks are still there: trimming applies to the name handed out by take(), and the
        // stored value is left alone when no modem is reported.
        if (modem)
            QCOMPARE(q.value(3).toString(), QStringLiteral(" GSM2 "));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("+79000000002"));
        QCOMPARE(q.value(2).toString(), QStringLiteral("5"));
        if (modem)
            QCOMPARE(q.value(3).toString(), QStringLiteral("GSM1"));
        QVERIFY(!q.next());
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QTEST_MAIN(tst_SqlOutboxWorker)
#include "tst_SqlOutboxWorker.moc"
