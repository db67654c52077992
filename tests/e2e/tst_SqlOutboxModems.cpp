// One headless gateway with two virtual modems sends from the shared outbox
// in a real PostgreSQL or MariaDB server whose table has the optional modem
// column: rows go out side by side, each row names the modem that sent it,
// a row naming a modem goes through that one, and one naming a modem the
// gateway does not have fails with the reason in the row. A row of negative
// priority goes before the messages waiting in the gateway.

#include "DbServers.h"
#include "E2eRig.h"
#include "SqlOutboxSchema.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSqlRecord>

#include <memory>

namespace {

// The second modem: a virtual modem of its own beside the rig's.
class SecondSim
{
public:
    explicit SecondSim(const QString &dir)
        : m_dir(dir)
    {
    }
    // Asks the simulator to stop and gives it five seconds before killing it. The last wait reaps
    // a killed process, so that the QProcess member is not destroyed while its child still runs.
    // If the child has already ended, that wait returns at once.
    ~SecondSim()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(5000);
        }
    }
    // The same path serves three times: as the simulator's --link argument, as the line start()
    // expects back, and as the gateway's GSMDevicePath. The 2 in the file names lets this
    // simulator share a directory with the rig's own.
    QString link() const { return QDir(m_dir).filePath(QStringLiteral("modem2")); }
    QString recordFile() const { return QDir(m_dir).filePath(QStringLiteral("record2.jsonl")); }
    // Succeeds when the first line the simulator prints is its own link path, which tells that the
    // device is there to be opened. A simulator that exits early ends the wait too: readLine()
    // then yields nothing that matches and the result is false, without the full ten seconds being
    // spent.
    bool start(const QStringList &extra)
    {
        process.setProgram(E2eRig::simPath());
        process.setArguments(QStringList{QStringLiteral("--link"), link(), QStringLiteral("--record"), recordFile(),
                                         QStringLiteral("--control"), QDir(m_dir).filePath(QStringLiteral("control2"))}
                             + extra);
        // Errors of the simulator go straight to the test's own stderr, while stdout stays
        // readable here for the line that start() waits for.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        if (!process.waitForStarted(10000))
            return false;
        return QTest::qWaitFor([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 10000)
            && process.readLine().trimmed() == link().toLocal8Bit();
    }
    // Reads the whole record anew at each call, one JSON object a line, in the order written. A
    // file that does not exist yet gives an empty list, the same as no messages. A line that does
    // not parse, such as one still being written, is left out.
    QStringList numbers() const
    {
        QStringList out;
        QFile f(recordFile());
        if (!f.open(QIODevice::ReadOnly))
            return out;
        while (!f.atEnd()) {
            const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
            if (!o.isEmpty())
                out << o.value(QStringLiteral("number")).toString();
        }
        return out;
    }
    QProcess process;

private:
    QString m_dir;
};

QStringList numbersOf(const QList<RecordedSms> &record)
{
    QStringList out;
    for (const RecordedSms &r : record)
        out << r.number;
    return out;
}

} // namespace

// The database servers are brought up by the first test that needs them and kept for the later
// ones, so each test drops the outbox and inbox tables before it starts. Messages are checked from
// both ends: the rows in the database and the records of the simulators.
class tst_SqlOutboxModems : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void twoModems_data();
    void twoModems();
    void urgentRowOvertakesTheQueue();

private:
    // Null until a server has passed both available() and init(). A failed attempt stays in a
    // local pointer and is destroyed, so the next test tries afresh.
    std::unique_ptr<dbservers::Postgres> m_pg;
    std::unique_ptr<dbservers::MariaDb> m_maria;
};

void tst_SqlOutboxModems::initTestCase()
{
    // A failure in initTestCase() makes Qt Test leave out the test functions, so a missing gateway
    // program is reported once and not as a series of timeouts.
    QVERIFY(QFile::exists(E2eRig::pelicarPath()));
}

void tst_SqlOutboxModems::twoModems_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("PostgreSQL") << QStringLiteral("pg");
    QTest::newRow("MariaDB") << QStringLiteral("maria");
}

