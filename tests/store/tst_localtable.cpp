/*
 * Checks LocalTable, which keeps rows in an XML DATAPACKET file, and LocalTableModel, which shows
 * such a table to Qt views, by comparing both the values read back and the bytes left on disk. A
 * typical case names the file and perhaps declares fields, opens the table, changes rows, then
 * closes or flushes and opens the file again to see what survived. Files are also prepared by
 * hand, cut, damaged or swapped between those steps, so that the table meets them as another
 * program would leave them. Test functions ending in _data supply the cases for the function of
 * the same name. The cases share no table state: a new temporary directory is made before each
 * one, while the ANSI code page is process-wide and must be put back by the test that changes it.
 */
#include "AnsiCodePage.h"
#include "LocalTable.h"
#include "LocalTableModel.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The order matters, because the tests address columns by bare index: 0 is Data, 1 Nomer, 2
// Description and 3 Status. The numbers are the length limits of the values.
QList<LocalField> logFields()
{
    return {{QStringLiteral("Data"), LocalField::String, 100},
            {QStringLiteral("Nomer"), LocalField::String, 100},
            {QStringLiteral("Description"), LocalField::String, 500},
            {QStringLiteral("Status"), LocalField::String, 50}};
}

// A missing file and an empty one both give an empty array, so a test that cares about the
// difference has to ask QFile::exists() as well.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The file is truncated and refilled in place, so an existing file keeps its inode. A failed
// QVERIFY here returns from this helper only: the test is marked as failed, but its caller runs
// on.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// count rows "i", "+7i" in this table's own layout.
void writeNumberedRows(const QString &path, int count)
{
    // Row i gets only its first two fields, for example "3" and "+73". A reader can therefore work
    // out from a value which row it came from, even after rows have moved.
    LocalTable t;
    t.setFileName(path);
    t.setFields(logFields());
    QVERIFY(t.open());
    for (int i = 0; i < count; ++i)
        QVERIFY(t.appendRow({QString::number(i), QStringLiteral("+7%1").arg(i)}));
    QVERIFY(t.close());
}

// Tells an append in place, which keeps the inode, from a file replaced whole, which gets another
// one. Zero stands for a file that cannot be examined, such as a deleted one.
ino_t inodeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_ino;
}

// The file must be well-formed XML on its own, not just readable by LocalTable.
bool wellFormed(const QByteArray &bytes)
{
    // atEnd() also turns true on an error, so the loop ends on broken input, and only hasError()
    // tells the two endings apart. Empty input counts as an error, since a document needs a root
    // element.
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd())
        xml.readNext();
    return !xml.hasError();
}

// These files live in the source tree, so a test that opens one through LocalTable copies it to
// the temporary directory first: opening may rename a file and closing may rewrite it.
QString fixture(const char *name)
{
    return QStringLiteral(PELICAR_TEST_SOURCE_DIR "/localtable/") + QLatin1String(name);
}

} // namespace

class tst_LocalTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and before each of its data rows, which is why
    // they can all use the same file name.
    void init();

    void roundTrip_data();
    void roundTrip();
    void fieldCut_data();
    void fieldCut();
    void missingFileOpensEmpty();
    void cursorAndEditing();
    void editAndRemovePersist();
    void stateErrors();
    void fileCutShort_data();
    void fileCutShort();
    void corruptFileRenamedAside_data();
    void corruptFileRenamedAside();
    void legacyRead_data();
    void legacyRead();
    void legacyFileRewrittenWhole();
    void legacyCodePage();
    void undeclaredFieldsKept();
    void unusableFieldNamesDropped();
    void ownLayoutRows_data();
    void ownLayoutRows();
    void foreignLayoutRows_data();
    void foreignLayoutRows();
    void unreadRowsWrittenBack();
    void unreadRowsAfterWholeWrite();
    void fileCutInPlaceWhileOpen();
    void tailAppendInPlace();
    void tailAppendFallback_data();
    void tailAppendFallback();
    void readOnlyFileNotWritten();
    void typedValuesRoundTrip();
    void model();
    void modelHidesUndeclaredFields();

private:
    // The directory is empty at the start of a case, so this names a file that does not exist
    // until the test or the table creates it.
    QString path(const QString &name = QStringLiteral("log.xml")) const { return m_dir->filePath(name); }
    // Replacing the pointer in init() deletes the previous case's directory together with the
    // files in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_LocalTable::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Two columns are needed because not every string comes back as written: characters that XML
// cannot hold are replaced one for one by a question mark, which keeps the length.
void tst_LocalTable::roundTrip_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("readBack");

    QTest::newRow("cyrillic") << QStringLiteral("Сообщение отправлено. Ёжик в тумане")
                              << QStringLiteral("Сообщение отправлено. Ёжик в тумане");
    // The text contains the very closing tags that end the file. If they were written unescaped,
    // the row would be cut there and the rest of the file would be unreadable.
    QTest::newRow("xml-special") << QStringLiteral("a<b>&c\"d'e </ROWDATA></DATAPACKET>")
                                 << QStringLiteral("a<b>&c\"d'e </ROWDATA></DATAPACKET>");
    // An XML reader turns literal line breaks and tabs inside an attribute into spaces. These
    // survive only if they are written as character references.
    QTest::newRow("line-breaks-and-tab") << QStringLiteral("line1\r\nline2\tend")
                                         << QStringLiteral("line1\r\nline2\tend");
    QTest::newRow("outside-bmp") << QStringLiteral("ok 😀 ok") << QStringLiteral("ok 😀 ok");
    // Ctrl-Z and other control bytes cannot be carried by XML 1.0.
    QTest::newRow("control-bytes") << QStringLiteral("a\x1A" "b\x01" "c") << QStringLiteral("a?b?c");
    // Half of a surrogate pair is not a character and has no valid UTF-8 form, so it becomes a
    // question mark, while the full pair in the case above passes unchanged.
    QTest::newRow("lone-surrogate") << (QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y"))
                                    << QStringLiteral("x?y");
    QTest::newRow("empty") << QString() << QString();
}

void tst_LocalTable::roundTrip()
{
    QFETCH(QString, written);
    QFETCH(QString, readBack);
    {
        // The writing table lives in its own block and is gone before the reading one is made, so
        // what is read can only come from the file.
        LocalTable t;
        t.setFileName(path());
        t.setFields(logFields());
        QVERIFY(t.open());
        QVERIFY(t.appendRow({QStringLiteral("12:00:00 01:02:2026"), QStringLiteral("+7 900"), written,
                             QStringLiteral("Info")}));
        // The second row has an empty field and follows the tricky value. It shows whether bad
        // escaping in the first row spills over into the next.
        QVERIFY(t.appendRow({QStringLiteral("second"), QString(), QStringLiteral("after"), QStringLiteral("Error")}));
        QVERIFY(t.close());
    }
    const QByteArray bytes = readAll(path());
    QVERIFY(wellFormed(bytes));
    QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<DATAPACKET Version=\"2.0\">"));
    // The closing tags must stand on a line of their own at the very end: appending in place
    // relies on finding exactly these bytes there.
    QVERIFY(bytes.endsWith("\n</ROWDATA></DATAPACKET>\n"));

    LocalTable t;
    t.setFileName(path());
    t.setFields(logFields());
    QVERIFY(t.open());
    QCOMPARE(t.error(), LocalTable::NoError);
    QCOMPARE(t.rowCount(), 2);
    QVERIFY(t.first());
    QCOMPARE(t.value(QStringLiteral("Description")).toString(), readBack);
    QCOMPARE(t.value(0).toString(), QStringLiteral("12:00:00 01:02:2026"));
    // The field is declared as "Nomer", so this also checks that names are looked up without
    // regard to case.
    QCOMPARE(t.value(QStringLiteral("nomer")).toString(), QStringLiteral("+7 900"));
    QVERIFY(t.next());
    QCOMPARE(t.value(QStringLiteral("Status")).toString(), QStringLiteral("Error"));
    // An empty value stays empty, and the row after a tricky one is intact.
    QCOMPARE(t.value(QStringLiteral("Nomer")).toString(), QString());
    QCOMPARE(t.value(QStringLiteral("Description")).toString(), QStringLiteral("after"));
}

