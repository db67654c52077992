#include "DispatchFixture.h"

#include <QTest>
#include <QDir>
#include <QThread>

#include <algorithm>

#include <thread>

class tst_MessageDispatch : public QObject
{
    Q_OBJECT
private slots:
    void sendOneSms_data();
    void sendOneSms();
    void numberAndTextPassUnchanged();
    void journalledMessageIsNeverDropped_data();
    void journalledMessageIsNeverDropped();
    void checkUnsentRetryOrder();
    void checkUnsentWithPortClosed();
    void checkUnsentTrimsRow();
    void secondSendWaitsForTheFirst();
    void recoverJournal();
    void notifications();
    void receivedFromWorkerThreadIsLoggedOnOwnThread();
    void sqlStatus();
    void gridChangesReachFileAtOnce();
    void queueWriteFailureLeavesOneRow();
};

void tst_MessageDispatch::sendOneSms_data()
{
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<QList<int>>("tries");
    QTest::addColumn<bool>("addNotSen");
    QTest::addColumn<int>("expectedCalls");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QStringList>("expectedLines");
    QTest::addColumn<bool>("queued");

    const QString sending = QStringLiteral("Отправка сообщения. 123 / hi");
    const QString sentLine = QStringLiteral("Сообщение отправлено. id.sms");
    const QString retryError = QStringLiteral("Ошибка повторной отправки SMS. ");
    const QString closed = QStringLiteral("Модем не инициализирован. Отмена действия.");
    using S = ScriptedSender;

    QTest::newRow("first try") << true << QList<int>{S::Confirm} << true << 1 << true << QStringList{sending, sentLine} << false;
    QTest::newRow("second try") << true << QList<int>{S::Fail, S::Confirm} << true << 2 << true << QStringList{sending, sentLine} << false;
    QTest::newRow("both fail, queued") << true << QList<int>{S::Fail, S::Fail} << true << 2 << false
                                       << QStringList{sending, retryError} << true;
    QTest::newRow("both fail, not queued") << true << QList<int>{S::Fail, S::Fail} << false << 2 << false
                                           << QStringList{sending} << false;
    QTest::newRow("port closed") << false << QList<int>{} << true << 0 << false << QStringList{closed} << false;
    QTest::newRow("port closes during tries") << true << QList<int>{S::ClosePort, S::Fail} << true << 2 << false
                                              << QStringList{sending, retryError, closed} << true;
}

void tst_MessageDispatch::sendOneSms()
{
    QFETCH(bool, portOpen);
    QFETCH(QList<int>, tries);
    QFETCH(bool, addNotSen);
    QFETCH(int, expectedCalls);
    QFETCH(bool, sent);
    QFETCH(QStringList, expectedLines);
    QFETCH(bool, queued);

    Fixture f;
    f.sender.open = portOpen;
    for (int t : tries)
        f.sender.script << ScriptedSender::Try(t);
    f.dispatch->setCurrentSmsId(QStringLiteral("id.sms"));
    f.dispatch->SendOneSms(QStringLiteral("123"), QStringLiteral("hi"), addNotSen);

    QCOMPARE(f.sender.calls.size(), expectedCalls);
    QCOMPARE(f.dispatch->SmsSentFlag(), sent);
    QCOMPARE(f.lines, expectedLines);
    QVERIFY(!f.dispatch->isBusy());
    for (bool c : f.sender.confirmFlags)
        QCOMPARE(c, false); // no status report is asked for
    const auto rows = f.queueOnDisk();
    QCOMPARE(rows.size(), queued ? 1 : 0);
    if (queued) {
        QCOMPARE(rows.at(0).nomer, QStringLiteral("123"));
        QCOMPARE(rows.at(0).textSms, QStringLiteral("hi"));
        QCOMPARE(rows.at(0).nameFile, QStringLiteral("id.sms"));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d \\d\\d:\\d\\d:\\d{4}$")).match(rows.at(0).data).hasMatch());
    }

    // The stored log rows carry the number and the status.
    QCOMPARE(f.logTable.rowCount(), expectedLines.size());
    for (int i = 0; i < expectedLines.size(); ++i) {
        const bool closedLine = expectedLines.at(i).startsWith(QStringLiteral("Модем"));
        const bool errorLine = closedLine || expectedLines.at(i).startsWith(QStringLiteral("Ошибка"));
        QCOMPARE(f.logTable.valueAt(i, 1).toString(), closedLine ? QString() : QStringLiteral("123"));
        QCOMPARE(f.logTable.valueAt(i, 3).toString(), errorLine ? QStringLiteral("Error") : QStringLiteral("Info"));
    }
}

