/*
 * Runs the outbox monitor against a real temporary folder and follows message files from there
 * through the claim folder, the journal and the queue to a scripted sender. A scan takes the files
 * and hands their messages over; the sends run later from the event loop, so tests wait for the
 * dispatcher to be idle before they look at the result. Two rules run through the cases: a message
 * is neither lost nor sent twice, and an entry that cannot be sent stays where its writer can see
 * it. The last tests replace explicit scans with watching the folder.
 */
#include "DispatchFixture.h"

#include "AnsiCodePage.h"
#include "OutboxMonitor.h"
#include "SmsFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// QVERIFY2 returns from this helper only: a failed open marks the test as failed, but the caller
// runs on. The file is truncated if it exists, and it is complete on disk once the helper returns,
// because the QFile closes at the end of the scope.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.errorString()));
    f.write(bytes);
}
} // namespace

// Joins a monitor to the dispatcher, log and journal of the base fixture, with an existing out
// folder and a claim folder beside it. The settings are plain fields that the monitor reads
// through callbacks, so a test changes them by assignment at any time.
struct MonitorFixture : Fixture
{
    MonitorFixture()
        : monitor(log.get(), dispatch.get(), &journal)
    {
        QDir(dir.path()).mkdir(QStringLiteral("out"));
        folder = dir.filePath(QStringLiteral("out"));
        // The callbacks capture this and read the field at the moment of the call. That is how a
        // later change of folder, timerChecked or minutes reaches the monitor without another
        // setter.
        monitor.setFolderSource([this] { return folder; });
        monitor.setTimerCheckedSource([this] { return timerChecked; });
        monitor.setTimerMinutesSource([this] { return minutes; });
        // Kept outside the watched folder, under the same temporary directory, so a file can be
        // moved there by a plain rename on one file system.
        monitor.setClaimFolder(dir.filePath(QStringLiteral("claimed")));
        sender.fallback = ScriptedSender::Confirm;
    }
    QString out(const QString &name) const { return QDir(folder).filePath(name); }
    // The scan hands its files over; their sends run from the event loop.
    bool idle()
    {
        return QTest::qWaitFor([this] { return !dispatch->isBusy(); }, 20000);
    }

    OutboxMonitor monitor;
    QString folder;
    bool timerChecked = true;
    int minutes = 1;
};

class tst_OutboxMonitor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sendsEachFileInItsEncoding();
    void notAMessageStaysSilently_data();
    void notAMessageStaysSilently();
    void trailingSeparator_data();
    void trailingSeparator();
    void missingFolder();
    void undecodableReportedOnce();
    void unreadableFileDoesNotStopScan();
    void portClosedKeepsMessageInQueue();
    void journalWriteFailureKeepsFile();
    void deletionRefused();
    void scanDuringSendJoinsTheQueue();
    void timerSwitch();
    void hostileEntries_data();
    void hostileEntries();
    void fileBeingWrittenWaitsForItsLineBreak();
    void fileWithoutLineBreakGoesOnceSettled();
    void replacedDuringScanIsNotLost();
    void claimedFileLeftByKillIsSent();
    void journalledClaimDroppedAtStart();
    void claimFolderUnusableDeletesInPlace();
    void folderLinkResolvedOnce();
    void tooLargeAndTooLongReportedOnce_data();
    void tooLargeAndTooLongReportedOnce();
    void watchSendsDroppedFileWithoutTick();
    void watchWaitsForSecondHalf();
    void watchBurstInOrderEachOnce();
    void watchFolderRemovedAndCreatedAgain();
};

void tst_OutboxMonitor::initTestCase()
{
    // Fixes the code page for files that are neither marked nor valid as UTF-8, so the results do
    // not depend on the locale of the machine. If this fails, QtTest runs none of the other tests.
    QVERIFY(AnsiCodePage::setName("windows-1251"));
}

