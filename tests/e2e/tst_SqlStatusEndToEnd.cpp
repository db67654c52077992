// A headless gateway with the SQL status option on mirrors the statuses of a
// message sent from the outgoing folder into a PostgreSQL table.

#include "DbServers.h"
#include "E2eRig.h"

class tst_SqlStatusEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void statusesReachTheTable();
};

void tst_SqlStatusEndToEnd::statusesReachTheTable()
{
    dbservers::Postgres pg;
    if (!pg.available())
        QSKIP("PostgreSQL is not installed (scripts/install-deps.sh)");
    QVERIFY2(pg.init(), qPrintable(pg.error));
    QVERIFY(pg.exec(QStringLiteral("CREATE SCHEMA gate; CREATE TABLE gate.sms_status (data timestamp, nomer "
                                   "varchar(100), id varchar(100), status varchar(100), body varchar(200))")));

    E2eRig rig;
    QVERIFY(rig.startSim());
    rig.writeIni();
    {
        QFile ini(QDir(rig.home()).filePath(QStringLiteral("utils.ini")));
        QVERIFY(ini.open(QIODevice::Append));
        ini.write(QStringLiteral("[SMSStatusToSQL]\r\nSMSStatusToSQL=-1\r\nedtName=Gate\r\nedtDriverID=PG\r\n"
                                 "edtServer=127.0.0.1\r\nedtPort=%1\r\nedtDatabase=%2\r\nedtTableName=gate.sms_status\r\n"
                                 "edtUserName=%3\r\nedtPassword=%4\r\n")
                      .arg(pg.port)
                      .arg(pg.database, pg.user, pg.password)
                      .toUtf8());
    }
    rig.writeSms(QStringLiteral("db.sms"), "+79161234567\nСтатус в базе\n");
    rig.startPelicar();
    QVERIFY2(rig.waitForLine(QStringLiteral("Сообщение отправлено. db.sms")), qPrintable(rig.lines().join('\n')));
    QVERIFY2(rig.waitForLine(QStringLiteral("Соединение с БД SQL успешно. Gate")), qPrintable(rig.lines().join('\n')));

    QStringList row;
    const bool written = QTest::qWaitFor(
        [&] {
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("fixture_pg"), false);
            if (!db.isOpen() && !db.open())
                return false;
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("SELECT nomer, id, status, body, data IS NOT NULL FROM gate.sms_status")))
                return false;
            row.clear();
            int rows = 0;
            while (q.next()) {
                ++rows;
                row = {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                       q.value(4).toString()};
            }
            return rows == 1 && row.value(2) == QStringLiteral("Сообщение отправлено");
        },
        20000);
    QVERIFY2(written, qPrintable(row.join('|')));
    QCOMPARE(row, (QStringList{QStringLiteral("+79161234567"), QStringLiteral("db.sms"),
                               QStringLiteral("Сообщение отправлено"), QStringLiteral("Статус в базе"),
                               QStringLiteral("true")}));
    for (const QString &line : rig.lines())
        QVERIFY2(!line.contains(pg.password), qPrintable(line));
}

QTEST_MAIN(tst_SqlStatusEndToEnd)
#include "tst_SqlStatusEndToEnd.moc"
