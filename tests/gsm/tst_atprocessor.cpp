// The AT command processor against a scripted modem on a real
// pseudo-terminal.

#include "PtyPeer.h"
#include "TmdComm.h"
#include "TmdCustomATProcessor.h"

#include <QMutex>
#include <QThread>
#include <QtTest>

#include <thread>

#include <sys/stat.h>

namespace {

// Keeps every entry, unformatted, for the test to read.
class RecordingLog : public TmdCustomLogFile
{
public:
    bool Save() override { return true; }
    void Clear() override
    {
        QMutexLocker l(&m);
        entries.clear();
    }
    void Add(const QString &s) override
    {
        QMutexLocker l(&m);
        entries << s;
    }
    void AddSysInfo() override {}
    void AddLog(TDetailLevel level, const QString &s) override
    {
        QMutexLocker l(&m);
        // The level goes in front, so an expected entry such as "1|mdAT: ..." checks it too. It is
        // filled in first, so a percent sequence in the text can't be taken for its placeholder.
        entries << QStringLiteral("%1|%2").arg(int(level)).arg(s);
    }
    void AddFmt(const QString &fmt, const QVariantList &args) override
    {
        QString out;
        Add(FormatText(fmt, args, &out) ? out : QStringLiteral("Log format ERROR!!!"));
    }
    void AddLogFmt(TDetailLevel l, const QString &fmt, const QVariantList &args) override
    {
        // Formatted entries carry no level, so they are stored without the "level|" prefix that
        // AddLog writes.
        Q_UNUSED(l);
        AddFmt(fmt, args);
    }
    QStringList all() const
    {
        QMutexLocker l(&m);
        return entries;
    }
    // Compares whole entries, not parts of them: level, prefix and line breaks must all match.
    bool contains(const QString &entry) const { return all().contains(entry); }
    // For failure messages: the entries with line breaks made visible.
    QByteArray dump() const
    {
        QString s = all().join(QLatin1String(" # "));
        s.replace(u'\r', QLatin1String("<cr>")).replace(u'\n', QLatin1String("<lf>"));
        return s.toLatin1();
    }

private:
    // Some tests call the processor from a worker thread while this one reads the entries.
    // Mutable, so that the const readers can lock it.
    mutable QMutex m;
    QStringList entries;
};

// Names the commands the way the GSM session does, and lets tests steer the
// queue and see the replies handed on.
class TestProcessor : public TmdCustomATProcessor
{
public:
    int CommandIdOf(const TATCommand *aCommand) override
    {
        // Keys are in lower case because the name is lowered before the lookup, so "gsmSmsSendPdu"
        // finds 301. A name not listed gets 0.
        static const QHash<QString, int> ids { { "gsmdetect", 201 }, { "gsmsmssendpdu", 301 },
                                               { "threelines", 900 }, { "gapped", 901 } };
        return ids.value(aCommand->fName.toLower(), 0);
    }
    bool DoReplyOK() override
    {
        TmdCustomATProcessor::DoReplyOK();
        // The command index already points past the entry just answered, hence the minus one.
        // Returning false makes the queue send that entry again; clearing refuseOnce first limits
        // this to one repeat, as otherwise the entry would be refused each time.
        if (refuseOnce >= 0 && CommandIndex() - 1 == refuseOnce) {
            refuseOnce = -1;
            return false;
        }
        return true;
    }
    void DoReply(TATReply *aReply) override
    {
        // A negative idResponse means that no pattern matched, and there is no tag to look up.
        const int kind = aReply->idResponse >= 0 ? Driver()->Responses(aReply->idResponse)->Tag : -1;
        // Recorded before the base class handles the reply, so the entry holds the state in which
        // the reply arrived, as "kind/state".
        replies << QStringLiteral("%1/%2").arg(kind).arg(int(ATState()));
        TmdCustomATProcessor::DoReply(aReply);
    }
    void DoQueueFinished() override
    {
        ++queueFinished;
        TmdCustomATProcessor::DoQueueFinished();
    }
    bool IsReplyError(const TATReply *aReply) override
    {
        // As the session judges detection replies: only the expected kind
        // counts as success.
        if (strictDetect && aReply->idResponse >= 0 && ExpectedReply() == 109)
            return Driver()->Responses(aReply->idResponse)->Tag != 109;
        return TmdCustomATProcessor::IsReplyError(aReply);
    }

