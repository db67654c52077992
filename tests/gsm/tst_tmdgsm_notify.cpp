// Unsolicited result codes (TS 27.005 3.4.1 +CMTI/+CMT, TS 27.007 +CLIP),
// stored messages (+CMGL, +CMGR, +CMGD) and calls through the GSM session.
// New-message handlers are carried by worker threads: run under
// ThreadSanitizer in CI.

#include "GsmSessionRig.h"
#include "TSmsThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// Threads of this process.
int ThreadCount()
{
    // Linux exposes one directory per live thread under /proc/self/task, so the entry count is the
    // thread count. NoDotAndDotDot keeps "." and ".." from adding two to it.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// What a handler was given, copied out while the handler runs. The checks made later read these
// copies and need not touch the TmdPduSms pointer after the handler has returned.
struct Received
{
    QString mem;
    int id = 0;
    // Tells a notice that names just a location (null message pointer) from one that carries a
    // message. When false, text and phone keep their empty defaults.
    bool hasSms = false;
    QString text;
    QString phone;
    bool onMainThread = false;
};

// Collects what the session hands over, for the checks to read afterwards. The handlers capture
// this, so the object must not be copied or moved and has to exist for as long as the session may
// call them.
struct ReceiveEvents
{
    QList<Received> received;
    QList<Received> listed;
    int listEnds = 0;
    QStringList rings;

    explicit ReceiveEvents(TmdGsm &gsm)
    {
        gsm.setOnSmsReceived([this](QObject *, const QString &aMem, int idSms, TmdPduSms *aSms) {
            received << make(aMem, idSms, aSms);
        });
        // An empty memory name, id 0 and a null message together mark the end of a listing. A call
        // that differs in at least one of the three counts as an item.
        gsm.setOnSmsListItem([this](QObject *, const QString &aMem, int idSms, TmdPduSms *aSms) {
            if (aMem.isEmpty() && idSms == 0 && !aSms)
                ++listEnds;
            else
                listed << make(aMem, idSms, aSms);
        });
        gsm.setOnRing([this](QObject *, const QString &number) { rings << number; });
    }
    static Received make(const QString &aMem, int idSms, TmdPduSms *aSms)
    {
        Received r;
        r.mem = aMem;
        r.id = idSms;
        r.hasSms = aSms != nullptr;
        if (aSms) {
            r.text = aSms->Text();
            r.phone = aSms->Phone();
        }
        // Evaluated inside the handler, so currentThread() is the thread the session called it on.
        // The application object has to exist already, as its thread is the one compared with.
        r.onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        return r;
    }
    // Runs the event loop while waiting, which is what lets queued notices reach the handlers.
    // More than count also passes, so tests that care about the exact number check it themselves.
    // Gives false after 20 seconds.
    bool waitReceived(int count) { return QTest::qWaitFor([&] { return received.size() >= count; }, 20000); }
};

} // namespace

// Each test builds its own rig, so messages, logs and handlers do not carry over from one test or
// data row to the next. The _data slots supply the rows their namesakes fetch.
class tst_TmdGsmNotify : public QObject
{
    Q_OBJECT

private slots:
    void storedNotice_data();
    void storedNotice();
    void noticeReadsTheMessage();
    void nokiaMemoryOffset_data();
    void nokiaMemoryOffset();
    void directDelivery_data();
    void directDelivery();
    void manyNoticesInARow();
    void noticeBurst();
    void callerNumber();
    void listItemOutsideListingDropped();
    void listQueued();
    void listWaiting();
    void getEmptySlotAndDelete();
    void calls();
    void noticeDuringSendIsHeldBack();
    void otherNotification();
    void failedReadHandsOverNothing();
    void blockingCallFromAnotherThread();
};

void tst_TmdGsmNotify::storedNotice_data()
{
    QTest::addColumn<int>("mode");
    // Both modes must give the same outcome for a stored message: the location is handed over and
    // the message itself is not read.
    QTest::newRow("skip save") << int(nsmSkipSave);
    QTest::newRow("notify only") << int(nsmNotifyOnly);
}

