// The serial link and its contract with a data processor, on a real
// pseudo-terminal.

#include "PtyPeer.h"
#include "TmdComm.h"
#include "TmdCustomDataProcessor.h"
#include "TmdDeviceBox.h"

#include <QMutex>
#include <QSerialPortInfo>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Keeps the log in memory so tests can search it. AddLog puts the level number and a bar before
// the text, so "Medium Opened" at level 2 is stored as "2|Medium Opened", and the searches below
// rely on that form. The two formatted calls store the pattern unexpanded and drop the arguments,
// so filled-in values cannot be searched for there.
class RecordingLog : public TmdCustomLogFile
{
public:
    bool Save() override { return true; }
    void Clear() override { entries.clear(); }
    void Add(const QString &s) override { entries << s; }
    void AddSysInfo() override {}
    void AddLog(TDetailLevel level, const QString &s) override { entries << QStringLiteral("%1|%2").arg(int(level)).arg(s); }
    void AddFmt(const QString &fmt, const QVariantList &) override { entries << fmt; }
    void AddLogFmt(TDetailLevel, const QString &fmt, const QVariantList &) override { entries << fmt; }
    bool has(const QString &prefix) const
    {
        for (const QString &e : entries) {
            if (e.startsWith(prefix))
                return true;
        }
        return false;
    }
    qsizetype count(const QString &prefix) const
    {
        return std::count_if(entries.cbegin(), entries.cend(), [&](const QString &e) { return e.startsWith(prefix); });
    }
    QStringList entries;
};

// Records a call first and then hands it to the base class. The base calls must stay: the tests
// also check the chained processor, IsLinkOpen() and the "Medium Opened" line, and nothing
// recorded here would produce those. DoTimeout is the exception and only counts.
class RecordingProcessor : public TmdCustomDataProcessor
{
public:
    void DoProcessing(const char *Data, int Len, int &R) override
    {
        // Makes a deep copy of the Len bytes, so the record stays valid whatever the caller does
        // with its buffer afterwards.
        chunks << QByteArray(Data, Len);
        TmdCustomDataProcessor::DoProcessing(Data, Len, R);
    }
    void DoTimeout() override { ++timeouts; }
    void DoMediumOpened() override
    {
        events << "opened";
        TmdCustomDataProcessor::DoMediumOpened();
    }
    void DoMediumClosed() override
    {
        events << "closed";
        TmdCustomDataProcessor::DoMediumClosed();
    }
    // Joins the pieces because a serial read may split or merge what the peer sent. Tests should
    // compare this total and not the number of chunks.
    QByteArray received() const { return chunks.join(); }
    QList<QByteArray> chunks;
    QStringList events;
    int timeouts = 0;
};

} // namespace

class tst_TmdComm : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void portNames();
    void openError_data();
    void openError();
    void openPseudoTerminal();
    void sendThroughPortOrHandler();
    void hangUpClosesLink();
    void closeAndReopen();
    void timeoutStart();
    void deviceBox();
};

void tst_TmdComm::defaults()
{
    TmdComm c;
    QCOMPARE(c.BaudRate(), 115200);
    QCOMPARE(c.ByteSize(), 8);
    QCOMPARE(c.Parity(), pNone);
    QCOMPARE(c.StopBits(), sbOne);
    QCOMPARE(c.StreamProtocol(), spHardware);
    QCOMPARE(c.BufferInSize(), 4096);
    QCOMPARE(c.BufferOutSize(), 4096);
    QCOMPARE(c.TimeoutRead(), 0);
    QCOMPARE(c.TimeoutWrite(), 100);
    QCOMPARE(c.TraceStatesValue(), TmdComm::TraceStates(TmdComm::tsRxChar | TmdComm::tsTxEmpty));
    QVERIFY(c.UseMainThread());
    QCOMPARE(c.ComPortNo(), 1);
    QCOMPARE(c.ComPort(), cpCOM1);
    QVERIFY(!c.Active());
}

