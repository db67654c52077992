// A headless gateway whose scheduler.xml holds a recurring "FalseConnectDB"
// event texts the failure list to the administrators of AdminDB.xml when the
// PostgreSQL listed in connectDB.xml is stopped between two checks, and
// texts nothing while it runs. The event recurs every few seconds instead of
// every five minutes, so the test is quick; the path is the same.

#include "DbServers.h"
#include "E2eRig.h"
#include "SchedulerEvent.h"
#include "TDataModule2.h"

class tst_SchedulerEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void failureListTextedWhenTheDatabaseStops();
};

void tst_SchedulerEndToEnd::failureListTextedWhenTheDatabaseStops()
{
    // The database is declared before the rig, so when a check fails and returns early, the rig is
    // torn down first and the database object last.
    dbservers::Postgres pg;
    if (!pg.available())
        QSKIP("PostgreSQL is not installed (scripts/install-deps.sh)");
    QVERIFY2(pg.init(), qPrintable(pg.error));

    E2eRig rig;
    QVERIFY(rig.startSim());
    rig.writeIni(true, false);
    {
        // The three tables are filled and closed in this block, before the program starts, so that
        // its first read of them finds finished files.
        LocalTable connectDb;
        connectDb.setFileName(QDir(rig.home()).filePath(QStringLiteral("connectDB.xml")));
        connectDb.setFields(TDataModule2::connectDbFields());
        QVERIFY(connectDb.open());
        // The port fills %1 first; the three-string call then fills %2 to %4 in one pass, so a
        // percent sign in the password is not taken for a place marker. The last column is what
        // the text message names later.
        QVERIFY(connectDb.appendRow(
            {QStringLiteral("PG"),
             QStringLiteral("Server=127.0.0.1;Port=%1;Database=%2;User ID=%3;Password=%4")
                 .arg(pg.port)
                 .arg(pg.database, pg.user, pg.password),
             QStringLiteral("Учётная база")}));
        QVERIFY(connectDb.close());

        LocalTable admins;
        admins.setFileName(QDir(rig.home()).filePath(QStringLiteral("AdminDB.xml")));
        admins.setFields(TDataModule2::adminDbFields());
        QVERIFY(admins.open());
        QVERIFY(admins.appendRow({QStringLiteral("+79160000001")}));
        QVERIFY(admins.appendRow({QStringLiteral("+79160000002")}));
        QVERIFY(admins.close());

        LocalTable scheduler;
        scheduler.setFileName(QDir(rig.home()).filePath(QStringLiteral("scheduler.xml")));
        scheduler.setFields(SchedulerEvent::tableFields());
        QVERIFY(scheduler.open());
        SchedulerEvent e;
        e.id = 1;
        e.type = SchedulerEvent::Pattern;
        e.start = QDateTime::currentDateTime().addSecs(2);
        // Building the time from whole seconds drops the milliseconds: started at 12:00:00.700,
        // the event begins at 12:00:02.000, not 12:00:02.700.
        e.start.setTime(QTime(e.start.time().hour(), e.start.time().minute(), e.start.time().second()));
        // Two seconds long against an interval of four, so one occurrence ends before the next
        // begins.
        e.finish = e.start.addSecs(2);
        e.caption = QStringLiteral("FalseConnectDB");
        e.setReminder(true);
        e.setRecurrence(QStringLiteral("FREQ=SECONDLY;INTERVAL=4"), {});
        QVERIFY(scheduler.append());
        e.toTable(&scheduler);
        QVERIFY(scheduler.post());
        QVERIFY(scheduler.close());
    }

    rig.startPelicar();
    // Both lines are counted as whole list entries, so the blank at the end matters, and a
    // password printed in place of *** would leave the second count at zero.
    const QString line = QStringLiteral("Scheduler FalseConnectDB Проверка НЕДОСТУПНОСТИ DB ");
    const QString ok = QStringLiteral("Коннект. PG / Server=127.0.0.1;Port=%1;Database=%2;User ID=%3;Password=*** - Успешно")
                           .arg(pg.port)
                           .arg(pg.database, pg.user);
    // Two checks while the database runs: nothing is texted.
    QVERIFY2(QTest::qWaitFor([&] { return rig.lines().count(line) >= 2 && rig.lines().count(ok) >= 2; }, 30000),
             qPrintable(rig.lines().join('\n')));
    QVERIFY(rig.record().isEmpty());
    // An empty queue matters as well as an empty record: a text that was tried and failed would be
    // here.
    QVERIFY(rig.unsent().isEmpty());

    pg.stop();
    // At least two, not exactly two: the event goes on recurring and a later check may text again.
    const bool texted = QTest::qWaitFor([&] { return rig.record().size() >= 2; }, 30000);
    QVERIFY2(texted, qPrintable(rig.lines().join('\n')));
    const QList<RecordedSms> sms = rig.record();
    QStringList numbers;
    for (const RecordedSms &s : sms) {
        QCOMPARE(s.text, QStringLiteral("False:Учётная база"));
        numbers << s.number;
    }
    // Two texts to one administrator would pass the count above; this shows that both numbers were
    // reached.
    QVERIFY2(numbers.contains(QStringLiteral("+79160000001")) && numbers.contains(QStringLiteral("+79160000002")),
             qPrintable(numbers.join(',')));
    rig.stopPelicar();
}

QTEST_GUILESS_MAIN(tst_SchedulerEndToEnd)
#include "tst_SchedulerEndToEnd.moc"
