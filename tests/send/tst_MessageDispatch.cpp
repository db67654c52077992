/*
 * Drives the message dispatcher against a scripted sender and checks the calls to the sender, the
 * log, the signals, the journal and the queue of unsent messages. A test submits messages or
 * starts a retry through a fixture, lets the event loop run until the dispatcher is idle, and then
 * reads the recorded calls and the stored rows. Several cases rest on one rule: a journalled
 * message stays in the journal until it is sent or has its row in the unsent queue. Sending starts
 * from the event loop and not inside submit, so a test can look at the journal or withdraw a
 * message first.
 */
#include "DispatchFixture.h"
#include "PartLimit.h"

#include <QTest>
#include <QDir>
#include <QThread>

#include <algorithm>

#include <thread>

// Each test builds a fixture of its own, so scripts, journals, queues and logs are not carried
// from one test or table row to the next.
class tst_MessageDispatch : public QObject
{
    Q_OBJECT
private slots:
    void priorityOrder_data();
    void priorityOrder();
    void sendOneSms_data();
    void sendOneSms();
    void numberAndTextPassUnchanged();
    void journalledMessageIsNeverDropped_data();
    void journalledMessageIsNeverDropped();
    void checkUnsentRetryOrder();
    void editedRowIsJudgedAsAnyMessage_data();
    void editedRowIsJudgedAsAnyMessage();
    void checkUnsentWithPortClosed();
    void portClosedIsNeverSending_data();
    void portClosedIsNeverSending();
    void checkUnsentTrimsRow();
    void secondSendWaitsForTheFirst();
    void eachSignalNamesItsOwnMessage();
    void refusedByTheRules_data();
    void refusedByTheRules();
    void withdrawBeforeTheSend();
    void recoverJournal();
    void stopLeavesQueuedMessagesInTheJournal();
    void notifications();
    void receivedFromWorkerThreadIsLoggedOnOwnThread();
    void gridChangesReachFileAtOnce();
    void queueWriteFailureLeavesOneRow();
};

void tst_MessageDispatch::sendOneSms_data()
{
    QTest::addColumn<bool>("portOpen");
    // The outcomes are kept as plain int and cast back to ScriptedSender::Try in the test, so the
    // column needs no metatype of its own. One entry answers one call to the sender. The origin
    // column is handled the same way.
    QTest::addColumn<QList<int>>("tries");
    QTest::addColumn<int>("origin");
    QTest::addColumn<int>("expectedCalls");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QStringList>("expectedLines");
    QTest::addColumn<bool>("queued");

    // The log lines are compared whole, so a change of wording in the dispatcher has to be
    // followed here. The sending line names the number and the text, the sent line the message's
    // id.
    const QString sending = QStringLiteral("Отправка сообщения. 123 / hi");
    const QString sentLine = QStringLiteral("Сообщение отправлено. id.sms");
    const QString retryError = QStringLiteral("Ошибка повторной отправки SMS. ");
    const QString closed = QStringLiteral("Модем не инициализирован. Отмена действия.");
    using S = ScriptedSender;

    const int folder = int(OutgoingMessage::Origin::Folder);
    const int alert = int(OutgoingMessage::Origin::Alert);
    const int sql = int(OutgoingMessage::Origin::Sql);
    QTest::newRow("first try") << true << QList<int>{S::Confirm} << folder << 1 << true << QStringList{sending, sentLine} << false;
    // The first failure leads to a second try without a log line of its own, so the log reads the
    // same as for a success at the first try.
    QTest::newRow("second try") << true << QList<int>{S::Fail, S::Confirm} << folder << 2 << true << QStringList{sending, sentLine} << false;
    // Two tries are made, not more. After the second failure the message gets a row in the unsent
    // queue and the retry error is logged.
    QTest::newRow("both fail, queued") << true << QList<int>{S::Fail, S::Fail} << folder << 2 << false
                                       << QStringList{sending, retryError} << true;
    // An outbox row goes back to its table.
    QTest::newRow("both fail, not queued") << true << QList<int>{S::Fail, S::Fail} << sql << 2 << false
                                           << QStringList{sending} << false;
    // An alert with the modem away is said and dropped; a file's message is
    // kept (journalledMessageIsNeverDropped).
    QTest::newRow("port closed") << false << QList<int>{} << alert << 0 << false << QStringList{closed} << false;
    // The port closes at the first try and the second one is still made. The log then has the
    // retry error as well as the closed port line, and the message is kept.
    QTest::newRow("port closes during tries") << true << QList<int>{S::ClosePort, S::Fail} << folder << 2 << false
                                              << QStringList{sending, retryError, closed} << true;
}

