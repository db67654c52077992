// The activity log during start-up, with the program's objects over a
// prepared folder as main() makes them, without a window: lines logged
// before the settings are read follow the configured row limit, not the
// default one.

#include "ActivityLog.h"
#include "LocalTable.h"
#include "Shell.h"
#include "TDataModule2.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class tst_StartupLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void earlyLinesKeepTheConfiguredLimit_data();
    void earlyLinesKeepTheConfiguredLimit();
};

void tst_StartupLog::earlyLinesKeepTheConfiguredLimit_data()
{
    QTest::addColumn<int>("rows");       // in log.xml at start
    QTest::addColumn<int>("limit");      // MaxKolStrokLog
    QTest::addColumn<bool>("archived");

    QTest::newRow("over the default, under the limit") << 1500 << 5000 << false;
    QTest::newRow("over the limit") << 1500 << 1200 << true;
}

void tst_StartupLog::earlyLinesKeepTheConfiguredLimit()
{
    QFETCH(int, rows);
    QFETCH(int, limit);
    QFETCH(bool, archived);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    {
        LocalTable log;
        log.setFileName(QDir(home.path()).filePath(QStringLiteral("log.xml")));
        log.setFields(ActivityLog::logFields());
        QVERIFY(log.create());
        for (int i = 0; i < rows; ++i)
            QVERIFY(log.appendRow({QStringLiteral("12:00:00 13:12:2026"), QString(), QStringLiteral("строка %1").arg(i),
                                   QStringLiteral("Info")}));
        QVERIFY(log.close());
    }
    // A damaged table: its line is logged before the settings are read.
    QFile damaged(QDir(home.path()).filePath(QStringLiteral("connectDB.xml")));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIE");
    damaged.close();
    QFile ini(QDir(home.path()).filePath(QStringLiteral("utils.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[AllSettings]\r\nMaxKolStrokLog=%1\r\n").arg(limit).toUtf8());
    ini.close();

    qputenv("PELICAR_HOME", home.path().toUtf8());
    {
        Shell shell;
        shell.createDataModule();
        shell.FormCreate();
        shell.AddTocxMemo_Log(QStringLiteral("Первая строка после загрузки настроек."), true);
        QCOMPARE(QFile::exists(QDir(home.path()).filePath(QStringLiteral("log_1.xml"))), archived);
        const int now = shell.dataModule()->ClientDataSet_Log->rowCount();
        QVERIFY2(archived ? now < 10 : now > rows, qPrintable(QString::number(now)));
    }
    qunsetenv("PELICAR_HOME");
}

QTEST_GUILESS_MAIN(tst_StartupLog)
#include "tst_startuplog.moc"