void tst_TmdComm::portNames()
{
    TmdComm c;
    c.setComPortNo(3);
    QCOMPARE(c.PortName(), TmdComm::PortNameForNumber(3));
#ifdef Q_OS_LINUX
    // The device names count from zero while port numbers count from one, so number 3 gives ttyS2.
    QCOMPARE(c.PortName(), QStringLiteral("/dev/ttyS2"));
#endif
    c.setComPort(cpCOM5);
    QCOMPARE(c.ComPortNo(), 5);
    c.setComPortNo(12);
    // Number 12 is reported as cpCOMxx, but the number itself is kept, as the last check of this
    // test shows.
    QCOMPARE(c.ComPort(), cpCOMxx);
    c.setDevicePath(QStringLiteral(" /dev/serial/by-id/usb-modem "));
    QCOMPARE(c.PortName(), QStringLiteral("/dev/serial/by-id/usb-modem"));
    // An explicit path takes precedence over the port number and is trimmed. Emptying it brings
    // back the name made from the number still stored, 12.
    c.setDevicePath(QString());
    QCOMPARE(c.PortName(), TmdComm::PortNameForNumber(12));
}

void tst_TmdComm::openError_data()
{
    QTest::addColumn<bool>("keepBack");
    QTest::newRow("raised") << false;
    QTest::newRow("kept back by handler") << true;
}

void tst_TmdComm::openError()
{
    QFETCH(bool, keepBack);
    TmdComm c;
    RecordingLog log;
    RecordingProcessor p;
    c.setLog(&log);
    c.setDataProcessor(&p);
    c.setDevicePath(QStringLiteral("/nonexistent/ttyGSM"));
    QString handled;
    // The last argument is a reference that decides what follows. Left alone, it lets
    // fatalErrorRaised go out once; set to false, it holds that signal back. errorOccurred is
    // emitted in both rows.
    c.setOnFatalError([&](QObject *sender, quint32, quint32 detail, const QString &msg, bool &raise) {
        QCOMPARE(sender, &c);
        QCOMPARE(detail, 0u);
        handled = msg;
        if (keepBack)
            raise = false;
    });
    QSignalSpy raised(&c, &TmdComm::fatalErrorRaised);
    QSignalSpy errors(&c, &TmdComm::errorOccurred);
    QVERIFY(!c.setActive(true));
    QVERIFY(!c.IsOpen());
    QCOMPARE(c.error(), TmdComm::OpenError);
    QVERIFY(c.errorString().startsWith(QStringLiteral("Device \"/nonexistent/ttyGSM\" Open Error !!!\r")));
    // The beginning checked above is 44 characters long, so a size over 45 proves that at least
    // two more characters follow it.
    QVERIFY(c.errorString().size() > 45);
    QCOMPARE(handled, c.errorString());
    QVERIFY(log.has(QStringLiteral("0|Fatal Error: ")));
    QVERIFY(log.entries.last().endsWith(c.errorString()));
    QCOMPARE(raised.size(), keepBack ? 0 : 1);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).value<TmdComm::Error>(), TmdComm::OpenError);
    // A port that never opened must not report "opened" to the processor, nor a "closed" without
    // an opening before it.
    QVERIFY(p.events.isEmpty());
    QVERIFY(!p.IsLinkOpen());
}