void tst_MessageDispatch::sendOneSms()
{
    QFETCH(bool, portOpen);
    QFETCH(QList<int>, tries);
    QFETCH(int, origin);
    QFETCH(int, expectedCalls);
    QFETCH(bool, sent);
    QFETCH(QStringList, expectedLines);
    QFETCH(bool, queued);

    Fixture f;
    f.sender.open = portOpen;
    for (int t : tries)
        f.sender.script << ScriptedSender::Try(t);
    const auto o = OutgoingMessage::Origin(origin);
    QStringList outcome;
    // Both signals write to one list, so a message reported twice, or as sent and as failed, would
    // show as an extra entry.
    QObject::connect(f.dispatch.get(), &MessageDispatch::messageSent, [&](const OutgoingMessage &m, int) {
        outcome << QStringLiteral("sent ") + m.id;
    });
    QObject::connect(f.dispatch.get(), &MessageDispatch::messageFailed,
                     [&](const OutgoingMessage &m, MessageDispatch::Failure, const QString &) {
                         outcome << QStringLiteral("failed ") + m.id;
                     });
    // An alert has no id of its own.
    const QString id = o == OutgoingMessage::Origin::Alert ? QString() : QStringLiteral("id.sms");
    QVERIFY(f.submitAndWait(o, id, QStringLiteral("123"), QStringLiteral("hi")));

    QCOMPARE(f.sender.calls.size(), expectedCalls);
    QCOMPARE(outcome, QStringList{(sent ? QStringLiteral("sent ") : QStringLiteral("failed ")) + id});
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
        // The stamp depends on the time of filing, so just its shape is checked: three pairs of
        // digits, a blank, then two pairs and a group of four, with colons between.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d \\d\\d:\\d\\d:\\d{4}$")).match(rows.at(0).data).hasMatch());
    }

    // The stored log rows carry the number and the status.
    QCOMPARE(f.logTable.rowCount(), expectedLines.size());
    // Column 1 holds the number and column 3 the status. In the row where both tries fail and the
    // message is queued, the first line is Info and the second Error, both with 123. The closed
    // port line is an Error without a number.
    for (int i = 0; i < expectedLines.size(); ++i) {
        const bool closedLine = expectedLines.at(i).startsWith(QStringLiteral("Модем"));
        const bool errorLine = closedLine || expectedLines.at(i).startsWith(QStringLiteral("Ошибка"));
        QCOMPARE(f.logTable.valueAt(i, 1).toString(), closedLine ? QString() : QStringLiteral("123"));
        QCOMPARE(f.logTable.valueAt(i, 3).toString(), errorLine ? QStringLiteral("Error") : QStringLiteral("Info"));
    }
}

// A submitted message reaches the sender as given: the blanks round the number stay, and 400
// letters, more than one SMS holds, arrive in a single call. Rows sent again from the unsent queue
// are trimmed instead, as checkUnsentTrimsRow shows.
void tst_MessageDispatch::numberAndTextPassUnchanged()
{
    Fixture f;
    f.sender.script = {ScriptedSender::Confirm};
    const QString text(400, QLatin1Char('x'));
    QVERIFY(f.submitAndWait(OutgoingMessage::Origin::Folder, QStringLiteral("n.sms"), QStringLiteral("  +7 916 "), text));
    QCOMPARE(f.sender.calls, QStringList{QStringLiteral("  +7 916 |") + text});
}

// The three ends a message from a file can meet here. In each the journal is empty afterwards, and
// just the sent one leaves no row in the unsent queue.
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
    // Gives 2890 characters: ten pieces of 8, ninety of 9 and two hundred of 10. The number inside
    // the pieces changes, so a lost or swapped stretch shows in the comparison.
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("Текст %1 ").arg(i);
    QList<OutgoingMessage> taken;
    // submit hands back the accepted messages through taken, now with their journal ids.
    QVERIFY(f.dispatch->submit({Fixture::message(OutgoingMessage::Origin::Folder, QStringLiteral("f.sms"),
                                                 QStringLiteral("555"), text)},
                               &taken));
    // In the journal before the send, durably.
    QCOMPARE(taken.size(), 1);
    QVERIFY(taken.at(0).journalId > 0);
    {
        // A second journal object loads the file, so the check covers what was written and not
        // what f.journal holds in memory. The event loop has not run since submit, so the message
        // has not been sent yet.
        SendJournal reread;
        reread.setFileName(f.journal.fileName());
        QVERIFY(reread.load());
        QCOMPARE(reread.entries().size(), 1);
        QCOMPARE(reread.entries().at(0).origin, QStringLiteral("folder"));
    }
    // Runs the event loop until the dispatcher is idle; the send takes place in here.
    QTRY_VERIFY(!f.dispatch->isBusy());

    const auto rows = f.queueOnDisk();
    QCOMPARE(rows.size(), queued ? 1 : 0);
    if (queued) {
        QCOMPARE(rows.at(0).nameFile, QStringLiteral("f.sms"));
        QCOMPARE(rows.at(0).textSms, text);
    }
    // The entry is gone whatever the outcome, because by now the message was sent or has its row
    // in the unsent queue. An entry left behind would be taken up again by recoverJournal at the
    // next start.
    SendJournal reread;
    reread.setFileName(f.journal.fileName());
    QVERIFY(reread.load());
    QVERIFY(reread.isEmpty());
    if (!portOpen)
        QCOMPARE(f.lines, QStringList{QStringLiteral("Модем не инициализирован. Отмена действия.")});
}

