/*
 * Checks the file that remembers handled letters: ids, which go once a letter has left its folder,
 * and fingerprints, which stay up to a limit. The tests write through one HandledLetters and read
 * through a second one on the same file, so they see what reached the disk and not what the first
 * object holds in memory.
 */
#include "HandledLetters.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class tst_HandledLetters : public QObject
{
    Q_OBJECT

private slots:
    void fingerprintsOutliveTheirLetters();
    void newestKept_data();
    void newestKept();
    void recordWithoutFingerprintsLoads();
};

void tst_HandledLetters::fingerprintsOutliveTheirLetters()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("mailhandled.json"));
    HandledLetters record(file);
    QVERIFY(record.load());
    QVERIFY(record.add(HandledLetters::id(7, 1), QStringLiteral("fp-a")));
    QVERIFY(record.add(HandledLetters::id(7, 2), QStringLiteral("fp-b")));
    // Both letters moved away: their ids go, their fingerprints stay.
    QVERIFY(record.forgetAbsent(7, {}));
    // The empty list given to forgetAbsent() says that no letter of 7 is left in the folder, so
    // both ids go.
    QVERIFY(!record.contains(HandledLetters::id(7, 1)));

    HandledLetters again(file);
    QVERIFY(again.load());
    QVERIFY(again.seen(QStringLiteral("fp-a")));
    QVERIFY(again.seen(QStringLiteral("fp-b")));
    QVERIFY(!again.seen(QStringLiteral("fp-c")));
    QVERIFY(!again.contains(HandledLetters::id(7, 2)));
}

void tst_HandledLetters::newestKept_data()
{
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("limit");
    QTest::newRow("below the limit") << 3 << 5;
    QTest::newRow("at the limit") << 5 << 5;
    // Of fp-0 to fp-11 the limit of 5 keeps fp-7 to fp-11; read back with a limit of 2, only fp-10
    // and fp-11 remain.
    QTest::newRow("beyond the limit") << 12 << 5;
}

void tst_HandledLetters::newestKept()
{
    QFETCH(int, added);
    QFETCH(int, limit);
    // Pins the default limit; the rows use small ones to stay quick.
    QCOMPARE(HandledLetters::MaxLetters, 100000);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("mailhandled.json"));
    HandledLetters record(file, limit);
    QVERIFY(record.load());
    for (int i = 0; i < added; ++i)
        QVERIFY(record.add(HandledLetters::id(1, quint32(i + 1)), QStringLiteral("fp-%1").arg(i)));
    // Read back with the same limit, and with a smaller one: the newest stay.
    for (const int readLimit : {limit, 2}) {
        HandledLetters again(file, readLimit);
        QVERIFY(again.load());
        // With fewer added than the limit allows, all are kept and the bound added - kept is 0.
        const int kept = std::min(added, readLimit);
        for (int i = 0; i < added; ++i)
            QVERIFY2(again.seen(QStringLiteral("fp-%1").arg(i)) == (i >= added - kept), qPrintable(QString::number(i)));
    }
}

void tst_HandledLetters::recordWithoutFingerprintsLoads()
{
    // The record as earlier runs wrote it: ids only.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("mailhandled.json"));
    QFile old(file);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("{\"handled\": [\"mail-3-4\"]}");
    old.close();
    HandledLetters record(file);
    QVERIFY(record.load());
    QVERIFY(record.contains(QStringLiteral("mail-3-4")));
    // Adding to such a record must keep the ids it already had.
    QVERIFY(record.add(QStringLiteral("mail-3-5"), QStringLiteral("fp")));
    HandledLetters again(file);
    QVERIFY(again.load());
    QVERIFY(again.contains(QStringLiteral("mail-3-4")));
    QVERIFY(again.seen(QStringLiteral("fp")));
}

QTEST_GUILESS_MAIN(tst_HandledLetters)
#include "tst_HandledLetters.moc"