void tst_OutboxMonitor::sendsEachFileInItsEncoding()
{
    MonitorFixture f;
    writeFile(f.out(QStringLiteral("latin.sms")), "+79161234567\r\nHello world\r\nignored third line\r\n");
    // The mark is a literal of its own because a hex escape swallows every hex digit after it:
    // joined to 222, the last byte would be read as one oversized escape.
    writeFile(f.out(QStringLiteral("bom.SMS")), QByteArray("\xEF\xBB\xBF") + "222\n" + QStringLiteral("Привет мир").toUtf8());
    // In windows-1251 these six bytes are the word expected below. They are not valid UTF-8, since
    // 0xCF must be followed by a continuation byte and 0xF0 is none.
    writeFile(f.out(QStringLiteral("ansi.sms")), "333\n\xCF\xF0\xE8\xE2\xE5\xF2\n");
    writeFile(f.out(QStringLiteral("other.txt")), "444\nnot an sms file\n");
    // Its text has no line break after it: taken because it has not changed
    // for a while.
    QFile bom(f.out(QStringLiteral("bom.SMS")));
    QVERIFY(bom.open(QIODevice::ReadWrite));
    // Done after the write, which would otherwise set the modification time back to now.
    QVERIFY(bom.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    bom.close();
    f.monitor.startupScan();
    QVERIFY(f.idle());

    QStringList calls = f.sender.calls;
    // Sorted because this test does not fix the order in which the three files are sent.
    calls.sort();
    QCOMPARE(calls, (QStringList{QStringLiteral("+79161234567|Hello world"), QStringLiteral("222|Привет мир"),
                                 QStringLiteral("333|Привет")}));
    QCOMPARE(QDir(f.folder).entryList(QDir::Files), QStringList{QStringLiteral("other.txt")});
    QVERIFY(f.journal.isEmpty());
    QVERIFY(f.queueOnDisk().isEmpty());
    QCOMPARE(f.lines.first(), QStringLiteral("Старт автоматической проверки папки исходящих SMS. "));
    // The scan takes the files; their sends follow it.
    const int finish = f.lines.indexOf(QStringLiteral("Финиш автоматической проверки папки исходящих SMS. "));
    // Above 0 and not just found: the start line holds index 0.
    QVERIFY(finish > 0);
    for (const QString &name : {QStringLiteral("latin.sms"), QStringLiteral("bom.SMS"), QStringLiteral("ansi.sms")}) {
        const int deleted = f.lines.indexOf(QStringLiteral("Файл удален. ") + name);
        const int sent = f.lines.indexOf(QStringLiteral("Сообщение отправлено. ") + name);
        QVERIFY2(deleted >= 0 && deleted < finish && sent > finish, qPrintable(name));
    }
    // Memo-only start and finish lines; the rest stored, the sent lines with their numbers.
    QCOMPARE(f.logTable.rowCount(), f.lines.size() - 2);
    bool sawNumber = false;
    for (int i = 0; i < f.logTable.rowCount(); ++i) {
        // Column 1 of the log table holds the number, column 2 the text and column 3 the kind of
        // entry, which missingFolder compares with Error.
        if (f.logTable.valueAt(i, 2).toString() == QStringLiteral("Сообщение отправлено. ansi.sms")) {
            QCOMPARE(f.logTable.valueAt(i, 1).toString(), QStringLiteral("333"));
            sawNumber = true;
        }
    }
    QVERIFY(sawNumber);
    QVERIFY(!f.monitor.lastCheck().isEmpty());
}

void tst_OutboxMonitor::notAMessageStaysSilently_data()
{
    QTest::addColumn<QByteArray>("content");
    // A message needs a number on the first line and a text on the second. Each row lacks one of
    // them, and a filled third line does not make up for an empty second one.
    QTest::newRow("one line") << QByteArray("123\n");
    QTest::newRow("empty second line") << QByteArray("123\n\nthird\n");
    QTest::newRow("empty number") << QByteArray("\ntext\n");
    QTest::newRow("empty file") << QByteArray();
}

void tst_OutboxMonitor::notAMessageStaysSilently()
{
    QFETCH(QByteArray, content);
    MonitorFixture f;
    writeFile(f.out(QStringLiteral("x.sms")), content);
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    // The second scan shows that the file is passed over again without a line in the log, and not
    // merely on first sight.
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    QVERIFY(QFile::exists(f.out(QStringLiteral("x.sms"))));
    QVERIFY(f.lines.isEmpty());
    QVERIFY(f.sender.calls.isEmpty());
    QVERIFY(f.journal.isEmpty());
}

void tst_OutboxMonitor::trailingSeparator_data()
{
    QTest::addColumn<bool>("trailing");
    QTest::newRow("without") << false;
    QTest::newRow("with") << true;
}

void tst_OutboxMonitor::trailingSeparator()
{
    QFETCH(bool, trailing);
    MonitorFixture f;
    if (trailing)
        f.folder += QLatin1Char('/');
    writeFile(f.out(QStringLiteral("a.sms")), "1\nA\n");
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    QCOMPARE(f.sender.calls, QStringList{QStringLiteral("1|A")});
    QVERIFY(!QFile::exists(f.out(QStringLiteral("a.sms"))));
}

void tst_OutboxMonitor::missingFolder()
{
    MonitorFixture f;
    f.folder = f.dir.filePath(QStringLiteral("nowhere"));
    f.monitor.Timer_OutboxScanTimer();
    QCOMPARE(f.lines, (QStringList{QStringLiteral("Старт автоматической проверки папки исходящих SMS. "),
                                   QStringLiteral("Папка мониторинга исходящих SMS сообщений необнаружена. Отмена действия."),
                                   QStringLiteral("Финиш автоматической проверки папки исходящих SMS. ")}));
    // Of the three lines only the middle one is stored; start and finish appear in the memo alone.
    QCOMPARE(f.logTable.rowCount(), 1);
    QCOMPARE(f.logTable.valueAt(0, 3).toString(), QStringLiteral("Error"));

    // With the box unchecked a stray tick does nothing.
    f.lines.clear();
    f.timerChecked = false;
    f.monitor.Timer_OutboxScanTimer();
    QVERIFY(f.lines.isEmpty());
}

void tst_OutboxMonitor::undecodableReportedOnce()
{
    MonitorFixture f;
    // Judged at once, not only once its writer has surely finished.
    f.monitor.setSettleInterval(0);
    const QString bad = f.out(QStringLiteral("bad.sms"));
    // The mark announces UTF-8, but 0xCF followed by 0xF0 is not valid UTF-8. The monitor must not
    // fall back to the ANSI code page here, although the same bytes would be readable in it.
    writeFile(bad, "\xEF\xBB\xBF" "123\n\xCF\xF0\xE8\n");
    writeFile(f.out(QStringLiteral("good.sms")), "1\nok\n");
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    // Two scans, one report: a file that has not changed is not reported again, or each timer tick
    // would repeat the line.
    QCOMPARE(f.lines.count(QStringLiteral("Файл не прочитан (неверная кодировка). Файл оставлен в папке. bad.sms")), 1);
    QVERIFY(QFile::exists(bad));
    QCOMPARE(f.sender.calls, QStringList{QStringLiteral("1|ok")});

    // Rewritten by its author, still broken: reported again.
    QTest::qWait(20);
    writeFile(bad, "\xEF\xBB\xBF" "123\n\xCF\xF0\xE8\xE2\xE5\xF2\n");
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    QCOMPARE(f.lines.count(QStringLiteral("Файл не прочитан (неверная кодировка). Файл оставлен в папке. bad.sms")), 2);
}

void tst_OutboxMonitor::unreadableFileDoesNotStopScan()
{
    // Root bypasses the permission bits, so the file would be read and sent, and the test would
    // have nothing to show.
    if (::geteuid() == 0)
        QSKIP("root reads a file without read permission");
    MonitorFixture f;
    const QString held = f.out(QStringLiteral("a-held.sms"));
    writeFile(held, "1\nA\n");
    // Leaves write permission only, so opening the file for reading fails.
    QVERIFY(QFile::setPermissions(held, QFileDevice::WriteOwner));
    writeFile(f.out(QStringLiteral("b.sms")), "2\nB\n");
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    QCOMPARE(f.sender.calls, QStringList{QStringLiteral("2|B")});
    QVERIFY(QFile::exists(held));
    // A file that cannot be opened is passed over without a report, since it may become readable
    // later, as the second half of the test shows.
    QVERIFY(!f.lines.join(QLatin1Char('\n')).contains(QStringLiteral("a-held.sms")));

    // Once readable it goes at the next scan.
    QVERIFY(QFile::setPermissions(held, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    QCOMPARE(f.sender.calls.last(), QStringLiteral("1|A"));
}

void tst_OutboxMonitor::portClosedKeepsMessageInQueue()
{
    MonitorFixture f;
    // The port is closed while the file is taken. Taking a file does not depend on the modem: the
    // file is deleted, and its message must then stand in the queue on disk.
    f.sender.open = false;
    writeFile(f.out(QStringLiteral("m.sms")), "12345\nkeep me\n");
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    QVERIFY(!QFile::exists(f.out(QStringLiteral("m.sms"))));
    QCOMPARE(f.lines, (QStringList{QStringLiteral("Файл удален. m.sms"),
                                   QStringLiteral("Модем не инициализирован. Отмена действия.")}));
    const auto rows = f.queueOnDisk();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).nomer, QStringLiteral("12345"));
    QCOMPARE(rows.at(0).textSms, QStringLiteral("keep me"));
    QCOMPARE(rows.at(0).nameFile, QStringLiteral("m.sms"));
    // The queue has the message now, so the journal must no longer hold it; with both, a restart
    // could find the same message twice.
    QVERIFY(f.journal.isEmpty());

    // A manual check with the modem back sends it and empties the queue.
    f.sender.open = true;
    // The folder is empty at this point, so what gets sent can only come from the queue. The
    // single call also shows that the attempt with the closed port never reached the sender.
    f.monitor.cxButton_SpamSMSClick();
    QVERIFY(f.idle());
    QCOMPARE(f.sender.calls, QStringList{QStringLiteral("12345|keep me")});
    QVERIFY(f.queueOnDisk().isEmpty());
    QVERIFY(f.lines.contains(QStringLiteral("Сообщение отправлено. m.sms")));
}

void tst_OutboxMonitor::journalWriteFailureKeepsFile()
{
    MonitorFixture f;
    // The journal cannot be written because its folder is missing. The journal entry has to come
    // before the deletion: a file removed without it would be lost if the program stopped before
    // the send.
    f.journal.setFileName(f.dir.filePath(QStringLiteral("no-such-folder/sendjournal.json")));
    writeFile(f.out(QStringLiteral("m.sms")), "1\nx\n");
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    QVERIFY(QFile::exists(f.out(QStringLiteral("m.sms"))));
    QVERIFY(f.sender.calls.isEmpty());
    QCOMPARE(f.lines.size(), 1);
    // Only the beginning is compared, because the rest carries the reason for the failed write.
    QVERIFY(f.lines.at(0).startsWith(QStringLiteral("Ошибка записи журнала отправки: ")));
}

void tst_OutboxMonitor::deletionRefused()
{
    MonitorFixture f;
    const QString path = f.out(QStringLiteral("held.sms"));
    writeFile(path, "1\nheld\n");
    // An immutable file cannot be deleted, not even by root.
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) != 0)
        QSKIP("chattr +i is not available here");
    // Clears the flag on each way out, including a failed check. Declared after the fixture, it
    // runs before the temporary folder is removed, which would fail on an immutable file.
    const auto release = qScopeGuard([&] { QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path}); });
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    // Unlike a decoding error, a refused deletion is reported at each scan, hence two equal lines
    // for two scans.
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    QVERIFY(QFile::exists(path));
    // A file that cannot be removed must not be sent: it would be found and sent again at every
    // later scan.
    QVERIFY(f.sender.calls.isEmpty());
    QCOMPARE(f.lines, (QStringList{QStringLiteral("Ошибка удаления файла. Отмена действия."),
                                   QStringLiteral("Ошибка удаления файла. Отмена действия.")}));
    QCOMPARE(f.logTable.valueAt(0, 3).toString(), QStringLiteral("Error"));
    QVERIFY(f.journal.isEmpty());
    SendJournal reread;
    reread.setFileName(f.journal.fileName());
    QVERIFY(reread.load());
    // The file on disk is checked as well as the object in memory. An entry left there would be
    // sent at the next start while the message file still stands in the folder.
    QVERIFY(reread.isEmpty());
}