// A retry pass goes through the rows in order with up to two tries for a row, and begins again at
// the top once a sent row has been deleted.
void tst_MessageDispatch::checkUnsentRetryOrder()
{
    Fixture f;
    for (const char *name : {"A", "B", "C"}) {
        const QString n = QString::fromLatin1(name);
        QVERIFY(f.queue->enqueue({QStringLiteral("t"), n, n + QStringLiteral("-text"), n + QStringLiteral(".sms")}));
    }
    f.sender.fallback = ScriptedSender::Confirm;
    // Limits the fallback's Confirm to number B, so A and C fail.
    f.sender.confirmOnly = [](const QString &phone, const QString &) { return phone == QStringLiteral("B"); };
    QVERIFY(f.retryAndWait());

    // B is deleted, the pass starts again: A a second time, then C once.
    const QStringList order{QStringLiteral("A|A-text"), QStringLiteral("A|A-text"), QStringLiteral("B|B-text"),
                            QStringLiteral("A|A-text"), QStringLiteral("A|A-text"), QStringLiteral("C|C-text"),
                            QStringLiteral("C|C-text")};
    // Seven calls in all: A twice, B once, A twice again, C twice. With B deleted C moves up into
    // its place, so a pass that just went on to the next index would miss it.
    QCOMPARE(f.sender.calls, order);
    const auto rows = f.queueOnDisk();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).nomer, QStringLiteral("A"));
    QCOMPARE(rows.at(1).nomer, QStringLiteral("C"));
    QCOMPARE(f.lines.first(), QStringLiteral("Отправка <<неотправленных>> сообщений."));
    QVERIFY(f.lines.contains(QStringLiteral("Сообщение отправлено. B.sms")));
    // A failed retry does not log the retry error: that line goes with a first send that ends in
    // the queue, and these rows were there already.
    QVERIFY(!f.lines.contains(QStringLiteral("Ошибка повторной отправки SMS. ")));
}

// A row edited in the grid meets the same rules as every message: no number,
// no text or a text beyond the part limit is refused, never sent, and kept.
void tst_MessageDispatch::editedRowIsJudgedAsAnyMessage_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("why");
    // A field of blanks counts as empty, for the number here and for the text in the next row.
    QTest::newRow("no number") << QStringLiteral("  ") << QStringLiteral("x") << QStringLiteral("нет номера");
    QTest::newRow("no text") << QStringLiteral("+79160000001") << QStringLiteral(" ") << QStringLiteral("нет текста");
    // A lone message holds 160 of these letters, but a part of a long one holds 153. With the
    // limit of 255 this gives 40800 letters, which need 267 parts, while 39015 would still fit.
    QTest::newRow("beyond the part limit")
        << QStringLiteral("+79160000001") << QString(PartLimit::MaxParts * 160, QLatin1Char('a'))
        << QStringLiteral("сообщение слишком длинное (больше 255 частей)");
}

void tst_MessageDispatch::editedRowIsJudgedAsAnyMessage()
{
    QFETCH(QString, number);
    QFETCH(QString, text);
    QFETCH(QString, why);
    Fixture f;
    // The bad row comes first, so the test also shows that a refused row does not keep the next
    // one from being sent.
    QVERIFY(f.queue->enqueue({QStringLiteral("t"), number, text, QStringLiteral("bad.sms")}));
    QVERIFY(f.queue->enqueue({QStringLiteral("t"), QStringLiteral("+79160000002"), QStringLiteral("fine"),
                              QStringLiteral("fine.sms")}));
    f.sender.fallback = ScriptedSender::Confirm;
    QVERIFY(f.retryAndWait());
    QCOMPARE(f.sender.calls, QStringList{QStringLiteral("+79160000002|fine")});
    QVERIFY2(f.lines.contains(QStringLiteral("Сообщение не принято (") + why + QStringLiteral("). bad.sms")),
             qPrintable(f.lines.join(QLatin1Char('\n'))));
    const auto rows = f.queueOnDisk();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).nameFile, QStringLiteral("bad.sms"));
}

void tst_MessageDispatch::checkUnsentWithPortClosed()
{
    Fixture f;
    f.sender.open = false;
    QVERIFY(f.queue->enqueue({QStringLiteral("t"), QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("1.sms")}));
    QVERIFY(f.queue->enqueue({QStringLiteral("t"), QStringLiteral("2"), QStringLiteral("y"), QStringLiteral("2.sms")}));
    QVERIFY(f.retryAndWait());
    const QString closed = QStringLiteral("Модем не инициализирован. Отмена действия.");
    // The heading comes once and the closed port line once per row: the pass goes on to the second
    // row after the first is turned away, and both rows stay.
    QCOMPARE(f.lines, (QStringList{QStringLiteral("Отправка <<неотправленных>> сообщений."), closed, closed}));
    QCOMPARE(f.queueOnDisk().size(), 2);

    // An empty queue says nothing at all.
    Fixture empty;
    QVERIFY(empty.retryAndWait());
    QVERIFY(empty.lines.isEmpty());
}

void tst_MessageDispatch::portClosedIsNeverSending_data()
{
    QTest::addColumn<int>("origin");
    QTest::addColumn<bool>("retry");
    // True when the dispatcher itself moves the message to the unsent queue. It does so for a
    // file, a posted message and a letter, but not for a test message or an outbox row. A retried
    // row is there already, so it is not announced as filed again.
    QTest::addColumn<bool>("filed");
    using O = OutgoingMessage::Origin;
    QTest::newRow("file") << int(O::Folder) << false << true;
    QTest::newRow("posted") << int(O::Http) << false << true;
    QTest::newRow("letter") << int(O::Email) << false << true;
    QTest::newRow("test message") << int(O::Test) << false << false;
    QTest::newRow("outbox row") << int(O::Sql) << false << false;
    QTest::newRow("retry of a row") << int(O::Folder) << true << false;
}