void tst_TmdComm::openPseudoTerminal()
{
    PtyPeer peer;
    QVERIFY2(peer.open(), qPrintable(peer.errorString()));
    TmdComm c;
    RecordingLog log;
    RecordingProcessor p;
    RecordingProcessor chained;
    p.setDataProcessor(&chained);
    p.setLog(&log);
    p.setLogPrefix(QStringLiteral("test: "));
    c.setLog(&log);
    c.setDataProcessor(&p);
    QCOMPARE(p.Device(), &c);
    c.setDevicePath(peer.slavePath());
    QSignalSpy errors(&c, &TmdComm::errorOccurred);
    // RTS/CTS and DTR are asked for; a pseudo-terminal refuses what it
    // cannot do, and the port opens all the same.
    QVERIFY2(c.Open(), qPrintable(c.errorString()));
    QCOMPARE(c.error(), TmdComm::NoError);
    QCOMPARE(errors.size(), 0);
    QVERIFY(!log.has(QStringLiteral("0|Fatal Error")));
    QVERIFY(p.IsLinkOpen());
    QCOMPARE(p.events, QStringList({ "opened" }));
    // Level 2, the prefix set on the processor, and the text, joined by the recording log.
    QVERIFY(log.entries.contains(QStringLiteral("2|test: Medium Opened")));

    // Received bytes in arrival order, on this thread, also to the chain.
    peer.send("first ");
    // Bytes arrive through the event loop, so the comparison has to be retried. Waiting here
    // before the next send also shows that delivery works for separate arrivals.
    QTRY_COMPARE(p.received(), QByteArray("first "));
    peer.send("second");
    QTRY_COMPARE(p.received(), QByteArray("first second"));
    // No retry is needed: the processor passes data to its chain within the same DoProcessing call
    // that recorded it.
    QCOMPARE(chained.received(), QByteArray("first second"));

    // An inactive processor still passes data to its chain; the link
    // delivers regardless of Active.
    QVERIFY(!p.Active());
}

void tst_TmdComm::sendThroughPortOrHandler()
{
    PtyPeer peer;
    QVERIFY(peer.open());
    TmdComm c;
    RecordingLog log;
    RecordingProcessor p;
    p.setLog(&log);
    c.setDataProcessor(&p);
    c.setDevicePath(peer.slavePath());
    QVERIFY(c.Open());
    QVERIFY(p.DoDataSend("AT\r", 3));
    // The peer splits its input into lines and leaves out the carriage return, so the three bytes
    // sent show up as "AT".
    QTRY_COMPARE(peer.lines(), QList<QByteArray>({ "AT" }));
    QVERIFY(log.entries.contains(QStringLiteral("2|Medium Opened")));
    QVERIFY(log.entries.contains(QStringLiteral("2|DoDataSend: 3 bytes")));

    QByteArray taken;
    // Setting handled makes DoDataSend report success without using the port. The bytes are copied
    // because buf is only a pointer into the sender's data.
    p.setOnDataSend([&](QObject *, const char *buf, int len, bool synchro, bool &handled) {
        QVERIFY(synchro);
        taken = QByteArray(buf, len);
        handled = true;
    });
    QVERIFY(p.DoDataSend("ATZ\r", 4));
    QCOMPARE(taken, QByteArray("ATZ\r"));
    // Taken over: nothing reached the port.
    peer.send("ping");
    // This exchange keeps the event loop running for a while, which gives an ATZ wrongly written
    // to the port time to reach the peer. Checking lines() straight after the send would prove
    // little.
    QTRY_COMPARE(p.received(), QByteArray("ping"));
    QCOMPARE(peer.lines(), QList<QByteArray>({ "AT" }));
}

void tst_TmdComm::hangUpClosesLink()
{
    PtyPeer peer;
    QVERIFY(peer.open());
    TmdComm c;
    RecordingLog log;
    RecordingProcessor p;
    p.setLog(&log);
    c.setLog(&log);
    c.setDataProcessor(&p);
    c.setDevicePath(peer.slavePath());
    QVERIFY(c.Open());
    // The spies are attached after Open(), so they count only what the hang-up causes.
    QSignalSpy closed(&c, &TmdComm::closed);
    QSignalSpy errors(&c, &TmdComm::errorOccurred);
    int commErrors = 0;
    // The handler receives the QSerialPort error code, whereas c.error() further down returns the
    // link's own enumeration.
    c.setOnCommError([&](QObject *, int error, int, const QString &text) {
        QCOMPARE(error, int(QSerialPort::ResourceError));
        QCOMPARE(text, c.systemErrorString());
        ++commErrors;
    });
    peer.hangUp();
    QTRY_VERIFY(!c.IsOpen());
    QCOMPARE(closed.size(), 1);
    QCOMPARE(p.events, QStringList({ "opened", "closed" }));
    QVERIFY(!p.IsLinkOpen());
    // The error outlives the closing of the port, so the cause can still be read afterwards.
    QCOMPARE(c.error(), TmdComm::ResourceError);
    // Said once, in every way it is said.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(commErrors, 1);
    QCOMPARE(log.count(QStringLiteral("1|Communication Error ")), 1);
    QVERIFY(log.entries.contains(QStringLiteral("2|Medium Closed")));
    // Once the link is closed, a send is refused with false.
    QVERIFY(!p.DoDataSend("AT\r", 3));
}