    // Zero-based queue entry whose reply is to be refused once; -1 refuses none.
    int refuseOnce = -1;
    int queueFinished = 0;
    bool strictDetect = false;
    QStringList replies;
};

const QByteArray OK = "\r\nOK\r\n";
const QByteArray ERR = "\r\nERROR\r\n";

QByteArray testDriver()
{
    return "include = MDGSM_AT_RESPONSES\r\n"
           "HKR, ThreeLines, \"AT+L1<cr>\", 1\r\n"
           "HKR, ThreeLines, \"AT+L2<cr>\", 2\r\n"
           "HKR, ThreeLines, \"AT+L3<cr>\", 3\r\n"
           "HKR, Gapped, \"AT+G1<cr>\", 1\r\n"
           "HKR, Gapped, \"AT+G2<cr>\", 2\r\n"
           "HKR, Gapped, \"AT+G4<cr>\", 4\r\n"
           "HKR, gsmSmsSendPdu, \"AT+CMGF=0<cr>\", 1\r\n"
           "HKR, gsmSmsSendPdu, \"AT+CMGS=19<cr>\", 2, 101\r\n"
           "HKR, gsmSmsSendPdu, \"0011000B919701234567F80000AA01C8<#26>\", 3\r\n"
           "HKR, Responses, \"<cr><lf>>\", 1, 101\r\n"
           "HKR, Responses, \"<cr><lf>+CMGS:\", 1, 102\r\n"
           "HKR, Responses, \"<cr><lf>+CMTI:\", 1, 104, 1\r\n";
}

} // namespace

// Each test function gets its own terminal, port, processor and log from init, so scripted
// replies, log entries and queue contents don't carry over to the next one.
class tst_ATProcessor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaults();
    void replyInChunks_data();
    void replyInChunks();
    void twoRepliesInOneChunk();
    void otherKindDropped();
    void expectedPromptMetByOk();
    void errorOnFirstLine();
    void gappedCommand();
    void timeoutLogLine();
    void queueWithResend();
    void queueDriverCommandWithPrompt();
    void cacheSendsSharedLineOnce();
    void clearAllFallsBackToDefault_data();
    void clearAllFallsBackToDefault();
    void driverIndexBeyondList();
    void linkClosesDuringWait();
    void sendWithoutLinkDoesNothing();
    void macros_data();
    void macros();
    void commandFromWorkerThread();
    void workerWaitsForIdle();
    void addDriverFromFile();
    void driverFileRefused_data();
    void driverFileRefused();
    void driverFileAtLimits();

private:
    // Owned by the fixture through init and cleanup. They are null between tests, so cleanup can
    // delete them even when init stopped halfway.
    PtyPeer *peer = nullptr;
    TmdComm *comm = nullptr;
    TestProcessor *proc = nullptr;
    RecordingLog *log = nullptr;
};

void tst_ATProcessor::init()
{
    peer = new PtyPeer;
    QVERIFY2(peer->open(), qPrintable(peer->errorString()));
    log = new RecordingLog;
    proc = new TestProcessor;
    proc->setActive(true);
    proc->setLog(log);
    // Shorter than the default of 7000 ms, so a missing reply fails a test soon. Tests that mean
    // to run into the time-out set a smaller value still.
    proc->setTimeOut(2000);
    comm = new TmdComm;
    comm->setDevicePath(peer->slavePath());
    // The processor has to be attached before the port opens, since the check below expects it to
    // know of the open link.
    comm->setDataProcessor(proc);
    comm->setLog(log);
    QVERIFY2(comm->Open(), qPrintable(comm->errorString()));
    QVERIFY(proc->IsLinkOpen());
    QVERIFY(proc->AddDriverFromString("Test", testDriver()));
    // Adding a driver is followed by an explicit selection; tests that count drivers rely on this
    // one being at index 0.
    QVERIFY(proc->setDriverIndex(0));
}

void tst_ATProcessor::cleanup()
{
    // The port goes first because it points to the processor and the log, then the processor,
    // which points to the log. The peer holds the other end of the terminal and outlives them all.
    delete comm;
    delete proc;
    delete log;
    delete peer;
    comm = nullptr;
    proc = nullptr;
    log = nullptr;
    peer = nullptr;
}