// The limit counts UTF-16 units, as QString does, and not bytes: five Cyrillic letters fit a size
// of 5 although they take ten bytes in UTF-8.
void tst_LocalTable::fieldCut_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("stored");

    QTest::newRow("cyrillic-cut") << 5 << QStringLiteral("абвгдеж") << QStringLiteral("абвгд");
    QTest::newRow("exact") << 5 << QStringLiteral("абвгд") << QStringLiteral("абвгд");
    QTest::newRow("shorter") << 5 << QStringLiteral("аб") << QStringLiteral("аб");
    // The emoji takes two units, so the string is 4 units long. A plain cut at 3 would keep half
    // the pair, so the value is cut to 2 instead.
    QTest::newRow("no-split-pair") << 3 << QStringLiteral("ab😀") << QStringLiteral("ab");
    QTest::newRow("500") << 500 << QString(600, QChar(u'ж')) << QString(500, QChar(u'ж'));
    // A size of 0 means no limit, not an empty field.
    QTest::newRow("unlimited") << 0 << QString(600, QChar(u'x')) << QString(600, QChar(u'x'));
}

void tst_LocalTable::fieldCut()
{
    QFETCH(int, size);
    QFETCH(QString, value);
    QFETCH(QString, stored);

    LocalTable t;
    t.setFileName(path());
    t.setFields({{QStringLiteral("F"), LocalField::String, size}});
    QVERIFY(t.open());
    QVERIFY(t.append());
    QVERIFY(t.setValue(QStringLiteral("F"), value));
    // The value is already cut when setValue() returns, before post() and before anything is
    // written. A view on the table thus shows the same text that a later read will give.
    QCOMPARE(t.value(0).toString(), stored);
    QVERIFY(t.post());
    QVERIFY(t.close());

    // The same object is reopened without declaring the field again, and the stored text must be
    // neither cut further nor restored.
    QVERIFY(t.open());
    QVERIFY(t.first());
    QCOMPARE(t.value(0).toString(), stored);
}

// A file that is not there is a normal start and not an error. The table opens empty, and the disk
// stays untouched until there is a row to save.
void tst_LocalTable::missingFileOpensEmpty()
{
    LocalTable t;
    t.setFileName(path());
    t.setFields(logFields());
    QVERIFY(t.open());
    QVERIFY(t.isOpen());
    QCOMPARE(t.error(), LocalTable::NoError);
    QCOMPARE(t.rowCount(), 0);
    QVERIFY(t.eof());
    // With no rows there is no current row: recNo() is -1, eof() is true at once and first()
    // reports failure.
    QCOMPARE(t.recNo(), -1);
    QVERIFY(!t.first());
    QVERIFY(!QFile::exists(path()));

    // Nothing changed, nothing written; the first row creates the file.
    QVERIFY(!t.isModified());
    QVERIFY(t.close());
    QVERIFY(!QFile::exists(path()));
    QVERIFY(t.open());
    // Fewer values than fields are allowed. They fill the fields from the left and the remaining
    // ones stay unset.
    QVERIFY(t.appendRow({QStringLiteral("x")}));
    QVERIFY(t.isModified());
    QVERIFY(t.close());
    QVERIFY(QFile::exists(path()));
    QVERIFY(t.open());
    QCOMPARE(t.rowCount(), 1);
    // The fields now come back from a file that holds a single short row, so the header must
    // describe all four of them and not just the one in use.
    QCOMPARE(t.fields(), logFields());
}

void tst_LocalTable::cursorAndEditing()
{
    LocalTable t;
    t.setFileName(path());
    t.setFields(logFields());
    QVERIFY(t.open());
    for (int i = 0; i < 3; ++i)
        QVERIFY(t.appendRow({QString::number(i)}));
    QCOMPARE(t.rowCount(), 3);
    QCOMPARE(t.recNo(), 2); // a posted append becomes the current row

    QStringList seen;
    // The loop stops one step past the last row. There value() gives an invalid QVariant, where it
    // might have repeated the last row.
    for (t.first(); !t.eof(); t.next())
        seen << t.value(0).toString();
    QCOMPARE(seen, QStringList({"0", "1", "2"}));
    QVERIFY(t.eof());
    QCOMPARE(t.value(0), QVariant());

    // Going to the last row leaves the end position again: eof() is true only beyond the rows, not
    // on the last one.
    QVERIFY(t.last());
    QCOMPARE(t.recNo(), 2);
    QVERIFY(!t.eof());
    QVERIFY(t.seek(1));
    QVERIFY(t.edit());
    QVERIFY(t.setValue(QStringLiteral("Status"), QStringLiteral("Error")));
    // cancel() drops the value set since edit(), so Status is empty again. The same edit followed
    // by post() then sticks.
    t.cancel();
    QCOMPARE(t.value(QStringLiteral("Status")).toString(), QString());
    QVERIFY(t.edit());
    QVERIFY(t.setValue(QStringLiteral("Status"), QStringLiteral("Error")));
    QVERIFY(t.post());
    QCOMPARE(t.valueAt(1, 3).toString(), QStringLiteral("Error"));

    // Removing row 1 of "0", "1", "2" makes the next row slide into its place, so the index stays
    // 1 and the current row is now "2".
    QVERIFY(t.remove());
    QCOMPARE(t.rowCount(), 2);
    QCOMPARE(t.recNo(), 1);
    QCOMPARE(t.value(0).toString(), QStringLiteral("2"));
    // Now the last row is removed and nothing can slide up, so the cursor steps back from 1 to 0.
    QVERIFY(t.remove());
    QCOMPARE(t.recNo(), 0);
    QCOMPARE(t.value(0).toString(), QStringLiteral("0"));

    // A cancelled append leaves no trace: the count is still the one row that survived the
    // removals.
    QVERIFY(t.append());
    t.cancel();
    QCOMPARE(t.rowCount(), 1);
    QVERIFY(t.clear());
    QCOMPARE(t.rowCount(), 0);
    QVERIFY(t.eof());
}

// Tail append can only add rows. Once saved rows are edited or removed, the table has to fall back
// to writing the whole file, or the old rows would still be in it.
void tst_LocalTable::editAndRemovePersist()
{
    {
        LocalTable t;
        t.setFileName(path());
        t.setFields(logFields());
        t.setTailAppend(true);
        QVERIFY(t.open());
        for (int i = 0; i < 4; ++i)
            QVERIFY(t.appendRow({QString::number(i)}));
        // This flush puts the four rows on disk, so the following changes hit saved rows and not
        // ones that exist only in memory.
        QVERIFY(t.flush());
        QVERIFY(t.seek(1));
        QVERIFY(t.remove());
        QVERIFY(t.seek(0));
        QVERIFY(t.edit());
        QVERIFY(t.setValue(0, QStringLiteral("zero")));
        // close() posts the unfinished edit and writes the whole table.
        QVERIFY(t.close());
    }
    LocalTable t;
    t.setFileName(path());
    t.setFields(logFields());
    QVERIFY(t.open());
    QStringList seen;
    for (t.first(); !t.eof(); t.next())
        seen << t.value(0).toString();
    QCOMPARE(seen, QStringList({"zero", "2", "3"}));
}

