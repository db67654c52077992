// A headless gateway with the SQL status option on mirrors the statuses of a
// message sent from the outgoing folder into a PostgreSQL table.

#include "DbServers.h"
#include "E2eRig.h"

class tst_SqlStatusEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void statusesReachTheTable();
    void closedPortGivesTheFailureAlone();
};

namespace {

// The status option on, against the table gate.sms_status of pg.
void addStatusSettings(UtilsIni &ini, const dbservers::Postgres &pg)
{
    const QString section = QStringLiteral("SMSStatusToSQL");
    ini.setFlag(section, QStringLiteral("SMSStatusToSQL"), true)
        .setText(section, QStringLiteral("edtName"), QStringLiteral("Gate"))
        .setText(section, QStringLiteral("edtDriverID"), QStringLiteral("PG"))
        .setText(section, QStringLiteral("edtServer"), QStringLiteral("127.0.0.1"))
        .setNumber(section, QStringLiteral("edtPort"), pg.port)
        .setText(section, QStringLiteral("edtDatabase"), pg.database)
        .setText(section, QStringLiteral("edtTableName"), QStringLiteral("gate.sms_status"))
        .setText(section, QStringLiteral("edtUserName"), pg.user)
        .setText(section, QStringLiteral("edtPassword"), pg.password);
}

// Waits for the table to hold one row whose status is status; row: that
// row's number, id, status, body and whether its time is set.
bool waitForRow(const QString &status, QStringList *row)
{
    return QTest::qWaitFor(
        [&] {
            // The owner's connection of pg.exec(), closed again after each
            // look as exec() does: the next test's server has another port.
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("fixture_pg"), false);
            if (!db.isOpen() && !db.open())
                return false;
            int rows = 0;
            {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT nomer, id, status, body, data IS NOT NULL FROM gate.sms_status"))) {
                    row->clear();
                    while (q.next()) {
                        ++rows;
                        *row = {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                q.value(3).toString(), q.value(4).toString()};
                    }
                }
            }
            db.close();
            return rows == 1 && row->value(2) == status;
        },
        20000);
}

// The server started and the status table made in a schema of its own.
bool makeStatusTable(dbservers::Postgres &pg)
{
    return pg.init()
        && pg.exec(QStringLiteral("CREATE SCHEMA gate; CREATE TABLE gate.sms_status (data timestamp, nomer "
                                  "varchar(100), id varchar(100), status varchar(100), body varchar(200))"));
}

} // namespace

void tst_SqlStatusEndToEnd::statusesReachTheTable()
{
    dbservers::Postgres pg;
    if (!pg.available())
        QSKIP("PostgreSQL is not installed (scripts/install-deps.sh)");
    QVERIFY2(makeStatusTable(pg), qPrintable(pg.error));

    E2eRig rig;
    QVERIFY(rig.startSim());
    UtilsIni ini = rig.settings();
    addStatusSettings(ini, pg);
    rig.writeIni(ini);
    rig.writeSms(QStringLiteral("db.sms"), "+79161234567\nСтатус в базе\n");
    rig.startPelicar();
    QVERIFY2(rig.waitForLine(QStringLiteral("Сообщение отправлено. db.sms")), qPrintable(rig.lines().join('\n')));
    QVERIFY2(rig.waitForLine(QStringLiteral("Соединение с БД SQL успешно. Gate")), qPrintable(rig.lines().join('\n')));

    QStringList row;
    QVERIFY2(waitForRow(QStringLiteral("Сообщение отправлено"), &row), qPrintable(row.join('|')));
    QCOMPARE(row, (QStringList{QStringLiteral("+79161234567"), QStringLiteral("db.sms"),
                               QStringLiteral("Сообщение отправлено"), QStringLiteral("Статус в базе"),
                               QStringLiteral("true")}));
    for (const QString &line : rig.lines())
        QVERIFY2(!line.contains(pg.password), qPrintable(line));
}

// A file taken while the port is closed is filed in the unsent queue without
// a try: the table gets its failure, never "Отправка сообщения".
void tst_SqlStatusEndToEnd::closedPortGivesTheFailureAlone()
{
    dbservers::Postgres pg;
    if (!pg.available())
        QSKIP("PostgreSQL is not installed (scripts/install-deps.sh)");
    QVERIFY2(makeStatusTable(pg), qPrintable(pg.error));

    E2eRig rig;
    UtilsIni ini = rig.settings(false);
    addStatusSettings(ini, pg);
    rig.writeIni(ini);
    rig.writeSms(QStringLiteral("closed.sms"), "+79161234567\nПорт закрыт\n");
    rig.startPelicar();
    const QString closed = QStringLiteral("Модем не инициализирован. Отмена действия.");
    QVERIFY2(rig.waitForLine(closed), qPrintable(rig.lines().join('\n')));
    QVERIFY2(rig.waitForLine(QStringLiteral("Соединение с БД SQL успешно. Gate")), qPrintable(rig.lines().join('\n')));

    QStringList row;
    QVERIFY2(waitForRow(closed, &row), qPrintable(row.join('|')));
    QCOMPARE(row, (QStringList{QStringLiteral("+79161234567"), QStringLiteral("closed.sms"), closed,
                               QStringLiteral("Порт закрыт"), QStringLiteral("true")}));
    QCOMPARE(rig.unsent().size(), 1);
    QVERIFY(rig.lines().filter(QStringLiteral("Отправка сообщения")).isEmpty());
}

QTEST_MAIN(tst_SqlStatusEndToEnd)
#include "tst_SqlStatusEndToEnd.moc"