void tst_ATProcessor::defaults()
{
    // A separate processor, because the one from init already has a time-out, a driver and a link.
    TmdCustomATProcessor p;
    QCOMPARE(p.TimeOut(), 7000u);
    QCOMPARE(p.DriverIndex(), -1);
    QCOMPARE(p.DriverCount(), 0);
    // Index -1 stands for the built-in driver, so Driver() has something to return even with an
    // empty list.
    QCOMPARE(p.Driver(), p.DefaultDriver());
    QCOMPARE(p.Driver()->ResponseCount(), 2);
    QCOMPARE(p.Driver()->Responses(0)->fStr, OK);
    QCOMPARE(p.Driver()->Responses(1)->fStr, ERR);
    QCOMPARE(p.Driver()->Responses(1)->Tag, 3);
    QCOMPARE(p.ATState(), atIdle);
    QCOMPARE(p.LogPrefix(), QStringLiteral("mdAT: "));
    QVERIFY(!p.IsLinkOpen());
    QVERIFY(!p.ReplyLast()->flReady);
}

void tst_ATProcessor::replyInChunks_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::newRow("one chunk") << QList<QByteArray> { "\r\n+CSQ: 21,99\r\n\r\nOK\r\n" };
    // The cuts fall inside "+CSQ" and inside "OK", so the closing pattern is only complete across
    // two reads.
    QTest::newRow("four chunks") << QList<QByteArray> { "\r\n+CS", "Q: 21,9", "9\r\n\r\nO", "K\r\n" };
    QTest::newRow("byte by byte") << [] {
        QList<QByteArray> l;
        // Gives 21 chunks of one byte; at 15 ms apart they take about 0.3 s, well within the 2000
        // ms time-out.
        for (const char c : QByteArray("\r\n+CSQ: 21,99\r\n\r\nOK\r\n"))
            l << QByteArray(1, c);
        return l;
    }();
    QTest::newRow("echo first") << QList<QByteArray> { "AT+CSQ\r", "\r\n+CSQ: 21,99\r\n", "\r\nOK\r\n" };
}

void tst_ATProcessor::replyInChunks()
{
    QFETCH(QList<QByteArray>, chunks);
    peer->setChunkDelay(15);
    peer->expect("AT+CSQ", chunks);
    QVERIFY(proc->CmdSendAndWait("AT+CSQ\r"));
    // Three chunks mark the echo row, as the other rows have 1, 4 and 21; another row of three
    // would need a different test here. The useful part loses the closing OK and the line breaks
    // around it, but an echo stays in front.
    QCOMPARE(proc->ReplyLast()->sDataUseful, QByteArray(chunks.size() == 3 ? "AT+CSQ\r\r\n+CSQ: 21,99" : "+CSQ: 21,99"));
    QCOMPARE(proc->ReplyLast()->sData, chunks.join());
    QVERIFY(!proc->ReplyLast()->IsError());
    QCOMPARE(proc->Driver()->Responses(proc->ReplyLast()->idResponse)->Tag, 0);
    QCOMPARE(proc->ATState(), atIdle);
    QVERIFY(log->contains(QStringLiteral("2|mdAT: send:AT+CSQ\r")));
    QVERIFY(log->contains(QStringLiteral("1|mdAT: OK Returned !!! ") + QString::fromLatin1(chunks.join())));
}

void tst_ATProcessor::twoRepliesInOneChunk()
{
    peer->expect("AT", QByteArray(OK + "\r\n+CMTI: \"SM\",3\r\n"));
    QVERIFY(proc->CmdSendAndWait("AT\r"));
    // The notice after the OK met the processor idle, as the first reply
    // left it, and its rest starts the next reply.
    QTRY_COMPARE(proc->replies.size(), 2);
    // Kind 0 is the OK, which arrived while the command was still waiting.
    QCOMPARE(proc->replies.at(0), QStringLiteral("0/%1").arg(int(atWaitReply)));
    QCOMPARE(proc->replies.at(1), QStringLiteral("104/%1").arg(int(atIdle)));
    // The pattern ends at the colon of "+CMTI:", so the rest of that line stays in the reply being
    // collected, with no pattern to complete it.
    QTRY_COMPARE(proc->Reply()->sData, QByteArray(" \"SM\",3\r\n"));
}

void tst_ATProcessor::otherKindDropped()
{
    // A complete reply of another kind while a line waits is dropped; the
    // wait goes on until the expected one.
    peer->expect("AT+X", QList<QByteArray> { "\r\n+CMTI: \"SM\",1\r\n", OK });
    QVERIFY(proc->CmdSendAndWait("AT+X\r"));
    // The notice pattern ended its own reply; the rest of its line is in
    // front of the OK.
    QCOMPARE(proc->ReplyLast()->sData, " \"SM\",1\r\n" + OK);
    // Compared with the full data above, the leading space, the line breaks and the OK are gone.
    QCOMPARE(proc->ReplyLast()->sDataUseful, QByteArray("\"SM\",1"));
}

