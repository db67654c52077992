#include "PartQuota.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

class tst_PartQuota : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void limits_data();
    void limits();
    void periodsOfLocalTime_data();
    void periodsOfLocalTime();
    void countsOutliveARestart();
    void unreadableFileSetAside();

private:
    QByteArray m_oldTz;
};

namespace {

const QString gsm1 = QStringLiteral("GSM1");
const QString gsm2 = QStringLiteral("GSM2");

// UTC+10 all year: its days and months begin at 14:00 UTC of the day before,
// so a count by the UTC date would go wrong in every row below.
const QByteArray zone = "Asia/Vladivostok";

QDateTime utc(int y, int m, int d, int h, int min, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::UTC);
}

} // namespace

void tst_PartQuota::initTestCase()
{
    m_oldTz = qgetenv("TZ");
    qputenv("TZ", zone);
    tzset();
    QCOMPARE(utc(2026, 1, 31, 14, 0).toLocalTime().date(), QDate(2026, 2, 1));
}

void tst_PartQuota::cleanupTestCase()
{
    qputenv("TZ", m_oldTz);
    tzset();
}

void tst_PartQuota::limits_data()
{
    QTest::addColumn<int>("daily");
    QTest::addColumn<int>("monthly");
    QTest::addColumn<QList<int>>("counts"); // parts of each message sent
    QTest::addColumn<bool>("under");
    QTest::newRow("no limits") << 0 << 0 << QList<int>{ 100000 } << true;
    QTest::newRow("below the daily limit") << 5 << 0 << QList<int>{ 2, 2 } << true;
    QTest::newRow("daily limit reached") << 5 << 0 << QList<int>{ 2, 3 } << false;
    QTest::newRow("passed by a long message") << 5 << 0 << QList<int>{ 4, 3 } << false;
    QTest::newRow("monthly limit reached") << 0 << 4 << QList<int>{ 4 } << false;
    QTest::newRow("below both") << 10 << 20 << QList<int>{ 9 } << true;
    QTest::newRow("monthly reached, daily not") << 10 << 5 << QList<int>{ 5 } << false;
}

void tst_PartQuota::limits()
{
    QFETCH(int, daily);
    QFETCH(int, monthly);
    QFETCH(QList<int>, counts);
    QFETCH(bool, under);
    QTemporaryDir dir;
    const QDateTime now = utc(2026, 5, 10, 3, 0);
    PartQuota quota(dir.filePath(QStringLiteral("quota.json")), [&] { return now; });
    QVERIFY(quota.load());
    quota.setLimits(gsm1, daily, monthly);
    quota.setLimits(gsm2, daily, monthly);
    int sum = 0;
    for (int parts : counts) {
        QVERIFY(quota.underLimits(gsm1));
        QVERIFY2(quota.count(gsm1, parts), qPrintable(quota.errorString()));
        sum += parts;
    }
    QCOMPARE(quota.partsToday(gsm1), sum);
    QCOMPARE(quota.partsThisMonth(gsm1), sum);
    QCOMPARE(quota.underLimits(gsm1), under);
    // Each line its own count.
    QCOMPARE(quota.partsToday(gsm2), 0);
    QVERIFY(quota.underLimits(gsm2));
}

