/*
 * Checks the phone book list through its public calls: how records get an index and a phone type
 * when added, how wildcard matching behaves, and how the list is copied, emptied, saved and
 * loaded. Each test builds its own books on the stack, so no state passes between tests and their
 * order does not matter. File tests work in a temporary directory that is removed when the test
 * returns. Several checks pin results that are easy to break unnoticed, such as when the used
 * counter moves and what a save does not preserve.
 */
#include "AnsiCodePage.h"
#include "TmdPhoneBook.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test finds the private slots through the meta-object and runs each as a test. A slot named
// like another plus "_data" is not a test itself: it fills the table whose rows the other one
// fetches, so both names must change together.
class tst_TmdPhoneBook : public QObject
{
    Q_OBJECT

private slots:
    void addRecordFirstFree();
    void addRecordSuffix_data();
    void addRecordSuffix();
    void firstAvailableIndex_data();
    void firstAvailableIndex();
    void matchPattern_data();
    void matchPattern();
    void assignCopiesRecordsAndCounts();
    void deleteAndClear();
    void saveAndLoad();
    void saveWritesAnsiLines();
    void loadBadFieldsTakeDefaults();
    void loadMissingFileKeepsList();
    void saveToUnwritablePlaceFails();
};

void tst_TmdPhoneBook::addRecordFirstFree()
{
    // Index -1 asks the book to choose the location, and only this form raises Used. Here Used
    // goes 0 to 1 for Bob, stays 1 when location 3 is given explicitly, then becomes 2 when the
    // gap at 2 is filled. The item type comes from the list type, so setTypeList has to precede
    // the first add.
    TmdPhoneBook book;
    book.setTypeList(pltSim);
    TmdPhoneRecord *rec = book.AddRecord(-1, QStringLiteral("+123"), QStringLiteral("Bob"));
    QCOMPARE(rec->Index(), 1);
    QCOMPARE(book.indexOf(rec), 0);
    QCOMPARE(book.Used(), 1);
    QCOMPARE(rec->ItemType(), pltSim);
    QVERIFY(!rec->DateTime().isValid());

    // A free location between two records is filled in order.
    book.AddRecord(3, QStringLiteral("3"), QStringLiteral("C"));
    TmdPhoneRecord *gap = book.AddRecord(-1, QStringLiteral("2"), QStringLiteral("B"));
    QCOMPARE(gap->Index(), 2);
    QCOMPARE(book.indexOf(gap), 1);
    QCOMPARE(book.Used(), 2); // an explicit index does not count as a new use
}

void tst_TmdPhoneBook::addRecordSuffix_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("caption");
    // The enum travels as int, so the table does not depend on it being a known metatype.
    QTest::addColumn<int>("phoneType");
    QTest::newRow("home") << "Anna/H" << "Anna" << int(prtHome);
    QTest::newRow("work") << "Anna/W" << "Anna" << int(prtWork);
    QTest::newRow("mobile") << "Anna/M" << "Anna" << int(prtMobile);
    QTest::newRow("fax") << "Anna/F" << "Anna" << int(prtFax);
    QTest::newRow("other") << "Anna/O" << "Anna" << int(prtOther);
    // A suffix counts only as a slash plus one of the capitals H, W, M, F or O, with at least one
    // character before it. Otherwise the caption stays whole and the type unknown: "A/M" is split,
    // "/M" is not.
    QTest::newRow("lower case") << "Anna/m" << "Anna/m" << int(prtUnknown);
    QTest::newRow("only suffix") << "/M" << "/M" << int(prtUnknown);
    QTest::newRow("three chars") << "A/M" << "A" << int(prtMobile);
    QTest::newRow("other letter") << "Anna/X" << "Anna/X" << int(prtUnknown);
    QTest::newRow("no slash") << "AnnaXM" << "AnnaXM" << int(prtUnknown);
    QTest::newRow("cyrillic") << "Анна/W" << "Анна" << int(prtWork);
}

