// The queue of sent parts: references are matched to parts oldest first, and
// each part keeps the message it belongs to, so that a message abandoned
// while an earlier one's references are still due loses only its own parts.

#include "SentPartQueue.h"

#include <QtTest>

class tst_SentPartQueue : public QObject
{
    Q_OBJECT
private slots:
    void partsNumberedPerMessage();
    void abandonDropsOnlyTheMessageInHand();
    void lateAnswerGoesToTheOverduePart();
    void laterTryKeepsSerialAndNumbers();
};

void tst_SentPartQueue::partsNumberedPerMessage()
{
    SentPartQueue q;
    const quint32 first = q.beginMessage(2);
    q.add(QStringLiteral("A1"));
    q.add(QStringLiteral("A2"));
    const quint32 second = q.beginMessage(1);
    q.add(QStringLiteral("B1"));
    QVERIFY(first != 0);
    QVERIFY(second != first);
    QCOMPARE(q.pdus(), QStringList({ "A1", "A2", "B1" }));
    const auto a1 = q.takeFirst();
    const auto a2 = q.takeFirst();
    const auto b1 = q.takeFirst();
    QVERIFY(a1 && a2 && b1);
    QCOMPARE(a1->message, first);
    QCOMPARE(a1->number, 1);
    QCOMPARE(a2->number, 2);
    QCOMPARE(a2->total, 2);
    QCOMPARE(b1->message, second);
    QCOMPARE(b1->number, 1);
    QCOMPARE(b1->total, 1);
    QVERIFY(!q.takeFirst());
}

void tst_SentPartQueue::abandonDropsOnlyTheMessageInHand()
{
    SentPartQueue q;
    q.beginMessage(1);
    q.add(QStringLiteral("A1"));
    const quint32 second = q.beginMessage(3);
    q.add(QStringLiteral("B1"));
    q.add(QStringLiteral("B2"));
    q.add(QStringLiteral("B3"));
    QCOMPARE(q.sending(), second);
    q.abandon();
    QCOMPARE(q.sending(), quint32(0));
    QCOMPARE(q.pdus(), QStringList({ "A1" }));
    // Nothing is in hand any more: a second abandon keeps the earlier part.
    q.abandon();
    QCOMPARE(q.pdus(), QStringList({ "A1" }));
}

void tst_SentPartQueue::lateAnswerGoesToTheOverduePart()
{
    SentPartQueue q;
    const quint32 first = q.beginMessage(1);
    q.add(QStringLiteral("A1"));
    q.markWritten();
    // Timed out: its PDU is with the modem, which may still answer it.
    q.abandon(false);
    QVERIFY(q.overdue());
    QVERIFY(q.pdus().isEmpty());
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
    QVERIFY(q.isEmpty());
}

void tst_SentPartQueue::laterTryKeepsSerialAndNumbers()
{
    SentPartQueue q;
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
    QVERIFY(q.isEmpty());
}

QTEST_GUILESS_MAIN(tst_SentPartQueue)
#include "tst_sentpartqueue.moc"