// A message the closed port keeps from the modem was never being sent: its
// course is its failure alone (and its filing), so no listener (the SQL
// status table, the events, the API's states) is told "sending".
void tst_MessageDispatch::portClosedIsNeverSending()
{
    QFETCH(int, origin);
    QFETCH(bool, retry);
    QFETCH(bool, filed);
    Fixture f;
    f.sender.open = false;
    QStringList seen;
    QObject::connect(f.dispatch.get(), &MessageDispatch::messageSending,
                     [&](const OutgoingMessage &m) { seen << QStringLiteral("sending ") + m.id; });
    QObject::connect(f.dispatch.get(), &MessageDispatch::messageSent,
                     [&](const OutgoingMessage &m, int) { seen << QStringLiteral("sent ") + m.id; });
    QObject::connect(f.dispatch.get(), &MessageDispatch::messageFailed,
                     [&](const OutgoingMessage &m, MessageDispatch::Failure failure, const QString &reason) {
                         // NotTried sets a message held back by the port apart from Failed, which
                         // follows real tries. A mismatch returns from the lambda alone, but the
                         // test still counts as failed.
                         QCOMPARE(failure, MessageDispatch::Failure::NotTried);
                         seen << QStringLiteral("failed %1 %2").arg(m.id, reason);
                     });
    QObject::connect(f.dispatch.get(), &MessageDispatch::messageQueuedUnsent,
                     [&](const OutgoingMessage &m) { seen << QStringLiteral("unsent ") + m.id; });
    const QString closed = QStringLiteral("Модем не инициализирован. Отмена действия.");
    // The row is put straight into the queue, with folder as its origin, so the retry path handles
    // it and not submit. The origin column is not read in this branch.
    if (retry) {
        QVERIFY(f.queue->enqueue({QStringLiteral("t"), QStringLiteral("+79160000001"), QStringLiteral("x"),
                                  QStringLiteral("m1"), QString(), QStringLiteral("folder")}));
        QVERIFY(f.retryAndWait());
    } else {
        QVERIFY(f.submitAndWait(OutgoingMessage::Origin(origin), QStringLiteral("m1"), QStringLiteral("+79160000001"),
                                QStringLiteral("x")));
    }
    // The list is compared in order, so the failure has to be signalled before the filing.
    QStringList expected{QStringLiteral("failed m1 ") + closed};
    if (filed)
        expected << QStringLiteral("unsent m1");
    QCOMPARE(seen, expected);
    QVERIFY(f.sender.calls.isEmpty());
    QVERIFY(f.lines.filter(QStringLiteral("Отправка сообщения")).isEmpty());
    // Gives 1 for a filed message and for the retried row, which stays where it was. For the test
    // message and the outbox row both conditions hold, and 1 - 1 leaves 0.
    QCOMPARE(f.queueOnDisk().size(), 1 - int(!filed && !retry));
}

// On a retry the blanks round the number, the text and the file name are dropped: the sender gets
// 123 and text, and the log names n.sms.
void tst_MessageDispatch::checkUnsentTrimsRow()
{
    Fixture f;
    QVERIFY(f.queue->enqueue({QStringLiteral("t"), QStringLiteral("  123 "), QStringLiteral(" text "), QStringLiteral(" n.sms ")}));
    f.sender.script = {ScriptedSender::Confirm};
    QVERIFY(f.retryAndWait());
    QCOMPARE(f.sender.calls, QStringList{QStringLiteral("123|text")});
    QCOMPARE(f.lines.last(), QStringLiteral("Сообщение отправлено. n.sms"));
    QVERIFY(f.queueOnDisk().isEmpty());
}

// A message submitted while another is being sent waits its turn and is not nested into the
// running send. The hook plays the click: it runs inside the sender's call for the first message.
void tst_MessageDispatch::secondSendWaitsForTheFirst()
{
    Fixture f;
    f.sender.fallback = ScriptedSender::Confirm;
    bool sawBusy = false;
    f.sender.duringWait = [&] {
        // A click arriving inside the first send's wait.
        sawBusy = f.dispatch->isBusy();
        f.dispatch->submit({Fixture::message(OutgoingMessage::Origin::Test, QString(), QStringLiteral("2"),
                                             QStringLiteral("second"))});
        // Still the first one's, alone.
        QCOMPARE(f.sender.calls, QStringList{QStringLiteral("1|first")});
    };
    QVERIFY(f.submitAndWait(OutgoingMessage::Origin::Folder, QStringLiteral("first.sms"), QStringLiteral("1"),
                            QStringLiteral("first")));
    QVERIFY(sawBusy);
    // The wait was started for the first message, yet both have gone when it returns: the second
    // follows without a further call from outside.
    QCOMPARE(f.sender.calls, (QStringList{QStringLiteral("1|first"), QStringLiteral("2|second")}));
    // The test message has no id: it never takes the file's.
    QCOMPARE(f.lines.filter(QStringLiteral("Сообщение отправлено.")),
             (QStringList{QStringLiteral("Сообщение отправлено. first.sms"), QStringLiteral("Сообщение отправлено. ")}));
}