void tst_ATProcessor::expectedPromptMetByOk()
{
    proc->setTimeOut(400);
    peer->expect("AT+CMGF=0", OK);
    peer->expect("AT+CMGS=19", OK);
    QVERIFY(!proc->DriverCmdExecute(301));
    // The PDU line is missing: a line that times out ends the command, and message data never goes
    // out without its prompt.
    QCOMPARE(peer->lines(), QList<QByteArray>({ "AT+CMGF=0", "AT+CMGS=19" }));
    // The quotes are empty because the OK was a complete reply and had already been taken out of
    // the buffer.
    QVERIFY2(log->contains(QStringLiteral("1|mdAT: Timeout!!! 400 ms \"\"")), log->dump().constData());
    QVERIFY(!proc->ReplyLast()->flReady);
    QVERIFY(proc->ReplyLast()->sData.isEmpty());
    QCOMPARE(proc->ATState(), atIdle);
}

void tst_ATProcessor::errorOnFirstLine()
{
    peer->expect("AT+L1", ERR);
    peer->expect("AT+L2", OK);
    peer->expect("AT+L3", OK);
    QVERIFY(!proc->DriverCmdExecute(900));
    QCOMPARE(peer->lines(), QList<QByteArray>({ "AT+L1" }));
    QVERIFY(proc->ReplyLast()->IsError());
    // The reply names its line by position in the driver's command list, not by the id 900.
    QCOMPARE(proc->ReplyLast()->idDriverCmd, proc->Driver()->IndexOfCommand(900, 1));
    QVERIFY(log->contains(QStringLiteral("1|mdAT: ERROR Returned !!! \r\nERROR\r\n")));
    // Driver lines are logged with their macros unexpanded, so the entry shows "<cr>" and not the
    // byte.
    QVERIFY(log->contains(QStringLiteral("1|mdAT: cmd: AT+L1<cr>")));
    QVERIFY(!log->contains(QStringLiteral("1|mdAT: cmd: AT+L2<cr>")));
}

void tst_ATProcessor::gappedCommand()
{
    peer->expect("AT+G1", OK);
    peer->expect("AT+G2", QByteArray("\r\nG2\r\n" + OK));
    peer->expect("AT+G4", OK);
    QVERIFY(proc->DriverCmdExecute(901));
    QCOMPARE(peer->lines(), QList<QByteArray>({ "AT+G1", "AT+G2" }));
    QCOMPARE(proc->ReplyLast()->sDataUseful, QByteArray("G2"));
    QCOMPARE(proc->ReplyLast()->idDriverCmd, proc->Driver()->IndexOfCommand(901, 2));
    // A command the driver lacks answers false and sends nothing.
    QVERIFY(!proc->DriverCmdExecute(12345));
    QVERIFY(!proc->DriverCmdSend(12345));
    // Still the two lines from before, so neither refused call reached the modem.
    QCOMPARE(peer->lines().size(), 2);
}

void tst_ATProcessor::timeoutLogLine()
{
    proc->setTimeOut(300);
    // No pattern closes this text, so it stays in the buffer until the time-out.
    peer->expect("AT+HALF", QByteArray("\r\nPARTIAL"));
    QVERIFY(!proc->CmdSendAndWait("AT+HALF\r"));
    QVERIFY(log->contains(QStringLiteral("1|mdAT: Timeout!!! 300 ms \"\r\nPARTIAL\"")));
    QVERIFY(proc->ReplyLast()->sData.isEmpty());
    QCOMPARE(proc->ReplyLast()->idResponse, -1);
    // The unfinished text must go as well, or "PARTIAL" would stand in front of the next command's
    // reply.
    QVERIFY(proc->Reply()->sData.isEmpty());
    QCOMPARE(proc->CmdSendAndWaitResult("AT+HALF\r"), QString());
    // The next command works normally.
    peer->expect("AT", OK);
    QCOMPARE(proc->CmdSendAndWaitResult("AT\r"), QString::fromLatin1(OK));
}