void tst_TmdGsmNotify::storedNotice()
{
    QFETCH(int, mode);
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    ReceiveEvents events(rig.gsm);
    rig.gsm.setNewSmsMode(TgsmNewSmsMode(mode));
    QVERIFY(rig.openReady(QStringLiteral("Siemens A65")));
    rig.sim.sendUnsolicited("+CMTI: \"SM\",3");
    QVERIFY(events.waitReceived(1));
    QCOMPARE(events.received.at(0).mem, QStringLiteral("SM"));
    QCOMPARE(events.received.at(0).id, 3);
    QVERIFY(!events.received.at(0).hasSms);
    QVERIFY(events.received.at(0).onMainThread);
    // The second blank after "Notify:" is the one that follows "+CMTI:" in the notice. The log
    // keeps the parameters as they came, then adds the memory and id taken from them.
    QCOMPARE(rig.log.count(QStringLiteral("mdGsm: Sms Notify:  \"SM\",3 mem: SM, id: 3")), 1);
    // The notice alone is passed on. A read command here would mean that the mode had been
    // ignored.
    QCOMPARE(rig.sentCount("AT+CMGR"), 0);
    QVERIFY(!rig.gsm.IsBusy());
}

void tst_TmdGsmNotify::noticeReadsTheMessage()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    ReceiveEvents events(rig.gsm);
    rig.gsm.setNewSmsMode(nsmRead);
    QVERIFY(rig.openReady(QStringLiteral("Siemens M35i[t]")));
    QString detail;
    // The virtual modem stores the message and announces it, so the notice has a real message
    // behind it, unlike the bare line sent in storedNotice. detail holds the reason if the
    // delivery fails.
    QVERIFY2(rig.sim.deliverSms(QStringLiteral("+79160000001"), QStringLiteral("Входящее"), &detail), qPrintable(detail));
    QVERIFY(events.waitReceived(1));
    const Received &r = events.received.at(0);
    QCOMPARE(r.mem, QStringLiteral("SM"));
    QCOMPARE(r.id, 1);
    QVERIFY(r.hasSms);
    QCOMPARE(r.text, QStringLiteral("Входящее"));
    // The sender's number comes back without the plus sign it was delivered with.
    QCOMPARE(r.phone, QStringLiteral("79160000001"));
    QVERIFY(r.onMainThread);
    QCOMPARE(rig.gsm.MemoryRead(), QStringLiteral("SM"));
    // The trailing CR makes this an exact match on location 1, so a read of location 10 would not
    // be counted. One notice must cause one read.
    QCOMPARE(rig.sentCount("AT+CMGR=1\r"), 1);
}

void tst_TmdGsmNotify::nokiaMemoryOffset_data()
{
    QTest::addColumn<QByteArray>("notice");
    QTest::addColumn<QString>("mem");
    QTest::addColumn<int>("id");
    // The SIM has 20 places here, and an index above that counts on into the phone memory: 25
    // becomes 25 - 20 = 5. An index of 15 fits within the 20 and is left alone.
    QTest::newRow("phone memory after the SIM") << QByteArray("+CMTI: \"ME\",25") << "ME" << 5;
    QTest::newRow("index within the SIM size") << QByteArray("+CMTI: \"ME\",15") << "ME" << 15;
    // The combined memory is resolved to the one that really holds the message: 21 is past the 20
    // SIM places, so it turns into ME with index 21 - 20 = 1.
    QTest::newRow("combined memory") << QByteArray("+CMTI: \"MT\",21") << "ME" << 1;
    QTest::newRow("SIM memory") << QByteArray("+CMTI: \"SM\",4") << "SM" << 4;
    // An index that cannot be parsed still produces a notice, with id 1 in its place.
    QTest::newRow("index not a number") << QByteArray("+CMTI: \"SM\",x") << "SM" << 1;
}

