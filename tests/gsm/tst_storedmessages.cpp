// Messages kept in the modem's storage read through the session's job
// (AT+CMGL 4 in PDU mode, then AT+CMGD), the routing of new messages put
// back when the modem turned it off, and the +CNMA of a directly delivered
// message sent while a long send is still on the line, against the virtual
// modem on a real pseudo-terminal.

#include "GsmSessionRig.h"
#include "StoredMessages.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// 320 GSM characters: three parts of at most 153.
QString threeParts()
{
    return QStringLiteral("0123456789").repeated(32);
}

struct Kept
{
    QString text;
    int part = 0;  // 0: a message of one part
    int total = 1;
};

} // namespace

class tst_StoredMessages : public QObject
{
    Q_OBJECT
private slots:
    void readsKeepsAndDeletes_data();
    void readsKeepsAndDeletes();
    void notKeptStaysInTheModem();
    void fullStorageIsSaid();
    void routingTurnedOffIsRestored();
    void acknowledgedWhileALongSendWaits();
};

void tst_StoredMessages::readsKeepsAndDeletes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("order");
    QTest::addColumn<QList<int>>("expectedParts"); // part numbers kept, in list order; {0}: one part

    QTest::newRow("one part") << QStringLiteral("Stored while off") << QList<int>{} << QList<int>{0};
    QTest::newRow("three parts out of order") << threeParts() << QList<int>{3, 1, 2} << QList<int>{3, 1, 2};
    QTest::newRow("one part of three missing") << threeParts() << QList<int>{2, 3} << QList<int>{2, 3};
}

void tst_StoredMessages::readsKeepsAndDeletes()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, order);
    QFETCH(QList<int>, expectedParts);
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    QVERIFY(rig.startSim(QStringLiteral("Siemens M35i[t]")));
    // On the SIM before the session opens the port.
    QString detail;
    QVERIFY2(rig.sim.deliverSms(QStringLiteral("+79161112233"), text, &detail, order, true), qPrintable(detail));
    QCOMPARE(rig.sim.state().storageUsed("SM"), int(expectedParts.size()));
    rig.gsm.setNewSmsMode(nsmSkipSave);
    QVERIFY(rig.open());
    QVERIFY(rig.waitAfterInit());

    StoredMessages stored(&rig.gsm);
    QList<Kept> kept;
    stored.setStore([&](const TmdPduSms &sms) {
        kept.append({sms.Text(), sms.IsConcatenated() ? sms.PartNumber() : 0, sms.PartCount()});
        return true;
    });
    QSignalSpy finished(&stored, &StoredMessages::finished);
    stored.request();
    QVERIFY(finished.wait(20000));

    QList<int> parts;
    QString joined;
    for (const Kept &k : std::as_const(kept)) {
        parts << k.part;
        joined += k.text;
    }
    QCOMPARE(parts, expectedParts);
    if (expectedParts == QList<int>{0})
        QCOMPARE(joined, text);
    QCOMPARE(rig.sim.state().storageUsed("SM"), 0);
    QCOMPARE(rig.sentCount("AT+CMGL=4\r"), 1);
}

void tst_StoredMessages::notKeptStaysInTheModem()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    QVERIFY(rig.startSim(QStringLiteral("Siemens M35i[t]")));
    QVERIFY(rig.sim.deliverSms(QStringLiteral("+79161112233"), QStringLiteral("first"), nullptr, {}, true));
    QVERIFY(rig.sim.deliverSms(QStringLiteral("+79161112244"), QStringLiteral("second"), nullptr, {}, true));
    QVERIFY(rig.open());
    QVERIFY(rig.waitAfterInit());

    // The disk refuses the first one: it waits in the modem for the next read.
    StoredMessages stored(&rig.gsm);
    QStringList offered;
    stored.setStore([&](const TmdPduSms &sms) {
        offered << sms.Text();
        return sms.Text() != QLatin1String("first");
    });
    QSignalSpy finished(&stored, &StoredMessages::finished);
    stored.request();
    QVERIFY(finished.wait(20000));
    QCOMPARE(offered, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    QCOMPARE(rig.sim.state().storageUsed("SM"), 1);

    stored.request();
    QVERIFY(finished.wait(20000));
    QCOMPARE(offered.size(), 3);
    QCOMPARE(offered.last(), QStringLiteral("first"));
}