void tst_TmdPhoneBook::addRecordSuffix()
{
    QFETCH(QString, given);
    QFETCH(QString, caption);
    QFETCH(int, phoneType);
    TmdPhoneBook book;
    TmdPhoneRecord *rec = book.AddRecord(7, QStringLiteral("555"), given);
    QCOMPARE(rec->Index(), 7);
    QCOMPARE(rec->Caption(), caption);
    QCOMPARE(int(rec->PhoneType()), phoneType);
    QCOMPARE(book.Used(), 0);
}

// The expected index is the one just below the record that ends the first gap, not the lowest free
// one: for 1, 2, 5 it is 5 - 1 = 4, though 3 is free too. Without a gap it is the last index plus
// one. The position is where a record with that index must be inserted to keep the list sorted.
void tst_TmdPhoneBook::firstAvailableIndex_data()
{
    QTest::addColumn<QList<int>>("indexes");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("position");
    QTest::newRow("empty") << QList<int>{} << 1 << 0;
    QTest::newRow("gap in middle") << QList<int>{ 1, 2, 5 } << 4 << 2;
    QTest::newRow("gap at start") << QList<int>{ 2, 3 } << 1 << 0;
    QTest::newRow("no gap") << QList<int>{ 1, 2, 3 } << 4 << 3;
    QTest::newRow("wide gap at start") << QList<int>{ 4 } << 3 << 0;
}

void tst_TmdPhoneBook::firstAvailableIndex()
{
    QFETCH(QList<int>, indexes);
    QFETCH(int, expected);
    QFETCH(int, position);
    TmdPhoneBook book;
    for (int i : indexes)
        book.AddRecord(i, QString::number(i), QStringLiteral("n"));
    // A value no call should return, so a position left unset shows up as a failure.
    int listIndex = -99;
    QCOMPARE(book.GetFirstAvailableIndex(listIndex), expected);
    QCOMPARE(listIndex, position);
}

void tst_TmdPhoneBook::matchPattern_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("caseSens");
    QTest::addColumn<bool>("byPhone");
    QTest::addColumn<bool>("byCaption");
    QTest::addColumn<bool>("expected");
    QTest::newRow("caption, case folded") << "" << "Anna" << "ANN*" << false << true << true << true;
    QTest::newRow("caption, case kept") << "" << "Anna" << "ANN*" << true << true << true << false;
    // An empty pattern matches nothing, even with both fields searched.
    QTest::newRow("empty pattern") << "123" << "Anna" << "" << false << true << true << false;
    QTest::newRow("phone question marks") << "+7912" << "x" << "+79??" << true << true << false << true;
    QTest::newRow("phone whole text only") << "+7912" << "x" << "+79" << true << true << false << false;
    // The pattern would fit the phone, but only the caption "x" is searched, so there is no match.
    QTest::newRow("phone not asked") << "+7912" << "x" << "+79*" << true << false << true << false;
    QTest::newRow("star in middle") << "" << "Anna Maria" << "a*a" << false << false << true << true;
    QTest::newRow("star matches empty") << "" << "Anna" << "Anna*" << true << false << true << true;
    // The first "ab" fails at "c" against "d", so the star has to take in more text and retry from
    // the second "ab".
    QTest::newRow("backtracking") << "" << "abcabd" << "*abd" << true << false << true << true;
    QTest::newRow("question needs a char") << "" << "Ann" << "Ann?" << true << false << true << false;
    QTest::newRow("cyrillic folded") << "" << "Иван" << "иВ*" << false << false << true << true;
    // Brackets are plain characters here; read as a character set, "[a]" would match just "a" and
    // this row would fail.
    QTest::newRow("brackets literal") << "" << "[a]" << "[a]" << true << false << true << true;
}

void tst_TmdPhoneBook::matchPattern()
{
    QFETCH(QString, phone);
    QFETCH(QString, caption);
    QFETCH(QString, pattern);
    QFETCH(bool, caseSens);
    QFETCH(bool, byPhone);
    QFETCH(bool, byCaption);
    QFETCH(bool, expected);
    TmdPhoneBook book;
    TmdPhoneRecord *rec = book.AddRecord(1, phone, caption);
    QCOMPARE(rec->IsMatchPattern(pattern, caseSens, byPhone, byCaption), expected);
}

