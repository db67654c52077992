// The sending side's parts owed a reference: references are matched to parts
// oldest first, and each part keeps the message it belongs to, so that a
// message abandoned while an earlier one's references are still due loses
// only its own parts. The PDU of each part reaches the command queue with
// its own length.

#include "SmsSubmit.h"
#include "TmdGsm.h"

#include <QtTest>

class tst_SmsSubmit : public QObject
{
    Q_OBJECT
private slots:
    void partsNumberedPerMessage();
    void abandonDropsOnlyTheMessageInHand();
    void lateAnswerGoesToTheOverduePart();
    void laterTryKeepsSerialAndNumbers();
    void partLinesCarryTheirOwnPdu();
};

void tst_SmsSubmit::partsNumberedPerMessage()
{
    TmdCustomATProcessor processor;
    SmsSubmit q(processor, {});
    const quint32 first = q.beginMessage(2);
    q.add(QStringLiteral("A1"));
    q.add(QStringLiteral("A2"));
    const quint32 second = q.beginMessage(1);
    q.add(QStringLiteral("B1"));
    QVERIFY(first != 0);
    QVERIFY(second != first);
    QCOMPARE(q.pendingPdus(), QStringList({ "A1", "A2", "B1" }));
    // Only a written PDU is owed an answer; the message in hand is B.
    QVERIFY(!q.takeAnswered());
    q.markWritten();
    const auto b1 = q.takeAnswered();
    q.beginMessage(2, first);
    q.markWritten();
    q.markWritten();
    const auto a1 = q.takeAnswered();
    const auto a2 = q.takeAnswered();
    QVERIFY(a1 && a2 && b1);
    QCOMPARE(a1->message, first);
    QCOMPARE(a1->number, 1);
    QCOMPARE(a2->number, 2);
    QCOMPARE(a2->total, 2);
    QCOMPARE(b1->message, second);
    QCOMPARE(b1->number, 1);
    QCOMPARE(b1->total, 1);
    QVERIFY(!q.takeAnswered());
}

void tst_SmsSubmit::abandonDropsOnlyTheMessageInHand()
{
    TmdCustomATProcessor processor;
    SmsSubmit q(processor, {});
    q.beginMessage(1);
    q.add(QStringLiteral("A1"));
    const quint32 second = q.beginMessage(3);
    q.add(QStringLiteral("B1"));
    q.add(QStringLiteral("B2"));
    q.add(QStringLiteral("B3"));
    QCOMPARE(q.sending(), second);
    q.abandon();
    QCOMPARE(q.sending(), quint32(0));
    QCOMPARE(q.pendingPdus(), QStringList({ "A1" }));
    // Nothing is in hand any more: a second abandon keeps the earlier part.
    q.abandon();
    QCOMPARE(q.pendingPdus(), QStringList({ "A1" }));
}

void tst_SmsSubmit::lateAnswerGoesToTheOverduePart()
{
    TmdCustomATProcessor processor;
    SmsSubmit q(processor, {});
    const quint32 first = q.beginMessage(1);
    q.add(QStringLiteral("A1"));
    q.markWritten();
    // Timed out: its PDU is with the modem, which may still answer it.
    q.abandon(false);
    QVERIFY(q.overdue());
    QVERIFY(q.pendingPdus().isEmpty());
    const quint32 second = q.beginMessage(1);
    q.add(QStringLiteral("B1"));
    // An answer before B1 was written is A1's.
    const auto late = q.takeAnswered();
    QVERIFY(late);
    QCOMPARE(late->message, first);
    QCOMPARE(late->pdu, QStringLiteral("A1"));
    QVERIFY(!q.takeAnswered()); // B1 not written: nothing is owed an answer
    q.markWritten();
    const auto own = q.takeAnswered();
    QVERIFY(own);
    QCOMPARE(own->message, second);
    QVERIFY(q.pendingPdus().isEmpty());
}

void tst_SmsSubmit::laterTryKeepsSerialAndNumbers()
{
    TmdCustomATProcessor processor;
    SmsSubmit q(processor, {});
    const quint32 message = q.beginMessage(3);
    q.add(QStringLiteral("P1"));
    q.markWritten();
    q.abandon(false);
    // The next PDU written ends the wait for the overdue one.
    QCOMPARE(q.beginMessage(3, message), message);
    q.add(QStringLiteral("P2"), 2);
    QVERIFY(q.overdue());
    q.markWritten();
    QVERIFY(!q.overdue());
    const auto part = q.takeAnswered();
    QVERIFY(part);
    QCOMPARE(part->message, message);
    QCOMPARE(part->number, 2);
    QCOMPARE(part->total, 3);
    // An error answer after the PDU drops the part for good.
    q.add(QStringLiteral("P3"), 3);
    q.markWritten();
    q.abandon(true);
    QVERIFY(!q.overdue());
    QVERIFY(q.pendingPdus().isEmpty());
}

void tst_SmsSubmit::partLinesCarryTheirOwnPdu()
{
    // The Nokia 6230i driver sends a part in three lines: PDU mode, length,
    // PDU with Ctrl-Z. The length counts the octets after the empty SMSC
    // field (TS 27.005 3.5.1).
    TmdGsm gsm;
    QVERIFY(gsm.setDriverIndex(0));
    gsm.SmsPduQueue(QStringLiteral("0001000B919761987654F3000004D4F29C0E"));
    gsm.SmsPduQueue(QStringLiteral("0001000B919761987654F30000"));
    QCOMPARE(gsm.QueueCount(), 6);
    QCOMPARE(gsm.QueueText(1), QStringLiteral("AT+CMGS=17\r"));
    QCOMPARE(gsm.QueueText(2), QStringLiteral("0001000B919761987654F3000004D4F29C0E\x1a"));
    QCOMPARE(gsm.QueueText(4), QStringLiteral("AT+CMGS=12\r"));
    QCOMPARE(gsm.QueueText(5), QStringLiteral("0001000B919761987654F30000\x1a"));
    QCOMPARE(gsm.SentPartQueue().size(), 2);
    // The placeholders are the command's own, not the session's.
    QCOMPARE(gsm.CmdExpandMacros(QStringLiteral("AT+CMGS=<SMSLen>")), QStringLiteral("AT+CMGS=<SMSLen>"));
}

QTEST_GUILESS_MAIN(tst_SmsSubmit)
#include "tst_smssubmit.moc"
