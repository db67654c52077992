/*
 * Exercises the activity log end to end: an entry goes in through AddTocxMemo_Log, and the tests
 * check the memo line it signals, the row in the shared table, the log.xml that a second reader
 * finds and, where switched on, the copy on standard output. LogFolder supplies a temporary
 * folder, the table and the log; its start() must come before entries are made, while files that
 * the log should find at start-up are put in place earlier. Rotation tests lower the row limit so
 * that a few entries are enough to archive the table. Failure tests damage log.xml or make it
 * read-only, then compare memory, disk and memo.
 */
#include "ActivityLog.h"
#include "LocalTable.h"
#include "TimeText.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tells a file written in place, which keeps its inode, from one replaced by a new file under the
// same name. A failed stat gives 0.
ino_t inodeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_ino;
}

// A file that can't be opened gives an empty array, the same as an empty file, so callers compare
// against content they know is not empty.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What another reader of the file finds: the rows' Description and Status.
QStringList rowsOnDisk(const QString &path)
{
    LocalTable t;
    t.setFileName(path);
    t.setFields(ActivityLog::logFields());
    // The existence test comes first because a table can open without its file, as missingLogFile
    // shows; a missing log would otherwise pass for one with no rows. The marker contains no '|',
    // so it can't equal a row.
    if (!QFile::exists(path) || !t.open())
        return {QStringLiteral("<unreadable>")};
    QStringList rows;
    for (t.first(); !t.eof(); t.next())
        rows << t.value(QStringLiteral("Description")).toString() + QLatin1Char('|') + t.value(QStringLiteral("Status")).toString();
    return rows;
}

// Gives -1 when the table won't open, to keep that apart from a count of 0.
int rowCountOnDisk(const QString &path)
{
    LocalTable t;
    t.setFileName(path);
    t.setFields(ActivityLog::logFields());
    return t.open() ? t.rowCount() : -1;
}

// Capture 1 is the time stamp and capture 2 the message: " - 14:30:05 20:11:2009 - x" gives
// "14:30:05 20:11:2009" and "x". The dot must match line feeds too, since a memo message may
// contain them, as in the "forged line" row.
const QRegularExpression kMemoLine(QStringLiteral("^ - (\\d\\d:\\d\\d:\\d\\d \\d\\d:\\d\\d:\\d{4}) - (.*)$"),
                                   QRegularExpression::DotMatchesEverythingOption);

} // namespace

// One program folder with its log table and activity log.
struct LogFolder
{
    explicit LogFolder(int maxRows = 1000)
        : limit(maxRows)
    {
        table.setFileName(dir.filePath(QStringLiteral("log.xml")));
    }

    // Kept apart from the constructor so that a test can first add files, damage log.xml or open
    // the table. The memo connection is made last, so lines signalled before it would not be
    // collected.
    void start()
    {
        log = std::make_unique<ActivityLog>(&table);
        log->setProgramFolder(dir.path() + QLatin1Char('/'));
        // Reads the member on each call, so a test can change the limit while the log is running,
        // as memoOnlyEntries does.
        log->setMaxRowsSource([this] { return limit; });
        QObject::connect(log.get(), &ActivityLog::memoLine, [this](const QString &l) { lines << l; });
    }

    QString path(const QString &name = QStringLiteral("log.xml")) const { return dir.filePath(name); }

    // Members are destroyed in reverse order: the log goes before the table it points to, and the
    // folder is removed after both.
    QTemporaryDir dir;
    LocalTable table;
    std::unique_ptr<ActivityLog> log;
    QStringList lines;
    int limit;
};

// Tests that write entries build their own LogFolder as a local, so no rows, archives or
// permissions carry over from one test or data row to the next.
class tst_ActivityLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void timeText_data();
    void timeText();
    void memoLineAndStoredRow();
    void memoOnlyEntries();
    void rowCountButton();
    void longMessageCut();
    void rotationAfterLimitPlusOne();
    void archiveName_data();
    void archiveName();
    void oldArchivesRemoved();
    void clearHandlerWritesNoMemoLine();
    void missingLogFile();
    void readOnlyLogReportedOnce();
    void readOnlyLogRotatesFromMemory();
    void corruptLogReported();
    void corruptLogReportedAfterEarlyEntries();
    void echoToStandardOutput();
    void echoEscapesControlCharacters_data();
    void echoEscapesControlCharacters();
};