void tst_TmdPhoneBook::assignCopiesRecordsAndCounts()
{
    TmdPhoneBook source;
    source.setTypeList(pltDialed);
    source.setTotal(250);
    source.setUsed(2);
    source.setMaxNumberLength(40);
    source.setMaxCaptionLength(14);
    source.setValid(true);
    source.AddRecord(4, QStringLiteral("111"), QStringLiteral("Anna/M"));
    source.AddRecord(9, QStringLiteral("222"), QStringLiteral("Boris"));

    TmdPhoneBook copy;
    // This record must be gone after Assign, which replaces the contents instead of appending to
    // them.
    copy.AddRecord(1, QStringLiteral("old"), QStringLiteral("old"));
    copy.Assign(&source);
    QCOMPARE(copy.count(), 2);
    QCOMPARE(copy.at(0)->Index(), 4);
    QCOMPARE(copy.at(0)->Caption(), QStringLiteral("Anna"));
    // The suffix was already cut from the caption when the source record was added, so the type
    // can only arrive as a copied field.
    QCOMPARE(copy.at(0)->PhoneType(), prtMobile);
    QCOMPARE(copy.at(1)->Phone(), QStringLiteral("222"));
    QCOMPARE(copy.at(1)->ItemType(), pltDialed);
    QCOMPARE(copy.Total(), 250);
    QCOMPARE(copy.Used(), 2);
    QCOMPARE(copy.TypeList(), pltDialed);
    QCOMPARE(copy.MaxNumberLength(), 40);
    QCOMPARE(copy.MaxCaptionLength(), 14);
    // The valid flag is the exception: it was set in the source but is not carried over.
    QCOMPARE(copy.Valid(), false);

    // A null source leaves the current records in place.
    copy.Assign(nullptr);
    QCOMPARE(copy.count(), 2);
}

void tst_TmdPhoneBook::deleteAndClear()
{
    TmdPhoneBook book;
    book.setUsed(3);
    book.setTotal(10);
    TmdPhoneRecord *a = book.AddRecord(1, QStringLiteral("1"), QStringLiteral("a"));
    TmdPhoneRecord *b = book.AddRecord(2, QStringLiteral("2"), QStringLiteral("b"));
    book.AddRecord(3, QStringLiteral("3"), QStringLiteral("c"));
    book.DeleteRecord(b);
    QCOMPARE(book.count(), 2);
    QCOMPARE(book.at(1)->Index(), 3);
    book.Delete(0);
    QCOMPARE(book.count(), 1);
    book.DeleteRecord(a); // no longer in the list: nothing happens
    // A position past the end is ignored.
    book.Delete(5);
    QCOMPARE(book.count(), 1);
    book.Clear();
    QCOMPARE(book.count(), 0);
    // Removing records, singly or all at once, leaves both counters as they were set.
    QCOMPARE(book.Used(), 3);
    QCOMPARE(book.Total(), 10);
}

void tst_TmdPhoneBook::saveAndLoad()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("book.txt"));

    TmdPhoneBook book;
    book.setTypeList(pltSim);
    book.AddRecord(3, QStringLiteral("+79001234567"), QStringLiteral("Anna/M"));
    TmdPhoneRecord *ivan = book.AddRecord(12, QStringLiteral("8495"), QStringLiteral("Иван"));
    // Overrides the type taken from the list, to show that the file stores a type per record. The
    // loading book has no list type set, so both types checked below must come from the file.
    ivan->setItemType(pltMissed);
    book.AddRecord(13, QStringLiteral("1"), QStringLiteral("a,\"b\"")); // does not survive
    QVERIFY2(book.SaveToFile(path), qPrintable(book.errorString()));

    TmdPhoneBook loaded;
    loaded.setUsed(5);
    // Loading replaces this record, hence a count of 3 and not 4, while Used keeps its 5.
    loaded.AddRecord(1, QStringLiteral("x"), QStringLiteral("x"));
    QVERIFY(loaded.LoadFromFile(path));
    QCOMPARE(loaded.count(), 3);
    QCOMPARE(loaded.at(0)->Index(), 3);
    QCOMPARE(loaded.at(0)->Phone(), QStringLiteral("+79001234567"));
    QCOMPARE(loaded.at(0)->Caption(), QStringLiteral("Anna"));
    QCOMPARE(loaded.at(0)->PhoneType(), prtUnknown); // the type is not kept
    QCOMPARE(loaded.at(0)->ItemType(), pltSim);
    QCOMPARE(loaded.at(1)->Index(), 12);
    QCOMPARE(loaded.at(1)->Caption(), QStringLiteral("Иван"));
    QCOMPARE(loaded.at(1)->ItemType(), pltMissed);
    // The embedded quotes spoil the caption but not the record count.
    QVERIFY(loaded.at(2)->Caption() != QStringLiteral("a,\"b\""));
    QCOMPARE(loaded.Used(), 5);
}

