// A modem that sends bytes without end: the GSM session keeps at most
// kMaxReplyBytes of a reply or an unsolicited line, says once that it
// discards the rest, lets its buffers go afterwards, and the line still
// works.

#include "GsmSessionRig.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <QtTest>

namespace {

// Runs the events until aDone() says so, without the pause QTest::qWaitFor
// makes between two rounds: the noise comes a terminal buffer at a time.
template <typename P>
bool PumpUntil(P aDone, int aMs)
{
    const QDeadlineTimer deadline(aMs);
    QTimer wake;
    wake.start(20);
    while (!aDone()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace

class tst_TmdGsmLongLine : public QObject
{
    Q_OBJECT

private slots:
    void endlessLine_data();
    void endlessLine();
};

void tst_TmdGsmLongLine::endlessLine_data()
{
    QTest::addColumn<QByteArray>("lead");
    QTest::newRow("reply") << QByteArray();
    QTest::newRow("caller number") << QByteArray("\r\n+CLIP: \"");
    QTest::newRow("message PDU") << QByteArray("\r\n+CMT: ,23\r\n");
}

void tst_TmdGsmLongLine::endlessLine()
{
    QFETCH(QByteArray, lead);
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    QStringList rings;
    rig.gsm.setOnRing([&](QObject *, const QString &number) { rings << number; });
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));

    // 128 times what is kept (8 MB): enough to tell a bounded buffer from
    // one that takes everything.
    constexpr qint64 kNoise = 128 * TmdCustomATProcessor::kMaxReplyBytes;
    rig.sim.sendNoise(kNoise, lead);
    qsizetype most = 0;
    const auto sample = [&] { most = qMax(most, rig.gsm.ReceiveBufferSize()); };
    QVERIFY(PumpUntil(
        [&] {
            sample();
            return rig.sim.noisePending() == 0;
        },
        120000));
    // A call ends the line: the notices after it still come through.
    rig.sim.incomingCall(QStringLiteral("+79161234567"));
    QVERIFY(PumpUntil(
        [&] {
            sample();
            return rings.contains(QStringLiteral("+79161234567"));
        },
        20000));

    // Reply, last reply, received bytes and the notice's text, each bounded.
    QVERIFY2(most <= 8 * TmdCustomATProcessor::kMaxReplyBytes,
             qPrintable(QStringLiteral("%1 bytes held at most").arg(most)));
    int discardLines = 0;
    for (const QString &line : rig.log.lines())
        discardLines += line.contains(QStringLiteral("discarded")) ? 1 : 0;
    QCOMPARE(discardLines, 1);
    QVERIFY(rig.log.containsText(QStringLiteral("%1 ").arg(TmdCustomATProcessor::kMaxReplyBytes)));

    // A command is answered as before, and nothing large is kept after it.
    rig.sim.control(QStringLiteral("signal 17"));
    rig.gsm.UpdateSignalInfo();
    QCOMPARE(rig.gsm.SignalQuality(), 17);
    QVERIFY2(rig.gsm.ReceiveBufferSize() < TmdCustomATProcessor::kMaxReplyBytes,
             qPrintable(QString::number(rig.gsm.ReceiveBufferSize())));
    QVERIFY(!rig.gsm.IsBusy());
}

QTEST_GUILESS_MAIN(tst_TmdGsmLongLine)
#include "tst_tmdgsm_longline.moc"
