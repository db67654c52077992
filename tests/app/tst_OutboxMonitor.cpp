#include "DispatchFixture.h"

#include "AnsiCodePage.h"
#include "OutboxMonitor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

namespace {
// The file is closed on return, so its whole content is there for the next scan. A failed check
// leaves only this helper: the test is marked as failed but goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.errorString()));
    f.write(bytes);
}
} // namespace

struct MonitorFixture : Fixture
{
    MonitorFixture()
        : monitor(log.get(), dispatch.get(), &journal)
    {
        QDir(dir.path()).mkdir(QStringLiteral("out"));
        folder = dir.filePath(QStringLiteral("out"));
        monitor.setFolderSource([this] { return folder; });
        monitor.setTimerCheckedSource([this] { return timerChecked; });
        monitor.setTimerMinutesSource([this] { return minutes; });
        sender.fallback = ScriptedSender::Confirm;
    }
    QString out(const QString &name) const { return QDir(folder).filePath(name); }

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
    void tickDuringScanIsSkippedClickWaits();
    void timerSwitch();
};

// Runs once before the tests. Files without a byte order mark are read in the ANSI code page, so
// it is fixed here and not left to the machine's locale.
void tst_OutboxMonitor::initTestCase()
{
    QVERIFY(AnsiCodePage::setName("windows-1251"));
}

void tst_OutboxMonitor::sendsEachFileInItsEncoding()
{
    MonitorFixture f;
    writeFile(f.out(QStringLiteral("latin.sms")), "+79161234567\r\nHello world\r\nignored third line\r\n");
    writeFile(f.out(QStringLiteral("bom.SMS")), QByteArray("\xEF\xBB\xBF") + "222\n" + QStringLiteral("Привет мир").toUtf8());
    writeFile(f.out(QStringLiteral("ansi.sms")), "333\n\xCF\xF0\xE8\xE2\xE5\xF2\n");
    writeFile(f.out(QStringLiteral("other.txt")), "444\nnot an sms file\n");
    f.monitor.startupScan();

    QStringList calls = f.sender.calls;
    calls.sort();
    QCOMPARE(calls, (QStringList{QStringLiteral("+79161234567|Hello world"), QStringLiteral("222|Привет мир"),
                                 QStringLiteral("333|Привет")}));
    QCOMPARE(QDir(f.folder).entryList(QDir::Files), QStringList{QStringLiteral("other.txt")});
    QVERIFY(f.journal.isEmpty());
    QVERIFY(f.queueOnDisk().isEmpty());
    QCOMPARE(f.lines.first(), QStringLiteral("Старт автоматической проверки папки исходящих SMS. "));
    QCOMPARE(f.lines.last(), QStringLiteral("Финиш автоматической проверки папки исходящих SMS. "));
    for (const QString &name : {QStringLiteral("latin.sms"), QStringLiteral("bom.SMS"), QStringLiteral("ansi.sms")}) {
        const int deleted = f.lines.indexOf(QStringLiteral("Файл удален. ") + name);
        const int sent = f.lines.indexOf(QStringLiteral("Сообщение отправлено. ") + name);
        QVERIFY2(deleted >= 0 && sent > deleted, qPrintable(name));
    }
    // Memo-only start and finish lines; the rest stored, the sent lines with their numbers.
    QCOMPARE(f.logTable.rowCount(), f.lines.size() - 2);
    bool sawNumber = false;
    for (int i = 0; i < f.logTable.rowCount(); ++i) {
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
    QVERIFY(f.monitor.SpamSMS());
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
    QCOMPARE(f.sender.calls, QStringList{QStringLiteral("1|A")});
    QVERIFY(!QFile::exists(f.out(QStringLiteral("a.sms"))));
}

// A timer tick on a folder that does not exist logs three lines but stores only one row, the
// error, because the start and finish lines go to the memo alone.
void tst_OutboxMonitor::missingFolder()
{
    MonitorFixture f;
    f.folder = f.dir.filePath(QStringLiteral("nowhere"));
    f.monitor.Timer_OutboxScanTimer();
    QCOMPARE(f.lines, (QStringList{QStringLiteral("Старт автоматической проверки папки исходящих SMS. "),
                                   QStringLiteral("Папка мониторинга исходящих SMS сообщений необнаружена. Отмена действия."),
                                   QStringLiteral("Финиш автоматической проверки папки исходящих SMS. ")}));
    QCOMPARE(f.logTable.rowCount(), 1);
    QCOMPARE(f.logTable.valueAt(0, 3).toString(), QStringLiteral("Error"));

    // With the box unchecked a stray tick does nothing.
    f.lines.clear();
    // The tick itself checks the box, so one that was already on its way when the timer was
    // switched off does not start a scan.
    f.timerChecked = false;
    f.monitor.Timer_OutboxScanTimer();
    QVERIFY(f.lines.isEmpty());
}

void tst_OutboxMonitor::undecodableReportedOnce()
{
    MonitorFixture f;
    const QString bad = f.out(QStringLiteral("bad.sms"));
    writeFile(bad, "\xEF\xBB\xBF" "123\n\xCF\xF0\xE8\n");
    writeFile(f.out(QStringLiteral("good.sms")), "1\nok\n");
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.monitor.SpamSMS());
    QCOMPARE(f.lines.count(QStringLiteral("Файл не прочитан (неверная кодировка). Файл оставлен в папке. bad.sms")), 1);
    QVERIFY(QFile::exists(bad));
    QCOMPARE(f.sender.calls, QStringList{QStringLiteral("1|ok")});

    // Rewritten by its author, still broken: reported again.
    QTest::qWait(20);
    writeFile(bad, "\xEF\xBB\xBF" "123\n\xCF\xF0\xE8\xE2\xE5\xF2\n");
    QVERIFY(f.monitor.SpamSMS());
    QCOMPARE(f.lines.count(QStringLiteral("Файл не прочитан (неверная кодировка). Файл оставлен в папке. bad.sms")), 2);
}