void tst_MessageDispatch::numberAndTextPassUnchanged()
{
    Fixture f;
    f.sender.script = {ScriptedSender::Confirm};
    const QString text(400, QLatin1Char('x'));
    f.dispatch->SendOneSms(QStringLiteral("  +7 916 "), text, true);
    QCOMPARE(f.sender.calls, QStringList{QStringLiteral("  +7 916 |") + text});
}

// Three ways a folder message can end. Only the confirmed one may leave no queue row; with the
// port closed there is no try to script, yet the message must still be kept.
void tst_MessageDispatch::journalledMessageIsNeverDropped_data()
{
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<QList<int>>("tries");
    QTest::addColumn<bool>("queued");

    QTest::newRow("sent") << true << QList<int>{ScriptedSender::Confirm} << false;
    QTest::newRow("failed") << true << QList<int>{ScriptedSender::Fail, ScriptedSender::Fail} << true;
    QTest::newRow("port closed") << false << QList<int>{} << true;
}

void tst_MessageDispatch::journalledMessageIsNeverDropped()
{
    QFETCH(bool, portOpen);
    QFETCH(QList<int>, tries);
    QFETCH(bool, queued);

    Fixture f;
    f.sender.open = portOpen;
    for (int t : tries)
        f.sender.script << ScriptedSender::Try(t);
    // Longer than one message and than the old 500-character text field:
    // the queue is where it is retried from, so nothing of it may be cut.
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("Текст %1 ").arg(i);
    const qint64 id = f.journal.add(QStringLiteral("555"), text, QStringLiteral("f.sms"));
    QVERIFY(id > 0);
    f.dispatch->setCurrentSmsId(QStringLiteral("f.sms"));
    f.dispatch->sendJournalled(id, QStringLiteral("555"), text);

    const auto rows = f.queueOnDisk();
    QCOMPARE(rows.size(), queued ? 1 : 0);
    if (queued) {
        QCOMPARE(rows.at(0).nameFile, QStringLiteral("f.sms"));
        QCOMPARE(rows.at(0).textSms, text);
    }
    SendJournal reread;
    reread.setFileName(f.journal.fileName());
    QVERIFY(reread.load());
    QVERIFY(reread.isEmpty());
    if (!portOpen)
        QCOMPARE(f.lines, QStringList{QStringLiteral("Модем не инициализирован. Отмена действия.")});
}

void tst_MessageDispatch::checkUnsentRetryOrder()
{
    Fixture f;
    for (const char *name : {"A", "B", "C"}) {
        const QString n = QString::fromLatin1(name);
        QVERIFY(f.queue->enqueue({QStringLiteral("t"), n, n + QStringLiteral("-text"), n + QStringLiteral(".sms")}));
    }
    f.sender.fallback = ScriptedSender::Confirm;
    f.sender.confirmOnly = [](const QString &phone, const QString &) { return phone == QStringLiteral("B"); };
    f.dispatch->CheckUnsentSms();

    // B is deleted, the pass starts again: A a second time, then C once.
    const QStringList order{QStringLiteral("A|A-text"), QStringLiteral("A|A-text"), QStringLiteral("B|B-text"),
                            QStringLiteral("A|A-text"), QStringLiteral("A|A-text"), QStringLiteral("C|C-text"),
                            QStringLiteral("C|C-text")};
    QCOMPARE(f.sender.calls, order);
    const auto rows = f.queueOnDisk();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).nomer, QStringLiteral("A"));
    QCOMPARE(rows.at(1).nomer, QStringLiteral("C"));
    QCOMPARE(f.lines.first(), QStringLiteral("Отправка <<неотправленных>> сообщений."));
    QVERIFY(f.lines.contains(QStringLiteral("Сообщение отправлено. B.sms")));
    QVERIFY(!f.lines.contains(QStringLiteral("Ошибка повторной отправки SMS. ")));
}