void tst_SqlOutboxModems::twoModems()
{
    QFETCH(QString, kind);
    QString driverId;
    QString qtDriver;
    quint16 port = 0;
    QString database;
    QString user;
    QString password;
    if (kind == QLatin1String("pg")) {
        if (!m_pg) {
            auto pg = std::make_unique<dbservers::Postgres>();
            // QSKIP returns from the function, so this ends the current data row and the other
            // database still gets its turn.
            if (!pg->available() || !pg->init())
                QSKIP("PostgreSQL is not available");
            m_pg = std::move(pg);
        }
        // Two names for one database: driverId goes into the gateway's settings, qtDriver loads
        // the Qt plugin for the test's own connection and picks the schema dialect.
        driverId = QStringLiteral("PG");
        qtDriver = QStringLiteral("QPSQL");
        port = m_pg->port;
        database = m_pg->database;
        user = m_pg->user;
        password = m_pg->password;
    } else {
        if (!m_maria) {
            auto m = std::make_unique<dbservers::MariaDb>();
            if (!m->available() || !m->init())
                QSKIP("MariaDB is not available");
            m_maria = std::move(m);
        }
        driverId = QStringLiteral("MySQL");
        qtDriver = QStringLiteral("QMYSQL");
        port = m_maria->port;
        database = m_maria->database;
        user = m_maria->user;
        password = m_maria->password;
    }

    const QString name = QStringLiteral("modems_") + kind;
    QSqlDatabase db = QSqlDatabase::addDatabase(qtDriver, name);
    // The numeric address matters for MariaDB: its client library takes the name localhost to mean
    // the Unix socket and then ignores the port.
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setPort(port);
    db.setDatabaseName(database);
    db.setUserName(user);
    db.setPassword(password);
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    // On failure the comma operator logs the statement with the driver's error and then yields
    // false, so a QVERIFY around the call fails with the cause already in the output.
    const auto exec = [&](const QString &sql) {
        QSqlQuery q(db);
        return q.exec(sql) || (qWarning() << sql << q.lastError().text(), false);
    };
    // Returns each value as text, with SQL NULL as an empty string. A query that fails gives an
    // empty list, just like one that finds nothing.
    const auto rows = [&](const QString &sql) {
        QList<QStringList> out;
        QSqlQuery q(db);
        if (!q.exec(sql))
            return out;
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i).toString();
            out << row;
        }
        return out;
    };
    // A failed query gives -1, which no wait below mistakes for a real count; the wait simply
    // tries again until its time is up.
    const auto count = [&](const QString &where) {
        const auto r = rows(QStringLiteral("SELECT COUNT(*) FROM pelicar_outbox WHERE ") + where);
        return r.isEmpty() ? -1 : r.first().value(0).toInt();
    };
    // The owner made the tables and gave the outbox its modem column.
    if (kind == QLatin1String("pg"))
        QVERIFY(exec(QStringLiteral("SET client_min_messages TO WARNING")));
    // IF EXISTS covers the first run on a new server. PostgreSQL sends a notice for each missing
    // table, which the setting above silences.
    QVERIFY(exec(QStringLiteral("DROP TABLE IF EXISTS pelicar_outbox, pelicar_inbox")));
    const SqlOutboxSchema schema(SqlOutboxSchema::dialectOf(qtDriver), QStringLiteral("pelicar_"));
    for (const QString &statement : schema.createStatements())
        QVERIFY(exec(statement));
    // Added without a default, so rows inserted without a modem hold NULL there. This comes before
    // the gateway starts, which then finds the finished table.
    QVERIFY(exec(QStringLiteral("ALTER TABLE pelicar_outbox ADD COLUMN modem varchar(32)")));

    // Network time per submit, so that both sends are under way together.
    const QStringList slow{QStringLiteral("--submit-delay-ms"), QStringLiteral("1500")};
    // The rig is declared before the second simulator and so destroyed after it: the simulator has
    // stopped by the time the rig and its directory go.
    E2eRig rig;
    SecondSim second(rig.dir.path());
    QVERIFY(rig.startSim(slow));
    QVERIFY(second.start(slow));
    const QString outbox = QStringLiteral("SQLOutbox");
    const QString modem2 = QStringLiteral("GSMModem2");
    UtilsIni ini = rig.settings(true, false);
    ini.setFlag(outbox, QStringLiteral("Enabled"), true)
        .setFlag(outbox, QStringLiteral("SameConnection"), false)
        .setText(outbox, QStringLiteral("DriverID"), driverId)
        .setText(outbox, QStringLiteral("Server"), QStringLiteral("127.0.0.1"))
        .setNumber(outbox, QStringLiteral("Port"), port)
        .setText(outbox, QStringLiteral("Database"), database)
        .setText(outbox, QStringLiteral("UserName"), user)
        .setText(outbox, QStringLiteral("Password"), password)
        .setText(outbox, QStringLiteral("GatewayName"), QStringLiteral("gw-a"))
        // One row a take: only the free modems make it more.
        .setNumber(outbox, QStringLiteral("BatchSize"), 1)
        .setNumber(outbox, QStringLiteral("PollSeconds"), 1)
        .setFlag(modem2, QStringLiteral("AutoOpenPortGSM"), true)
        .setNumber(modem2, QStringLiteral("GSMDeviceComPort"), 1)
        .setText(modem2, QStringLiteral("GSMDevicePath"), second.link())
        .setFlag(modem2, QStringLiteral("AutoGSMDriver"), true);
    QVERIFY(ini.write(rig.home()));
    rig.startPelicar();
    QVERIFY2(rig.waitForLine(QStringLiteral("SQL очередь: соединение с БД установлено. Шлюз gw-a"), 30000),
             qPrintable(rig.lines().join('\n')));
    // Counts the log lines that report a modem as initialised. Waiting for one such line would be
    // met by the first modem alone; rows inserted then could both go through it, and the one-each
    // check below would fail.
    const auto ready = [&] {
        int up = 0;
        for (const QString &l : rig.lines())
            up += l.startsWith(QStringLiteral("GSM модем инициализирован.")) ? 1 : 0;
        return up;
    };
    QVERIFY2(QTest::qWaitFor([&] { return ready() >= 2; }, 60000), qPrintable(rig.lines().join('\n')));

    // Two rows: both taken at once, one through each modem.
    QVERIFY(exec(QStringLiteral("INSERT INTO pelicar_outbox (number, text) VALUES "
                                "('+79160000001', 'один'), ('+79160000002', 'два')")));
    // Both rows must be in sending at the same moment. Rows handled strictly one after the other
    // would never count more than 1 here, and the wait would run out.
    QVERIFY2(QTest::qWaitFor([&] { return count(QStringLiteral("status = 'sending'")) == 2; }, 30000),
             qPrintable(rig.lines().join('\n')));
    QVERIFY2(QTest::qWaitFor([&] { return count(QStringLiteral("status = 'sent'")) == 2; }, 30000),
             qPrintable(rig.lines().join('\n')));
    // Either modem may take either row, so the test fixes the split at one each and then looks up
    // each row by the number found in that modem's record. The insert left modem NULL, so the
    // names compared below were filled in by the gateway.
    QCOMPARE(numbersOf(rig.record()).size(), 1);
    QCOMPARE(second.numbers().size(), 1);
    // Each row names the modem that sent it.
    QCOMPARE(rows(QStringLiteral("SELECT modem FROM pelicar_outbox WHERE number = '%1'").arg(numbersOf(rig.record()).value(0))),
             QList<QStringList>{{QStringLiteral("GSM1")}});
    QCOMPARE(rows(QStringLiteral("SELECT modem FROM pelicar_outbox WHERE number = '%1'").arg(second.numbers().value(0))),
             QList<QStringList>{{QStringLiteral("GSM2")}});

    // Rows naming a modem go through that one; a name the gateway does not
    // have fails the row with the reason.
    QVERIFY(exec(QStringLiteral("INSERT INTO pelicar_outbox (number, text, modem) VALUES "
                                "('+79160000003', 'три', 'GSM2'), ('+79160000004', 'четыре', 'gsm2'), "
                                "('+79160000005', 'пять', 'GSM9')")));
    // The count covers the whole table: 2 rows sent earlier, 2 more sent through GSM2 and 1 failed
    // make 5.
    QVERIFY2(QTest::qWaitFor([&] { return count(QStringLiteral("status IN ('sent', 'failed')")) == 5; }, 60000),
             qPrintable(rig.lines().join('\n')));
    QCOMPARE(numbersOf(rig.record()).size(), 1);
    // mid(1) drops the number this modem sent in the first round. What is left also checks that
    // the two rows went out in the order of their ids.
    QCOMPARE(second.numbers().mid(1), (QStringList{QStringLiteral("+79160000003"), QStringLiteral("+79160000004")}));
    // The table is new, so the first round used ids 1 and 2. The row inserted with gsm2 reads back
    // as GSM2: the name is matched without regard to case and stored in the gateway's spelling.
    // The failed row keeps the name it was given.
    QCOMPARE(rows(QStringLiteral("SELECT number, status, modem FROM pelicar_outbox WHERE id > 2 ORDER BY id")),
             (QList<QStringList>{{QStringLiteral("+79160000003"), QStringLiteral("sent"), QStringLiteral("GSM2")},
                                 {QStringLiteral("+79160000004"), QStringLiteral("sent"), QStringLiteral("GSM2")},
                                 {QStringLiteral("+79160000005"), QStringLiteral("failed"), QStringLiteral("GSM9")}}));
    QCOMPARE(rows(QStringLiteral("SELECT error FROM pelicar_outbox WHERE number = '+79160000005'")),
             QList<QStringList>{{QStringLiteral("нет модема GSM9")}});
    // The log names a row as table:id, so id 5 is awaited as pelicar_outbox:5. Should the row be
    // missing, value(0) yields an empty string and the wait below fails instead of reading out of
    // range.
    const QString id = rows(QStringLiteral("SELECT id FROM pelicar_outbox WHERE number = '+79160000005'")).value(0).value(0);
    QVERIFY2(rig.waitForLine(QStringLiteral("SQL очередь: сообщение pelicar_outbox:%1 не принято (нет модема GSM9), "
                                            "отмечено failed.")
                                 .arg(id),
                             10000),
             qPrintable(rig.lines().join('\n')));

    rig.stopPelicar();
    db.close();
    // removeDatabase() warns that the connection is still in use while a QSqlDatabase handle
    // refers to it, so this handle is emptied first.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