void tst_MessageDispatch::eachSignalNamesItsOwnMessage()
{
    // A posted message, then an alert that follows it: each signal, each
    // reference and each log line is its own message's.
    Fixture f;
    QStringList seen;
    // Two messages below share the id order-4711, so the origin has to be part of the name to tell
    // them apart.
    const auto name = [](const OutgoingMessage &m) { return m.originName() + QLatin1Char(':') + m.id; };
    QObject::connect(f.dispatch.get(), &MessageDispatch::messageSending,
                     [&](const OutgoingMessage &m) { seen << QStringLiteral("sending ") + name(m); });
    QObject::connect(f.dispatch.get(), &MessageDispatch::messageSent, [&](const OutgoingMessage &m, int reference) {
        seen << QStringLiteral("sent %1 %2").arg(name(m)).arg(reference);
    });
    QObject::connect(f.dispatch.get(), &MessageDispatch::messageFailed,
                     [&](const OutgoingMessage &m, MessageDispatch::Failure failure, const QString &) {
                         seen << QStringLiteral("failed %1 %2").arg(name(m)).arg(int(failure));
                     });
    QObject::connect(f.dispatch.get(), &MessageDispatch::messageQueuedUnsent,
                     [&](const OutgoingMessage &m) { seen << QStringLiteral("unsent ") + name(m); });
    // The answers are used up in order across the messages: Confirm for the posted one, two Fails
    // for the file's, Confirm for the alert.
    f.sender.script = {ScriptedSender::Confirm, ScriptedSender::Fail, ScriptedSender::Fail, ScriptedSender::Confirm};
    QVERIFY(f.submitAndWait({Fixture::message(OutgoingMessage::Origin::Http, QStringLiteral("order-4711"),
                                              QStringLiteral("+79160000001"), QStringLiteral("posted")),
                             Fixture::message(OutgoingMessage::Origin::Folder, QStringLiteral("order-4711"),
                                              QStringLiteral("+79160000002"), QStringLiteral("a file"))}));
    // The alert has no id. One left over from the file's message would show in its signals and in
    // its log line.
    QVERIFY(f.submitAndWait(OutgoingMessage::Origin::Alert, QString(), QStringLiteral("+79160000003"),
                            QStringLiteral("FalseConnectDB")));
    const int failed = int(MessageDispatch::Failure::Failed);
    // The signals of the messages do not mix: the posted one is finished before the file's begins,
    // and a failure comes before the filing. The 7 is the reference that comes with a confirmed
    // send here.
    QCOMPARE(seen, (QStringList{QStringLiteral("sending http:order-4711"), QStringLiteral("sent http:order-4711 7"),
                                QStringLiteral("sending folder:order-4711"),
                                QStringLiteral("failed folder:order-4711 %1").arg(failed),
                                QStringLiteral("unsent folder:order-4711"), QStringLiteral("sending alert:"),
                                QStringLiteral("sent alert: 7")}));
    QCOMPARE(f.lines.filter(QStringLiteral("Сообщение отправлено.")),
             (QStringList{QStringLiteral("Сообщение отправлено. order-4711"), QStringLiteral("Сообщение отправлено. ")}));
    // The queued row says what brought it, so a retry is the file's again.
    QCOMPARE(f.queueOnDisk().value(0).origin, QStringLiteral("folder"));
    seen.clear();
    f.sender.script = {ScriptedSender::Confirm};
    QVERIFY(f.retryAndWait());
    // The retry gives the same signals as a first send, with the origin and the id taken from the
    // queued row.
    QCOMPARE(seen, (QStringList{QStringLiteral("sending folder:order-4711"), QStringLiteral("sent folder:order-4711 7")}));
}

// A text of blanks is refused like an empty one. Length is judged by parts and not by characters:
// 100000 letters at 153 a part would need 654 of them.
void tst_MessageDispatch::refusedByTheRules_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no text") << QStringLiteral("+79160000001") << QString() << QStringLiteral("нет текста");
    QTest::newRow("blank text") << QStringLiteral("+79160000001") << QStringLiteral("  ") << QStringLiteral("нет текста");
    QTest::newRow("no number") << QString() << QStringLiteral("t") << QStringLiteral("нет номера");
    // 100,000 letters would wrap the one-octet part numbers.
    QTest::newRow("over 255 parts") << QStringLiteral("+79160000001") << QString(100000, QLatin1Char('a'))
                                    << QStringLiteral("сообщение слишком длинное (больше 255 частей)");
}