// Calls made in the wrong state must fail, set a matching error code and emit errorOccurred,
// without leaving the table unusable for the calls after them.
void tst_LocalTable::stateErrors()
{
    LocalTable t;
    t.setFileName(path());
    t.setFields(logFields());
    QSignalSpy spy(&t, &LocalTable::errorOccurred);

    QVERIFY(!t.append());
    QCOMPARE(t.error(), LocalTable::NotOpenError);
    QVERIFY(t.open());
    // The table is open here, but neither append() nor edit() has started a change, so there is
    // nothing to set the value in.
    QVERIFY(!t.setValue(0, QStringLiteral("x")));
    QCOMPARE(t.error(), LocalTable::StateError);
    QVERIFY(!t.edit()); // no current row
    QCOMPARE(t.error(), LocalTable::StateError);
    QVERIFY(!t.remove());
    QVERIFY(t.append());
    QVERIFY(!t.setValue(QStringLiteral("NoSuchField"), QStringLiteral("x")));
    QCOMPARE(t.error(), LocalTable::FieldError);
    QVERIFY(!t.setValue(17, QStringLiteral("x")));
    // Reading an unknown field gives an invalid value and raises no error, unlike writing to it.
    QCOMPARE(t.value(QStringLiteral("NoSuchField")), QVariant());
    QVERIFY(t.post());
    // The first post() ended the append, so a second one has nothing to finish.
    QVERIFY(!t.post());
    // One signal for each failed call: append, setValue without a row in work, edit, remove,
    // setValue by unknown name, setValue by index 17, and the second post. The read of an unknown
    // field adds none.
    QCOMPARE(spy.count(), 7);
}

// A file that simply stops is told apart from a damaged one: its complete rows are kept, and the
// error says how many.
void tst_LocalTable::fileCutShort_data()
{
    QTest::addColumn<QByteArray>("cutAfter"); // cut just after this text's last occurrence
    QTest::addColumn<int>("extraBytes");      // ... plus this many bytes
    QTest::addColumn<int>("rowsKept");

    // Backing up 3 bytes leaves the text ending in the unfinished tag of row 3, so rows 0, 1 and 2
    // are whole and 3 are kept.
    QTest::newRow("mid-row") << QByteArray("<ROW Data=\"3\"") << -3 << 3;
    QTest::newRow("after-row-line") << QByteArray("строка 3\"/>\n") << 0 << 4;
    // The closing tag is broken, but all five rows before it are complete, so none is lost.
    QTest::newRow("mid-tail") << QByteArray("</ROWDATA>") << -2 << 5;
    QTest::newRow("before-rowdata") << QByteArray("</METADATA>") << 0 << 0;
    // The cut falls inside the first field definition. No rows are left, and the fields can only
    // come from the test's own declaration.
    QTest::newRow("mid-header") << QByteArray("<FIELD attrname=\"Data\"") << -4 << 0;
}

void tst_LocalTable::fileCutShort()
{
    QFETCH(QByteArray, cutAfter);
    QFETCH(int, extraBytes);
    QFETCH(int, rowsKept);
    {
        LocalTable t;
        t.setFileName(path());
        t.setFields(logFields());
        QVERIFY(t.open());
        for (int i = 0; i < 5; ++i)
            QVERIFY(t.appendRow({QString::number(i), {}, QStringLiteral("строка %1").arg(i)}));
        QVERIFY(t.close());
    }
    const QByteArray whole = readAll(path());
    const qsizetype at = whole.lastIndexOf(cutAfter);
    QVERIFY(at >= 0);
    // A negative extraBytes moves the cut back into the text that was searched for.
    writeAll(path(), whole.left(at + cutAfter.size() + extraBytes));

    LocalTable t;
    t.setFileName(path());
    t.setFields(logFields());
    t.setTailAppend(true);
    QSignalSpy spy(&t, &LocalTable::errorOccurred);
    QVERIFY(t.open());
    // open() succeeds and still reports an error: the rescued rows can be used, and the caller
    // learns that some may be missing.
    QCOMPARE(t.error(), LocalTable::TruncatedFileError);
    QCOMPARE(spy.count(), 1);
    QVERIFY(t.errorString().contains(QString::number(rowsKept)));
    QCOMPARE(t.rowCount(), rowsKept);
    for (int i = 0; i < rowsKept; ++i)
        QCOMPARE(t.valueAt(i, 2).toString(), QStringLiteral("строка %1").arg(i));
    // The declared fields hold even where the header itself was cut off.
    QCOMPARE(t.fields(), logFields());

    // The next write mends the file (a cut tail is no place to append to).
    QVERIFY(t.appendRow({QStringLiteral("new")}));
    // Tail append is on, but the file does not end in the expected closing tags. Adding rows
    // behind the cut would leave it broken, so it must be written whole.
    QVERIFY(t.flush());
    QVERIFY(wellFormed(readAll(path())));
    // A second table reads the file while the first is still open, which proves that flush() alone
    // put everything on disk.
    LocalTable back;
    back.setFileName(path());
    back.setFields(logFields());
    QVERIFY(back.open());
    QCOMPARE(back.error(), LocalTable::NoError);
    // The rows kept from the cut file were written back along with the new one, so mending loses
    // nothing that was rescued.
    QCOMPARE(back.rowCount(), rowsKept + 1);
    QVERIFY(back.last());
    QCOMPARE(back.value(0).toString(), QStringLiteral("new"));
}

// These contents are refused as a whole, unlike a file that was merely cut short.
void tst_LocalTable::corruptFileRenamedAside_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("not-xml") << QByteArray("this is not a table\n");
    // An empty file has no sign of ever having been a table, so it counts as corrupt and not as
    // truncated.
    QTest::newRow("empty-file") << QByteArray();
    QTest::newRow("other-root") << QByteArray("<?xml version=\"1.0\"?><html><body/></html>");
    // This is well-formed XML with the right root, but without a ROWDATA element it is not
    // accepted as an empty table.
    QTest::newRow("no-rowdata") << QByteArray("<DATAPACKET Version=\"2.0\"><METADATA/></DATAPACKET>");
    // The first row is good and the second breaks the syntax with more text after it. The good row
    // is not salvaged: the file is set aside and the table starts empty.
    QTest::newRow("broken-in-rows")
        << QByteArray("<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"Data\" fieldtype=\"string\" "
                      "WIDTH=\"100\"/></FIELDS><PARAMS/></METADATA><ROWDATA>\n<ROW Data=\"1\"/>\n<ROW Data=\"2\"</ROW>\n"
                      "</ROWDATA></DATAPACKET>\n");
    QTest::newRow("unknown-encoding")
        << QByteArray("<?xml version=\"1.0\" encoding=\"no-such-charset\"?><DATAPACKET><ROWDATA/></DATAPACKET>");
}

void tst_LocalTable::corruptFileRenamedAside()
{
    QFETCH(QByteArray, content);
    writeAll(path(), content);
    // With the first name already taken, the table has to look for the next one, .bad2. An older
    // file set aside must not be overwritten by a newer one.
    writeAll(path(QStringLiteral("log.xml.bad1")), "an earlier casualty");

    LocalTable t;
    t.setFileName(path());
    t.setFields(logFields());
    QSignalSpy spy(&t, &LocalTable::errorOccurred);
    // open() succeeds even though the file was unusable, so a program can go on with an empty
    // table.
    QVERIFY(t.open());
    QCOMPARE(t.error(), LocalTable::CorruptFileError);
    QCOMPARE(spy.count(), 1);
    // The signal carries the error code as its first argument, and it agrees with error().
    QCOMPARE(spy.at(0).at(0).value<LocalTable::TableError>(), LocalTable::CorruptFileError);
    QVERIFY(t.errorString().contains(QStringLiteral("log.xml.bad2")));
    QCOMPARE(t.rowCount(), 0);

    // Set aside under the next free name, byte for byte; nothing overwritten.
    QVERIFY(!QFile::exists(path()));
    QCOMPARE(readAll(path(QStringLiteral("log.xml.bad2"))), content);
    QCOMPARE(readAll(path(QStringLiteral("log.xml.bad1"))), QByteArray("an earlier casualty"));

    QVERIFY(t.appendRow({QStringLiteral("fresh")}));
    QVERIFY(t.close());
    QVERIFY(wellFormed(readAll(path())));
    // Saving the new table creates log.xml afresh and leaves the file set aside as it was.
    QCOMPARE(readAll(path(QStringLiteral("log.xml.bad2"))), content);
}