void tst_ActivityLog::timeText_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("text");

    QTest::newRow("afternoon") << QDateTime(QDate(2009, 11, 20), QTime(14, 30, 5)) << "14:30:05 20:11:2009";
    QTest::newRow("midnight") << QDateTime(QDate(2026, 1, 2), QTime(0, 0, 0)) << "00:00:00 02:01:2026";
    // The 999 milliseconds are dropped, not rounded up; rounding would carry this into 2027.
    QTest::newRow("last-second") << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999)) << "23:59:59 31:12:2026";
}

void tst_ActivityLog::timeText()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, text);
    QCOMPARE(TimeText::format(when), text);
    // The current time can't be compared with a fixed text, so just its shape is checked, with the
    // same pattern that takes memo lines apart.
    QVERIFY(kMemoLine.match(QStringLiteral(" - ") + TimeText::now() + QStringLiteral(" - x")).hasMatch());
}

void tst_ActivityLog::memoLineAndStoredRow()
{
    LogFolder f;
    f.start();
    // The "<&>" has to survive being written to XML and read back; the Cyrillic text does the same
    // for the encoding.
    f.log->AddTocxMemo_Log(QStringLiteral("Сообщение отправлено. <&>"), true, QStringLiteral("+79001234567"),
                           QStringLiteral("Error"));
    QCOMPARE(f.lines.size(), 1);
    const auto m = kMemoLine.match(f.lines.first());
    QVERIFY2(m.hasMatch(), qPrintable(f.lines.first()));
    QCOMPARE(m.captured(2), QStringLiteral("Сообщение отправлено. <&>"));

    // The file holds the entry as soon as the call returns.
    LocalTable disk;
    disk.setFileName(f.path());
    disk.setFields(ActivityLog::logFields());
    QVERIFY(disk.open());
    QCOMPARE(disk.rowCount(), 1);
    QVERIFY(disk.first());
    // The row must carry the very stamp shown in the memo. Two separate clock readings could
    // differ when a second ticks over between them.
    QCOMPARE(disk.value(QStringLiteral("Data")).toString(), m.captured(1));
    QCOMPARE(disk.value(QStringLiteral("Nomer")).toString(), QStringLiteral("+79001234567"));
    QCOMPARE(disk.value(QStringLiteral("Description")).toString(), QStringLiteral("Сообщение отправлено. <&>"));
    QCOMPARE(disk.value(QStringLiteral("Status")).toString(), QStringLiteral("Error"));

    // Later entries go in without replacing the file, and the cursor shows
    // the newest one.
    const ino_t inode = inodeOf(f.path());
    f.log->AddTocxMemo_Log(QStringLiteral("второе"), true);
    f.log->AddTocxMemo_Log(QStringLiteral("третье"), true);
    QCOMPARE(inodeOf(f.path()), inode);
    QCOMPARE(rowsOnDisk(f.path()), QStringList({QStringLiteral("Сообщение отправлено. <&>|Error"),
                                                QStringLiteral("второе|Info"), QStringLiteral("третье|Info")}));
    // Record numbers start at 0, so 2 is the third and newest row.
    QCOMPARE(f.table.recNo(), 2);
}

void tst_ActivityLog::memoOnlyEntries()
{
    LogFolder f(1000);
    f.start();
    for (int i = 0; i < 3; ++i)
        f.log->AddTocxMemo_Log(QStringLiteral("stored %1").arg(i), true);
    // Over the limit, but entries for the memo alone never rotate.
    f.limit = 1;
    f.log->AddTocxMemo_Log(QStringLiteral("memo only"), false, QStringLiteral("123"), QStringLiteral("Error"));
    QCOMPARE(f.lines.size(), 4);
    QVERIFY(f.lines.last().endsWith(QStringLiteral(" - memo only")));
    QCOMPARE(f.table.rowCount(), 3);
    QCOMPARE(rowCountOnDisk(f.path()), 3);
    QVERIFY(!QFile::exists(f.path(QStringLiteral("log_1.xml"))));
}

void tst_ActivityLog::rowCountButton()
{
    LogFolder f;
    f.start();
    for (int i = 0; i < 7; ++i)
        f.log->AddTocxMemo_Log(QStringLiteral("entry"), true);
    f.lines.clear();
    // The count goes to the memo alone. Were the report stored as well, the table would hold 8
    // rows afterwards.
    f.log->Button_KolStrokLogClick();
    QCOMPARE(f.lines.size(), 1);
    QVERIFY(f.lines.first().endsWith(QStringLiteral(" - Количество строк лог файла. 7")));
    QCOMPARE(f.table.rowCount(), 7);
}