void tst_ATProcessor::queueWithResend()
{
    peer->expect("AT+Q0", OK);
    peer->expect("AT+Q1", OK);
    peer->expect("AT+Q2", QByteArray("\r\nlast\r\n" + OK));
    proc->QueueClear();
    proc->QueueAdd("AT+Q0\r");
    proc->QueueAdd("AT+Q1\r");
    proc->QueueAdd("AT+Q2\r");
    // Counted from zero, so the reply to AT+Q1 is the one refused.
    proc->refuseOnce = 1;
    proc->QueueStart();
    // QueueStart returns without waiting: the first entry is out, and the rest follow as the event
    // loop delivers the replies.
    QCOMPARE(proc->ATState(), atQWaitReply);
    QTRY_COMPARE_WITH_TIMEOUT(proc->queueFinished, 1, 10000);
    // Each entry left only after the previous one's reply; entry 1 twice.
    QCOMPARE(peer->transcript(),
             QList<QByteArray>({ "> AT+Q0", "< " + OK, "> AT+Q1", "< " + OK, "> AT+Q1", "< " + OK, "> AT+Q2",
                                 "< \r\nlast\r\n" + OK }));
    QCOMPARE(proc->ATState(), atIdle);
    QCOMPARE(proc->ReplyLast()->sDataUseful, QByteArray("last"));
    QVERIFY(log->contains(QStringLiteral("1|mdAT: Queue finished")));
}

void tst_ATProcessor::queueDriverCommandWithPrompt()
{
    peer->expect("AT+CMGF=0", OK);
    peer->expect("AT+CMGS=19", QByteArray("\r\n> "));
    // The line expects no particular kind, so the "+CMGS:" match doesn't end the wait; the OK
    // after it does.
    peer->expect("0011000B919701234567F80000AA01C8", QByteArray("\r\n+CMGS: 17\r\n\r\nOK\r\n"));
    proc->QueueClear();
    proc->DriverCmdQueue(301);
    QCOMPARE(proc->QueueCount(), 3);
    // Macros are expanded on queueing, so the entry already ends in the real control byte in place
    // of "<#26>".
    QCOMPARE(proc->QueueText(2), QString("0011000B919701234567F80000AA01C8\x1A"));
    // Each entry carries the position of its driver line, from which the reply's idDriverCmd can
    // be checked below.
    QCOMPARE(proc->QueueObject(1), proc->Driver()->IndexOfCommand(301, 2));
    proc->QueueStart();
    QTRY_COMPARE_WITH_TIMEOUT(proc->queueFinished, 1, 10000);
    QCOMPARE(peer->lines(), QList<QByteArray>({ "AT+CMGF=0", "AT+CMGS=19", "0011000B919701234567F80000AA01C8" }));
    QCOMPARE(proc->ReplyLast()->idDriverCmd, proc->Driver()->IndexOfCommand(301, 3));
    // "+CMGS:" is a pattern of its own (kind 102), so the OK reply holds
    // only what followed it.
    QCOMPARE(proc->ReplyLast()->sDataUseful, QByteArray("17"));

    // An error stops the queue where it is, without the finish.
    proc->QueueClear();
    // Without this the first run's rule, which answers AT+CMGF=0 with OK, would still be there.
    peer->clearRules();
    peer->expect("AT+CMGF=0", ERR);
    proc->DriverCmdQueue(301);
    proc->QueueStart();
    QTRY_VERIFY(proc->ReplyLast()->IsError());
    QCOMPARE(proc->ATState(), atIdle);
    // Still the 1 from the first run.
    QCOMPARE(proc->queueFinished, 1);
    // Entry 0 was sent and failed; the index points at entry 1, which was not sent.
    QCOMPARE(proc->CommandIndex(), 1);
}