// Each row names one cell of a fixture file and the value expected there, so a failure points at a
// single conversion.
void tst_LocalTable::legacyRead_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("declared"); // declare the log fields, or take the file's
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");

    const QString cp = fixture("cp1251.xml");
    QTest::newRow("cp1251-text") << cp << true << 2 << 0 << "Description"
                                 << QVariant(QStringLiteral("Сообщение отправлено. \"Тест\" & <ok>"));
    QTest::newRow("cp1251-number") << cp << true << 2 << 0 << "Nomer" << QVariant(QStringLiteral("+79001234567"));
    // An attribute missing from a row reads as null, which is kept apart from an empty string.
    QTest::newRow("cp1251-absent-is-null") << cp << true << 2 << 1 << "Nomer" << QVariant();
    QTest::newRow("cp1251-undeclared") << cp << false << 2 << 1 << "Description"
                                       << QVariant(QStringLiteral("Очистка Log файла"));

    // Written by the Windows program: no encoding declared, bytes in windows-1251.
    const QString an = fixture("ansi-undeclared.xml");
    QTest::newRow("ansi-undeclared") << an << true << 1 << 0 << "Description"
                                     << QVariant(QStringLiteral("Файл удален. 1.sms"));

    const QString ty = fixture("types.xml");
    QTest::newRow("string") << ty << false << 2 << 0 << "Name" << QVariant(QStringLiteral("first"));
    QTest::newRow("string.uni") << ty << false << 2 << 0 << "Wide" << QVariant(QStringLiteral("Широкий"));
    QTest::newRow("i4") << ty << false << 2 << 0 << "Count" << QVariant(qlonglong(42));
    QTest::newRow("i4-negative") << ty << false << 2 << 1 << "Count" << QVariant(qlonglong(-7));
    QTest::newRow("dateTime") << ty << false << 2 << 0 << "Start"
                              << QVariant(QDateTime(QDate(2009, 11, 20), QTime(14, 30)));
    // The length is given explicitly because the data starts with a zero byte. Without it the
    // array would end there and be empty.
    QTest::newRow("bin.hex") << ty << false << 2 << 0 << "Blob" << QVariant(QByteArray("\x00\x01\x02\xff", 4));
    QTest::newRow("absent-dateTime") << ty << false << 2 << 1 << "Start" << QVariant();

    // These rows carry change marks. The expected result is the final state: inserted rows count,
    // a modified row shows its new text but keeps the fields that were not changed, and deleted
    // rows vanish from the numbering.
    const QString rs = fixture("rowstate.xml");
    QTest::newRow("rowstate-inserted") << rs << false << 3 << 0 << "Text" << QVariant(QStringLiteral("один"));
    QTest::newRow("rowstate-modified") << rs << false << 3 << 1 << "Text" << QVariant(QStringLiteral("новый"));
    QTest::newRow("rowstate-modified-keeps") << rs << false << 3 << 1 << "Nomer" << QVariant(QStringLiteral("222"));
    QTest::newRow("rowstate-deleted-skipped") << rs << false << 3 << 2 << "Nomer" << QVariant(QStringLiteral("444"));
}

void tst_LocalTable::legacyRead()
{
    QFETCH(QString, file);
    QFETCH(bool, declared);
    QFETCH(int, rows);
    QFETCH(int, row);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);

    // A copy: a failed read would set the file aside.
    QVERIFY(QFile::copy(file, path()));
    LocalTable t;
    t.setFileName(path());
    if (declared)
        t.setFields(logFields());
    QVERIFY(t.open());
    QCOMPARE(t.error(), LocalTable::NoError);
    QCOMPARE(t.rowCount(), rows);
    // The index is looked up by name because the column order depends on the case: it follows the
    // declared fields or those in the file.
    const int index = t.fieldIndex(field);
    QVERIFY(index >= 0);
    const QVariant got = t.valueAt(row, index);
    // Nulls are compared by isNull() alone, so a null that carries a type passes against the
    // untyped one in the data.
    QCOMPARE(got.isNull(), expected.isNull());
    if (!expected.isNull())
        QCOMPARE(got, expected);
    // Only read: an unchanged table writes nothing on close.
    QVERIFY(!t.isModified());
    const QByteArray before = readAll(path());
    QVERIFY(t.close());
    QCOMPARE(readAll(path()), before);
}

// An old file is converted as a whole on its first write. A mixture of windows-1251 and UTF-8 rows
// could not be read under either encoding.
void tst_LocalTable::legacyFileRewrittenWhole()
{
    QVERIFY(QFile::copy(fixture("cp1251.xml"), path()));
    // QFile::copy() takes over the permissions too. A fixture from a read-only source tree would
    // give a read-only copy, which the table refuses to write.
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    {
        LocalTable t;
        t.setFileName(path());
        t.setFields(logFields());
        t.setTailAppend(true); // a windows-1251 file must not get UTF-8 rows appended
        QVERIFY(t.open());
        QVERIFY(t.appendRow({QStringLiteral("now"), {}, QStringLiteral("Новая строка"), QStringLiteral("Info")}));
        QVERIFY(t.close());
    }
    const QByteArray bytes = readAll(path());
    QVERIFY(bytes.contains("encoding=\"UTF-8\""));
    // The change marks are resolved while reading, so the new file holds only plain rows.
    QVERIFY(!bytes.contains("RowState"));
    QVERIFY(wellFormed(bytes));

    LocalTable t;
    t.setFileName(path());
    t.setFields(logFields());
    QVERIFY(t.open());
    QCOMPARE(t.rowCount(), 3);
    QCOMPARE(t.valueAt(0, 2).toString(), QStringLiteral("Сообщение отправлено. \"Тест\" & <ok>"));
    QCOMPARE(t.valueAt(2, 2).toString(), QStringLiteral("Новая строка"));
}

// A file without a declared encoding is read in the process-wide ANSI code page. The same kind of
// file is read here under two of them.
void tst_LocalTable::legacyCodePage()
{
    const QByteArray text = "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                            "<FIELD attrname=\"Data\" fieldtype=\"string\" WIDTH=\"100\"/></FIELDS><PARAMS/></METADATA>"
                            "<ROWDATA><ROW Data=\"\xf0\xd2\xc9\xd7\xc5\xd4\"/></ROWDATA></DATAPACKET>";
    const QByteArray saved = AnsiCodePage::name();
    QCOMPARE(saved, QByteArray("windows-1251"));
    QVERIFY(AnsiCodePage::setName("KOI8-R"));
    writeAll(path(), text);
    LocalTable t;
    t.setFileName(path());
    const bool opened = t.open();
    // The page is restored before the first check that could end the test, or a failure would
    // leave KOI8-R in force for the tests that follow.
    AnsiCodePage::setName(saved);
    QVERIFY(opened);
    QCOMPARE(t.error(), LocalTable::NoError);
    // The value is asked for after windows-1251 is back, and it still decodes as KOI8-R: the page
    // in force during open() is the one that counts.
    QCOMPARE(t.valueAt(0, 0).toString(), QStringLiteral("Привет"));

    // A code page nobody knows leaves windows-1251 in force rather than failing.
    QVERIFY(!AnsiCodePage::setName("no-such-code-page"));
    // The six bytes are exchanged for three that spell the expected text in windows-1251, so a
    // page wrongly left at KOI8-R would show up as other letters.
    writeAll(path(QStringLiteral("b.xml")), QByteArray(text).replace("\xf0\xd2\xc9\xd7\xc5\xd4", "\xcf\xf0\xe8"));
    LocalTable b;
    b.setFileName(path(QStringLiteral("b.xml")));
    const bool openedB = b.open();
    AnsiCodePage::setName(saved);
    QVERIFY(openedB);
    QCOMPARE(b.valueAt(0, 0).toString(), QStringLiteral("При"));
}

