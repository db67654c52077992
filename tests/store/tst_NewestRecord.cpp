/*
 * Checks a keyed record that holds a limited number of newest keys and stores them in a table
 * file. The record is driven through load and add, then read back through contains, values and
 * count. Some tests reload the file into a second record; others write or read the same file
 * directly through LocalTable, so what is on disk is checked apart from what is in memory. The
 * record and the table must be given the same field list for that to work.
 */
#include "NewestRecord.h"

#include "LocalTable.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_NewestRecord : public QObject
{
    Q_OBJECT
private slots:
    void newestKept_data();
    void newestKept();
    void laterRowStandsOverEarlier();
    void fileStaysWithinTwiceKept();
    void missingFileIsEmpty();
};

namespace {

// The first field is the key; values() returns what follows it, without the key.
const QList<LocalField> fields = { { QStringLiteral("Key"), LocalField::String, 20 },
                                   { QStringLiteral("Value"), LocalField::String, 20 } };

// "a=1" adds key a with value 1.
void addAll(NewestRecord &record, const QStringList &adds)
{
    // A failed QVERIFY2 returns only from this helper: the test is marked failed, but its caller
    // goes on to the next line.
    for (const QString &add : adds)
        QVERIFY2(record.add(add.split(QLatin1Char('='))), qPrintable(record.errorString()));
}

QString known(const NewestRecord &record, const QStringList &keys)
{
    QStringList out;
    for (const QString &key : keys) {
        // Keys are reported in the order asked for, not by age, so the expected strings say which
        // keys are held but not which is newest.
        if (record.contains(key))
            out << key + QLatin1Char('=') + record.values(key).value(0);
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

void tst_NewestRecord::newestKept_data()
{
    QTest::addColumn<int>("kept");
    QTest::addColumn<QStringList>("adds");
    QTest::addColumn<QString>("expected"); // of keys a..f, those known, with their values
    QTest::newRow("under the limit") << 3 << QStringList{ "a=1", "b=2" } << "a=1 b=2";
    QTest::newRow("oldest forgotten") << 2 << QStringList{ "a=1", "b=2", "c=3", "d=4" } << "c=3 d=4";
    // Adding a again moves it behind b, so with room for two c pushes out b, not a.
    QTest::newRow("added again is the newest") << 2 << QStringList{ "a=1", "b=2", "a=3", "c=4" } << "a=3 c=4";
    // Six adds but two keys: the repeats of b take no extra room, so a is still held when its new
    // value comes.
    QTest::newRow("the same key many times is one") << 2 << QStringList{ "a=1", "b=2", "b=3", "b=4", "b=5", "a=6" }
                                                    << "a=6 b=5";
    QTest::newRow("a key repeated pushes no other out") << 2 << QStringList{ "a=1", "b=2", "b=3", "b=4", "b=5" }
                                                        << "a=1 b=5";
}

// The newest keys survive a reload with their newest values; what goes
// beyond the limit is gone once the file has been cut back.
void tst_NewestRecord::newestKept()
{
    QFETCH(int, kept);
    QFETCH(QStringList, adds);
    QFETCH(QString, expected);
    const QStringList keys = { "a", "b", "c", "d", "e", "f" };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("record.xml"));
    {
        NewestRecord record(fields, kept);
        QVERIFY(record.load(file));
        addAll(record, adds);
        QCOMPARE(known(record, keys), expected);
    }
    NewestRecord reread(fields, kept);
    QVERIFY(reread.load(file));
    QCOMPARE(known(reread, keys), expected);
    // Counts the entries of "c=3 d=4" by its spaces. An empty expected string would split into one
    // part, so this check needs at least one known key.
    QCOMPARE(reread.count(), int(expected.split(QLatin1Char(' ')).size()));
    // The User bits speak of whoever runs the test, so they are masked out. What is left must be
    // the owner's read and write alone, with nothing for group or others.
    QCOMPARE(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
}

void tst_NewestRecord::laterRowStandsOverEarlier()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("record.xml"));
    {
        // Written through the plain table, which leaves two rows for key a in the file.
        LocalTable table;
        table.setFields(fields);
        table.setFileName(file);
        QVERIFY(table.open());
        table.appendRow({ "a", "1" });
        table.appendRow({ "b", "2" });
        table.appendRow({ "a", "3" });
        QVERIFY(table.close());
    }
    NewestRecord record(fields, 10);
    QVERIFY(record.load(file));
    QCOMPARE(record.values(QStringLiteral("a")), QStringList{ "3" });
    QCOMPARE(record.count(), 2);
    // Beyond the limit at reading: the newest by their last row.
    NewestRecord one(fields, 1);
    // Key a has both the first and the last row. Its last row decides its age, so it is kept and b
    // is dropped.
    QVERIFY(one.load(file));
    QCOMPARE(known(one, { "a", "b" }), QStringLiteral("a=3"));
}

void tst_NewestRecord::fileStaysWithinTwiceKept()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("record.xml"));
    const int kept = 5;
    NewestRecord record(fields, kept);
    QVERIFY(record.load(file));
    // Seven keys go round with room for five, so keys already pushed out keep coming back as new
    // ones.
    for (int i = 0; i < 40; ++i) {
        QVERIFY(record.add({ QString::number(i % 7), QString::number(i) }));
        // A fresh table reads the file as this add left it: fewer than 10 rows, repeats included.
        LocalTable table;
        table.setFields(fields);
        table.setFileName(file);
        QVERIFY(table.open());
        QVERIFY2(table.rowCount() < 2 * kept, qPrintable(QString::number(table.rowCount())));
        QVERIFY(record.count() >= std::min(i + 1, kept));
    }
    // The last five added: 35..39, keys 0, 1, 2, 3, 4.
    for (int i = 35; i < 40; ++i)
        QCOMPARE(record.values(QString::number(i % 7)), QStringList{ QString::number(i) });
}

void tst_NewestRecord::missingFileIsEmpty()
{
    QTemporaryDir dir;
    NewestRecord record(fields, 3);
    // A file that does not exist yet is a successful load, not an error.
    QVERIFY(record.load(dir.filePath(QStringLiteral("none.xml"))));
    QCOMPARE(record.count(), 0);
    QVERIFY(!record.contains(QStringLiteral("a")));
    QCOMPARE(record.values(QStringLiteral("a")), QStringList());
}

QTEST_GUILESS_MAIN(tst_NewestRecord)
#include "tst_NewestRecord.moc"