void tst_OutboxMonitor::scanDuringSendJoinsTheQueue()
{
    MonitorFixture f;
    writeFile(f.out(QStringLiteral("1.sms")), "1\none\n");
    writeFile(f.out(QStringLiteral("2.sms")), "2\ntwo\n");
    // Inside the first send's wait: a file comes, a tick and a click scan
    // the folder. Scans never wait for the modem, so they run there and
    // then; their messages join the queue behind the ones in hand.
    f.sender.duringWait = [&] {
        writeFile(f.out(QStringLiteral("3.sms")), "3\nthree\n");
        QFile three(f.out(QStringLiteral("3.sms")));
        QVERIFY(three.open(QIODevice::ReadWrite));
        QVERIFY(three.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        three.close();
        f.monitor.Timer_OutboxScanTimer();
        f.monitor.cxButton_SpamSMSClick();
    };
    f.monitor.startupScan();
    QVERIFY(f.idle());
    // The order of the first two is left open by sorting them. What counts is that the third
    // message comes after both, even if it was taken while the first was still being sent.
    QStringList firstTwo = f.sender.calls.mid(0, 2);
    firstTwo.sort();
    QCOMPARE(firstTwo, (QStringList{QStringLiteral("1|one"), QStringLiteral("2|two")}));
    QCOMPARE(f.sender.calls.mid(2), QStringList{QStringLiteral("3|three")});
    QVERIFY(f.lines.contains(QStringLiteral("Финиш ручной проверки папки исходящих SMS. ")));
    // The tick and the click both scanned, yet the file was taken once: the first of them had
    // already removed it from the folder.
    QCOMPARE(f.lines.count(QStringLiteral("Файл удален. 3.sms")), 1);
    QVERIFY(QDir(f.folder).entryList(QDir::Files).isEmpty());
    QVERIFY(f.journal.isEmpty());
}

void tst_OutboxMonitor::timerSwitch()
{
    MonitorFixture f;
    f.minutes = 7;
    f.monitor.cxCheckBox_SpamSMS_TimerClick(true);
    QVERIFY(f.monitor.timer()->isActive());
    // The interval is in milliseconds: 7 minutes make 420000.
    QCOMPARE(f.monitor.timer()->interval(), 7 * 60000);
    f.minutes = 3; // a new value alone does not touch the running timer
    QCOMPARE(f.monitor.timer()->interval(), 7 * 60000);
    f.monitor.cxCheckBox_SpamSMS_TimerClick(false);
    QVERIFY(!f.monitor.timer()->isActive());
    QCOMPARE(f.lines, (QStringList{QStringLiteral("Таймер Pelicar инициализирован. "),
                                   QStringLiteral("Таймер Pelicar выключен. ")}));
    // Takes over the new value, 3 minutes or 180000 ms, while the timer is stopped, and writes no
    // line to the log.
    f.monitor.applyTimerInterval();
    QCOMPARE(f.monitor.timer()->interval(), 3 * 60000);
    QCOMPARE(f.lines.size(), 2);
}

namespace {
enum class Hostile { Fifo, LinkToFile, LinkToFifo, LinkToDevice, Directory, BeingWritten, NonUtf8Name };
}
// Needed before Hostile can be a column of test data, because QtTest carries the values as Qt meta
// types. The macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Hostile)

void tst_OutboxMonitor::hostileEntries_data()
{
    QTest::addColumn<Hostile>("kind");
    QTest::addColumn<QString>("report");
    const QString other = QStringLiteral("Это не обычный файл. Файл оставлен в папке. x.sms");
    const QString link = QStringLiteral("Файл является ссылкой, ссылки не читаются. Файл оставлен в папке. x.sms");
    QTest::newRow("FIFO") << Hostile::Fifo << other;
    QTest::newRow("link to a file") << Hostile::LinkToFile << link;
    QTest::newRow("link to a FIFO") << Hostile::LinkToFifo << link;
    QTest::newRow("link to a device") << Hostile::LinkToDevice << link;
    QTest::newRow("directory") << Hostile::Directory << other;
    // An empty report means silence: an unfinished file is a normal state and not an error.
    QTest::newRow("file being written") << Hostile::BeingWritten << QString();
    // The name has two bytes that are not UTF-8, and each is shown as one replacement character.
    QTest::newRow("name not UTF-8") << Hostile::NonUtf8Name
                                    << QStringLiteral("Имя файла не в кодировке UTF-8. Файл оставлен в папке. \uFFFD\uFFFD.sms");
}

// Whatever stands next to them, the regular files are sent, nothing blocks,
// and nothing outside the folder is read.
void tst_OutboxMonitor::hostileEntries()
{
    QFETCH(Hostile, kind);
    QFETCH(QString, report);
    MonitorFixture f;
    // Far longer than the test runs, so the half-written file cannot count as settled and be sent.
    f.monitor.setSettleInterval(60000);
    const QString x = f.out(QStringLiteral("x.sms"));
    const QString secret = f.dir.filePath(QStringLiteral("secret"));
    // A well-formed message on purpose: if a link to it were followed, it would be sent and show
    // up among the calls.
    writeFile(secret, "+70000000000\nSECRET\n");
    const QString outsideFifo = f.dir.filePath(QStringLiteral("fifo"));
    // Built as bytes, since a QString cannot carry this name through to the file system unchanged.
    const QByteArray raw = QFile::encodeName(f.folder) + "/\xFF\xFE.sms";
    // Qt cannot name it to remove it with the temporary folder.
    const auto unlinkRaw = qScopeGuard([&] { ::unlink(raw.constData()); });
    switch (kind) {
    case Hostile::Fifo:
        // Opening a FIFO for reading normally blocks until a writer appears, and there is none
        // here. A monitor that opened it that way would hang the scan.
        QCOMPARE(::mkfifo(QFile::encodeName(x).constData(), 0600), 0);
        break;
    case Hostile::LinkToFile:
        QVERIFY(QFile::link(secret, x));
        break;
    case Hostile::LinkToFifo:
        QCOMPARE(::mkfifo(QFile::encodeName(outsideFifo).constData(), 0600), 0);
        QVERIFY(QFile::link(outsideFifo, x));
        break;
    case Hostile::LinkToDevice:
        // Reading /dev/zero never reaches an end, so following this link would not finish without
        // a size limit.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), x));
        break;
    case Hostile::Directory:
        QVERIFY(QDir(f.folder).mkdir(QStringLiteral("x.sms")));
        break;
    case Hostile::BeingWritten:
        writeFile(x, "+71112223344\nthe first half of a text");
        break;
    case Hostile::NonUtf8Name: {
        const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        // The count is 12 characters of number, 8 of text and 2 line breaks, 22 in all. The cast
        // is there because QCOMPARE wants both sides of one type.
        QCOMPARE(::write(fd, "+70000000001\nodd name\n", 22), ssize_t(22));
        ::close(fd);
        break;
    }
    }
    writeFile(f.out(QStringLiteral("a.sms")), "1\nA\n");
    writeFile(f.out(QStringLiteral("z.sms")), "2\nZ\n");

    QVERIFY(f.monitor.SpamSMS());

    QVERIFY(f.idle());
    // A second scan over the same entry, so the comparison below also proves that its report is
    // not repeated.
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    QStringList calls = f.sender.calls;
    calls.sort();
    QCOMPARE(calls, (QStringList{QStringLiteral("1|A"), QStringLiteral("2|Z")}));
    QVERIFY(!f.lines.join(QLatin1Char('\n')).contains(QStringLiteral("SECRET")));
    const QStringList errors = f.lines.filter(QStringLiteral("оставлен"));
    QCOMPARE(errors, report.isEmpty() ? QStringList() : QStringList{report});
    // Left where it was, untouched.
    if (kind == Hostile::NonUtf8Name) {
        struct stat st {};
        // lstat takes the raw bytes of the name and does not follow links, so it finds the entry
        // that Qt cannot address.
        QCOMPARE(::lstat(raw.constData(), &st), 0);
    } else {
        // QFileInfo::exists looks at the target of a link, so the link itself is asked for first.
        QVERIFY(QFileInfo(x).isSymLink() || QFileInfo::exists(x));
    }
    QVERIFY(QFile::exists(secret));
    QVERIFY(f.journal.isEmpty());
    // Nothing may be left behind in the claim folder: an entry that was moved there for a look and
    // refused would have vanished for its writer.
    QVERIFY(QDir(f.monitor.claimFolder()).isEmpty());
}

void tst_OutboxMonitor::fileBeingWrittenWaitsForItsLineBreak()
{
    MonitorFixture f;
    // With a minute to wait, only the line break can release the file within this test.
    f.monitor.setSettleInterval(60000);
    const QString path = f.out(QStringLiteral("w.sms"));
    QFile writer(path);
    QVERIFY(writer.open(QIODevice::WriteOnly));
    writer.write("+71112223344\nfirst half");
    // Pushes the first half out of the buffer of QFile, so the scan really finds a partial file
    // instead of an empty one.
    writer.flush();
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    QVERIFY(f.sender.calls.isEmpty());
    // The file must also stay under its name. Had it been claimed, the writer would go on filling
    // a file that no longer stands in the folder.
    QVERIFY(QFile::exists(path));
    writer.write(", second half\n");
    writer.close();
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    // The line break after the text marks the message as complete, so it goes at once although the
    // file changed a moment ago.
    QCOMPARE(f.sender.calls, QStringList{QStringLiteral("+71112223344|first half, second half")});
    QVERIFY(!QFile::exists(path));
}

void tst_OutboxMonitor::fileWithoutLineBreakGoesOnceSettled()
{
    MonitorFixture f;
    // Long enough for the first scan to find the file still fresh, and short enough for the retry
    // to fall within the time QTRY_COMPARE waits.
    f.monitor.setSettleInterval(150);
    writeFile(f.out(QStringLiteral("n.sms")), "5\nno line break at the end");
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    QVERIFY(f.sender.calls.isEmpty());
    // Nothing changed for the interval: the monitor looks again by itself.
    QTRY_COMPARE(f.sender.calls, QStringList{QStringLiteral("5|no line break at the end")});
    // The repeated look must not take the file a second time.
    QCOMPARE(f.lines.count(QStringLiteral("Файл удален. n.sms")), 1);
}

void tst_OutboxMonitor::replacedDuringScanIsNotLost()
{
    MonitorFixture f;
    writeFile(f.out(QStringLiteral("a.sms")), "1\nfirst\n");
    // While the first message is on its way, its writer drops the next one
    // under the same name.
    f.sender.duringWait = [&] { writeFile(f.out(QStringLiteral("a.sms")), "1\nsecond\n"); };
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    QCOMPARE(f.sender.calls, QStringList{QStringLiteral("1|first")});
    // The new file has the same name as the one already taken. A monitor that deleted by name
    // after the send would remove it here and lose the second message.
    QVERIFY(QFile::exists(f.out(QStringLiteral("a.sms"))));
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    QCOMPARE(f.sender.calls, (QStringList{QStringLiteral("1|first"), QStringLiteral("1|second")}));
    QVERIFY(!QFile::exists(f.out(QStringLiteral("a.sms"))));
}

void tst_OutboxMonitor::claimedFileLeftByKillIsSent()
{
    MonitorFixture f;
    // Claimed, then the program was killed before the journal had it.
    writeFile(QDir(f.monitor.claimFolder()).filePath(QStringLiteral("k.sms")), "7\nleft behind\n");
    writeFile(QDir(f.monitor.claimFolder()).filePath(QStringLiteral("junk.sms")), "no second line\n");
    // The journal is empty, so no claimed file matches an entry and both must stay for the scan.
    QCOMPARE(f.monitor.dropJournalledClaims(), 0);
    // The scan also goes through the claim folder, so a file left there by an earlier run is
    // treated like one just taken.
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    QCOMPARE(f.sender.calls, QStringList{QStringLiteral("7|left behind")});
    QVERIFY(f.lines.contains(QStringLiteral("Файл удален. k.sms")));
    QVERIFY(QDir(f.monitor.claimFolder()).isEmpty());
    // What is not a message goes back where its writer can see it.
    QVERIFY(QFile::exists(f.out(QStringLiteral("junk.sms"))));
    QVERIFY(f.journal.isEmpty());
}

void tst_OutboxMonitor::journalledClaimDroppedAtStart()
{
    MonitorFixture f;
    // Killed between the journal entry and the deletion: the journal sends
    // the message (it never reached the modem), the claimed copy must not
    // go a second time.
    QVERIFY(f.journal.add(QStringLiteral("7"), QStringLiteral("once"), QStringLiteral("j.sms")) != 0);
    writeFile(QDir(f.monitor.claimFolder()).filePath(QStringLiteral("j.sms")), "7\nonce\n");
    writeFile(QDir(f.monitor.claimFolder()).filePath(QStringLiteral("other.sms")), "8\nnot journalled\n");
    // Has to run before the journal is recovered, while the entry is still there to match the
    // claimed copy. Otherwise the scan would send j.sms in addition to the recovered message.
    QCOMPARE(f.monitor.dropJournalledClaims(), 1);
    QCOMPARE(f.dispatch->recoverJournal(), 1);
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    // The recovered message goes first, then the claimed file that was never journalled, each of
    // them once.
    QCOMPARE(f.sender.calls, (QStringList{QStringLiteral("7|once"), QStringLiteral("8|not journalled")}));
    QVERIFY(f.queueOnDisk().isEmpty());
    QVERIFY(f.journal.isEmpty());
}

void tst_OutboxMonitor::claimFolderUnusableDeletesInPlace()
{
    MonitorFixture f;
    // A plain file where the claim folder should be: no rename is possible.
    writeFile(f.dir.filePath(QStringLiteral("blocker")), "");
    // The path leads through a plain file, so the folder can neither exist nor be created. The
    // monitor then has to delete the file where it stands and still send its message.
    f.monitor.setClaimFolder(f.dir.filePath(QStringLiteral("blocker/claimed")));
    writeFile(f.out(QStringLiteral("p.sms")), "3\nin place\n");
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    QCOMPARE(f.sender.calls, QStringList{QStringLiteral("3|in place")});
    QVERIFY(!QFile::exists(f.out(QStringLiteral("p.sms"))));
    QVERIFY(f.lines.contains(QStringLiteral("Файл удален. p.sms")));
}

void tst_OutboxMonitor::folderLinkResolvedOnce()
{
    MonitorFixture f;
    QDir(f.dir.path()).mkdir(QStringLiteral("other"));
    const QString link = f.dir.filePath(QStringLiteral("outlink"));
    const QString real = f.folder;
    QVERIFY(QFile::link(real, link));
    f.folder = link;
    // Written through the real path, so the test itself does not depend on how the link is
    // resolved.
    writeFile(QDir(real).filePath(QStringLiteral("a.sms")), "1\nA\n");
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    QCOMPARE(f.sender.calls, QStringList{QStringLiteral("1|A")});

    // The link is turned to another folder: scans stay with the first one.
    QVERIFY(QFile::remove(link));
    // The setting still has the same text, but the link now leads elsewhere. The monitor keeps the
    // folder it resolved first, so whoever can turn the link cannot redirect the scans.
    QVERIFY(QFile::link(f.dir.filePath(QStringLiteral("other")), link));
    writeFile(f.dir.filePath(QStringLiteral("other/b.sms")), "2\nB\n");
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    QCOMPARE(f.sender.calls, QStringList{QStringLiteral("1|A")});

    // Applying the setting again follows the link anew.
    f.folder = f.dir.filePath(QStringLiteral("other"));
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    QCOMPARE(f.sender.calls.last(), QStringLiteral("2|B"));
}

void tst_OutboxMonitor::tooLargeAndTooLongReportedOnce_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("report");
    QTest::newRow("over the size limit")
        << QByteArray("1\n") + QByteArray(SmsFile::MaxFileSize, 'x') + "\n"
        << QStringLiteral("Файл слишком большой. Файл оставлен в папке. big.sms");
    // 256 parts of 153 septets.
    QTest::newRow("over 255 parts") << QByteArray("1\n") + QByteArray(153 * 256, 'x') + "\n"
                                    << QStringLiteral("Сообщение слишком длинное (больше 255 частей). Файл оставлен в папке. big.sms");
}