void tst_TmdComm::closeAndReopen()
{
    PtyPeer peer;
    QVERIFY(peer.open());
    TmdComm c;
    RecordingProcessor p;
    c.setDataProcessor(&p);
    c.setDevicePath(peer.slavePath());
    QVERIFY(c.setActive(true));
    // Activating an open port succeeds and changes nothing: the event list below holds a single
    // "opened" for these two calls.
    QVERIFY(c.setActive(true));
    QVERIFY(c.setActive(false));
    QVERIFY(!p.IsLinkOpen());
    QVERIFY(c.setActive(true));
    QVERIFY(p.IsLinkOpen());
    QCOMPARE(p.events, QStringList({ "opened", "closed", "opened" }));
    peer.send("again");
    QTRY_COMPARE(p.received(), QByteArray("again"));
    // Detaching: the processor no longer hears of the port.
    c.setDataProcessor(nullptr);
    QCOMPARE(p.Device(), nullptr);
    // Detaching resets the link state without a "closed" event, and closing the port afterwards
    // adds none either, so the count stays at 3.
    QVERIFY(!p.IsLinkOpen());
    c.Close();
    QCOMPARE(p.events.size(), 3);
}

void tst_TmdComm::timeoutStart()
{
    RecordingProcessor p;
    p.TimeoutStart(30);
    QTRY_COMPARE(p.timeouts, 1);
    // Disarmed before it fires: it never does.
    p.TimeoutStart(150);
    p.TimeoutStart(0);
    // Waits twice the disarmed 150, so a timer that survived the zero would have fired by now.
    QTest::qWait(300);
    QCOMPARE(p.timeouts, 1);
    // Arming again restarts it; it fires once.
    p.TimeoutStart(100);
    p.TimeoutStart(100);
    QTRY_COMPARE(p.timeouts, 2);
    // Outlasts another full period of 100, so a second timer left over from the double start would
    // show up as a third timeout.
    QTest::qWait(200);
    QCOMPARE(p.timeouts, 2);
}

void tst_TmdComm::deviceBox()
{
    TmdDeviceBox box;
    box.setRefreshInterval(0);
    // The number of ports depends on the machine, so the expected row count is taken from Qt at
    // run time and may be zero.
    const int ports = int(QSerialPortInfo::availablePorts().size());
    QCOMPARE(box.rowCount(), ports);
    TmdComm c;
    box.setComm(&c);
    box.setDeviceIndex(-1);
    QCOMPARE(box.DeviceIndex(), -1);
    QCOMPARE(c.DevicePath(), QString());
    // Valid rows run from 0 to ports - 1. An index beyond them counts as no selection and is not
    // clamped to the last row.
    box.setDeviceIndex(ports); // past the end
    QCOMPARE(box.DeviceIndex(), -1);
    if (ports > 0) {
        box.setDeviceIndex(0);
        QCOMPARE(c.DevicePath(), box.data(box.index(0), TmdDeviceBox::PortPathRole).toString());
        QVERIFY(!box.data(box.index(0), Qt::DisplayRole).toString().isEmpty());
        QCOMPARE(box.indexOfPath(c.DevicePath()), 0);
    }
    QSignalSpy changed(&box, &TmdDeviceBox::devicesChanged);
    box.refresh();
    // A refresh that finds the same devices stays silent.
    QCOMPARE(changed.size(), 0);
    QVERIFY(!box.data(box.index(ports), Qt::DisplayRole).isValid());
}

QTEST_GUILESS_MAIN(tst_TmdComm)
#include "tst_tmdcomm.moc"