void tst_PartQuota::periodsOfLocalTime_data()
{
    QTest::addColumn<QDateTime>("first");
    QTest::addColumn<QDateTime>("later");
    QTest::addColumn<int>("today");     // of the first count, seen at later
    QTest::addColumn<int>("thisMonth");
    // Local times in the comments.
    QTest::newRow("same local day, UTC date changed") // 23:00 and 10:00 next UTC day = 09:00 and 20:00 local
        << utc(2026, 5, 9, 23, 0) << utc(2026, 5, 10, 10, 0) << 7 << 7;
    QTest::newRow("local midnight passed, UTC date the same") // 23:59:59 May 10, 00:00 May 11 local
        << utc(2026, 5, 10, 13, 59, 59) << utc(2026, 5, 10, 14, 0) << 0 << 7;
    QTest::newRow("local month passed, UTC month the same") // 23:30 Jan 31, 00:10 Feb 1 local
        << utc(2026, 1, 31, 13, 30) << utc(2026, 1, 31, 14, 10) << 0 << 0;
    QTest::newRow("same local month, UTC month changed") // 09:00 Mar 1, 20:00 Mar 31 local
        << utc(2026, 2, 28, 23, 0) << utc(2026, 3, 31, 10, 0) << 0 << 7;
    QTest::newRow("same day of another month") << utc(2026, 4, 10, 3, 0) << utc(2026, 5, 10, 3, 0) << 0 << 0;
    QTest::newRow("same day and month of another year") << utc(2025, 5, 10, 3, 0) << utc(2026, 5, 10, 3, 0) << 0
                                                        << 0;
    QTest::newRow("clock went back a day") << utc(2026, 5, 10, 3, 0) << utc(2026, 5, 9, 3, 0) << 0 << 7;
}

void tst_PartQuota::periodsOfLocalTime()
{
    QFETCH(QDateTime, first);
    QFETCH(QDateTime, later);
    QFETCH(int, today);
    QFETCH(int, thisMonth);
    QTemporaryDir dir;
    QDateTime now = first;
    PartQuota quota(dir.filePath(QStringLiteral("quota.json")), [&] { return now; });
    QVERIFY(quota.load());
    quota.setLimits(gsm1, 7, 0);
    QVERIFY(quota.count(gsm1, 7));
    QVERIFY(!quota.underLimits(gsm1));
    now = later;
    QCOMPARE(quota.partsToday(gsm1), today);
    QCOMPARE(quota.partsThisMonth(gsm1), thisMonth);
    QCOMPARE(quota.underLimits(gsm1), today < 7);
    // The next count adds to what is left of the period.
    QVERIFY(quota.count(gsm1, 1));
    QCOMPARE(quota.partsToday(gsm1), today + 1);
    QCOMPARE(quota.partsThisMonth(gsm1), thisMonth + 1);
}

void tst_PartQuota::countsOutliveARestart()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("quota.json"));
    QDateTime now = utc(2026, 5, 10, 3, 0);
    {
        PartQuota quota(file, [&] { return now; });
        QVERIFY(quota.load());
        quota.setLimits(gsm1, 3, 0);
        QVERIFY(quota.count(gsm1, 2));
        QVERIFY(quota.count(gsm2, 5));
        QVERIFY(quota.count(gsm1, 1));
        QVERIFY(!quota.underLimits(gsm1));
    }
    QCOMPARE(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    PartQuota again(file, [&] { return now; });
    QVERIFY(again.load());
    again.setLimits(gsm1, 3, 0);
    QCOMPARE(again.partsToday(gsm1), 3);
    QCOMPARE(again.partsToday(gsm2), 5);
    QVERIFY(!again.underLimits(gsm1));
    // The next local day (00:00 May 11 in the zone) it may send again, the month goes on.
    now = utc(2026, 5, 10, 14, 0);
    QVERIFY(again.underLimits(gsm1));
    QCOMPARE(again.partsThisMonth(gsm1), 3);
}

void tst_PartQuota::unreadableFileSetAside()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("quota.json"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"lines\": {\"GSM1\": ");
    }
    const QDateTime now = utc(2026, 5, 10, 3, 0);
    PartQuota quota(file, [&] { return now; });
    QVERIFY(!quota.load());
    QVERIFY2(quota.errorString().contains(file + QStringLiteral(".bad1")), qPrintable(quota.errorString()));
    QVERIFY(QFile::exists(file + QStringLiteral(".bad1")));
    QCOMPARE(quota.partsToday(gsm1), 0);
    QVERIFY(quota.count(gsm1, 1));
    PartQuota again(file, [&] { return now; });
    QVERIFY(again.load());
    QCOMPARE(again.partsToday(gsm1), 1);
}

QTEST_GUILESS_MAIN(tst_PartQuota)
#include "tst_PartQuota.moc"