void tst_MessageDispatch::checkUnsentWithPortClosed()
{
    Fixture f;
    f.sender.open = false;
    QVERIFY(f.queue->enqueue({QStringLiteral("t"), QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("1.sms")}));
    QVERIFY(f.queue->enqueue({QStringLiteral("t"), QStringLiteral("2"), QStringLiteral("y"), QStringLiteral("2.sms")}));
    f.dispatch->CheckUnsentSms();
    const QString closed = QStringLiteral("Модем не инициализирован. Отмена действия.");
    QCOMPARE(f.lines, (QStringList{QStringLiteral("Отправка <<неотправленных>> сообщений."), closed, closed}));
    QCOMPARE(f.queueOnDisk().size(), 2);

    // An empty queue says nothing at all.
    Fixture empty;
    empty.dispatch->CheckUnsentSms();
    QVERIFY(empty.lines.isEmpty());
}

void tst_MessageDispatch::checkUnsentTrimsRow()
{
    Fixture f;
    QVERIFY(f.queue->enqueue({QStringLiteral("t"), QStringLiteral("  123 "), QStringLiteral(" text "), QStringLiteral(" n.sms ")}));
    f.sender.script = {ScriptedSender::Confirm};
    f.dispatch->CheckUnsentSms();
    QCOMPARE(f.sender.calls, QStringList{QStringLiteral("123|text")});
    QCOMPARE(f.dispatch->CurrentSmsId(), QStringLiteral("n.sms"));
    QVERIFY(f.queueOnDisk().isEmpty());
}

void tst_MessageDispatch::secondSendWaitsForTheFirst()
{
    Fixture f;
    f.sender.fallback = ScriptedSender::Confirm;
    f.dispatch->setCurrentSmsId(QStringLiteral("first.sms"));
    bool sawBusy = false;
    f.sender.duringWait = [&] {
        // A click arriving inside the first send's wait.
        sawBusy = f.dispatch->isBusy();
        f.dispatch->SendOneSms(QStringLiteral("2"), QStringLiteral("second"), true);
    };
    f.dispatch->SendOneSms(QStringLiteral("1"), QStringLiteral("first"), true);
    QVERIFY(sawBusy);
    // The first send finished alone, with its own flag and identifier.
    QCOMPARE(f.sender.calls, QStringList{QStringLiteral("1|first")});
    QCOMPARE(f.lines.last(), QStringLiteral("Сообщение отправлено. first.sms"));
    QTRY_COMPARE(f.sender.calls.size(), 2);
    QCOMPARE(f.sender.calls.at(1), QStringLiteral("2|second"));
    QVERIFY(!f.dispatch->isBusy());
}

void tst_MessageDispatch::recoverJournal()
{
    Fixture f;
    QVERIFY(f.journal.add(QStringLiteral("111"), QStringLiteral("one"), QStringLiteral("1.sms")) > 0);
    QVERIFY(f.journal.add(QStringLiteral("222"), QStringLiteral("two"), QStringLiteral("2.sms")) > 0);
    f.dispatch->setCurrentSmsId(QStringLiteral("kept"));
    QCOMPARE(f.dispatch->recoverJournal(), 2);
    QVERIFY(f.journal.isEmpty());
    QCOMPARE(f.dispatch->CurrentSmsId(), QStringLiteral("kept"));
    const auto rows = f.queueOnDisk();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).nomer, QStringLiteral("111"));
    QCOMPARE(rows.at(0).textSms, QStringLiteral("one"));
    QCOMPARE(rows.at(0).nameFile, QStringLiteral("1.sms"));
    QCOMPARE(rows.at(1).nameFile, QStringLiteral("2.sms"));
    QCOMPARE(f.lines.size(), 2);
    QVERIFY(f.lines.at(0).endsWith(QStringLiteral("1.sms")));
    QCOMPARE(f.logTable.valueAt(0, 1).toString(), QStringLiteral("111"));
}