void tst_TmdGsmNotify::nokiaMemoryOffset()
{
    QFETCH(QByteArray, notice);
    QFETCH(QString, mem);
    QFETCH(int, id);
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    ReceiveEvents events(rig.gsm);
    ModemSim::Options options;
    options.model = QStringLiteral("Nokia 6230i"); // +CMTI carries the flag 1
    options.storage = 20;
    // The steps are done one by one instead of through openReady because the modem needs a storage
    // size of its own, on which the expected ids depend.
    QVERIFY(rig.startSim(options));
    QVERIFY(rig.open());
    QVERIFY(rig.waitAfterInit());
    rig.sim.sendUnsolicited(notice);
    QVERIFY(events.waitReceived(1));
    QCOMPARE(events.received.at(0).mem, mem);
    QCOMPARE(events.received.at(0).id, id);
    // The ids expected for ME rest on these two values: the reading memory is the SIM's and it has
    // 20 places. Had the session picked another memory, the subtraction would give other numbers.
    if (mem == QLatin1String("ME")) {
        QCOMPARE(rig.gsm.MemoryRead(), QStringLiteral("SM"));
        QCOMPARE(rig.gsm.MemReadTotal(), 20);
    }
}

void tst_TmdGsmNotify::directDelivery_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QByteArray>("confirmation");
    // An empty confirmation means that the session must send nothing at all in reply to the
    // delivered message.
    QTest::newRow("no confirmation") << "Nokia 6230i" << QByteArray();
    QTest::newRow("with +CNMA") << "Siemens M35i[t]" << QByteArray("AT+CNMA=0\r");
}

void tst_TmdGsmNotify::directDelivery()
{
    QFETCH(QString, model);
    QFETCH(QByteArray, confirmation);
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    ReceiveEvents events(rig.gsm);
    rig.gsm.setNewSmsMode(nsmSkipSave);
    QVERIFY(rig.openReady(model));
    // Drops the traffic of the opening, so that the comparisons below cover just what the delivery
    // caused.
    rig.sent.clear();
    QString detail;
    QVERIFY2(rig.sim.deliverSms(QStringLiteral("+79161112233"), QStringLiteral("Direct hello"), &detail),
             qPrintable(detail));
    QVERIFY(events.waitReceived(1));
    const Received &r = events.received.at(0);
    // A message delivered directly has no stored location, hence the empty memory and id 0. The
    // message pointer is what sets it apart from an end-of-list call, which has the same two
    // values.
    QCOMPARE(r.mem, QString());
    QCOMPARE(r.id, 0);
    QVERIFY(r.hasSms);
    QCOMPARE(r.text, QStringLiteral("Direct hello"));
    QCOMPARE(r.phone, QStringLiteral("79161112233"));
    QVERIFY(r.onMainThread);
    QVERIFY(rig.log.containsText(QStringLiteral("mdGsm: Sms Direct Notify: ")));
    if (confirmation.isEmpty()) {
        QCOMPARE(rig.sent, QByteArray());
    } else {
        // Compares the whole traffic, so a second confirmation or a stray read would fail as well.
        QCOMPARE(rig.sent, confirmation);
        // The virtual modem clears this flag once it has accepted the confirmation. It is polled
        // because that may happen after the handler has run.
        QVERIFY(QTest::qWaitFor([&] { return !rig.sim.state().ackExpected; }, 5000));
    }
    // The session is free again: a reading goes through.
    QCOMPARE(rig.gsm.PINGetStatus(), QStringLiteral("Ready"));
}

void tst_TmdGsmNotify::manyNoticesInARow()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    ReceiveEvents events(rig.gsm);
    rig.gsm.setNewSmsMode(nsmRead);
    QVERIFY(rig.openReady(QStringLiteral("Simcom SIM340")));
    // No wait between the deliveries, so notices can pile up while an earlier one is still being
    // read.
    for (int i = 1; i <= 4; ++i)
        QVERIFY(rig.sim.deliverSms(QStringLiteral("+7916000000%1").arg(i), QStringLiteral("msg %1").arg(i)));
    QVERIFY(events.waitReceived(4));
    QSet<QString> texts;
    for (const Received &r : events.received) {
        QVERIFY(r.hasSms);
        QVERIFY(r.onMainThread);
        // Message n lies in location n, so the text must agree with the id. This catches a read
        // whose result is handed over under the id of another notice. The order of arrival is not
        // checked here.
        QCOMPARE(r.text, QStringLiteral("msg %1").arg(r.id));
        texts << r.text;
    }
    // Four different texts show that no message came twice in place of another.
    QCOMPARE(texts.size(), 4);
    QCOMPARE(rig.sentCount("AT+CMGR="), 4);
}