void tst_OutboxMonitor::tooLargeAndTooLongReportedOnce()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, report);
    MonitorFixture f;
    writeFile(f.out(QStringLiteral("big.sms")), content);
    writeFile(f.out(QStringLiteral("ok.sms")), "2\nfine\n");
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.idle());
    // Two scans give one line. The filter goes by file name, so it would also catch a deletion or
    // a sent line for this file.
    QCOMPARE(f.lines.filter(QStringLiteral("big.sms")), QStringList{report});
    QVERIFY(QFile::exists(f.out(QStringLiteral("big.sms"))));
    QCOMPARE(f.sender.calls, QStringList{QStringLiteral("2|fine")});
    QVERIFY(f.journal.isEmpty());
}

namespace {
// Turns on watching for an existing out folder. The base has created the folder and the
// initializer of watch has run before the constructor body, so updateWatch() sees both.
struct WatchFixture : MonitorFixture
{
    WatchFixture()
    {
        monitor.setWatchSource([this] { return watch; });
        monitor.updateWatch();
    }
    bool watch = true;
};
} // namespace

void tst_OutboxMonitor::watchSendsDroppedFileWithoutTick()
{
    WatchFixture f;
    QVERIFY(f.monitor.isWatching());
    // The timer is off and the test calls no scan, so only the watch can bring the file to the
    // sender.
    QVERIFY(!f.monitor.timer()->isActive());
    writeFile(f.out(QStringLiteral("drop.sms")), "1\ndropped\n");
    QTRY_COMPARE(f.sender.calls, QStringList{QStringLiteral("1|dropped")});
    QCOMPARE(f.lines.first(), QStringLiteral("Старт автоматической проверки папки исходящих SMS. "));
    QVERIFY(!QFile::exists(f.out(QStringLiteral("drop.sms"))));

    // Switched off: a new file waits for the timer or a click.
    f.watch = false;
    // Changing the field alone does nothing to a running watch; updateWatch() makes the monitor
    // ask the callback again.
    f.monitor.updateWatch();
    QVERIFY(!f.monitor.isWatching());
    writeFile(f.out(QStringLiteral("later.sms")), "2\nlater\n");
    // Gives a wrongly kept watch time to react. The wait runs the event loop, so a late
    // notification would be handled and counted.
    QTest::qWait(600);
    QCOMPARE(f.sender.calls.size(), 1);
}