void tst_ActivityLog::longMessageCut()
{
    LogFolder f;
    f.start();
    // 8 + 592 + 7 = 607 characters, so a cut at 500 falls within the run of one letter and loses
    // the tail. These letters take two bytes each in UTF-8, so a cut counted in bytes would leave
    // a shorter text and fail the comparison.
    const QString message = QStringLiteral("Ошибка. ") + QString(592, QChar(u'я')) + QStringLiteral("<конец>");
    QCOMPARE(message.size(), 607);
    f.log->AddTocxMemo_Log(message, true);
    QVERIFY(f.lines.first().endsWith(message)); // the memo keeps it whole
    LocalTable disk;
    disk.setFileName(f.path());
    disk.setFields(ActivityLog::logFields());
    QVERIFY(disk.open());
    QVERIFY(disk.first());
    QCOMPARE(disk.value(QStringLiteral("Description")).toString(), message.left(500));
}

void tst_ActivityLog::rotationAfterLimitPlusOne()
{
    LogFolder f(1000);
    f.start();
    for (int i = 1; i <= 1001; ++i)
        f.log->AddTocxMemo_Log(QStringLiteral("entry %1").arg(i), true);
    // The test is "more than the limit": the 1001st entry stays.
    QCOMPARE(f.table.rowCount(), 1001);
    QCOMPARE(rowCountOnDisk(f.path()), 1001);
    QVERIFY(!QFile::exists(f.path(QStringLiteral("log_1.xml"))));

    // The limit is tested before the new row is added: 1001 rows are more than 1000, so they are
    // archived first, and entry 1002 follows the marker row in the fresh table.
    f.log->AddTocxMemo_Log(QStringLiteral("entry 1002"), true);
    QCOMPARE(rowCountOnDisk(f.path(QStringLiteral("log_1.xml"))), 1001);
    const QStringList archived = rowsOnDisk(f.path(QStringLiteral("log_1.xml")));
    QCOMPARE(archived.first(), QStringLiteral("entry 1|Info"));
    QCOMPARE(archived.last(), QStringLiteral("entry 1001|Info"));

    const QStringList fresh = {QStringLiteral("Очистка Log файла|Warning"), QStringLiteral("entry 1002|Info")};
    QCOMPARE(rowsOnDisk(f.path()), fresh);
    QCOMPARE(f.table.rowCount(), 2);
    QVERIFY(f.table.first());
    QVERIFY(!f.table.value(QStringLiteral("Data")).toString().isEmpty());
    // The marker row has a time but no number, unlike an entry made with one.
    QVERIFY(f.table.value(QStringLiteral("Nomer")).toString().isEmpty());
    QCOMPARE(f.table.recNo(), 0);
    QVERIFY(f.table.last());
    QCOMPARE(f.table.recNo(), 1);
}

void tst_ActivityLog::archiveName_data()
{
    QTest::addColumn<QStringList>("present"); // entries besides log.xml; a trailing '/' makes a folder
    QTest::addColumn<QString>("archive");

    // The number starts as the count of entries whose names begin with "log", log.xml included:
    // alone it gives 1, while log_1.xml and logo.png beside it make 3.
    QTest::newRow("alone") << QStringList() << "log_1.xml";
    QTest::newRow("log_1-and-logo") << QStringList({"log_1.xml", "logo.png"}) << "log_3.xml";
    QTest::newRow("folder-counts") << QStringList({"logs/"}) << "log_2.xml";
    QTest::newRow("other-names-do-not") << QStringList({"blog.txt", "catalog.xml", "utils.ini"}) << "log_1.xml";
    // The prefix is matched with its case, so neither name counts and the number stays 1.
    QTest::newRow("letter-case") << QStringList({"LOGO.PNG", "Log_7.xml"}) << "log_1.xml";
    // The count names a file that is already there: the next free number.
    QTest::newRow("taken") << QStringList({"log_2.xml"}) << "log_3.xml";
    // Three names begin with "log", but log_3.xml and log_4.xml both exist, so the search moves on
    // to 5.
    QTest::newRow("taken-twice") << QStringList({"log_3.xml", "log_4.xml"}) << "log_5.xml";
}

