/*
 * Checks that the send journal on disk matches what its caller was told, whatever happens to the
 * program in between. Most tests write through one journal object and read the same path with a
 * second one, which stands for a restart. Each test sets the file name and loads before it adds
 * anything. The remaining cases cover a missing file, a file that cannot be parsed and a folder
 * that cannot be written.
 */
#include "SendJournal.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class tst_SendJournal : public QObject
{
    Q_OBJECT
private slots:
    void missingFileIsEmpty();
    void entriesSurviveReload();
    void removeWritesAtOnce();
    void idsStayUniqueAfterReload();
    void unparsableFileIsMovedAside_data();
    void unparsableFileIsMovedAside();
    void failedWriteKeepsState();
};

void tst_SendJournal::missingFileIsEmpty()
{
    QTemporaryDir dir;
    SendJournal journal;
    journal.setFileName(dir.filePath(QStringLiteral("sendjournal.json")));
    // A missing file counts as an empty journal and not as an error, and loading alone must not
    // create it.
    QVERIFY(journal.load());
    QVERIFY(journal.isEmpty());
    QCOMPARE(journal.error(), SendJournal::NoError);
    QVERIFY(!QFile::exists(journal.fileName()));
}

void tst_SendJournal::entriesSurviveReload()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sendjournal.json"));
    {
        SendJournal journal;
        journal.setFileName(path);
        QVERIFY(journal.load());
        // The leading blank, the Cyrillic text and the quotes in the next entry must come back
        // exactly as given: the journal neither trims nor alters them, and its JSON escaping has
        // to be undone on reading.
        QVERIFY(journal.add(QStringLiteral(" +79161234567"), QStringLiteral("Привет, мир"), QStringLiteral("a.sms")) > 0);
        QVERIFY(journal.add(QStringLiteral("123"), QStringLiteral("second \"quoted\""), QStringLiteral("b.SMS")) > 0);
        // No close or flush: the entries must already be on the disk.
    }
    SendJournal reread;
    reread.setFileName(path);
    QVERIFY(reread.load());
    const auto entries = reread.entries();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).nomer, QStringLiteral(" +79161234567"));
    QCOMPARE(entries.at(0).text, QStringLiteral("Привет, мир"));
    QCOMPARE(entries.at(0).nameFile, QStringLiteral("a.sms"));
    QCOMPARE(entries.at(1).text, QStringLiteral("second \"quoted\""));
    QCOMPARE(entries.at(1).nameFile, QStringLiteral("b.SMS"));
}

void tst_SendJournal::removeWritesAtOnce()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sendjournal.json"));
    SendJournal journal;
    journal.setFileName(path);
    QVERIFY(journal.load());
    const qint64 a = journal.add(QStringLiteral("1"), QStringLiteral("one"), QStringLiteral("1.sms"));
    const qint64 b = journal.add(QStringLiteral("2"), QStringLiteral("two"), QStringLiteral("2.sms"));
    // An id is above zero because add() returns 0 for failure, as failedWriteKeepsState checks.
    QVERIFY(a > 0 && b > 0 && a != b);
    QVERIFY(journal.remove(a));
    QVERIFY(!journal.contains(a));
    QVERIFY(journal.contains(b));
    QVERIFY(journal.remove(a)); // an id that is gone already is no failure

    // A second object reads the file while the first still exists, so the removal must have been
    // written by remove() itself and not by a destructor.
    SendJournal reread;
    reread.setFileName(path);
    QVERIFY(reread.load());
    QCOMPARE(reread.entries().size(), 1);
    QCOMPARE(reread.entries().at(0).id, b);
    QCOMPARE(reread.entries().at(0).text, QStringLiteral("two"));
}

void tst_SendJournal::idsStayUniqueAfterReload()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sendjournal.json"));
    qint64 first = 0;
    {
        SendJournal journal;
        journal.setFileName(path);
        QVERIFY(journal.load());
        first = journal.add(QStringLiteral("1"), QStringLiteral("one"), QStringLiteral("1.sms"));
        QVERIFY(first > 0);
    }
    SendJournal journal;
    journal.setFileName(path);
    QVERIFY(journal.load());
    const qint64 second = journal.add(QStringLiteral("2"), QStringLiteral("two"), QStringLiteral("2.sms"));
    // The new object must continue from the ids found in the file. Starting again at the same
    // number would give two entries one id, and removing the second would take the first with it.
    QVERIFY(second > first);
    QVERIFY(journal.remove(second));
    QVERIFY(journal.contains(first));
}

void tst_SendJournal::unparsableFileIsMovedAside_data()
{
    QTest::addColumn<QByteArray>("content");
    // The first two rows are not valid JSON. The last two are valid JSON of the wrong shape: an
    // object without its message list, and an array where an object is expected. All four must end
    // the same way.
    QTest::newRow("cut short") << QByteArray("{\"version\":1,\"messages\":[{\"id\":1,\"nomer\":\"12");
    QTest::newRow("not json") << QByteArray("\x01\x02garbage");
    QTest::newRow("no message list") << QByteArray("{\"version\":1}");
    QTest::newRow("array at top") << QByteArray("[1,2,3]");
}

void tst_SendJournal::unparsableFileIsMovedAside()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sendjournal.json"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    // Closing flushes the buffered bytes; otherwise load() could find an empty file.
    f.close();

    SendJournal journal;
    journal.setFileName(path);
    QSignalSpy spy(&journal, &SendJournal::errorOccurred);
    QVERIFY(!journal.load());
    QCOMPARE(journal.error(), SendJournal::FormatError);
    QCOMPARE(spy.size(), 1);
    // The message names the file that was set aside, so a user can find the old content; the bytes
    // are compared with the original below.
    QVERIFY(journal.errorString().contains(QStringLiteral("sendjournal.json.bad1")));
    QVERIFY(journal.isEmpty());

    QFile aside(path + QStringLiteral(".bad1"));
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), content);

    // The journal goes on working with a fresh file.
    QVERIFY(journal.add(QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("x.sms")) > 0);
    QVERIFY(QFile::exists(path));
}

void tst_SendJournal::failedWriteKeepsState()
{
    QTemporaryDir dir;
    SendJournal journal;
    // The folder does not exist, so load() sees just a missing file and succeeds, and the first
    // write is what fails.
    journal.setFileName(dir.filePath(QStringLiteral("missing-folder/sendjournal.json")));
    QVERIFY(journal.load());
    // Attached after load(), so the single signal counted below belongs to add().
    QSignalSpy spy(&journal, &SendJournal::errorOccurred);
    QCOMPARE(journal.add(QStringLiteral("1"), QStringLiteral("one"), QStringLiteral("1.sms")), 0);
    QCOMPARE(journal.error(), SendJournal::WriteError);
    QCOMPARE(spy.size(), 1);
    // The entry that could not be stored is not kept in memory either; the caller got 0 and has no
    // id to remove it by.
    QVERIFY(journal.isEmpty());
}

QTEST_GUILESS_MAIN(tst_SendJournal)
#include "tst_SendJournal.moc"