void tst_TmdGsmNotify::noticeBurst()
{
    GsmSessionRig rig;
    ReceiveEvents events(rig.gsm);
    QVERIFY(rig.openReady(QStringLiteral("Siemens A65")));
    // Taken after the session is open, so the threads that the rig and the session already run are
    // part of the base.
    const int threadsBefore = ThreadCount();
    // Every drop is handed on (the application says them in its log).
    int dropsHandedOn = 0;
    rig.gsm.setOnNoticeDropped([&dropsHandedOn](QObject *, const QString &) { ++dropsHandedOn; });
    // Anyone who can text the SIM decides how many notices come.
    constexpr int kBurst = 3000;
    // The location doubles as a sequence number from 1 to 3000, from which the later checks read
    // both order and gaps.
    for (int i = 1; i <= kBurst; ++i)
        rig.sim.sendUnsolicited("+CMTI: \"SM\"," + QByteArray::number(i));
    int threadsMost = threadsBefore;
    QVERIFY(QTest::qWaitFor(
        [&] {
            threadsMost = qMax(threadsMost, ThreadCount());
            // Each notice must end up either received or dropped. The sum has to equal 3000
            // exactly: a lost notice would leave it short and a doubled one would overshoot, and
            // either way the wait times out.
            return events.received.size() + rig.gsm.NoticesDropped() == kBurst && rig.gsm.NoticesPending() == 0;
        },
        120000));
    // One thread carries them all.
    QVERIFY2(threadsMost <= threadsBefore + 1,
             qPrintable(QStringLiteral("%1 threads before, %2 during the burst").arg(threadsBefore).arg(threadsMost)));
    // Nothing lost up to the size of the queue, and nothing out of order.
    QVERIFY(events.received.size() > TSmsThread::kQueueLimit);
    // The first kQueueLimit notices find room, so they must arrive without a gap: index 0 holds id
    // 1, index 1 holds id 2, and so on.
    for (int i = 0; i < TSmsThread::kQueueLimit; ++i)
        QCOMPARE(events.received.at(i).id, i + 1);
    // Past that point ids may be missing because notices were dropped, but those that arrive must
    // still be in rising order.
    for (int i = 1; i < events.received.size(); ++i)
        QVERIFY(events.received.at(i).id > events.received.at(i - 1).id);
    // The excess went with one line in the log each time the queue filled
    // up; it fills up again only after emptying and taking a queue's worth.
    QVERIFY(rig.gsm.NoticesDropped() > 0);
    QCOMPARE(dropsHandedOn, rig.gsm.NoticesDropped());
    int dropLines = 0;
    // The text spells out the number of waiting notices, so it has to be kept in step with the
    // queue limit.
    for (const QString &line : rig.log.lines())
        dropLines += line.startsWith(QStringLiteral("mdGsm: Too many new-message notices: 256 are waiting")) ? 1 : 0;
    QVERIFY(dropLines >= 1);
    // With a limit of 256, integer division allows at most 3000 / 256 = 11 lines, far fewer than
    // one line per dropped notice.
    QVERIFY2(dropLines <= kBurst / TSmsThread::kQueueLimit, qPrintable(QString::number(dropLines)));
    // And the session still takes notices.
    const qsizetype before = events.received.size();
    // An id above kBurst cannot be mistaken for a late notice of the burst.
    rig.sim.sendUnsolicited("+CMTI: \"SM\",9999");
    QVERIFY(events.waitReceived(int(before) + 1));
    QCOMPARE(events.received.last().id, 9999);
    QVERIFY(events.received.last().onMainThread);
    QVERIFY(!rig.gsm.IsBusy());
}