void tst_MessageDispatch::notifications()
{
    Fixture f;
    f.dispatch->setCurrentSmsId(QStringLiteral("x.sms"));
    f.dispatch->mdGsm1SmsReceived(QString(), 0, SmsContent{QStringLiteral("+79160000000"), QStringLiteral("Привет")});
    f.dispatch->mdGsm1SmsReceived(QStringLiteral("SM"), 3, std::nullopt); // a stored-message notice: nothing
    f.dispatch->mdGsm1Ring(QStringLiteral("+79161111111"));
    f.dispatch->mdGsm1GsmError(QStringLiteral(" 500"));
    f.dispatch->mdGsm1SmsSent(QStringLiteral(" 1"), 1, std::nullopt);
    QCOMPARE(f.lines, (QStringList{QStringLiteral("Сообщение принято.  текст: Привет"),
                                   QStringLiteral("Звонок. +79161111111"), QStringLiteral("Ошибка GSM модема:  500"),
                                   QStringLiteral("Сообщение отправлено. x.sms")}));
    QVERIFY(f.dispatch->SmsSentFlag());
    QCOMPARE(f.logTable.valueAt(0, 1).toString(), QStringLiteral("+79160000000"));
    QCOMPARE(f.logTable.valueAt(1, 1).toString(), QStringLiteral("+79161111111"));
    QCOMPARE(f.logTable.valueAt(2, 1).toString(), QString());
    QCOMPARE(f.logTable.valueAt(3, 1).toString(), QString());
    for (int i = 0; i < 4; ++i)
        QCOMPARE(f.logTable.valueAt(i, 3).toString(), QStringLiteral("Info"));
}

// A message can arrive on another thread, while the log belongs to the dispatcher's thread.
// postSmsReceived() has to carry the message across, and nothing may be logged on the caller's
// thread.
void tst_MessageDispatch::receivedFromWorkerThreadIsLoggedOnOwnThread()
{
    Fixture f;
    QThread *loggedOn = nullptr;
    // A lambda connected without a context object runs on the thread that emits the signal, so it
    // records where the logging really took place.
    QObject::connect(f.log.get(), &ActivityLog::memoLine, [&] { loggedOn = QThread::currentThread(); });
    // A plain thread, joined: what the session's worker does is hand over
    // the message and end.
    std::thread worker([&f] {
        f.dispatch->postSmsReceived(QString(), 0, SmsContent{QStringLiteral("100"), QStringLiteral("from worker")});
    });
    // While this thread is blocked here it cannot process events, so the message has to outlive
    // the worker that posted it.
    worker.join();
    // Runs the event loop, which delivers the posted message and writes the line.
    QTRY_COMPARE(f.lines.size(), 1);
    QCOMPARE(f.lines.at(0), QStringLiteral("Сообщение принято.  текст: from worker"));
    QCOMPARE(loggedOn, QThread::currentThread());
}

void tst_MessageDispatch::sqlStatus()
{
    Fixture f;
    QStringList written;
    bool enabled = true;
    f.dispatch->setSqlStatusEnabledSource([&] { return enabled; });
    f.dispatch->setSqlStatusWriter([&](const QString &n, const QString &id, const QString &s, const QString &b) {
        written << QStringList{n, id, s, b}.join(QLatin1Char('|'));
    });
    f.dispatch->setCurrentSmsId(QStringLiteral("a.sms"));
    f.sender.script = {ScriptedSender::Confirm};
    f.dispatch->SendOneSms(QStringLiteral("1"), QStringLiteral("t"), true);
    f.sender.script = {ScriptedSender::Fail, ScriptedSender::Fail};
    f.dispatch->SendOneSms(QStringLiteral("2"), QStringLiteral("u"), true);
    QCOMPARE(written, (QStringList{QStringLiteral("1|a.sms|Отправка сообщения|t"),
                                   QStringLiteral("1|a.sms|Сообщение отправлено|t"),
                                   QStringLiteral("2|a.sms|Отправка сообщения|u"),
                                   QStringLiteral("2|a.sms|Ошибка повторной отправки SMS|u")}));
    written.clear();
    enabled = false;
    f.sender.script = {ScriptedSender::Confirm};
    f.dispatch->SendOneSms(QStringLiteral("3"), QStringLiteral("v"), true);
    f.dispatch->setCurrentSmsId(QString());
    enabled = true;
    f.sender.script = {ScriptedSender::Confirm};
    f.dispatch->SendOneSms(QStringLiteral("4"), QStringLiteral("w"), true);
    QVERIFY(written.isEmpty());
}