// A field found in the file but not declared by the program must live through a rewrite, or
// opening the file with an older field list would destroy data.
void tst_LocalTable::undeclaredFieldsKept()
{
    writeAll(path(), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>\n"
                     "<FIELD attrname=\"Data\" fieldtype=\"string\" WIDTH=\"100\"/>\n"
                     "<FIELD attrname=\"Extra\" fieldtype=\"string\" WIDTH=\"10\"/>\n"
                     "</FIELDS><PARAMS/></METADATA><ROWDATA>\n"
                     "<ROW Data=\"d1\" Extra=\"keep me\"/>\n"
                     "</ROWDATA></DATAPACKET>\n");
    {
        LocalTable t;
        t.setFileName(path());
        t.setFields(logFields());
        QVERIFY(t.open());
        // The four declared fields come first and the file's extra one follows at index 4, so the
        // declared indexes stay valid whatever else the file holds.
        QCOMPARE(t.fieldCount(), 5);
        QCOMPARE(t.fields().at(4).name, QStringLiteral("Extra"));
        QVERIFY(t.appendRow({QStringLiteral("d2")}));
        QVERIFY(t.close());
    }
    LocalTable t;
    t.setFileName(path());
    QVERIFY(t.open());
    QCOMPARE(t.rowCount(), 2);
    // No first() is needed: after open() the cursor already stands on the first row. With no
    // fields declared, this also shows that Extra was written into the header.
    QCOMPARE(t.value(QStringLiteral("Extra")).toString(), QStringLiteral("keep me"));
    QCOMPARE(t.value(QStringLiteral("Data")).toString(), QStringLiteral("d1"));
}

void tst_LocalTable::ownLayoutRows_data()
{
    // A file in exactly the layout this table writes, with one odd second
    // row: it must read as any XML reader reads it.
    QTest::addColumn<QByteArray>("row");
    // A corrupt row condemns the whole file, so the data column means nothing in those cases and
    // is left empty.
    QTest::addColumn<bool>("corrupt");
    QTest::addColumn<QString>("data"); // Data of that row

    QTest::newRow("plain") << QByteArray("<ROW Data=\"ok\"/>") << false << "ok";
    // The line feed is written as a character reference and so stays a line feed, while the
    // literal tab two cases below is turned into a space. Both follow the XML rules for attribute
    // values.
    QTest::newRow("references") << QByteArray("<ROW Data=\"&lt;&amp;&gt;&quot;&apos;&#10;\"/>") << false << "<&>\"'\n";
    QTest::newRow("numeric-reference") << QByteArray("<ROW Data=\"&#65;&#x42;\"/>") << false << "AB";
    QTest::newRow("literal-tab") << QByteArray("<ROW Data=\"a\tb\"/>") << false << "a b";
    QTest::newRow("single-quotes") << QByteArray("<ROW Data='q'/>") << false << "q";
    // An attribute without a matching field is skipped, and the known one after it is still read.
    QTest::newRow("unknown-attribute") << QByteArray("<ROW Other=\"x\" Data=\"d\"/>") << false << "d";
    QTest::newRow("element-form") << QByteArray("<ROW Data=\"e\"></ROW>") << false << "e";
    QTest::newRow("spread-over-lines") << QByteArray("<ROW\nData=\"s\"\n/>") << false << "s";
    QTest::newRow("cyrillic") << QByteArray("<ROW Data=\"\xd0\x96\"/>") << false << "Ж";
    // XML predefines only five named entities, and this HTML one is not among them. With no
    // definition in the file it is an error.
    QTest::newRow("unknown-entity") << QByteArray("<ROW Data=\"&nbsp;\"/>") << true << "";
    QTest::newRow("duplicate-attribute") << QByteArray("<ROW Data=\"1\" Data=\"2\"/>") << true << "";
    // The first byte announces a two-byte character, but the second is an ordinary ASCII bracket
    // and not a continuation byte.
    QTest::newRow("bad-utf8") << QByteArray("<ROW Data=\"\xd0\x28\"/>") << true << "";
    // These two bytes are an overlong form of the slash. UTF-8 allows only the shortest form, so a
    // lenient decoder would wrongly accept them.
    QTest::newRow("overlong-utf8") << QByteArray("<ROW Data=\"\xc0\xaf\"/>") << true << "";
    QTest::newRow("lt-in-value") << QByteArray("<ROW Data=\"a<b\"/>") << true << "";
    QTest::newRow("unquoted") << QByteArray("<ROW Data=x/>") << true << "";
    QTest::newRow("control-byte") << QByteArray("<ROW Data=\"\x01\"/>") << true << "";
}

// The file is first written by the table itself and then changed in one row only, so its header,
// neighbours and tail are exactly in the table's own layout.
void tst_LocalTable::ownLayoutRows()
{
    QFETCH(QByteArray, row);
    QFETCH(bool, corrupt);
    QFETCH(QString, data);
    {
        LocalTable t;
        t.setFileName(path());
        t.setFields(logFields());
        QVERIFY(t.open());
        QVERIFY(t.appendRow({QStringLiteral("first"), {}, QStringLiteral("ж")}));
        QVERIFY(t.appendRow({QStringLiteral("PLACEHOLDER")}));
        QVERIFY(t.appendRow({QStringLiteral("third")}));
        QVERIFY(t.close());
    }
    QByteArray bytes = readAll(path());
    // The search text matches because unset fields are not written: a row with one value has one
    // attribute. The row is exchanged without its line break.
    bytes.replace("<ROW Data=\"PLACEHOLDER\"/>", row);
    writeAll(path(), bytes);

    LocalTable t;
    t.setFileName(path());
    t.setFields(logFields());
    QVERIFY(t.open());
    // The error is expected straight after open(), before any value has been asked for, so a bad
    // row cannot stay hidden until somebody reads it.
    if (corrupt) {
        QCOMPARE(t.error(), LocalTable::CorruptFileError);
        QCOMPARE(t.rowCount(), 0);
        QCOMPARE(readAll(path(QStringLiteral("log.xml.bad1"))), bytes);
        return;
    }
    QCOMPARE(t.error(), LocalTable::NoError);
    QCOMPARE(t.rowCount(), 3);
    QCOMPARE(t.valueAt(1, 0).toString(), data);
    // The rows on both sides are checked as well, since a reader that loses its place in the odd
    // row would damage the next one.
    QCOMPARE(t.valueAt(0, 2).toString(), QStringLiteral("ж"));
    QCOMPARE(t.valueAt(2, 0).toString(), QStringLiteral("third"));
}

void tst_LocalTable::foreignLayoutRows_data()
{
    // The same rows in a file of another writer (indented, the metadata
    // spread over lines, PARAMS set): read as any XML reader reads it.
    ownLayoutRows_data();
    QTest::newRow("attributes-reordered") << QByteArray("<ROW Status=\"s\"  Data = 'o' />") << false << "o";
    // Two rows share one line, so a reader that takes each line for a row would miss the second.
    QTest::newRow("no-closing-space") << QByteArray("<ROW Data=\"n\"/><ROW Data=\"m\"/>") << false << "n";
}