void tst_TmdGsmNotify::callerNumber()
{
    GsmSessionRig rig;
    ReceiveEvents events(rig.gsm);
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    rig.sim.incomingCall(QStringLiteral("+79161234567"));
    QVERIFY(QTest::qWaitFor([&] { return !events.rings.isEmpty(); }, 5000));
    // The ring handler gets the number without its quotes and without the type 145 behind it,
    // while the log line below keeps both.
    QCOMPARE(events.rings, QStringList({ "+79161234567" }));
    QCOMPARE(rig.log.count(QStringLiteral("mdGsm: Ring Notify:  \"+79161234567\",145")), 1);
    rig.gsm.AnswerCall();
    // Checked right after AnswerCall() with no wait, so the call must have taken effect by the
    // time it returns. The same goes for Hungup().
    QVERIFY(rig.sim.state().call == ModemSimState::Call::Active);
    rig.gsm.Hungup();
    QVERIFY(rig.sim.state().call == ModemSimState::Call::Idle);
}

void tst_TmdGsmNotify::listItemOutsideListingDropped()
{
    GsmSessionRig rig;
    ReceiveEvents events(rig.gsm);
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    // A list header and its PDU line arrive although no listing has been asked for.
    rig.sim.sendUnsolicited("+CMGL: 1,0,,23");
    rig.sim.sendUnsolicited("0791448720003023240DD0E474D81C0EBB010000111011315214000BE474D81C0EBB5DE3771B");
    // The call is sent last as a marker. Once its ring has arrived, the two lines before it have
    // been dealt with, so finding nothing listed is a real result and not just an early look.
    rig.sim.incomingCall(QStringLiteral("+100"));
    QVERIFY(QTest::qWaitFor([&] { return !events.rings.isEmpty(); }, 5000));
    QVERIFY(events.listed.isEmpty());
    QCOMPARE(events.listEnds, 0);
    QVERIFY(!rig.log.containsText(QStringLiteral("Sms List Item")));
}

void tst_TmdGsmNotify::listQueued()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    ReceiveEvents events(rig.gsm);
    QVERIFY(rig.openReady(QStringLiteral("Siemens A65")));
    QVERIFY(rig.sim.deliverSms(QStringLiteral("+111"), QStringLiteral("first")));
    QVERIFY(rig.sim.deliverSms(QStringLiteral("+222"), QStringLiteral("second")));
    // Lets both notices run out first, so the listing starts on an idle session.
    QVERIFY(events.waitReceived(2));

    // With false the call returns at once and leaves the session busy. The items and the closing
    // end-of-list call come while the event loop runs.
    rig.gsm.SmsList(false);
    QVERIFY(rig.gsm.IsBusy());
    QVERIFY(QTest::qWaitFor([&] { return events.listEnds > 0; }, 10000));
    QCOMPARE(events.listEnds, 1);
    QCOMPARE(events.listed.size(), 2);
    QCOMPARE(events.listed.at(0).mem, rig.gsm.MemoryRead());
    QCOMPARE(events.listed.at(0).id, 1);
    QCOMPARE(events.listed.at(0).text, QStringLiteral("first"));
    QCOMPARE(events.listed.at(1).id, 2);
    QCOMPARE(events.listed.at(1).text, QStringLiteral("second"));
    // In PDU mode, status 4 of +CMGL asks for messages of any status, which is what a call without
    // a status argument must send.
    QCOMPARE(rig.sentCount("AT+CMGL=4\r"), 1);
    QVERIFY(!rig.gsm.IsBusy());
}

void tst_TmdGsmNotify::listWaiting()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    ReceiveEvents events(rig.gsm);
    QVERIFY(rig.openReady(QStringLiteral("Siemens A65")));
    QVERIFY(rig.sim.deliverSms(QStringLiteral("+111"), QStringLiteral("one")));
    QVERIFY(rig.sim.deliverSms(QStringLiteral("+222"), QStringLiteral("two")));
    QVERIFY(events.waitReceived(2));
    // With true the call returns after the listing is complete, so the items are checked without
    // running the event loop. There is no end-of-list call in this form, as the return itself
    // marks the end. Status 0 asks for received unread messages.
    rig.gsm.SmsList(true, ssUnRead);
    QCOMPARE(events.listed.size(), 2);
    QCOMPARE(events.listed.at(1).text, QStringLiteral("two"));
    QCOMPARE(events.listEnds, 0);
    QCOMPARE(rig.sentCount("AT+CMGL=0\r"), 1);
    QVERIFY(!rig.gsm.IsBusy());
}