void tst_ATProcessor::cacheSendsSharedLineOnce()
{
    // Removes the driver from init, so that Alpha gets index 0 and Beta index 1.
    proc->DriversClearAll();
    // Makes a reply of any kind but 109 count as an error, so a driver is only recognised by its
    // own pattern.
    proc->strictDetect = true;
    const QByteArray alpha = "include = MDGSM_AT_RESPONSES\r\n"
                             "HKR, gsmDetect, \"ATI<cr>\", 1, 109\r\n"
                             "HKR, Responses, \"<cr><lf>Alpha<cr><lf><cr><lf>OK<cr><lf>\", 1, 109\r\n";
    // Spelled in lower case so that the peer can tell whose line was sent, while the cache has to
    // treat both spellings as the same command.
    const QByteArray beta = "include = MDGSM_AT_RESPONSES\r\n"
                            "HKR, gsmDetect, \"ati<cr>\", 1, 109\r\n"
                            "HKR, Responses, \"<cr><lf>Beta<cr><lf><cr><lf>OK<cr><lf>\", 1, 109\r\n";
    proc->AddDriverFromString("Alpha", alpha);
    proc->AddDriverFromString("Beta", beta);
    peer->expect("ATI", QByteArray("\r\nBeta\r\n\r\nOK\r\n"));
    peer->expect("ati", QByteArray("\r\nBeta\r\n\r\nOK\r\n"));

    proc->SetCashReply(true);
    QVERIFY(proc->setDriverIndex(0));
    // The modem answers as Beta, which Alpha's pattern doesn't fit, so this fails, yet the reply
    // remains stored for the next driver.
    QVERIFY(!proc->DriverCmdExecute(201));
    QVERIFY(proc->setDriverIndex(1));
    QVERIFY(proc->DriverCmdExecute(201));
    proc->SetCashReply(false);
    // Sent once; the second driver judged the stored reply.
    QCOMPARE(peer->lineCount("ATI"), 1);
    QCOMPARE(peer->lines().size(), 1);
    QCOMPARE(proc->ReplyLast()->sData, QByteArray("\r\nBeta\r\n\r\nOK\r\n"));
    // Beta's pattern covers the whole reply, OK included, so nothing is left over as useful data.
    QVERIFY(proc->ReplyLast()->sDataUseful.isEmpty());
    QCOMPARE(proc->Driver()->Responses(proc->ReplyLast()->idResponse)->Tag, 109);

    // With the cache off the line goes out again.
    QVERIFY2(proc->DriverCmdExecute(201), log->dump().constData());
    // The lower-case line reaches the modem only now, which shows that the earlier success came
    // from the stored reply.
    QCOMPARE(peer->lines(), QList<QByteArray>({ "ATI", "ati" }));
}

void tst_ATProcessor::clearAllFallsBackToDefault_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("isError");
    QTest::newRow("OK") << OK << true << false;
    QTest::newRow("ERROR") << ERR << true << true;
    // The built-in driver knows just OK and ERROR, so this reply matches nothing and the wait
    // times out, without being an error reply.
    QTest::newRow("BUSY unknown") << QByteArray("\r\nBUSY\r\n") << false << false;
}

void tst_ATProcessor::clearAllFallsBackToDefault()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, answered);
    QFETCH(bool, isError);
    proc->DriversClearAll();
    QCOMPARE(proc->DriverCount(), 0);
    QCOMPARE(proc->DriverIndex(), -1);
    QCOMPARE(proc->Driver(), proc->DefaultDriver());
    proc->setTimeOut(300);
    peer->expect("AT", reply);
    // True means that a reply came, even an ERROR; the caller has to ask IsError as well.
    // DriverCmdExecute differs and returns false on an error.
    QCOMPARE(proc->CmdSendAndWait("AT\r"), answered);
    QCOMPARE(proc->ReplyLast()->IsError(), isError);
    QVERIFY(!proc->DriverCmdExecute(900));
}

void tst_ATProcessor::driverIndexBeyondList()
{
    // With one driver in the list, index 1 is the first one past its end. The call fails and the
    // current driver stays.
    QVERIFY(!proc->setDriverIndex(1));
    QVERIFY(!proc->errorString().isEmpty());
    QCOMPARE(proc->DriverIndex(), 0);
    // A negative index is accepted, unlike one that is too large: it selects the built-in driver
    // and reads back as -1.
    QVERIFY(proc->setDriverIndex(-5));
    QCOMPARE(proc->DriverIndex(), -1);
    QCOMPARE(proc->Driver(), proc->DefaultDriver());
}

void tst_ATProcessor::linkClosesDuringWait()
{
    // A time-out far beyond the test's limit: only the closing can end it.
    proc->setTimeOut(3600 * 1000);
    QObject::connect(peer, &PtyPeer::lineReceived, peer, [this](const QByteArray &line) {
        if (line == "AT+HANG")
            QTimer::singleShot(100, peer, [this] { peer->hangUp(); });
    });
    QVERIFY(!proc->CmdSendAndWait("AT+HANG\r"));
    QVERIFY(!proc->IsLinkOpen());
    QVERIFY(!comm->IsOpen());
    QCOMPARE(comm->error(), TmdComm::ResourceError);
    QVERIFY(log->contains(QStringLiteral("2|mdAT: Medium Closed")));
    // Later commands fail at once.
    QVERIFY(!proc->DriverCmdExecute(900));
    QVERIFY(!proc->CmdSendAndWait("AT\r"));
}

void tst_ATProcessor::sendWithoutLinkDoesNothing()
{
    comm->Close();
    QVERIFY(!proc->IsLinkOpen());
    proc->CmdSend("AT\r");
    // No reply can come without a link, so the state must not change to waiting.
    QCOMPARE(proc->ATState(), atIdle);
    QVERIFY(!log->contains(QStringLiteral("2|mdAT: send:AT\r")));
    QVERIFY(!proc->DriverCmdSend(900));
    QVERIFY(!proc->WaitForReply());
}

