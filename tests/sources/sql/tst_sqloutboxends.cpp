// The ends the shared SQL outbox writes (the inbox rows among them) on a real
// PostgreSQL server that refuses them for a passing reason: kept at the head,
// said once, tried again after the poll interval, across a restart too, and
// written once the server takes them.

#include "DbServers.h"
#include "SqlOutbox.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class tst_SqlOutboxEnds : public QObject
{
    Q_OBJECT
private slots:
    void passingRefusalTriedAgain_data();
    void passingRefusalTriedAgain();

private:
    std::unique_ptr<dbservers::Postgres> m_pg;
};

void tst_SqlOutboxEnds::passingRefusalTriedAgain_data()
{
    QTest::addColumn<QString>("sqlState");
    // Deadlock, serialization failure, lock not available (PostgreSQL,
    // Appendix A): each passes.
    QTest::newRow("40P01 deadlock") << QStringLiteral("40P01");
    QTest::newRow("40001 serialization") << QStringLiteral("40001");
    QTest::newRow("55P03 lock not available") << QStringLiteral("55P03");
}

void tst_SqlOutboxEnds::passingRefusalTriedAgain()
{
    QFETCH(QString, sqlState);
    if (!m_pg) {
        auto pg = std::make_unique<dbservers::Postgres>();
        if (!pg->available() || !pg->init())
            QSKIP("the database server is not available");
        m_pg = std::move(pg);
    }
    SqlOutboxSettings s;
    s.enabled = true;
    s.connection.server = QStringLiteral("127.0.0.1");
    s.connection.connectTimeoutSeconds = 5;
    s.connection.driverId = QStringLiteral("PostgreSQL");
    s.connection.port = QString::number(m_pg->port);
    s.connection.database = m_pg->database;
    s.connection.userName = m_pg->user;
    s.connection.password = m_pg->password;
    s.tablePrefix = QStringLiteral("e") + QString(QTest::currentDataTag()).left(5).remove(QLatin1Char(' '))
                        .toLower()
        + QLatin1Char('_');
    s.pollSeconds = 1;
    const QString inbox = s.tablePrefix + QStringLiteral("inbox");
    QTemporaryDir dir;
    const QString ends = dir.filePath(QStringLiteral("sqlends.json"));

    QStringList lines;
    const auto makeOutbox = [&] {
        auto o = std::make_unique<SqlOutbox>([&lines](const QString &text, const QString &) { lines << text; });
        o->setSettingsSource([s] { return s; });
        o->setEndsFileName(ends);
        o->start();
        return o;
    };
    auto outbox = makeOutbox();
    QVERIFY2(QTest::qWaitFor([&] { return outbox->tablesReady(); }, 20000), qPrintable(lines.join('\n')));

    // The server refuses every insert into the inbox while the flag table
    // holds a row, with the SQLSTATE of a passing refusal.
    QString error;
    QVERIFY2(m_pg->exec(QStringLiteral("CREATE TABLE %1block (x int); INSERT INTO %1block VALUES (1); "
                                       "CREATE FUNCTION %1refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                       "IF EXISTS (SELECT 1 FROM %1block) THEN RAISE EXCEPTION 'busy' USING ERRCODE = "
                                       "'%2'; END IF; RETURN NEW; END $$; "
                                       "CREATE TRIGGER %1refuse BEFORE INSERT ON %3 FOR EACH ROW EXECUTE FUNCTION "
                                       "%1refuse();")
                            .arg(s.tablePrefix, sqlState, inbox),
                        &error),
             qPrintable(error));

    outbox->storeReceived({QStringLiteral("+79005550101"), QStringLiteral("kept for a retry"),
                           QStringLiteral("2026-12-14T10:00:00+03:00"), QStringLiteral("1"),
                           QDateTime::currentDateTimeUtc()});
    const auto refusals = [&] {
        return int(std::count_if(lines.cbegin(), lines.cend(), [&](const QString &l) {
            return l.startsWith(QStringLiteral("SQL очередь: ошибка записи состояния сообщения: "))
                && l.contains(sqlState) && l.endsWith(QStringLiteral("Повтор через 1 с."));
        }));
    };
    QVERIFY2(QTest::qWaitFor([&] { return refusals() == 1; }, 20000), qPrintable(lines.join('\n')));
    // Tried again and again meanwhile, said once.
    QTest::qWait(2500);
    QCOMPARE(refusals(), 1);
    // Stopped while the server still refuses: the row waits in the ends file.
    outbox.reset();
    QVERIFY2(m_pg->exec(QStringLiteral("DELETE FROM %1block").arg(s.tablePrefix), &error), qPrintable(error));

    outbox = makeOutbox();
    const auto rows = [&] {
        QStringList out;
        const QString name = QStringLiteral("check");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(m_pg->port);
            db.setDatabaseName(m_pg->database);
            db.setUserName(m_pg->user);
            db.setPassword(m_pg->password);
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT number, text FROM ") + inbox)) {
                    while (q.next())
                        out << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return out;
    };
    QVERIFY2(QTest::qWaitFor([&] { return !rows().isEmpty(); }, 20000), qPrintable(lines.join('\n')));
    QCOMPARE(rows(), QStringList{QStringLiteral("+79005550101 kept for a retry")});
}

QTEST_MAIN(tst_SqlOutboxEnds)
#include "tst_sqloutboxends.moc"