void tst_OutboxMonitor::unreadableFileDoesNotStopScan()
{
    MonitorFixture f;
    // A link whose target is gone cannot be opened, like a file its writer holds.
    QVERIFY(QFile::link(f.dir.filePath(QStringLiteral("gone")), f.out(QStringLiteral("a-held.sms"))));
    writeFile(f.out(QStringLiteral("b.sms")), "2\nB\n");
    QVERIFY(f.monitor.SpamSMS());
    QCOMPARE(f.sender.calls, QStringList{QStringLiteral("2|B")});
    QVERIFY(QFileInfo(f.out(QStringLiteral("a-held.sms"))).isSymLink());
    QVERIFY(!f.lines.join(QLatin1Char('\n')).contains(QStringLiteral("a-held.sms")));

    // Once readable it goes at the next scan.
    writeFile(f.dir.filePath(QStringLiteral("gone")), "1\nA\n");
    QVERIFY(f.monitor.SpamSMS());
    QCOMPARE(f.sender.calls.last(), QStringLiteral("1|A"));
}

void tst_OutboxMonitor::portClosedKeepsMessageInQueue()
{
    MonitorFixture f;
    f.sender.open = false;
    writeFile(f.out(QStringLiteral("m.sms")), "12345\nkeep me\n");
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(!QFile::exists(f.out(QStringLiteral("m.sms"))));
    QCOMPARE(f.lines, (QStringList{QStringLiteral("Файл удален. m.sms"),
                                   QStringLiteral("Модем не инициализирован. Отмена действия.")}));
    const auto rows = f.queueOnDisk();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).nomer, QStringLiteral("12345"));
    QCOMPARE(rows.at(0).textSms, QStringLiteral("keep me"));
    QCOMPARE(rows.at(0).nameFile, QStringLiteral("m.sms"));
    QVERIFY(f.journal.isEmpty());

    // A manual check with the modem back sends it and empties the queue.
    f.sender.open = true;
    f.monitor.cxButton_SpamSMSClick();
    QCOMPARE(f.sender.calls, QStringList{QStringLiteral("12345|keep me")});
    QVERIFY(f.queueOnDisk().isEmpty());
    QVERIFY(f.lines.contains(QStringLiteral("Сообщение отправлено. m.sms")));
}