void tst_ATProcessor::macros_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expanded");
    // Macro names match in any mix of case, as "<CR>" and "<Lf>" show.
    QTest::newRow("all five") << "AT+X=<q>a<sem>b<q><CR><Lf>pdu<#26>" << "AT+X=\"a;b\"\r\npdu\x1A";
    QTest::newRow("upper case") << "<CR><LF><Q><SEM>" << "\r\n\";";
    QTest::newRow("nothing") << "AT" << "AT";
    // "<SMSLen>" is none of the five macros and passes through untouched, while "<cr>" next to it
    // is expanded.
    QTest::newRow("session placeholders stay") << "AT+CMGS=<SMSLen><cr>" << "AT+CMGS=<SMSLen>\r";
}

void tst_ATProcessor::macros()
{
    QFETCH(QString, text);
    QFETCH(QString, expanded);
    QCOMPARE(proc->CmdExpandMacros(text), expanded);
    // The round trip starts from the expanded text, since collapsing writes lower case and
    // couldn't give back a "<CR>".
    QCOMPARE(proc->CmdExpandMacros(proc->CmdCollapseMacros(expanded)), expanded);
    QCOMPARE(proc->CmdCollapseMacros("\r\n\x1A\";"), QStringLiteral("<cr><lf><#26><q><sem>"));
}

void tst_ATProcessor::commandFromWorkerThread()
{
    peer->expect("AT+W", QByteArray("\r\nW\r\n" + OK));
    peer->expect("AT+L1", OK);
    peer->expect("AT+L2", OK);
    peer->expect("AT+L3", OK);
    // 0 while the worker runs, 1 when both commands succeeded, 2 when one failed.
    std::atomic<int> state { 0 };
    QByteArray useful;
    std::thread worker([&] {
        const bool a = proc->CmdSendAndWait("AT+W\r");
        // Copied at once, because the next command replaces the last reply.
        useful = proc->ReplyLast()->sDataUseful;
        const bool b = proc->DriverCmdExecute(900);
        state = (a && b) ? 1 : 2;
    });
    // This thread has to keep handling events while the worker waits, since the scripted modem
    // answers from here. Joining first would block those answers.
    QTRY_VERIFY_WITH_TIMEOUT(state.load() != 0, 20000);
    worker.join();
    QCOMPARE(state.load(), 1);
    QCOMPARE(useful, QByteArray("W"));
    QCOMPARE(peer->lines(), QList<QByteArray>({ "AT+W", "AT+L1", "AT+L2", "AT+L3" }));
}

void tst_ATProcessor::workerWaitsForIdle()
{
    // A worker's command asked for while this thread waits on a reply goes
    // out only after that reply, never in between.
    peer->setChunkDelay(300);
    // The empty first chunk holds back the OK for 300 ms, which gives the worker time to ask for
    // its command during the wait.
    peer->expect("AT+SLOW", QList<QByteArray> { QByteArray(), OK });
    peer->expect("AT+OTHER", OK);
    std::atomic<bool> workerDone { false };
    std::thread worker;
    QObject::connect(peer, &PtyPeer::lineReceived, peer, [&](const QByteArray &line) {
        if (line != "AT+SLOW")
            return;
        // Started from the peer's signal, so AT+SLOW has already reached the modem when the worker
        // makes its request.
        worker = std::thread([&] {
            proc->CmdSendAndWait("AT+OTHER\r");
            workerDone = true;
        });
    });
    QVERIFY(proc->CmdSendAndWait("AT+SLOW\r"));
    QTRY_VERIFY_WITH_TIMEOUT(workerDone.load(), 20000);
    worker.join();
    QCOMPARE(peer->transcript(),
             QList<QByteArray>({ "> AT+SLOW", "< ", "< " + OK, "> AT+OTHER", "< " + OK }));
}

