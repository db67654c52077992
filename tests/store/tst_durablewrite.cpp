/*
 * Makes the disk refuse writes and checks what is left afterwards, for whole files, for single
 * flushes and for a LocalTable. The full and read-only cases follow one course: write a good file
 * on a small mounted tmpfs, spoil the disk, try again, then compare the file with the good bytes.
 * The table and notification tests also give the room back and expect the next write to go
 * through. DiskWriteState is shared by the whole process, so its state carries over from one test
 * to the next.
 */
#include "DiskWriteState.h"
#include "DurableWrite.h"
#include "LocalTable.h"
#include "TmpfsMount.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

// A write the disk refuses fails and leaves the last good file: on a real
// file system that is full or read-only (a tmpfs of its own, which needs
// root), and on /dev/full for the flush itself.
class tst_DurableWrite : public QObject
{
    Q_OBJECT
private slots:
    void writeFileRefused_data();
    void writeFileRefused();
    void diskFullSaidOnce();
    void flushToFullDevice_data();
    void flushToFullDevice();
    void tableKeepsLastGoodFile_data();
    void tableKeepsLastGoodFile();
};

namespace {
// Small, so that the disk is quick to fill.
constexpr qint64 kDiskBytes = 1024 * 1024;

// The marker keeps a missing or unreadable file from passing for an empty one in a comparison.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// Everything in the folder but the filler.
QStringList entries(const QString &folder)
{
    // AllEntries does not include QDir::Hidden, so on Unix names that begin with a dot are left
    // out.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
}

// The order matters: the tests append rows by position and read the text back from column 2,
// Description.
QList<LocalField> logFields()
{
    return {{QStringLiteral("Data"), LocalField::String, 100},
            {QStringLiteral("Nomer"), LocalField::String, 100},
            {QStringLiteral("Description"), LocalField::String, 500},
            {QStringLiteral("Status"), LocalField::String, 50}};
}

// A macro and not a function, because QSKIP returns from the function it stands in and has to
// leave the test itself.
#define MOUNT_OR_SKIP(disk)                                                                                            \
    if (!(disk).mounted())                                                                                             \
        QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here (%1); the full-disk cases need root")        \
                             .arg((disk).error())));
} // namespace

void tst_DurableWrite::writeFileRefused_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("disk full") << false;
    QTest::newRow("read-only file system") << true;
}

void tst_DurableWrite::writeFileRefused()
{
    QFETCH(bool, readOnly);
    QTemporaryDir dir;
    // Declared after dir, so it is destroyed before dir removes the folder it is mounted on.
    TmpfsMount disk(dir.path(), kDiskBytes);
    MOUNT_OR_SKIP(disk);
    const QString file = dir.filePath(QStringLiteral("state.json"));
    const QByteArray good = R"({"messages":[{"id":1,"text":"kept"}]})";
    QString why;
    QVERIFY2(DurableWrite::writeFile(file, good, &why), qPrintable(why));
    if (readOnly)
        QVERIFY(disk.remountReadOnly());
    else
        QVERIFY(disk.fill());
    // Taken once the disk is already spoiled, so that a difference later can come only from the
    // refused write.
    const QStringList before = entries(dir.path());

    // Small enough to sit in a write buffer until the commit.
    why.clear();
    QVERIFY(!DurableWrite::writeFile(file, R"({"messages":[]})", &why));
    QVERIFY(!why.isEmpty());
    // The reason has to name the full disk; for the read-only case any text will do.
    if (!readOnly)
        QVERIFY2(why.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(why));
    QCOMPARE(readAll(file), good);
    QCOMPARE(entries(dir.path()), before); // no temporary file left behind
}

void tst_DurableWrite::diskFullSaidOnce()
{
    QTemporaryDir dir;
    TmpfsMount disk(dir.path(), kDiskBytes);
    MOUNT_OR_SKIP(disk);
    const QString journal = dir.filePath(QStringLiteral("sendjournal.json"));
    const QString queue = dir.filePath(QStringLiteral("unsent.json"));
    QVERIFY(DurableWrite::writeFile(journal, "{}"));
    // writeFileRefused may already have met a full disk in this process. After the successful
    // write above the state must be not full, or the single signal expected below could not be
    // counted.
    QVERIFY(!DiskWriteState::instance()->isFull());
    QSignalSpy full(DiskWriteState::instance(), &DiskWriteState::diskFull);
    QSignalSpy writable(DiskWriteState::instance(), &DiskWriteState::writableAgain);
    QVERIFY(disk.fill());

    // Six refused writes over two files give one diskFull signal, and it carries the path refused
    // first, the journal.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(!DurableWrite::writeFile(journal, "{\"n\":" + QByteArray::number(i) + "}"));
        QVERIFY(!DurableWrite::writeFile(queue, "[]"));
    }
    QCOMPARE(full.size(), 1);
    QCOMPARE(full.at(0).at(0).toString(), journal);
    QVERIFY(DiskWriteState::instance()->isFull());
    QCOMPARE(writable.size(), 0);

    QVERIFY(disk.release());
    // The first write to succeed ends the full state; the second, to the other file, must not
    // announce it again.
    QVERIFY(DurableWrite::writeFile(journal, "{\"n\":3}"));
    QVERIFY(DurableWrite::writeFile(queue, "[]"));
    QCOMPARE(readAll(journal), QByteArray("{\"n\":3}"));
    QCOMPARE(writable.size(), 1);
    QCOMPARE(full.size(), 1);
    QVERIFY(!DiskWriteState::instance()->isFull());
}