// Two urgent rows taken together: the second, handed over while messages
// of the API wait for the one modem, goes before them.
void tst_SqlOutboxModems::urgentRowOvertakesTheQueue()
{
    if (!m_pg) {
        auto pg = std::make_unique<dbservers::Postgres>();
        if (!pg->available() || !pg->init())
            QSKIP("PostgreSQL is not available");
        m_pg = std::move(pg);
    }
    // Here the gateway has to create the tables itself, and the test waits for the log line that
    // says so; tables left by twoModems() must therefore go first.
    QVERIFY(m_pg->exec(QStringLiteral("DROP TABLE IF EXISTS pelicar_outbox, pelicar_inbox")));
    E2eRig rig;
    // With one modem and 1.5 seconds a submit, messages pile up behind the one being sent, which
    // gives the urgent row something to overtake.
    QVERIFY(rig.startSim({QStringLiteral("--submit-delay-ms"), QStringLiteral("1500")}));
    quint16 apiPort = 0;
    const QByteArray token = "urgent-token-0123456789-abcdefghijklmn";
    const QString outbox = QStringLiteral("SQLOutbox");
    // apiSettings() fills in apiPort, which the requests below use. Unlike in twoModems(),
    // BatchSize is not set to 1, as both urgent rows are to be taken together.
    UtilsIni ini = rig.apiSettings(&apiPort);
    ini.setText(QStringLiteral("HttpApi"), QStringLiteral("Address"), QStringLiteral("127.0.0.1"))
        .setText(QStringLiteral("HttpApi"), QStringLiteral("Token"), QString::fromLatin1(token))
        .setFlag(outbox, QStringLiteral("Enabled"), true)
        .setFlag(outbox, QStringLiteral("SameConnection"), false)
        .setText(outbox, QStringLiteral("DriverID"), QStringLiteral("PG"))
        .setText(outbox, QStringLiteral("Server"), QStringLiteral("127.0.0.1"))
        .setNumber(outbox, QStringLiteral("Port"), m_pg->port)
        .setText(outbox, QStringLiteral("Database"), m_pg->database)
        .setText(outbox, QStringLiteral("UserName"), m_pg->user)
        .setText(outbox, QStringLiteral("Password"), m_pg->password)
        .setNumber(outbox, QStringLiteral("PollSeconds"), 1);
    QVERIFY(ini.write(rig.home()));
    rig.startPelicar();
    QVERIFY2(rig.waitForLine(QStringLiteral("SQL очередь: таблицы созданы: pelicar_outbox, pelicar_inbox"), 30000),
             qPrintable(rig.lines().join('\n')));
    QVERIFY(rig.waitForLine(QStringLiteral("GSM модем инициализирован. "), 30000));

    QNetworkAccessManager client;
    // Posts one message and returns the HTTP status. qWaitFor() runs the event loop, without which
    // the request would make no progress. With no answer the attribute is empty and the status is
    // 0, so the comparison with 202 fails.
    const auto post = [&](const QString &number) {
        QNetworkRequest r(QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/messages").arg(apiPort)));
        r.setRawHeader("Authorization", QByteArray("Bearer ") + token);
        r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = client.post(
            r, QJsonDocument(QJsonObject{{QStringLiteral("number"), number}, {QStringLiteral("text"), QStringLiteral("api")}})
                   .toJson(QJsonDocument::Compact));
        (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, 30000);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    };

    // Asks for the status until the API answers 200. A refused connection finishes its reply with
    // status 0 and leads to another try.
    QVERIFY(QTest::qWaitFor(
        [&] {
            QNetworkRequest r(QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/status").arg(apiPort)));
            r.setRawHeader("Authorization", QByteArray("Bearer ") + token);
            QNetworkReply *reply = client.get(r);
            (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000);
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            reply->deleteLater();
            return status == 200;
        },
        20000));
    // One statement makes both rows visible at the same moment, so a poll cannot find the first
    // without the second.
    QVERIFY(m_pg->exec(QStringLiteral("INSERT INTO pelicar_outbox (number, text, priority) VALUES "
                                      "('+79160000101', 'срочно 1', -1), ('+79160000102', 'срочно 2', -1)")));
    // The API messages are posted once the first urgent one is on its way. Posted sooner, one of
    // them could reach the idle modem first and the check of order.first() would fail.
    QVERIFY2(rig.waitForLine(QStringLiteral("Отправка сообщения. +79160000101 / срочно 1"), 30000),
             qPrintable(rig.lines().join('\n')));
    const QStringList api{QStringLiteral("+79160000201"), QStringLiteral("+79160000202"), QStringLiteral("+79160000203")};
    for (const QString &number : api)
        QCOMPARE(post(number), 202);
    // Two urgent rows and three API messages make 5.
    QVERIFY2(QTest::qWaitFor([&] { return rig.record().size() == 5; }, 60000), qPrintable(rig.lines().join('\n')));
    // Take 101, 201, 102, 202, 203 by their last digits: the second urgent number stands at index
    // 2, which is allowed. In 101, 201, 202, 102, 203 it stands at 3, behind a message that was
    // still waiting, and the test fails.
    const QStringList order = numbersOf(rig.record());
    QCOMPARE(order.first(), QStringLiteral("+79160000101"));
    // The first message of the API may have started before the second row
    // was handed over; the others wait behind it.
    QVERIFY2(order.indexOf(QStringLiteral("+79160000102")) <= 2, qPrintable(order.join(u',')));
    rig.stopPelicar();
}

// The Q_OBJECT class is defined in this .cpp, so the moc output is included below, after the class
// it refers to.
QTEST_MAIN(tst_SqlOutboxModems)
#include "tst_SqlOutboxModems.moc"