void tst_StoredMessages::fullStorageIsSaid()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    ModemSim::Options options;
    options.model = QStringLiteral("Siemens M35i[t]");
    options.storage = 3;
    QVERIFY(rig.startSim(options));
    for (int i = 1; i <= 3; ++i)
        QVERIFY(rig.sim.deliverSms(QStringLiteral("+7916111223%1").arg(i), QStringLiteral("n%1").arg(i), nullptr, {}, true));
    QVERIFY(rig.open());
    QVERIFY(rig.waitAfterInit());

    StoredMessages stored(&rig.gsm);
    int keptCount = 0;
    stored.setStore([&](const TmdPduSms &) { return ++keptCount > 0; });
    QSignalSpy full(&stored, &StoredMessages::storageFull);
    QSignalSpy finished(&stored, &StoredMessages::finished);
    stored.request();
    QVERIFY(finished.wait(20000));
    QCOMPARE(full.size(), 1);
    QCOMPARE(full.at(0).at(1).toInt(), 3);
    QCOMPARE(full.at(0).at(2).toInt(), 3);
    QCOMPARE(keptCount, 3);
    QCOMPARE(rig.sim.state().storageUsed("SM"), 0);
}

void tst_StoredMessages::routingTurnedOffIsRestored()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    rig.gsm.setNewSmsMode(nsmSkipSave);
    QVERIFY(rig.openReady(QStringLiteral("Siemens M35i[t]")));
    QCOMPARE(rig.sim.state().cnmiMt, 2);

    StoredMessages stored(&rig.gsm);
    stored.setStore([](const TmdPduSms &) { return true; });
    QSignalSpy restored(&stored, &StoredMessages::routingRestored);
    QSignalSpy finished(&stored, &StoredMessages::finished);
    stored.request();
    QVERIFY(finished.wait(20000));
    QCOMPARE(restored.size(), 0);

    // What a missing acknowledgement does (TS 27.005 3.4.4).
    rig.sim.state().cnmiMt = 0;
    rig.sim.state().cnmiDs = 0;
    stored.request();
    QVERIFY(finished.wait(20000));
    QCOMPARE(restored.size(), 1);
    QCOMPARE(rig.sim.state().cnmiMt, 2);
    QCOMPARE(rig.sim.state().cnmiDs, 1);
}

void tst_StoredMessages::acknowledgedWhileALongSendWaits()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    QStringList received;
    rig.gsm.setOnSmsReceived([&](QObject *, const QString &, int, TmdPduSms *aSms) {
        if (aSms)
            received << aSms->Text();
    });
    rig.gsm.setNewSmsMode(nsmSkipSave);
    // Each part waits for the network longer than the acknowledgement may:
    // a +CNMA sent only after the whole message would come too late.
    ModemSim::Options options;
    options.model = QStringLiteral("Siemens M35i[t]");
    options.submitDelayMs = 700;
    options.cnmaTimeoutMs = 1200;
    QVERIFY(rig.startSim(options));
    QVERIFY(rig.open());
    QVERIFY(rig.waitAfterInit());

    int submitted = 0;
    connect(&rig.sim, &ModemSim::submitted, this, [&] {
        if (++submitted == 1)
            rig.sim.deliverSms(QStringLiteral("+79990001122"), QStringLiteral("during the send"));
    });
    const QString reference = rig.gsm.SmsSendWaitRefID(QStringLiteral("+79161234567"), threeParts(), false);
    QVERIFY2(!reference.isEmpty(), qPrintable(rig.log.lines().join(QLatin1Char('\n'))));
    QCOMPARE(rig.sim.record().size(), 3);
    QVERIFY(QTest::qWaitFor([&] { return received.size() == 1; }, 10000));
    QCOMPARE(rig.sim.counters().routingOffs, 0);
    QVERIFY(!rig.sim.state().ackExpected);
    QCOMPARE(rig.sim.state().cnmiMt, 2);

    // Routing is still on: the next message is delivered as well, once.
    QVERIFY(rig.sim.deliverSms(QStringLiteral("+79990001133"), QStringLiteral("after the send")));
    QVERIFY(QTest::qWaitFor([&] { return received.size() == 2; }, 10000));
    QCOMPARE(received, (QStringList{QStringLiteral("during the send"), QStringLiteral("after the send")}));
    QCOMPARE(rig.sim.counters().routingOffs, 0);
}

QTEST_GUILESS_MAIN(tst_StoredMessages)
#include "tst_storedmessages.moc"