// Puts a bad message ahead of a good one in a single submit. The batch as a whole is accepted, the
// bad one ends as Refused with its reason, and the good one is sent.
void tst_MessageDispatch::refusedByTheRules()
{
    QFETCH(QString, number);
    QFETCH(QString, text);
    QFETCH(QString, reason);

    Fixture f;
    f.sender.fallback = ScriptedSender::Confirm;
    QStringList refused;
    QObject::connect(f.dispatch.get(), &MessageDispatch::messageFailed,
                     [&](const OutgoingMessage &m, MessageDispatch::Failure failure, const QString &why) {
                         QCOMPARE(failure, MessageDispatch::Failure::Refused);
                         refused << m.id + QLatin1Char('|') + why;
                     });
    QVERIFY(f.submitAndWait({Fixture::message(OutgoingMessage::Origin::Sql, QStringLiteral("outbox:1"), number, text),
                             Fixture::message(OutgoingMessage::Origin::Sql, QStringLiteral("outbox:2"),
                                              QStringLiteral("+79160000002"), QStringLiteral("fine"))}));
    QCOMPARE(refused, QStringList{QStringLiteral("outbox:1|") + reason});
    // Nothing of it was sent; the good one went.
    QCOMPARE(f.sender.calls, QStringList{QStringLiteral("+79160000002|fine")});
    // Neither message leaves an entry behind, so a restart would not bring the refused one back.
    QVERIFY(f.journal.isEmpty());
}

// A message can be taken back until its send begins. The event loop does not run between submit
// and withdraw, so the message is still waiting.
void tst_MessageDispatch::withdrawBeforeTheSend()
{
    Fixture f;
    f.sender.fallback = ScriptedSender::Confirm;
    QList<OutgoingMessage> taken;
    QVERIFY(f.dispatch->submit({Fixture::message(OutgoingMessage::Origin::Folder, QStringLiteral("stays.sms"),
                                                 QStringLiteral("1"), QStringLiteral("t"))},
                               &taken));
    QVERIFY(f.dispatch->withdraw(taken.value(0)));
    // withdraw clears the journal entry as well; one left there would be sent after a restart.
    QVERIFY(f.journal.isEmpty());
    // Gives the event loop time in which a send still pending would show up.
    QTest::qWait(50);
    QVERIFY(f.sender.calls.isEmpty());
    // A second withdraw finds nothing to take back and returns false.
    QVERIFY(!f.dispatch->withdraw(taken.value(0)));
}

void tst_MessageDispatch::recoverJournal()
{
    Fixture f;
    f.sender.fallback = ScriptedSender::Confirm;
    // Written by an earlier run: one message never handed to the modem, one
    // whose send was under way at the stop.
    SendJournal::Entry waiting{0, QStringLiteral("111"), QStringLiteral("one"), QStringLiteral("1.sms"), {},
                               QStringLiteral("http"), false};
    // Differs from the first in its last field, the started mark. That mark decides whether
    // recoverJournal sends an entry or files it as unsent.
    SendJournal::Entry started{0, QStringLiteral("222"), QStringLiteral("two"), QStringLiteral("2.sms"), {},
                               QStringLiteral("folder"), true};
    QCOMPARE(f.journal.add({waiting}).size(), 1);
    QCOMPARE(f.journal.add({started}).size(), 1);
    // The entries were passed with id 0 and the journal gives its own, so the id has to be read
    // back before setStarted can name the entry.
    const qint64 startedId = f.journal.entries().at(1).id;
    QVERIFY(f.journal.setStarted(startedId));
    QStringList sent;
    QObject::connect(f.dispatch.get(), &MessageDispatch::messageSent,
                     [&](const OutgoingMessage &m, int) { sent << m.originName() + QLatin1Char(':') + m.id; });

    // Both entries count as recovered, although just one of them is sent.
    QCOMPARE(f.dispatch->recoverJournal(), 2);
    QTRY_VERIFY(!f.dispatch->isBusy());
    // The first goes by itself, as what brought it; the second may have
    // gone already, so it waits in the unsent queue for the user's retry.
    QCOMPARE(sent, QStringList{QStringLiteral("http:1.sms")});
    QVERIFY(f.journal.isEmpty());
    const auto rows = f.queueOnDisk();
    // Sending the second one again unasked could deliver it twice, so it is filed instead, with
    // its number, file name and origin kept for the retry.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).nomer, QStringLiteral("222"));
    QCOMPARE(rows.at(0).nameFile, QStringLiteral("2.sms"));
    QCOMPARE(rows.at(0).origin, QStringLiteral("folder"));
    QVERIFY(f.lines.contains(
        QStringLiteral("Сообщение, не подтвержденное до остановки программы, помещено в неотправленные. 2.sms")));
}