void tst_OutboxMonitor::journalWriteFailureKeepsFile()
{
    MonitorFixture f;
    f.journal.setFileName(f.dir.filePath(QStringLiteral("no-such-folder/sendjournal.json")));
    writeFile(f.out(QStringLiteral("m.sms")), "1\nx\n");
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(QFile::exists(f.out(QStringLiteral("m.sms"))));
    QVERIFY(f.sender.calls.isEmpty());
    QCOMPARE(f.lines.size(), 1);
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
    const auto release = qScopeGuard([&] { QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path}); });
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(f.monitor.SpamSMS());
    QVERIFY(QFile::exists(path));
    QVERIFY(f.sender.calls.isEmpty());
    QCOMPARE(f.lines, (QStringList{QStringLiteral("Ошибка удаления файла. Отмена действия."),
                                   QStringLiteral("Ошибка удаления файла. Отмена действия.")}));
    QCOMPARE(f.logTable.valueAt(0, 3).toString(), QStringLiteral("Error"));
    QVERIFY(f.journal.isEmpty());
    SendJournal reread;
    reread.setFileName(f.journal.fileName());
    QVERIFY(reread.load());
    QVERIFY(reread.isEmpty());
}

void tst_OutboxMonitor::tickDuringScanIsSkippedClickWaits()
{
    MonitorFixture f;
    writeFile(f.out(QStringLiteral("1.sms")), "1\none\n");
    writeFile(f.out(QStringLiteral("2.sms")), "2\ntwo\n");
    bool scanRefused = true;
    f.sender.duringWait = [&] {
        f.monitor.Timer_OutboxScanTimer();
        scanRefused = !f.monitor.SpamSMS();
        f.monitor.cxButton_SpamSMSClick();
    };
    f.monitor.startupScan();
    QVERIFY(scanRefused);
    QCOMPARE(f.sender.calls.size(), 2);
    QCOMPARE(f.lines.count(QStringLiteral("Старт автоматической проверки папки исходящих SMS. ")), 1);
    const int finish = f.lines.indexOf(QStringLiteral("Финиш автоматической проверки папки исходящих SMS. "));
    QVERIFY(finish > 0);
    QVERIFY(!f.lines.contains(QStringLiteral("Старт ручной проверки папки исходящих SMS. ")));
    // The click runs once the scan is over.
    QTRY_VERIFY(f.lines.contains(QStringLiteral("Финиш ручной проверки папки исходящих SMS. ")));
    QVERIFY(f.lines.indexOf(QStringLiteral("Старт ручной проверки папки исходящих SMS. ")) > finish);
}

// The interval is read when the timer is switched on or when applyTimerInterval() is called, not
// while it runs. 7 minutes give 420,000 ms, and after the change to 3 the timer keeps that value
// until it is applied: then 180,000 ms.
void tst_OutboxMonitor::timerSwitch()
{
    MonitorFixture f;
    f.minutes = 7;
    f.monitor.cxCheckBox_SpamSMS_TimerClick(true);
    QVERIFY(f.monitor.timer()->isActive());
    QCOMPARE(f.monitor.timer()->interval(), 7 * 60000);
    f.minutes = 3; // a new value alone does not touch the running timer
    QCOMPARE(f.monitor.timer()->interval(), 7 * 60000);
    f.monitor.cxCheckBox_SpamSMS_TimerClick(false);
    QVERIFY(!f.monitor.timer()->isActive());
    QCOMPARE(f.lines, (QStringList{QStringLiteral("Таймер Pelicar инициализирован. "),
                                   QStringLiteral("Таймер Pelicar выключен. ")}));
    // Sets the new interval without a log line, also while the timer is switched off.
    f.monitor.applyTimerInterval();
    QCOMPARE(f.monitor.timer()->interval(), 3 * 60000);
    QCOMPARE(f.lines.size(), 2);
}

// The timer, the watch and the queued sends all run from an event loop, which the QCoreApplication
// built by this macro provides without a display.
QTEST_GUILESS_MAIN(tst_OutboxMonitor)
#include "tst_OutboxMonitor.moc"