void tst_ATProcessor::addDriverFromFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("My Modem.inf");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The text begins with a UTF-8 byte order mark. Were it taken as part of the first line,
    // gsmDetect would be lost and the command count below would be 0.
    f.write("\xEF\xBB\xBF" "HKR, gsmDetect, \"ATI<cr>\", 1, 109\r\nHKR, Responses, \"<cr><lf>OK<cr><lf>\", 1, 0\r\n"
            "HKR, Responses, \"<cr><lf>RING<cr><lf>\", 1, 1\r\n");
    f.close();
    TmdCustomATDriver *d = proc->AddDriverFromFile(QString(), path);
    QVERIFY(d);
    // With no name given, the driver is called after its file, without the folder.
    QCOMPARE(d->Caption(), QStringLiteral("My Modem.inf"));
    // The one from init and this one.
    QCOMPARE(proc->DriverCount(), 2);
    QCOMPARE(d->CommandCount(), 1);
    // The id comes from CommandIdOf, which maps the name gsmdetect to 201.
    QCOMPARE(d->Commands(0)->idCmd, 201);
    // Promotion after registration: kind 1 first.
    QCOMPARE(d->Responses(0)->Tag, 1);
    // A file that fails to load leaves no half-made driver in the list, as the count below shows.
    QVERIFY(!proc->AddDriverFromFile("x", dir.filePath("missing.inf")));
    QVERIFY(proc->errorString().contains("missing.inf"));
    QCOMPARE(proc->DriverCount(), 2);
}

void tst_ATProcessor::driverFileRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    // Each include parses a built-in text anew: 5,000 of them took seconds
    // and hundreds of megabytes.
    QTest::newRow("5000 includes") << "includes" << QString("more than %1 include lines").arg(TmdCustomATDriver::MaxIncludes);
    QTest::newRow("over 1 MB") << "large" << QString("is larger than %1 bytes").arg(TmdCustomATDriver::MaxFileSize);
    // Endless, and a read would never stop growing.
    QTest::newRow("/dev/zero") << "zero" << "is not a regular file";
    // Opening it would wait for a writer for ever.
    QTest::newRow("FIFO") << "fifo" << "is not a regular file";
    QTest::newRow("folder") << "folder" << "is not a regular file";
}

void tst_ATProcessor::driverFileRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QString path = dir.filePath("modem.inf");
    if (kind == "includes" || kind == "large") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (kind == "includes") {
            for (int i = 0; i < 5000; ++i)
                f.write("include = MDGSM_GSM_COMMON\r\n");
        } else {
            QByteArray text;
            // Stops at the first size above the limit, so the file is too large by less than one
            // comment line.
            while (text.size() <= TmdCustomATDriver::MaxFileSize)
                text += "; comment line of a driver file that is far too large\r\n";
            f.write(text);
        }
        // Both regular files end with a valid command, so they can't be refused for having none.
        f.write("HKR, gsmDetect, \"ATI<cr>\", 1, 109\r\n");
    } else if (kind == "zero") {
        path = "/dev/zero";
    } else if (kind == "fifo") {
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else {
        QVERIFY(QDir(path).mkpath("."));
    }
    const int drivers = proc->DriverCount();
    QVERIFY(!proc->AddDriverFromFile(QString(), path));
    QVERIFY2(proc->errorString().contains(error), qPrintable(proc->errorString()));
    QVERIFY(proc->errorString().contains(path));
    QCOMPARE(proc->DriverCount(), drivers);

    // The driver class refuses the same files when loaded directly, without a processor.
    TmdCustomATDriver driver;
    QVERIFY(!driver.LoadFromFile(path));
    QVERIFY2(driver.errorString().contains(error), qPrintable(driver.errorString()));
}

void tst_ATProcessor::driverFileAtLimits()
{
    // The most includes allowed, and a file of exactly the largest size.
    QTemporaryDir dir;
    const QString path = dir.filePath("modem.inf");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    for (int i = 0; i < TmdCustomATDriver::MaxIncludes; ++i)
        f.write("include = MDGSM_AT_RESPONSES\r\n");
    f.write("HKR, gsmDetect, \"ATI<cr>\", 1, 109\r\n");
    // Fills the file up to the limit, less the two bytes of the line break added next. QFile::size
    // flushes pending writes first, so it counts the lines above.
    const QByteArray filler(TmdCustomATDriver::MaxFileSize - f.size() - 2, ' ');
    f.write(filler + "\r\n");
    f.close();
    QCOMPARE(QFileInfo(path).size(), TmdCustomATDriver::MaxFileSize);
    TmdCustomATDriver *d = proc->AddDriverFromFile(QString(), path);
    QVERIFY2(d, qPrintable(proc->errorString()));
    // The long line of spaces adds no command and does no harm.
    QCOMPARE(d->CommandCount(), 1);
    QVERIFY(d->ResponseCount() > 0);
}

// Runs the tests under a QCoreApplication: the waits get an event loop, and no display is needed.
QTEST_GUILESS_MAIN(tst_ATProcessor)
#include "tst_atprocessor.moc"