void tst_DurableWrite::flushToFullDevice_data()
{
    QTest::addColumn<bool>("buffered");
    QTest::newRow("unbuffered, by the write") << false;
    QTest::newRow("buffered, by the sync's flush") << true;
}

void tst_DurableWrite::flushToFullDevice()
{
    QFETCH(bool, buffered);
    // On Linux a write to this device fails with ENOSPC, so the flush can be tested without root
    // or a mount.
    QFile device(QStringLiteral("/dev/full"));
    if (!device.exists())
        QSKIP("no /dev/full here");
    // Unbuffered, the bytes reach the device inside write() itself; buffered, QFile holds them
    // until a flush.
    QVERIFY(device.open(buffered ? QIODevice::WriteOnly : QIODevice::WriteOnly | QIODevice::Unbuffered));
    QString why;
    bool full = false;
    if (buffered) {
        // The device takes it into its buffer; only the flush meets the disk.
        QCOMPARE(device.write("message"), qint64(7));
        // Here only the failure and a reason are checked; the full flag and the ENOSPC text are
        // checked in the unbuffered case.
        QVERIFY(!DurableWrite::syncFile(device, &why, &full));
    } else {
        QVERIFY(!DurableWrite::writeAll(device, "message", &why, &full));
        QVERIFY(full);
        QVERIFY2(why.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(why));
    }
    QVERIFY(!why.isEmpty());
}

void tst_DurableWrite::tableKeepsLastGoodFile_data()
{
    QTest::addColumn<bool>("tailAppend");
    QTest::newRow("append over the tail") << true;
    QTest::newRow("whole write") << false;
}

void tst_DurableWrite::tableKeepsLastGoodFile()
{
    QFETCH(bool, tailAppend);
    QTemporaryDir dir;
    TmpfsMount disk(dir.path(), kDiskBytes);
    MOUNT_OR_SKIP(disk);
    const QString file = dir.filePath(QStringLiteral("log.xml"));
    auto table = std::make_unique<LocalTable>();
    table->setFileName(file);
    table->setFields(logFields());
    table->setTailAppend(tailAppend);
    QVERIFY(table->open());
    // Rows are given three of the four fields, leaving Status out.
    for (int i = 0; i < 3; ++i)
        QVERIFY(table->appendRow({QString::number(i), QString(), QStringLiteral("before %1").arg(i)}));
    // Puts the three rows on disk while there is room; these bytes are what the refused flush must
    // leave untouched.
    QVERIFY2(table->flush(), qPrintable(table->errorString()));
    const QByteArray good = readAll(file);
    QVERIFY(disk.fill());

    // More than the room left in the file's last block, less than a write
    // buffer: the failure shows only when the bytes go to the disk.
    const QString text(80, QLatin1Char('x'));
    // The text alone comes to 60 × 80 = 4800 characters. appendRow still succeeds on the full
    // disk, since the refusal is expected from flush.
    for (int i = 0; i < 60; ++i)
        QVERIFY(table->appendRow({QString::number(i), QString(), text}));
    QVERIFY(!table->flush());
    QCOMPARE(table->error(), LocalTable::WriteError);
    QVERIFY2(table->errorString().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
             qPrintable(table->errorString()));
    QCOMPARE(readAll(file), good); // tail and all
    // 3 rows from before and 60 refused ones.
    QCOMPARE(table->rowCount(), 63); // kept in memory for the next write

    QVERIFY(disk.release());
    // Nothing is appended again: the rows still in memory are enough for this flush to write the
    // whole table.
    QVERIFY2(table->flush(), qPrintable(table->errorString()));
    // The writing table is gone before the file is opened again, so the check below rests on the
    // file alone.
    table.reset();
    LocalTable reread;
    reread.setFileName(file);
    reread.setFields(logFields());
    QVERIFY(reread.open());
    QCOMPARE(reread.error(), LocalTable::NoError);
    QCOMPARE(reread.rowCount(), 63);
    // The first and the last row, 0 and 62, show that the old rows and the retried ones both
    // arrived, in order.
    QCOMPARE(reread.valueAt(0, 2).toString(), QStringLiteral("before 0"));
    QCOMPARE(reread.valueAt(62, 2).toString(), text);
}

QTEST_GUILESS_MAIN(tst_DurableWrite)
#include "tst_durablewrite.moc"