void tst_MessageDispatch::priorityOrder_data()
{
    // The messages in the order they are handed over: number, origin,
    // high; and the order the modem gets them.
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<bool>("restart");
    // Message 4 is not marked high, yet it goes with 2 and 5, since an alert ranks high by its
    // origin. Inside the high group the order of arrival holds, 2, 4, 5, and then come 1 and 3.
    const QStringList mixed{QStringLiteral("1 http 0"), QStringLiteral("2 http 1"), QStringLiteral("3 folder 0"),
                            QStringLiteral("4 alert 0"), QStringLiteral("5 http 1")};
    const QStringList order{QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("1"),
                            QStringLiteral("3")};
    QTest::newRow("handed over") << mixed << order << false;
    QTest::newRow("journalled by an earlier run") << mixed << order << true;
    QTest::newRow("normal only: first in, first out")
        << QStringList{QStringLiteral("7 http 0"), QStringLiteral("8 folder 0"), QStringLiteral("9 http 0")}
        << QStringList{QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9")} << true;
}

// High priority (asked for, or an alert) before every waiting message of
// normal priority; within a priority first in, first out, also when the
// journal brings them back after a restart.
void tst_MessageDispatch::priorityOrder()
{
    QFETCH(QStringList, given);
    QFETCH(QStringList, order);
    QFETCH(bool, restart);
    Fixture f;
    f.sender.fallback = ScriptedSender::Confirm;
    QList<OutgoingMessage> batch;
    for (const QString &g : given) {
        // For the item 2 http 1 this gives number 2, origin http and high set.
        const QStringList w = g.split(QLatin1Char(' '));
        OutgoingMessage m;
        m.number = w.at(0);
        m.text = QStringLiteral("t") + w.at(0);
        m.origin = OutgoingMessage::originFromName(w.at(1));
        m.high = w.at(2) == QLatin1String("1");
        batch << m;
    }
    // Plays a restart: the entries go straight into the journal, and submit is not called. The
    // alert is stored with high false, so its rank has to come back from the stored origin.
    if (restart) {
        for (const OutgoingMessage &m : std::as_const(batch)) {
            SendJournal::Entry e;
            e.nomer = m.number;
            e.text = m.text;
            e.origin = m.originName();
            e.high = m.high;
            QCOMPARE(f.journal.add({e}).size(), 1);
        }
        // Checks that the entries reached the file; the recovery itself works on f.journal.
        SendJournal reread;
        reread.setFileName(f.journal.fileName());
        QVERIFY(reread.load());
        QCOMPARE(reread.entries().size(), given.size());
        QCOMPARE(f.dispatch->recoverJournal(), int(given.size()));
    } else {
        // One batch, handed over before the event loop runs, so the messages wait together and can
        // be put in order before the first is sent.
        QVERIFY(f.dispatch->submit(batch));
    }
    QTRY_VERIFY(!f.dispatch->isBusy());
    QStringList numbers;
    // A call is recorded as the number, a bar and the text, so 2|t2 yields 2.
    for (const QString &call : std::as_const(f.sender.calls))
        numbers << call.section(QLatin1Char('|'), 0, 0);
    QCOMPARE(numbers, order);
}

// stop lets the send under way finish and begins no other. It is called from inside the first of
// five sends; that message is confirmed and leaves the journal, so 5 - 1 = 4 entries remain.
void tst_MessageDispatch::stopLeavesQueuedMessagesInTheJournal()
{
    Fixture f;
    f.sender.fallback = ScriptedSender::Confirm;
    QList<OutgoingMessage> batch;
    for (int i = 0; i < 5; ++i)
        batch << Fixture::message(OutgoingMessage::Origin::Http, QStringLiteral("api-%1").arg(i), QStringLiteral("1"),
                                  QStringLiteral("t%1").arg(i));
    // The stop comes while the first is with the modem.
    f.sender.duringWait = [&] { f.dispatch->stop(); };
    QVERIFY(f.dispatch->submit(batch));
    QTRY_VERIFY(f.sender.calls.size() == 1);
    // Time in which a second call would show up if stop did not hold.
    QTest::qWait(50);
    QCOMPARE(f.sender.calls.size(), 1);
    // Four never reached the modem: journalled, not started, so the next
    // start sends them without a click.
    const auto entries = f.journal.entries();
    QCOMPARE(entries.size(), 4);
    // An entry marked as started would be filed as unsent at the next recovery and wait for the
    // user; an unmarked one is sent.
    for (const SendJournal::Entry &e : entries)
        QVERIFY(!e.started);
    QVERIFY(f.queueOnDisk().isEmpty());
}

// Calls the handlers for modem notifications directly and checks the log line and the row that
// follow. Five calls give four lines, as the notice without content is passed over.
void tst_MessageDispatch::notifications()
{
    Fixture f;
    f.dispatch->mdGsm1SmsReceived(QString(), 0, SmsContent{QStringLiteral("+79160000000"), QStringLiteral("Привет")});
    f.dispatch->mdGsm1SmsReceived(QStringLiteral("SM"), 3, std::nullopt); // a stored-message notice: nothing
    f.dispatch->mdGsm1Ring(QStringLiteral("+79161111111"));
    // The code is passed with a leading blank, which is kept, so the logged line has two blanks
    // before 500.
    f.dispatch->mdGsm1GsmError(QStringLiteral(" 500"));
    f.dispatch->mdGsm1SmsSent(QStringLiteral(" 1"), 1, std::nullopt);
    QCOMPARE(f.lines, (QStringList{QStringLiteral("Сообщение принято.  текст: Привет"),
                                   QStringLiteral("Звонок. +79161111111"), QStringLiteral("Ошибка GSM модема:  500"),
                                   QStringLiteral("Сообщение отправлено. ")}));
    QCOMPARE(f.logTable.valueAt(0, 1).toString(), QStringLiteral("+79160000000"));
    QCOMPARE(f.logTable.valueAt(1, 1).toString(), QStringLiteral("+79161111111"));
    QCOMPARE(f.logTable.valueAt(2, 1).toString(), QString());
    QCOMPARE(f.logTable.valueAt(3, 1).toString(), QString());
    // The status is Info even for the modem error, unlike the Error rows of a send that fails.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(f.logTable.valueAt(i, 3).toString(), QStringLiteral("Info"));
}

void tst_MessageDispatch::receivedFromWorkerThreadIsLoggedOnOwnThread()
{
    Fixture f;
    QThread *loggedOn = nullptr;
    // Connected without a context object, so the lambda runs in the thread that emits memoLine,
    // and currentThread tells which one that is.
    QObject::connect(f.log.get(), &ActivityLog::memoLine, [&] { loggedOn = QThread::currentThread(); });
    // A plain thread, joined: what the session's worker does is hand over
    // the message and end.
    std::thread worker([&f] {
        // Called from a foreign thread. The logging must not happen here but be handed over to the
        // dispatcher's own thread.
        f.dispatch->postSmsReceived(QString(), 0, SmsContent{QStringLiteral("100"), QStringLiteral("from worker")});
    });
    // The worker ends before this thread's event loop runs again. postSmsReceived must therefore
    // not wait for the dispatcher's thread, or join would hang. The message is delivered during
    // the QTRY line below.
    worker.join();
    QTRY_COMPARE(f.lines.size(), 1);
    QCOMPARE(f.lines.at(0), QStringLiteral("Сообщение принято.  текст: from worker"));
    QCOMPARE(loggedOn, QThread::currentThread());
}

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
    // QTRY leaves room for a write made from the event loop. What counts is that no further call
    // is needed to save the change.
    QTRY_COMPARE(f.queueOnDisk().value(0).nomer, QStringLiteral("+100"));
    // Rows are counted from 0, so this deletes the second one and leaves the row edited before.
    QVERIFY(f.queueTable.seek(1));
    QVERIFY(f.queueTable.remove());
    QTRY_COMPARE(f.queueOnDisk().size(), 1);
    QCOMPARE(f.queueOnDisk().at(0).textSms, QStringLiteral("one"));
}

