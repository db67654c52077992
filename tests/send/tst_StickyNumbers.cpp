/*
 * Checks the memory of which line last served a number, kept in a file and limited in size.
 * Numbers are compared in cleaned form, the latest line replaces the earlier one, and the oldest
 * numbers give way once the limit is reached. Answers are checked again through a second object
 * that loads the same file.
 */
#include "StickyNumbers.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_StickyNumbers : public QObject
{
    Q_OBJECT
private slots:
    void lineOfNumber_data();
    void lineOfNumber();
    void newestNumbersKept();
};

void tst_StickyNumbers::lineOfNumber_data()
{
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("expected");
    QTest::newRow("same text") << "+79161234567" << "+79161234567" << "GSM2";
    // Blanks, brackets, the dash and the dot drop out, which leaves +79161234567. The prefix is
    // not converted, so 89161234567 below stays a different number.
    QTest::newRow("written with separators") << "+7 (916) 123-45.67" << "+79161234567" << "GSM2";
    QTest::newRow("asked with separators") << "+79161234567" << "+7 916 123 45 67" << "GSM2";
    QTest::newRow("national form is another number") << "+79161234567" << "89161234567" << "";
    QTest::newRow("unknown number") << "+79161234567" << "+79161234568" << "";
    // remember() still returns true here: text without a number is passed over, not treated as a
    // failure.
    QTest::newRow("no number is not noted") << "HELLO" << "HELLO" << "";
}

// Remembered across a restart, by the cleaned number.
void tst_StickyNumbers::lineOfNumber()
{
    QFETCH(QString, remembered);
    QFETCH(QString, asked);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sticky.xml"));
    {
        StickyNumbers sticky;
        QVERIFY(sticky.load(file));
        QVERIFY(sticky.remember(QStringLiteral("+70000000000"), QStringLiteral("GSM1")));
        QVERIFY(sticky.remember(remembered, QStringLiteral("GSM1")));
        QVERIFY(sticky.remember(remembered, QStringLiteral("GSM2"))); // the last one counts
        QCOMPARE(sticky.lineOf(asked), expected);
    }
    StickyNumbers reread;
    QVERIFY(reread.load(file));
    QCOMPARE(reread.lineOf(asked), expected);
    // The other number keeps GSM1, so replacing one entry leaves its neighbour alone.
    QCOMPARE(reread.lineOf(QStringLiteral("+70000000000")), QStringLiteral("GSM1"));
    // The file holds phone numbers, so neither the group nor other users may read it.
    QCOMPARE(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

void tst_StickyNumbers::newestNumbersKept()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sticky.xml"));
    // The limit is 3. By latest use the order ends up as 2, 3, 4, 5, 6, 1, so 5, 6 and 1 remain
    // and number 1 carries its new line GSM9.
    StickyNumbers sticky(nullptr, 3);
    QVERIFY(sticky.load(file));
    for (int i = 1; i <= 6; ++i)
        QVERIFY(sticky.remember(QStringLiteral("+7916000000%1").arg(i), QStringLiteral("GSM%1").arg(i)));
    // +79160000001 sent to again: among the newest.
    QVERIFY(sticky.remember(QStringLiteral("+79160000001"), QStringLiteral("GSM9")));
    StickyNumbers reread(nullptr, 3);
    QVERIFY(reread.load(file));
    QCOMPARE(reread.lineOf(QStringLiteral("+79160000001")), QStringLiteral("GSM9"));
    QCOMPARE(reread.lineOf(QStringLiteral("+79160000006")), QStringLiteral("GSM6"));
    QCOMPARE(reread.lineOf(QStringLiteral("+79160000005")), QStringLiteral("GSM5"));
    QCOMPARE(reread.lineOf(QStringLiteral("+79160000002")), QString());
    QCOMPARE(reread.count(), 3);
}

QTEST_GUILESS_MAIN(tst_StickyNumbers)
#include "tst_StickyNumbers.moc"