void tst_LocalTable::foreignLayoutRows()
{
    QFETCH(QByteArray, row);
    QFETCH(bool, corrupt);
    QFETCH(QString, data);
    const QByteArray bytes = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<DATAPACKET Version=\"2.0\">\r\n  <METADATA>\r\n"
                             "    <FIELDS>\r\n      <FIELD attrname=\"Data\" fieldtype=\"string\" WIDTH=\"100\"/>\r\n"
                             "      <FIELD attrname=\"Nomer\" fieldtype=\"string\" WIDTH=\"100\"/>\r\n"
                             "      <FIELD attrname=\"Description\" fieldtype=\"string\" WIDTH=\"500\"/>\r\n"
                             "      <FIELD attrname=\"Status\" fieldtype=\"string\" WIDTH=\"50\"/>\r\n"
                             "    </FIELDS>\r\n    <PARAMS DEFAULT_ORDER=\"1\"/>\r\n  </METADATA>\r\n  <ROWDATA>\r\n"
                             "    <ROW Data=\"first\" Description=\"\xd0\xb6\"/>\r\n    "
                             + row + "\r\n    <ROW Data=\"third\"/>\r\n  </ROWDATA>\r\n</DATAPACKET>\r\n";
    writeAll(path(), bytes);
    // The first and third rows are fixed and the case adds one or more between them. For the
    // two-row case the count is 2 + 2 = 4.
    const int rows = row.count("<ROW") + 2;
    {
        LocalTable t;
        t.setFileName(path());
        t.setFields(logFields());
        QVERIFY(t.open());
        if (corrupt) {
            QCOMPARE(t.error(), LocalTable::CorruptFileError);
            QCOMPARE(t.rowCount(), 0);
            return;
        }
        QCOMPARE(t.error(), LocalTable::NoError);
        QCOMPARE(t.rowCount(), rows);
        QCOMPARE(t.valueAt(1, 0).toString(), data);
        QCOMPARE(t.valueAt(0, 2).toString(), QStringLiteral("ж"));
        QCOMPARE(t.valueAt(rows - 1, 0).toString(), QStringLiteral("third"));
        // The attributes of PARAMS are kept and can be read by name.
        QCOMPARE(t.param(QStringLiteral("DEFAULT_ORDER")), QStringLiteral("1"));
        // The first write puts the file into this table's layout, every row kept.
        t.setTailAppend(true);
        // Tail append is on, yet the indented file does not end the way this table writes it, so
        // the append must turn into a full rewrite.
        QVERIFY(t.appendRow({QStringLiteral("fourth")}));
        QVERIFY(t.close());
    }
    QVERIFY(readAll(path()).startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"));
    LocalTable t;
    t.setFileName(path());
    t.setFields(logFields());
    QVERIFY(t.open());
    QCOMPARE(t.rowCount(), rows + 1);
    QCOMPARE(t.valueAt(1, 0).toString(), data);
    QCOMPARE(t.valueAt(0, 2).toString(), QStringLiteral("ж"));
    // Indexes start at 0, so the appended row sits at the old row count, behind all the rows
    // carried over.
    QCOMPARE(t.valueAt(rows, 0).toString(), QStringLiteral("fourth"));
}

// Rows that nobody has read must pass through a full rewrite without a change, even where their
// text needs escaping.
void tst_LocalTable::unreadRowsWrittenBack()
{
    const int rows = 50;
    {
        LocalTable t;
        t.setFileName(path());
        t.setFields(logFields());
        QVERIFY(t.open());
        for (int i = 0; i < rows; ++i)
            QVERIFY(t.appendRow({QString::number(i), {}, QStringLiteral("текст & <%1>\n").arg(i)}));
        QVERIFY(t.close());
    }
    const QByteArray original = readAll(path());
    {
        // Most rows are never looked at before the whole write.
        LocalTable t;
        t.setFileName(path());
        t.setFields(logFields());
        QVERIFY(t.open());
        QVERIFY(t.seek(25));
        QVERIFY(t.edit());
        QVERIFY(t.setValue(0, QStringLiteral("edited")));
        QVERIFY(t.post());
        QVERIFY(t.close());
    }
    QByteArray expected = original;
    // The expected file is the original with one value exchanged. The closing quote in the search
    // text ties it to row 25. Comparing all bytes also catches a change in escaping, order or line
    // breaks of the other 49 rows.
    expected.replace("<ROW Data=\"25\"", "<ROW Data=\"edited\"");
    QCOMPARE(readAll(path()), expected);

    // Declaring the fields again on the open table moves every value.
    LocalTable t;
    t.setFileName(path());
    QVERIFY(t.open());
    QList<LocalField> reordered = logFields();
    // Description now comes first and Data third, so each value must follow its field's name and
    // not its old position.
    std::swap(reordered[0], reordered[2]);
    t.setFields(reordered);
    QCOMPARE(t.valueAt(49, 0).toString(), QStringLiteral("текст & <49>\n"));
    QCOMPARE(t.valueAt(25, 2).toString(), QStringLiteral("edited"));
    QVERIFY(t.close());
    // The new order holds after reopening as well: index 0 is still Description.
    QVERIFY(t.open());
    QCOMPARE(t.valueAt(3, 0).toString(), QStringLiteral("текст & <3>\n"));
}

// The first flush replaces the file the table was opened from. Rows still unread must then be
// found in the new file, and a leftover old offset would give text from the wrong place.
void tst_LocalTable::unreadRowsAfterWholeWrite()
{
    writeNumberedRows(path(), 20);
    LocalTable t;
    t.setFileName(path());
    t.setFields(logFields());
    QVERIFY(t.open());
    // Two whole writes in a row, each moving the lines that were never read
    // to other offsets of a new file.
    for (int round = 0; round < 2; ++round) {
        // Each round drops the first row and so shortens the file in front of all the others.
        // After two rounds 18 of 20 rows remain, and row 0 holds the number 2.
        QVERIFY(t.seek(0));
        QVERIFY(t.remove());
        QVERIFY(t.flush());
    }
    QCOMPARE(t.rowCount(), 18);
    // Only now are the values read. Row r must hold "+7" followed by r + 2, so a shift by even one
    // line would be noticed.
    for (int row = 0; row < 18; ++row)
        QCOMPARE(t.valueAt(row, 1).toString(), QStringLiteral("+7%1").arg(row + 2));
    QVERIFY(t.close());
    QVERIFY(t.open());
    QCOMPARE(t.valueAt(17, 0).toString(), QStringLiteral("19"));
}

void tst_LocalTable::fileCutInPlaceWhileOpen()
{
    writeNumberedRows(path(), 2000);
    LocalTable t;
    t.setFileName(path());
    t.setFields(logFields());
    QVERIFY(t.open());
    // Row 0 is read before the file is emptied, so that its value is already in memory. The last
    // row is deliberately left unread.
    QCOMPARE(t.valueAt(0, 0).toString(), QStringLiteral("0"));
    // Another program empties the file in place (": > log.xml").
    QVERIFY(QFile::resize(path(), 0));
    // The rows not yet read are gone with it; the process lives on.
    QVERIFY(t.valueAt(1999, 0).isNull());
    // What was read earlier does not depend on the file any more.
    QCOMPARE(t.valueAt(0, 0).toString(), QStringLiteral("0"));
    QVERIFY(t.appendRow({QStringLiteral("after")}));
    QVERIFY(t.close());
    const QByteArray bytes = readAll(path());
    QVERIFY(wellFormed(bytes));
    QVERIFY(t.open());
    // The lost rows still count: 2000 old ones plus the new one. Only their values are gone, so
    // indexes held by a caller keep their meaning.
    QCOMPARE(t.rowCount(), 2001);
    QCOMPARE(t.valueAt(0, 0).toString(), QStringLiteral("0"));
    QCOMPARE(t.valueAt(2000, 0).toString(), QStringLiteral("after"));
}

void tst_LocalTable::unusableFieldNamesDropped()
{
    // Names no row attribute can carry would make the written file unreadable.
    writeAll(path(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                     "<FIELD attrname=\"Data\" fieldtype=\"string\" WIDTH=\"10\"/>"
                     "<FIELD attrname=\"1st\" fieldtype=\"string\" WIDTH=\"10\"/>"
                     "<FIELD attrname=\"two words\" fieldtype=\"string\" WIDTH=\"10\"/>"
                     "<FIELD attrname=\"DATA\" fieldtype=\"string\" WIDTH=\"10\"/>"
                     "<FIELD attrname=\"RowState\" fieldtype=\"i4\"/>"
                     "<FIELD attrname=\"xmlns\" fieldtype=\"string\" WIDTH=\"10\"/>"
                     "<FIELD attrname=\"Имя\" fieldtype=\"string\" WIDTH=\"10\"/>"
                     "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW Data=\"d\" Имя=\"и\"/></ROWDATA></DATAPACKET>");
    LocalTable t;
    t.setFileName(path());
    QVERIFY(t.open());
    // Two of seven names remain. One starts with a digit, one has a space, "DATA" equals "Data"
    // when case is ignored, RowState is the attribute for change marks and xmlns is reserved for
    // namespaces. Cyrillic letters are valid in XML names, so the last field stays.
    QCOMPARE(t.fieldCount(), 2);
    QCOMPARE(t.fields().at(0).name, QStringLiteral("Data"));
    QCOMPARE(t.fields().at(1).name, QStringLiteral("Имя"));
    QVERIFY(t.appendRow({QStringLiteral("e"), QStringLiteral("ё")}));
    QVERIFY(t.close());
    QVERIFY(wellFormed(readAll(path())));
    // Reading the file back without an error shows that the dropped names did not reach the new
    // header.
    QVERIFY(t.open());
    QCOMPARE(t.error(), LocalTable::NoError);
    QCOMPARE(t.rowCount(), 2);
    QCOMPARE(t.valueAt(0, 1).toString(), QStringLiteral("и"));
    QCOMPARE(t.valueAt(1, 1).toString(), QStringLiteral("ё"));
}

// Adding rows should cost no rewrite of the file: the closing tags are overwritten by the new rows
// and put back behind them.
void tst_LocalTable::tailAppendInPlace()
{
    LocalTable t;
    t.setFileName(path());
    t.setFields(logFields());
    t.setTailAppend(true);
    QVERIFY(t.open());
    QVERIFY(t.appendRow({QStringLiteral("first")}));
    // The file does not exist yet, so this flush creates it. The inode taken below is the one that
    // later appends must keep.
    QVERIFY(t.flush());
    const QByteArray before = readAll(path());
    const ino_t inode = inodeOf(path());
    QVERIFY(inode != 0);

    QVERIFY(t.appendRow({QStringLiteral("second"), {}, QStringLiteral("ж & <x>")}));
    QVERIFY(t.appendRow({QStringLiteral("third")}));
    QVERIFY(t.flush());
    const QByteArray after = readAll(path());

    // Same file, the old contents up to the tail untouched, one row per line.
    QCOMPARE(inodeOf(path()), inode);
    // Everything before the closing tags. These bytes must be found unchanged at the start of the
    // longer file.
    const QByteArray head = before.left(before.size() - QByteArray("</ROWDATA></DATAPACKET>\n").size());
    QVERIFY(after.startsWith(head));
    // Both rows go out in one flush, with special characters escaped and unset fields left out,
    // followed by the closing tags once.
    QCOMPARE(after.mid(head.size()),
             QByteArray("<ROW Data=\"second\" Description=\"ж &amp; &lt;x&gt;\"/>\n<ROW Data=\"third\"/>\n"
                        "</ROWDATA></DATAPACKET>\n"));
    QVERIFY(wellFormed(after));

    // A reopened table appends in place too.
    QVERIFY(t.close());
    // The tail append setting outlives close() and need not be made again. The table also has to
    // recognise its own tail in a file it has just read.
    QVERIFY(t.open());
    QVERIFY(t.appendRow({QStringLiteral("fourth")}));
    QVERIFY(t.close());
    QCOMPARE(inodeOf(path()), inode);
    QVERIFY(t.open());
    QCOMPARE(t.rowCount(), 4);
    QVERIFY(t.last());
    QCOMPARE(t.value(0).toString(), QStringLiteral("fourth"));
}

// In these cases the file was changed behind the table's back, and appending in place could damage
// it. The table must notice and write its own rows to a new file.
void tst_LocalTable::tailAppendFallback_data()
{
    QTest::addColumn<QByteArray>("oldTail");
    QTest::addColumn<QByteArray>("newTail");
    // Always 3, for "one", "two" and "three". A row added from outside is not merged in, which
    // would give 4: the table's own rows replace what is on disk.
    QTest::addColumn<int>("rowsAfter");

    // Another writer changed the file: the size no longer matches.
    QTest::newRow("row-added-outside") << QByteArray("</ROWDATA>")
                                       << QByteArray("<ROW Data=\"outside\"/>\n</ROWDATA>") << 3;
    // Same size, but the tail is not the one this table writes.
    QTest::newRow("tail-changed") << QByteArray("</ROWDATA></DATAPACKET>\n")
                                  << QByteArray("</ROWDATA></DATAPACKET><!--x-->") << 3;
    // One byte is exchanged for another, so the size still matches and the closing tags are
    // intact. Only a look at the byte before them reveals the change.
    QTest::newRow("tail-not-on-own-line") << QByteArray("\n</ROWDATA></DATAPACKET>\n")
                                          << QByteArray(" </ROWDATA></DATAPACKET>\n") << 3;
    // An empty oldTail tells the test to delete the file instead of editing it.
    QTest::newRow("file-deleted") << QByteArray() << QByteArray() << 3;
}

void tst_LocalTable::tailAppendFallback()
{
    QFETCH(QByteArray, oldTail);
    QFETCH(QByteArray, newTail);
    QFETCH(int, rowsAfter);

    LocalTable t;
    t.setFileName(path());
    t.setFields(logFields());
    t.setTailAppend(true);
    QVERIFY(t.open());
    QVERIFY(t.appendRow({QStringLiteral("one")}));
    QVERIFY(t.appendRow({QStringLiteral("two")}));
    QVERIFY(t.flush());

    if (oldTail.isEmpty()) {
        QVERIFY(QFile::remove(path()));
    } else {
        QByteArray bytes = readAll(path());
        // The last occurrence is the one at the end of the file, where the table looks before it
        // appends.
        const qsizetype at = bytes.lastIndexOf(oldTail);
        QVERIFY(at >= 0);
        bytes.replace(at, oldTail.size(), newTail);
        writeAll(path(), bytes);
    }
    // Taken after the outside change and before the flush. It is 0 for the deleted file, where
    // there is no old inode to compare with.
    const ino_t inode = inodeOf(path());

    QVERIFY(t.appendRow({QStringLiteral("three")}));
    QVERIFY(t.flush());
    const QByteArray bytes = readAll(path());
    QVERIFY(wellFormed(bytes));
    QVERIFY(bytes.endsWith("\n</ROWDATA></DATAPACKET>\n"));
    if (inode != 0)
        QVERIFY(inodeOf(path()) != inode); // replaced whole, not patched

    LocalTable back;
    back.setFileName(path());
    back.setFields(logFields());
    QVERIFY(back.open());
    QCOMPARE(back.error(), LocalTable::NoError);
    QCOMPARE(back.rowCount(), rowsAfter);
    QCOMPARE(back.valueAt(2, 0).toString(), QStringLiteral("three"));
}

void tst_LocalTable::readOnlyFileNotWritten()
{
    LocalTable t;
    t.setFileName(path());
    t.setFields(logFields());
    t.setTailAppend(true);
    QVERIFY(t.open());
    QVERIFY(t.appendRow({QStringLiteral("one")}));
    QVERIFY(t.flush());
    const QByteArray before = readAll(path());
    // On Unix, replacing a file needs write permission only for its directory, so a rewrite could
    // succeed despite these bits. The table has to respect them by itself.
    QVERIFY(QFile::setPermissions(path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    QSignalSpy spy(&t, &LocalTable::errorOccurred);
    QVERIFY(t.appendRow({QStringLiteral("two")}));
    QVERIFY(!t.flush());
    QCOMPARE(t.error(), LocalTable::WriteError);
    QCOMPARE(spy.count(), 1);
    QVERIFY(t.errorString().contains(QStringLiteral("read-only")));
    QCOMPARE(readAll(path()), before);
    // A failed close keeps the table open with both rows, so the caller can remove the obstacle
    // and try again.
    QVERIFY(!t.close()); // the rows are not given up
    QVERIFY(t.isOpen());
    QCOMPARE(t.rowCount(), 2);

    QVERIFY(QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner));
    // The retry needs no further change to the table: the unsaved row is still pending and is
    // written now.
    QVERIFY(t.close());
    QVERIFY(t.open());
    QCOMPARE(t.rowCount(), 2);
}

// One field of each type goes through the file, to check both the text form on disk and the value
// and type that come back.
void tst_LocalTable::typedValuesRoundTrip()
{
    const QList<LocalField> fields = {{QStringLiteral("Name"), LocalField::String, 10},
                                      {QStringLiteral("Wide"), LocalField::WideString, 4},
                                      {QStringLiteral("Count"), LocalField::Integer, 0},
                                      {QStringLiteral("Start"), LocalField::DateTime, 0},
                                      {QStringLiteral("Blob"), LocalField::Binary, 0}};
    const QDateTime when(QDate(2026, 12, 13), QTime(19, 5, 7, 123));
    // The length must be given, since the data starts with a zero byte: three binary bytes and
    // three characters that would need escaping as text make 6.
    const QByteArray blob("\x00\xfe\x10<&>", 6);
    {
        LocalTable t;
        t.setFileName(path());
        t.setFields(fields);
        QVERIFY(t.open());
        QVERIFY(t.append());
        QVERIFY(t.setValue(QStringLiteral("Name"), QStringLiteral("имя")));
        QVERIFY(t.setValue(QStringLiteral("Wide"), QStringLiteral("абвгд")));
        QVERIFY(t.setValue(QStringLiteral("Count"), 12345));
        QVERIFY(t.setValue(QStringLiteral("Start"), when));
        QVERIFY(t.setValue(QStringLiteral("Blob"), blob));
        QVERIFY(t.post());
        QVERIFY(t.close());
    }
    const QByteArray bytes = readAll(path());
    // The width of a wide string is stored in bytes, two per character, so the declared size 4
    // appears as 8.
    QVERIFY(bytes.contains("fieldtype=\"string.uni\" WIDTH=\"8\""));
    QVERIFY(bytes.contains("fieldtype=\"bin.hex\" SUBTYPE=\"Binary\""));
    // The milliseconds follow the seconds without a separator: 19:05:07 and 123 become
    // 19:05:07123.
    QVERIFY(bytes.contains("Start=\"20261213T19:05:07123\""));

    LocalTable t;
    t.setFileName(path());
    QVERIFY(t.open());
    // The fields are taken from the file alone and equal the declared ones, so the width of 8
    // bytes is turned back into a size of 4.
    QCOMPARE(t.fields(), fields);
    QVERIFY(t.first());
    QCOMPARE(t.value(QStringLiteral("Name")).toString(), QStringLiteral("имя"));
    // Five letters were set in a field of size 4, so the last one is gone.
    QCOMPARE(t.value(QStringLiteral("Wide")).toString(), QStringLiteral("абвг"));
    QCOMPARE(t.value(QStringLiteral("Count")).toInt(), 12345);
    QCOMPARE(t.value(QStringLiteral("Start")).toDateTime(), when);
    QCOMPARE(t.value(QStringLiteral("Blob")).toByteArray(), blob);
}

void tst_LocalTable::model()
{
    LocalTable t;
    t.setFileName(path());
    t.setFields(logFields());
    QVERIFY(t.open());
    QVERIFY(t.appendRow({QStringLiteral("d0"), QStringLiteral("n0"), QStringLiteral("text0"), QStringLiteral("Info")}));

    // The table is already open with a row in it, so the model must take up the existing contents
    // and not just later changes.
    LocalTableModel m(&t);
    // The tester listens to the model for the rest of the test and reports a failure when its
    // signals and its contents disagree, for example when rows change without notice.
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    m.setHeaderLabels({QStringLiteral("Дата"), QStringLiteral("Номер"), QStringLiteral("Описание"),
                       QStringLiteral("Статус")});
    QCOMPARE(m.rowCount(), 1);
    QCOMPARE(m.columnCount(), 4);
    QCOMPARE(m.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Описание"));
    QCOMPARE(m.data(m.index(0, 2)).toString(), QStringLiteral("text0"));
    QVERIFY(!(m.flags(m.index(0, 0)) & Qt::ItemIsEditable));

    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    QSignalSpy current(&m, &LocalTableModel::currentRowChanged);
    // Changes are made on the table and not through the model. One appended row must arrive as one
    // insertion, with its values ready when the view asks for them.
    QVERIFY(t.appendRow({QStringLiteral("d1"), {}, QStringLiteral("text1"), QStringLiteral("Error")}));
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(m.rowCount(), 2);
    QCOMPARE(m.data(m.index(1, 3)).toString(), QStringLiteral("Error"));
    // The appended row becomes the current one, and the last signal carries its index.
    QCOMPARE(current.last().at(0).toInt(), 1);

    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    QVERIFY(t.first());
    QVERIFY(t.edit());
    QVERIFY(t.setValue(2, QStringLiteral("edited")));
    QVERIFY(t.post());
    // Starting the edit, setting the value and posting it together give a single notice, so a view
    // repaints once per posted change.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m.data(m.index(0, 2)).toString(), QStringLiteral("edited"));

    QVERIFY(t.remove());
    QCOMPARE(m.rowCount(), 1);
    QVERIFY(t.clear());
    QCOMPARE(m.rowCount(), 0);
    QVERIFY(t.close());
    // The model stays attached while the table closes and opens again. The emptied table was
    // saved, so no row returns.
    QVERIFY(t.open());
    QCOMPARE(m.rowCount(), 0);
}

// A field that only the file knows should not appear as a column once the program has named the
// columns it wants.
void tst_LocalTable::modelHidesUndeclaredFields()
{
    writeAll(path(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                     "<FIELD attrname=\"Data\" fieldtype=\"string\" WIDTH=\"100\"/>"
                     "<FIELD attrname=\"Extra\" fieldtype=\"string\" WIDTH=\"10\"/>"
                     "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW Data=\"d\" Extra=\"e\"/></ROWDATA></DATAPACKET>");
    LocalTable t;
    t.setFileName(path());
    t.setFields({{QStringLiteral("Data"), LocalField::String, 100}});
    QVERIFY(t.open());
    LocalTableModel m(&t);
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(m.columnCount(), 2); // no labels: every field, named after itself
    QCOMPARE(m.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Extra"));
    // The number of labels sets the number of columns: one label leaves only the first field, and
    // Extra is hidden although the table still holds it.
    m.setHeaderLabels({QStringLiteral("Дата")});
    QCOMPARE(m.columnCount(), 1);
    QCOMPARE(m.data(m.index(0, 0)).toString(), QStringLiteral("d"));
    // A model without a table is allowed and simply has no rows.
    m.setTable(nullptr);
    QCOMPARE(m.rowCount(), 0);
}

// No window is opened, so the tests run without a display. The moc output is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_LocalTable)
#include "tst_localtable.moc"