// Edits that go straight to the table, past UnsentQueue, must still be written to the queue's file
// without a separate save.
void tst_MessageDispatch::gridChangesReachFileAtOnce()
{
    Fixture f;
    QVERIFY(f.queue->enqueue({QStringLiteral("t"), QStringLiteral("1"), QStringLiteral("one"), QStringLiteral("1.sms")}));
    QVERIFY(f.queue->enqueue({QStringLiteral("t"), QStringLiteral("2"), QStringLiteral("two"), QStringLiteral("2.sms")}));
    QCOMPARE(f.queueOnDisk().size(), 2);

    // What the grid does: an edit of the number, then a deletion, straight on the table.
    QVERIFY(f.queueTable.seek(0));
    QVERIFY(f.queueTable.edit());
    QVERIFY(f.queueTable.setValue(QStringLiteral("Nomer"), QStringLiteral("+100")));
    QVERIFY(f.queueTable.post());
    // Repeats the read until the change is on disk. value(0) yields an empty row if the list is
    // empty at that moment, where at(0) would stop the program.
    QTRY_COMPARE(f.queueOnDisk().value(0).nomer, QStringLiteral("+100"));
    QVERIFY(f.queueTable.seek(1));
    QVERIFY(f.queueTable.remove());
    QTRY_COMPARE(f.queueOnDisk().size(), 1);
    QCOMPARE(f.queueOnDisk().at(0).textSms, QStringLiteral("one"));
}

void tst_MessageDispatch::queueWriteFailureLeavesOneRow()
{
    Fixture f;
    f.sender.fallback = ScriptedSender::Fail;
    // unsentsms.xml cannot be written: a folder stands in its place.
    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("unsentsms.xml")));
    const qint64 id = f.journal.add(QStringLiteral("+79160000001"), QStringLiteral("first"), QStringLiteral("first.sms"));
    QVERIFY(id != 0);
    f.dispatch->setCurrentSmsId(QStringLiteral("first.sms"));
    f.dispatch->holdBusy();
    f.dispatch->sendJournalled(id, QStringLiteral("+79160000001"), QStringLiteral("first"));
    f.dispatch->releaseBusy();
    // The row is only in memory: the journal still holds the message.
    QVERIFY(f.journal.contains(id));
    QVERIFY(std::any_of(f.lines.cbegin(), f.lines.cend(), [](const QString &l) {
        return l.startsWith(QStringLiteral("Ошибка записи очереди неотправленных SMS: "));
    }));

    // The file can be written again: the next queued message writes both
    // rows, and the journal lets go of the first.
    QVERIFY(QDir(f.dir.path()).rmdir(QStringLiteral("unsentsms.xml")));
    f.dispatch->setCurrentSmsId(QStringLiteral("second.sms"));
    f.dispatch->SendOneSms(QStringLiteral("+79160000002"), QStringLiteral("second"), true);
    QCOMPARE(f.queueOnDisk().size(), 2);
    QVERIFY(!f.journal.contains(id));

    // A restart finds nothing to file again: one row for the message.
    SendJournal journal;
    journal.setFileName(f.journal.fileName());
    QVERIFY(journal.load());
    LocalTable table;
    table.setFileName(f.queueTable.fileName());
    table.setFields(UnsentQueue::fields());
    UnsentQueue queue(&table);
    MessageDispatch restarted(f.log.get(), &queue, &journal);
    QCOMPARE(restarted.recoverJournal(), 0);
    int firstRows = 0;
    for (const UnsentQueue::Row &row : f.queueOnDisk())
        firstRows += row.nameFile == QStringLiteral("first.sms") ? 1 : 0;
    QCOMPARE(firstRows, 1);
}

// Builds a main() with a QCoreApplication: an event loop is needed for the sends, but no display.
// The moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_MessageDispatch)
#include "tst_MessageDispatch.moc"
