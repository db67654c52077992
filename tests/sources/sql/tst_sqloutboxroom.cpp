// How many rows the shared SQL outbox takes and hands over at once, on real
// PostgreSQL and MariaDB servers: as many as its modems can start (never
// fewer than BatchSize taken), one at a time with a single modem, and a row
// naming a modem that cannot take it now stays in the table meanwhile.

#include "DbServers.h"
#include "OutboxServers.h"
#include "SqlOutbox.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class tst_SqlOutboxRoom : public QObject
{
    Q_OBJECT
private slots:
    void asManyAsTheLinesTake_data();
    void asManyAsTheLinesTake();

private:
    bool server(const QString &kind, SqlOutboxSettings *s);
    OutboxServers m_servers;
};

bool tst_SqlOutboxRoom::server(const QString &kind, SqlOutboxSettings *s)
{
    return m_servers.settingsFor(kind, s);
}

void tst_SqlOutboxRoom::asManyAsTheLinesTake_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("batchSize");
    QTest::newRow("PostgreSQL, one modem") << QStringLiteral("pg") << 1 << 1;
    QTest::newRow("PostgreSQL, three modems") << QStringLiteral("pg") << 3 << 1;
    QTest::newRow("PostgreSQL, two modems, batch of four") << QStringLiteral("pg") << 2 << 4;
    QTest::newRow("MariaDB, one modem") << QStringLiteral("maria") << 1 << 1;
    QTest::newRow("MariaDB, three modems") << QStringLiteral("maria") << 3 << 1;
    QTest::newRow("MariaDB, two modems, batch of four") << QStringLiteral("maria") << 2 << 4;
}

void tst_SqlOutboxRoom::asManyAsTheLinesTake()
{
    QFETCH(QString, kind);
    QFETCH(int, lines);
    QFETCH(int, batchSize);
    SqlOutboxSettings s;
    if (!server(kind, &s))
        QSKIP("the database server is not available");
    s.enabled = true;
    s.tablePrefix = QStringLiteral("r%1%2_%3_").arg(lines).arg(batchSize).arg(kind);
    s.batchSize = batchSize;
    s.pollSeconds = 1;
    s.leaseSeconds = 60;
    const QString outbox = s.tablePrefix + QStringLiteral("outbox");
    QTemporaryDir dir;

    // The dispatch as the outbox sees it: `lines` modems, each busy with
    // one message until the test ends its send; GSM2 cannot take any at
    // first.
    struct Send
    {
        SqlOutboxWorker::Message message;
        SqlOutbox::SendDone done;
    };
    QList<Send> sending;
    int most = 0;
    bool gsm2Away = true;
    QStringList log;
    SqlOutbox box([&log](const QString &text, const QString &) { log << text; });
    box.setSettingsSource([s] { return s; });
    box.setEndsFileName(dir.filePath(QStringLiteral("ends.json")));
    box.setRoomSource([&] {
        SqlOutbox::Room room;
        room.messages = lines - int(sending.size());
        if (gsm2Away)
            room.unable << QStringLiteral("GSM2");
        return room;
    });
    box.setSendHook([&](const SqlOutboxWorker::Message &m, const QString &, SqlOutbox::SendDone done) {
        sending.append({m, std::move(done)});
        most = std::max(most, int(sending.size()));
    });

    const QString name = QStringLiteral("room_") + QString(QTest::currentDataTag()).remove(QLatin1Char(' '));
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
        // The tables are made before the outbox looks, the modem column
        // added by their owner.
        {
            SqlOutboxWorker creator;
            QString error;
            QVERIFY2(creator.connectToSql(s, &error), qPrintable(error));
            QCOMPARE(creator.ensureTables(true, &error), SqlOutboxWorker::Tables::Created);
        }
        QVERIFY2(q.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN modem varchar(32)").arg(outbox)),
                 qPrintable(q.lastError().text()));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO %1 (number, text, modem) VALUES ('+79000000000', 'GSM2', 'GSM2')")
                           .arg(outbox)));
        constexpr int kFree = 6;
        for (int i = 1; i <= kFree; ++i)
            QVERIFY(q.exec(QStringLiteral("INSERT INTO %1 (number, text) VALUES ('+7900000000%2', 'any')").arg(outbox).arg(i)));
        const auto count = [&](const QString &where) {
            QSqlQuery c(db);
            if (!c.exec(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(outbox, where)) || !c.next())
                return -1;
            return c.value(0).toInt();
        };

        box.start();
        // Every modem gets a row at once; the rows taken are a batch or one
        // per modem, whichever is more.
        QVERIFY2(QTest::qWaitFor([&] { return int(sending.size()) == lines; }, 20000), qPrintable(log.join('\n')));
        QVERIFY2(QTest::qWaitFor([&] { return count(QStringLiteral("status = 'sending'")) == std::max(lines, batchSize); },
                                 20000),
                 qPrintable(QString::number(count(QStringLiteral("status = 'sending'")))));
        // Polls go by meanwhile: nothing more is taken while no modem is free.
        QTest::qWait(2500);
        QCOMPARE(int(sending.size()), lines);
        QCOMPARE(count(QStringLiteral("status = 'sending'")), std::max(lines, batchSize));
        for (const Send &sent : std::as_const(sending))
            QVERIFY(sent.message.modem.isEmpty());

        // The modems end their sends one by one; GSM2 comes up halfway.
        int ended = 0;
        QStringList order;
        while (ended < kFree + 1) {
            QVERIFY2(QTest::qWaitFor([&] { return !sending.isEmpty(); }, 20000),
                     qPrintable(QStringLiteral("%1 ended\n").arg(ended) + log.join('\n')));
            const Send next = sending.takeFirst();
            order << next.message.text;
            const QString by = next.message.modem.isEmpty() ? QStringLiteral("GSM1") : next.message.modem;
            next.done({SqlOutbox::SendResult::Outcome::Sent, QString::number(ended), {}, by});
            if (++ended == 3)
                gsm2Away = false;
        }
        QCOMPARE(most, lines);
        QCOMPARE(order.count(QStringLiteral("GSM2")), 1);
        QVERIFY2(order.indexOf(QStringLiteral("GSM2")) >= 3, qPrintable(order.join(u',')));
        QVERIFY2(QTest::qWaitFor([&] { return count(QStringLiteral("status = 'sent'")) == kFree + 1; }, 20000),
                 qPrintable(log.join('\n')));
        QCOMPARE(count(QStringLiteral("modem = 'GSM1'")), kFree);
        QCOMPARE(count(QStringLiteral("modem = 'GSM2'")), 1);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QTEST_MAIN(tst_SqlOutboxRoom)
#include "tst_sqloutboxroom.moc"