void tst_OutboxMonitor::watchWaitsForSecondHalf()
{
    WatchFixture f;
    QFile writer(f.out(QStringLiteral("halves.sms")));
    QVERIFY(writer.open(QIODevice::WriteOnly));
    writer.write("+71112223344\nthe first half");
    writer.flush();
    // Runs the event loop, so the monitor can notice the half-written file. The test relies on the
    // default settle interval being longer than this pause; a shorter one would send the first
    // half by itself.
    QTest::qWait(200);
    writer.write(" and the second half\n");
    writer.close();
    QTRY_COMPARE(f.sender.calls, QStringList{QStringLiteral("+71112223344|the first half and the second half")});
}

void tst_OutboxMonitor::watchBurstInOrderEachOnce()
{
    WatchFixture f;
    QStringList expected;
    for (int i = 0; i < 50; ++i) {
        // Padded to two digits, so the order of names equals the order of writing: 7 gives m07.sms
        // and the call 07|message 07.
        const QString n = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        writeFile(f.out(QStringLiteral("m%1.sms").arg(n)), QStringLiteral("%1\nmessage %1\n").arg(n).toUtf8());
        expected << QStringLiteral("%1|message %1").arg(n);
    }
    // The event loop did not run while the files were written, so the notifications for the whole
    // burst are handled from here on.
    QTRY_COMPARE(f.sender.calls.size(), 50);
    QCOMPARE(f.sender.calls, expected);
    for (int i = 0; i < 50; ++i)
        QCOMPARE(f.lines.count(QStringLiteral("Файл удален. m%1.sms").arg(i, 2, 10, QLatin1Char('0'))), 1);
    QVERIFY(QDir(f.folder).isEmpty());
    // Its own deletions do not make the monitor scan again.
    const int scans = f.lines.count(QStringLiteral("Старт автоматической проверки папки исходящих SMS. "));
    QTest::qWait(600);
    QCOMPARE(f.lines.count(QStringLiteral("Старт автоматической проверки папки исходящих SMS. ")), scans);
}