void tst_TmdGsmNotify::getEmptySlotAndDelete()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    ReceiveEvents events(rig.gsm);
    QVERIFY(rig.openReady(QStringLiteral("Siemens A65")));
    QVERIFY(rig.sim.deliverSms(QStringLiteral("+333"), QStringLiteral("kept")));
    QVERIFY(events.waitReceived(1));

    QCOMPARE(rig.gsm.SmsGetText(1), QStringLiteral("kept"));
    // An empty location gives an empty message object and not a null pointer, so callers tell the
    // two apart with IsEmpty().
    TmdPduSms *sms = rig.gsm.SmsGet(2); // an empty location
    QVERIFY(sms);
    QVERIFY(sms->IsEmpty());
    QCOMPARE(sms->Text(), QString());
    QVERIFY(!rig.gsm.IsBusy());

    QVERIFY(rig.gsm.SmsDelete(1));
    QCOMPARE(rig.sim.state().storageUsed("SM"), 0);
    // After the deletion the location must read as if it had never been used, and not give back
    // the text that was read from it before.
    QVERIFY(rig.gsm.SmsGet(1)->IsEmpty());
}

void tst_TmdGsmNotify::calls()
{
    GsmSessionRig rig;
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    QVERIFY(rig.gsm.MakeCall(QStringLiteral("+79160001122")));
    // The closing semicolon makes it a voice call. Without it the modem would try to set up a data
    // connection.
    QCOMPARE(rig.sentCount("ATDT+79160001122;\r"), 1);
    QVERIFY(!rig.gsm.MakeCall(QString())); // the modem refuses an empty number
    // With the port inactive the call must report failure instead of claiming to have dialled.
    rig.comm.setActive(false);
    QVERIFY(!rig.gsm.MakeCall(QStringLiteral("123")));
}

void tst_TmdGsmNotify::noticeDuringSendIsHeldBack()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    ReceiveEvents events(rig.gsm);
    rig.gsm.setNewSmsMode(nsmRead);
    QVERIFY(rig.openReady(QStringLiteral("Siemens M35i[t]")));
    QVERIFY(rig.sim.deliverSms(QStringLiteral("+444"), QStringLiteral("stored")));
    // A notice arrives while a message is being sent: its read waits until
    // the send has ended instead of interleaving with it.
    bool injected = false;
    // Records the traffic itself, since the order check at the end reads rig.sent.
    rig.gsm.setOnDataSend([&](QObject *, const char *buffer, int len, bool, bool &) {
        rig.sent.append(buffer, len);
        // Injecting at this point puts the notice between the send command and the message body,
        // where an interleaved read would do the most harm. The flag keeps it to one notice.
        if (!injected && QByteArray(buffer, len).startsWith("AT+CMGS=")) {
            injected = true;
            rig.sim.sendUnsolicited("+CMTI: \"SM\",1");
        }
    });
    rig.sent.clear();
    // The reference is the text after "+CMGS:", so it keeps the leading blank.
    QCOMPARE(rig.gsm.SmsSendWaitRefID(QStringLiteral("555"), QStringLiteral("out"), false), QStringLiteral(" 1"));
    // The first notice belongs to the delivery above and the second to the injected line. Both
    // name location 1, so both give "stored".
    QVERIFY(events.waitReceived(2));
    QCOMPARE(events.received.last().text, QStringLiteral("stored"));
    // The read came after the whole send.
    QVERIFY(rig.sent.indexOf("AT+CMGR=1\r") > rig.sent.indexOf("\x1a"));
}