// Fixes the layout byte for byte: index, numeric type, quoted phone, quoted caption, then CR LF,
// with no header line. pltMem is written as 0.
void tst_TmdPhoneBook::saveWritesAnsiLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.txt"));
    TmdPhoneBook book;
    book.setTypeList(pltMem);
    book.AddRecord(1, QStringLiteral("+7"), QStringLiteral("Ян"));
    book.AddRecord(2, QStringLiteral("5"), QStringLiteral("B"));
    QVERIFY(book.SaveToFile(path));
    QFile file(path);
    // Opened without the Text flag, so line ends are not translated and the CR LF pairs can be
    // compared.
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray expected = QByteArray("1,0,\"+7\",\"") + AnsiCodePage::fromUnicode(QStringLiteral("Ян"))
        + "\"\r\n2,0,\"5\",\"B\"\r\n";
    QCOMPARE(file.readAll(), expected);
}

void tst_TmdPhoneBook::loadBadFieldsTakeDefaults()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Mixes LF, CR and CR LF, each of which must end a line. Non-numeric "x" and "y" give index 1
    // and an unknown type, 99 is no known type, and 2 reads as pltDialed. Fields missing at the
    // end of a line load as empty text.
    file.write("x,y,\"123\",\"Name\"\n7,99,\"456\"\r8,2\r\n");
    // Closing flushes the buffered text, so the load below sees all three lines.
    file.close();
    TmdPhoneBook book;
    QVERIFY(book.LoadFromFile(path));
    QCOMPARE(book.count(), 3);
    QCOMPARE(book.at(0)->Index(), 1);
    QCOMPARE(book.at(0)->ItemType(), pltUnknown);
    QCOMPARE(book.at(0)->Caption(), QStringLiteral("Name"));
    QCOMPARE(book.at(1)->Index(), 7);
    QCOMPARE(book.at(1)->ItemType(), pltUnknown);
    QCOMPARE(book.at(1)->Caption(), QString());
    QCOMPARE(book.at(2)->ItemType(), pltDialed);
    QCOMPARE(book.at(2)->Phone(), QString());
}

// A failed open must be reported before the list is touched, so the existing record survives.
void tst_TmdPhoneBook::loadMissingFileKeepsList()
{
    QTemporaryDir dir;
    TmdPhoneBook book;
    book.AddRecord(1, QStringLiteral("1"), QStringLiteral("a"));
    QVERIFY(!book.LoadFromFile(dir.filePath(QStringLiteral("none.txt"))));
    QVERIFY(!book.errorString().isEmpty());
    QCOMPARE(book.count(), 1);
}

void tst_TmdPhoneBook::saveToUnwritablePlaceFails()
{
    QTemporaryDir dir;
    // The parent folders do not exist and saving must not create them, which makes the open fail
    // on any platform.
    const QString path = dir.filePath(QStringLiteral("no/such/folder/book.txt"));
    TmdPhoneBook book;
    book.AddRecord(1, QStringLiteral("1"), QStringLiteral("a"));
    QVERIFY(!book.SaveToFile(path));
    QVERIFY(!book.errorString().isEmpty());
    QVERIFY(!QFile::exists(path));
}

// Runs with a core application object only, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(tst_TmdPhoneBook)
#include "tst_tmdphonebook.moc"