// While the unsent queue cannot be saved, the journal has to go on holding the message, or a stop
// of the program would lose it. Once the queue is saved the entry has to go, or a restart could
// file the message a second time.
void tst_MessageDispatch::queueWriteFailureLeavesOneRow()
{
    Fixture f;
    // Both messages fail their tries, so both end up in the unsent queue.
    f.sender.fallback = ScriptedSender::Fail;
    // unsentsms.xml cannot be written: a folder stands in its place.
    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("unsentsms.xml")));
    QList<OutgoingMessage> taken;
    QVERIFY(f.dispatch->submit({Fixture::message(OutgoingMessage::Origin::Folder, QStringLiteral("first.sms"),
                                                 QStringLiteral("+79160000001"), QStringLiteral("first"))},
                               &taken));
    // Kept to follow this one entry through the failed write and the later one that succeeds.
    const qint64 id = taken.value(0).journalId;
    QVERIFY(id != 0);
    QTRY_VERIFY(!f.dispatch->isBusy());
    // The row is only in memory: the journal still holds the message.
    QVERIFY(f.journal.contains(id));
    // Just the start of the line is compared, as the wording after the colon is left open.
    QVERIFY(std::any_of(f.lines.cbegin(), f.lines.cend(), [](const QString &l) {
        return l.startsWith(QStringLiteral("Ошибка записи очереди неотправленных SMS: "));
    }));

    // The file can be written again: the next queued message writes both
    // rows, and the journal lets go of the first.
    QVERIFY(QDir(f.dir.path()).rmdir(QStringLiteral("unsentsms.xml")));
    QVERIFY(f.submitAndWait(OutgoingMessage::Origin::Folder, QStringLiteral("second.sms"),
                            QStringLiteral("+79160000002"), QStringLiteral("second")));
    QCOMPARE(f.queueOnDisk().size(), 2);
    QVERIFY(!f.journal.contains(id));

    // A restart finds nothing to file again: one row for the message.
    SendJournal journal;
    // A new journal, table, queue and dispatcher on the same files stand for the next start of the
    // program, with nothing taken over from memory except the log.
    journal.setFileName(f.journal.fileName());
    QVERIFY(journal.load());
    LocalTable table;
    table.setFileName(f.queueTable.fileName());
    table.setFields(UnsentQueue::fields());
    UnsentQueue queue(&table);
    MessageDispatch restarted(f.log.get(), &queue, &journal);
    // If the first message were still in the journal, it would be counted here and could get a
    // second row.
    QCOMPARE(restarted.recoverJournal(), 0);
    // Counts the rows of the first message: 0 would mean that it was lost, 2 that it was filed
    // twice.
    int firstRows = 0;
    for (const UnsentQueue::Row &row : f.queueOnDisk())
        firstRows += row.nameFile == QStringLiteral("first.sms") ? 1 : 0;
    QCOMPARE(firstRows, 1);
}

// Starts a QCoreApplication, whose event loop the waits above depend on, without a GUI. The
// generated moc code is included below because the Q_OBJECT class is declared in a source file and
// not in a header.
QTEST_GUILESS_MAIN(tst_MessageDispatch)
#include "tst_MessageDispatch.moc"