void tst_TmdGsmNotify::otherNotification()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    // A driver of the user's that declares one more unsolicited code.
    rig.gsm.DriversClearAll();
    QVERIFY(rig.gsm.AddDriverFromString(QStringLiteral("Custom"),
                                        "include = mdgsm_Siemens_A65\r\n"
                                        "HKR, Responses, \"<cr><lf>+CREG:\", 1, 111, 0\r\n"));
    QVERIFY(rig.openReady(QStringLiteral("Siemens A65")));
    QCOMPARE(rig.gsm.Driver()->Caption(), QStringLiteral("Custom"));
    QStringList other;
    rig.gsm.setOnUnsolicited([&](QObject *, const QString &text) { other << text; });
    rig.sim.sendUnsolicited("+CREG: 1,\"00C3\",\"1234\"");
    QVERIFY(QTest::qWaitFor([&] { return !other.isEmpty(); }, 5000));
    // The handler gets what follows the declared code, unparsed and with its leading blank.
    QCOMPARE(other, QStringList({ " 1,\"00C3\",\"1234\"" }));
    QCOMPARE(rig.log.count(QStringLiteral("mdGsm: Other Notify:  1,\"00C3\",\"1234\"")), 1);
}

void tst_TmdGsmNotify::failedReadHandsOverNothing()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    QVERIFY(rig.openReady(QStringLiteral("Siemens A65")));
    QVERIFY(rig.sim.deliverSms(QStringLiteral("+333"), QStringLiteral("earlier")));
    // Puts a message into the session first. Without it, an old result coming back from the failed
    // read could not show up.
    QCOMPARE(rig.gsm.SmsGetText(1), QStringLiteral("earlier"));
    // Location 99 does not exist: +CMS ERROR and no final result, the read
    // times out; the earlier message must not come back from it.
    rig.gsm.setTimeOut(1000);
    QStringList errors;
    rig.gsm.setOnGsmError([&](QObject *, const QString &text) { errors << text; });
    TmdPduSms *sms = rig.gsm.SmsGet(99);
    QVERIFY(sms);
    QVERIFY(sms->IsEmpty());
    QCOMPARE(sms->Text(), QString());
    // The error is reported once, as the text after "+CMS ERROR:" with its blank. Code 321 stands
    // for an invalid memory index.
    QCOMPARE(errors, QStringList({ " 321" }));
    QVERIFY(!rig.gsm.IsBusy());
}

void tst_TmdGsmNotify::blockingCallFromAnotherThread()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    QVERIFY(rig.openReady(QStringLiteral("Siemens A65")));
    QVERIFY(rig.sim.deliverSms(QStringLiteral("+333"), QStringLiteral("across")));
    QString text;
    bool onSessionThread = false;
    rig.gsm.setOnGsmChangeState([&](QObject *) {
        // Samples the thread while the read is under way. The caller is the worker, yet the read
        // must run on the thread the session belongs to.
        if (rig.gsm.StateCurrent() == gsSmsRead)
            onSessionThread = QThread::currentThread() == rig.gsm.thread();
    });
    std::atomic<bool> done { false };
    std::thread worker([&] {
        text = rig.gsm.SmsGetText(1);
        // Set after text is written, so whoever sees done as true also sees the finished text.
        done = true;
    });
    // The main thread has to keep its event loop running, because the read is carried out there
    // while the worker blocks. Joining straight away would leave both waiting for each other.
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 20000);
    // Joined before the result is checked: a failing QVERIFY returns from the function, and
    // destroying a std::thread that is still joinable terminates the process.
    worker.join();
    QVERIFY(finished);
    QCOMPARE(text, QStringLiteral("across"));
    QVERIFY(onSessionThread);
}

// Qt comes uninstrumented from the system: what its own threads (the QtTest
// watchdog among them) do through intercepted calls is not this code's, and
// its locks are invisible to ThreadSanitizer. Read only by a TSan build.
extern "C" const char *__tsan_default_options()
{
    // The sanitizer runtime looks this function up by its name at startup, so the name and the C
    // linkage must stay as they are.
    return "ignore_noninstrumented_modules=1";
}

// Creates a QCoreApplication without a GUI, which the event-loop waits and the main-thread
// comparison in make() need.
QTEST_GUILESS_MAIN(tst_TmdGsmNotify)
#include "tst_tmdgsm_notify.moc"