void tst_OutboxMonitor::watchFolderRemovedAndCreatedAgain()
{
    WatchFixture f;
    QVERIFY(f.monitor.isWatching());
    QVERIFY(QDir(f.folder).removeRecursively());
    const QString said = QStringLiteral("Слежение за папкой исходящих SMS не включено (папка не найдена). "
                                        "Папка проверяется по таймеру.");
    QTRY_COMPARE(f.lines.count(said), 1);
    QVERIFY(!f.monitor.isWatching());
    // Asking for the watch again while the folder is still missing must not repeat the report.
    f.monitor.updateWatch();
    QCOMPARE(f.lines.count(said), 1);

    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("out")));
    // No call to updateWatch() here: the monitor has to notice by itself that the folder is back
    // and resume the watch.
    QTRY_VERIFY(f.monitor.isWatching());
    writeFile(f.out(QStringLiteral("back.sms")), "3\nback again\n");
    QTRY_COMPARE(f.sender.calls, QStringList{QStringLiteral("3|back again")});
    // Coming back adds no second report; the line belongs to the loss of the folder alone.
    QCOMPARE(f.lines.count(said), 1);
}

// The main function creates a QCoreApplication without a GUI, and its event loop is what timers,
// folder watching and queued sends run on. The moc include has to follow because the Q_OBJECT
// class is declared in this source file.
QTEST_GUILESS_MAIN(tst_OutboxMonitor)
#include "tst_OutboxMonitor.moc"