void tst_ActivityLog::archiveName()
{
    QFETCH(QStringList, present);
    QFETCH(QString, archive);

    // With a limit of 2, entries 1 to 3 fit, since the third finds two rows. The fourth finds
    // three and rotates them out.
    LogFolder f(2);
    for (const QString &name : present) {
        if (name.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir(f.dir.path()).mkdir(name.chopped(1)));
        } else {
            QFile file(f.path(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Each file holds its own name, so one that was overwritten or swapped with another
            // shows up in the comparison at the end.
            file.write("keep " + name.toUtf8());
        }
    }
    f.start();
    for (int i = 1; i <= 4; ++i)
        f.log->AddTocxMemo_Log(QStringLiteral("entry %1").arg(i), true);

    QCOMPARE(rowsOnDisk(f.path(archive)),
             QStringList({QStringLiteral("entry 1|Info"), QStringLiteral("entry 2|Info"), QStringLiteral("entry 3|Info")}));
    for (const QString &name : present) {
        if (!name.endsWith(QLatin1Char('/')))
            QCOMPARE(readAll(f.path(name)), "keep " + name.toUtf8()); // never overwritten
    }
    QCOMPARE(rowsOnDisk(f.path()),
             QStringList({QStringLiteral("Очистка Log файла|Warning"), QStringLiteral("entry 4|Info")}));
}

// A bounded number of archives is kept, the newest; other files whose names
// begin with "log" are never touched.
void tst_ActivityLog::oldArchivesRemoved()
{
    // The first rotation comes at entry 4. After it the marker takes one of the rows, so two
    // entries fill the table again and the next rotations come at 6, 8 and so on up to 18.
    LogFolder f(2);
    for (const char *name : {"logo.png", "log_notes.txt"}) {
        QFile file(f.path(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    f.start();
    f.log->setMaxArchivesSource([] { return 3; });
    // Every second entry from the fourth on archives the table: eight rotations.
    for (int i = 1; i <= 19; ++i)
        f.log->AddTocxMemo_Log(QStringLiteral("entry %1").arg(i), true);
    // The pattern leaves out logo.png and log_notes.txt, which are checked separately below.
    QStringList archives = QDir(f.dir.path()).entryList({QStringLiteral("log_*.xml")}, QDir::Files);
    QCOMPARE(archives.size(), 3);
    // The newest holds the entries last rotated.
    std::sort(archives.begin(), archives.end(), [](const QString &a, const QString &b) {
        // Strips "log_" and ".xml" and compares numbers, because as text "log_10.xml" sorts before
        // "log_9.xml". The checks below take the highest number as the newest archive, so a low
        // number freed by a removal must not be given out again.
        return a.mid(4).chopped(4).toInt() < b.mid(4).chopped(4).toInt();
    });
    // Rotation at entry 18 archives the marker written at 16 with entries 16 and 17. The oldest of
    // the three kept comes from the rotation at 14, hence entries 12 and 13 below.
    QCOMPARE(rowsOnDisk(f.path(archives.constLast())),
             QStringList({QStringLiteral("Очистка Log файла|Warning"), QStringLiteral("entry 16|Info"),
                          QStringLiteral("entry 17|Info")}));
    QCOMPARE(rowsOnDisk(f.path(archives.constFirst())),
             QStringList({QStringLiteral("Очистка Log файла|Warning"), QStringLiteral("entry 12|Info"),
                          QStringLiteral("entry 13|Info")}));
    QCOMPARE(readAll(f.path(QStringLiteral("logo.png"))), QByteArray("keep"));
    QCOMPARE(readAll(f.path(QStringLiteral("log_notes.txt"))), QByteArray("keep"));
}

void tst_ActivityLog::clearHandlerWritesNoMemoLine()
{
    LogFolder f;
    f.start();
    f.log->AddTocxMemo_Log(QStringLiteral("one"), true);
    f.log->AddTocxMemo_Log(QStringLiteral("two"), true);
    f.lines.clear();

    // Rotates at once, whatever the limit: two rows are far below the default of 1000.
    f.log->CleraAllLog();
    QVERIFY(f.lines.isEmpty());
    QCOMPARE(rowsOnDisk(f.path(QStringLiteral("log_1.xml"))),
             QStringList({QStringLiteral("one|Info"), QStringLiteral("two|Info")}));
    // The fresh table reaches log.xml at the next write.
    QVERIFY(!QFile::exists(f.path()));
    QCOMPARE(f.table.rowCount(), 1);
    QVERIFY(f.table.isModified());
    // Closing the modified table is what writes the marker row to log.xml here.
    QVERIFY(f.table.close());
    QCOMPARE(rowsOnDisk(f.path()), QStringList({QStringLiteral("Очистка Log файла|Warning")}));
}

void tst_ActivityLog::missingLogFile()
{
    LogFolder f;
    QVERIFY(!QFile::exists(f.path()));
    f.start();
    // The test never opens the table itself; start() leaves it open and empty although there is no
    // file.
    QVERIFY(f.table.isOpen());
    QCOMPARE(f.table.rowCount(), 0);
    f.log->AddTocxMemo_Log(QStringLiteral("first ever"), true);
    QCOMPARE(rowsOnDisk(f.path()), QStringList({QStringLiteral("first ever|Info")}));
    // A missing file is a normal first start, so no error line joins the entry's own.
    QCOMPARE(f.lines.size(), 1);
}

void tst_ActivityLog::readOnlyLogReportedOnce()
{
    LogFolder f;
    f.start();
    f.log->AddTocxMemo_Log(QStringLiteral("before"), true);
    const QByteArray before = readAll(f.path());
    // The file is written in place, so its own permissions decide whether a write fails, even
    // though the folder stays writable. This needs an ordinary user: root can write regardless of
    // these bits.
    QVERIFY(QFile::setPermissions(f.path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    f.lines.clear();

    for (int i = 1; i <= 3; ++i)
        f.log->AddTocxMemo_Log(QStringLiteral("while read-only %1").arg(i), true);
    // The caller's entries all reach the memo; the failure once, after the first.
    QCOMPARE(f.lines.size(), 4);
    QVERIFY(f.lines.at(0).endsWith(QStringLiteral(" - while read-only 1")));
    QVERIFY(f.lines.at(1).contains(QStringLiteral(" - Ошибка записи лог файла. ")));
    QVERIFY(f.lines.at(1).contains(QStringLiteral("log.xml")));
    QVERIFY(f.lines.at(3).endsWith(QStringLiteral(" - while read-only 3")));
    QCOMPARE(readAll(f.path()), before);

    // Writable again: the rows kept in memory reach the file, and a later
    // failure is reported again.
    QVERIFY(QFile::setPermissions(f.path(), QFile::ReadOwner | QFile::WriteOwner));
    f.log->AddTocxMemo_Log(QStringLiteral("after"), true);
    // One row from before, three kept while read-only and the new one make 5. The failure report
    // is therefore a memo line and never a row.
    QCOMPARE(rowCountOnDisk(f.path()), 5);
    QVERIFY(QFile::setPermissions(f.path(), QFile::ReadOwner));
    f.lines.clear();
    // The successful write in between re-arms the report, so this single entry yields two lines:
    // its own and the failure.
    f.log->AddTocxMemo_Log(QStringLiteral("again"), true);
    QCOMPARE(f.lines.size(), 2);
    QVERIFY(f.lines.at(1).contains(QStringLiteral("Ошибка записи лог файла. ")));
}

void tst_ActivityLog::readOnlyLogRotatesFromMemory()
{
    LogFolder f(2);
    f.start();
    f.log->AddTocxMemo_Log(QStringLiteral("on disk"), true);
    QVERIFY(QFile::setPermissions(f.path(), QFile::ReadOwner));
    f.log->AddTocxMemo_Log(QStringLiteral("memory 1"), true);
    f.log->AddTocxMemo_Log(QStringLiteral("memory 2"), true);
    // The next entry rotates: the archive must hold what never reached log.xml.
    f.log->AddTocxMemo_Log(QStringLiteral("fresh"), true);
    QCOMPARE(rowsOnDisk(f.path(QStringLiteral("log_1.xml"))),
             QStringList({QStringLiteral("on disk|Info"), QStringLiteral("memory 1|Info"), QStringLiteral("memory 2|Info")}));
    // log.xml is still read-only and keeps its old row, while the marker and "fresh" wait in
    // memory as the 2 rows counted below.
    QCOMPARE(rowsOnDisk(f.path()), QStringList({QStringLiteral("on disk|Info")}));
    QCOMPARE(f.table.rowCount(), 2);
}

void tst_ActivityLog::corruptLogReported()
{
    LogFolder f;
    {
        QFile file(f.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The ROW tag is never closed, which makes the XML malformed.
        file.write("<DATAPACKET><ROWDATA><ROW Data=\"1\"</ROWDATA>");
    }
    // Opening succeeds in spite of the damaged file, so the return value can't tell the caller
    // about it; the log's report does.
    QVERIFY(f.table.open()); // the data module opens the table first
    f.start();
    // The report arrives through the event loop, after start() has connected the memo.
    // QTRY_COMPARE keeps processing events until the line is there or the wait times out.
    QTRY_COMPARE(f.lines.size(), 1);
    QVERIFY(f.lines.first().contains(QStringLiteral(" - Ошибка чтения лог файла. ")));
    QVERIFY(f.lines.first().contains(QStringLiteral("log.xml.bad1")));
    QVERIFY(QFile::exists(f.path(QStringLiteral("log.xml.bad1"))));
    QCOMPARE(rowsOnDisk(f.path()).size(), 1);
    QVERIFY(rowsOnDisk(f.path()).first().endsWith(QStringLiteral("|Error")));
}

void tst_ActivityLog::corruptLogReportedAfterEarlyEntries()
{
    // At start-up other lines reach the log before the event loop runs; their
    // writes must not swallow the report of the file set aside.
    LogFolder f;
    {
        QFile file(f.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<DATAPACKET><ROWDATA><ROW Data=\"1\"</ROWDATA>");
    }
    QVERIFY(f.table.open());
    f.start();
    f.log->AddTocxMemo_Log(QStringLiteral("early"), true);
    // This line takes a place in the memo but not in the file, so the report is the third memo
    // line and the second row on disk.
    f.log->AddTocxMemo_Log(QStringLiteral("early, memo only"), false);
    QTRY_COMPARE(f.lines.size(), 3);
    const QString expected = QStringLiteral("Ошибка чтения лог файла. ") + QDir::toNativeSeparators(f.path(QStringLiteral("log.xml.bad1")));
    QVERIFY2(f.lines.at(2).endsWith(QStringLiteral(" - ") + expected), qPrintable(f.lines.at(2)));
    QCOMPARE(rowsOnDisk(f.path()), QStringList({QStringLiteral("early|Info"), expected + QStringLiteral("|Error")}));
}

void tst_ActivityLog::echoToStandardOutput()
{
    QTemporaryDir out;
    const QByteArray capture = QFile::encodeName(out.filePath(QStringLiteral("stdout.txt")));
    LogFolder f;
    f.start();

    // Empties the buffer while the descriptor still leads to the real output; text already waiting
    // there would otherwise land in the capture file.
    std::fflush(stdout);
    // Redirecting the descriptor catches output however it is written. The checks wait until it is
    // restored, because a failing one returns from the function and would leave standard output
    // pointing at the file.
    const int saved = ::dup(STDOUT_FILENO);
    QVERIFY(saved >= 0);
    FILE *file = std::fopen(capture.constData(), "w");
    QVERIFY(file);
    ::dup2(::fileno(file), STDOUT_FILENO);
    f.log->AddTocxMemo_Log(QStringLiteral("not echoed"), false);
    f.log->setEchoToStandardOutput(true);
    f.log->AddTocxMemo_Log(QStringLiteral("Эхо один"), false);
    f.log->AddTocxMemo_Log(QStringLiteral("Эхо два"), true);
    // Pushes the echoed lines into the file before the descriptor is switched back; left in the
    // buffer, they would reach the real output instead.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::fclose(file);

    const QStringList printed = QString::fromUtf8(readAll(QFile::decodeName(capture))).split(QLatin1Char('\n'));
    // Two lines, each ended by a line feed, split into three pieces, the last one empty. Index 0
    // of the memo is the entry made before echoing was on, so the printed lines match 1 and 2.
    QCOMPARE(printed.size(), 3);
    QCOMPARE(printed.at(0), f.lines.at(1));
    QCOMPARE(printed.at(1), f.lines.at(2));
    QCOMPARE(printed.at(2), QString());
}

// An escaped character becomes a backslash, its code in upper-case hex with at least two digits,
// and "h": a line feed is \0Ah, U+202E is \202Eh and U+061C is \61Ch.
void tst_ActivityLog::echoEscapesControlCharacters_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("printed");
    // An incoming SMS or a file name forging a line of its own.
    QTest::newRow("forged line") << QStringLiteral("Получено SMS. x\n - 00:00:00 01:01:2000 - Сообщение отправлено. forged.sms")
                                 << QStringLiteral("Получено SMS. x\\0Ah - 00:00:00 01:01:2000 - Сообщение отправлено. forged.sms");
    // Clear the screen, then overwrite the line from its start.
    QTest::newRow("ESC and CR") << QStringLiteral("Файл удален. \x1B[2J\x1B[H\rfake.sms")
                                << QStringLiteral("Файл удален. \\1Bh[2J\\1Bh[H\\0Dhfake.sms");
    // The character is added as a QChar because a hex escape in a literal takes in as many hex
    // digits as follow: the "2" of "2J" would become part of the code.
    QTest::newRow("C1 CSI and DEL") << QStringLiteral("a") + QChar(0x9B) + QStringLiteral("2Jb") + QChar(0x7F)
                                    << QStringLiteral("a\\9Bh2Jb\\7Fh");
    // A right-to-left override shows "gpj.exe" as "exe.jpg"; the other
    // bidirectional controls reorder text as well.
    QTest::newRow("RLO in an id") << QStringLiteral("HTTP API: id a") + QChar(0x202E) + QStringLiteral("gpj.exe")
                                  << QStringLiteral("HTTP API: id a\\202Ehgpj.exe");
    // The right-to-left mark, the left-to-right isolate and the Arabic letter mark are invisible,
    // so the escape is what makes them show.
    QTest::newRow("marks and isolates") << QChar(0x200F) + QStringLiteral("a") + QChar(0x2066) + QChar(0x061C)
                                        << QStringLiteral("\\200Fha\\2066h\\61Ch");
    // A backslash already in the text is not doubled, so a file name stays readable, but the
    // printed form can't be turned back into the original without doubt.
    QTest::newRow("plain text stays") << QStringLiteral("Сообщение отправлено. a\\b.sms")
                                      << QStringLiteral("Сообщение отправлено. a\\b.sms");
}

void tst_ActivityLog::echoEscapesControlCharacters()
{
    QFETCH(QString, message);
    QFETCH(QString, printed);
    QTemporaryDir out;
    const QByteArray capture = QFile::encodeName(out.filePath(QStringLiteral("stdout.txt")));
    LogFolder f;
    f.start();
    f.log->setEchoToStandardOutput(true);

    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    QVERIFY(saved >= 0);
    FILE *file = std::fopen(capture.constData(), "w");
    QVERIFY(file);
    ::dup2(::fileno(file), STDOUT_FILENO);
    // Stored as well as echoed, so one entry lets the memo, the printed line and the row be
    // compared.
    f.log->AddTocxMemo_Log(message, true);
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::fclose(file);

    const QByteArray bytes = readAll(QFile::decodeName(capture));
    // One line, and no control byte but its end.
    QVERIFY(bytes.endsWith('\n'));
    const QByteArray body = bytes.chopped(1);
    // This catches the ASCII controls. In UTF-8 a C1 control or a bidirectional mark consists of
    // bytes from 0x80 up, which pass here; the exact comparison with the expected text covers
    // those.
    for (const char c : body)
        QVERIFY2(uchar(c) >= 0x20 && uchar(c) != 0x7F, body.constData());
    QCOMPARE(f.lines.size(), 1);
    const QRegularExpressionMatch memo = kMemoLine.match(f.lines.first());
    QVERIFY(memo.hasMatch());
    // The memo keeps the text as it is; the printed copy and log.xml's row
    // are escaped.
    QCOMPARE(memo.captured(2), message);
    // The line is rebuilt with the memo's own stamp, so the message is the one part allowed to
    // differ between the two.
    QCOMPARE(QString::fromUtf8(body), QStringLiteral(" - ") + memo.captured(1) + QStringLiteral(" - ") + printed);
    QCOMPARE(rowsOnDisk(f.path()), QStringList{printed + QStringLiteral("|Info")});
}

// Needs no display, yet provides the application object and event loop that the QTRY_COMPARE waits
// depend on.
QTEST_GUILESS_MAIN(tst_ActivityLog)
#include "tst_activitylog.moc"
