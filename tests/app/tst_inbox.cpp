#include "Inbox.h"

#include "TmdPduSms.h"

#include <QtTest>

using Part = Inbox::Part;
// Lets lists of parts travel through the test data columns and QFETCH.
Q_DECLARE_METATYPE(Inbox::Part)

class tst_Inbox : public QObject
{
    Q_OBJECT
private slots:
    void join_data();
    void join();
    void expire_data();
    void expire();
    void partOfDecodedPdu_data();
    void partOfDecodedPdu();
    void fileName_data();
    void fileName();

private:
    // A fixed time makes the ages in the data rows exact, whenever the test runs.
    static const QDateTime now;
    // secondsAgo moves the time of receipt back from now. A message that was not split has
    // reference -1, total 1 and seq 1.
    static Part part(int reference, int total, int seq, const QString &text, qint64 secondsAgo = 0,
                     const QString &number = QStringLiteral("79160000001"))
    {
        return Part{number, text, QDateTime(), now.addSecs(-secondsAgo), reference, total, seq};
    }
};

const QDateTime tst_Inbox::now = QDateTime(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC);

void tst_Inbox::join_data()
{
    QTest::addColumn<QList<Part>>("arrivals");
    QTest::addColumn<QStringList>("joined"); // the messages completed, in order
    QTest::addColumn<int>("left");           // parts still pending

    QTest::newRow("single part") << QList<Part>{part(-1, 1, 1, QStringLiteral("one"))} << QStringList{"one"} << 0;
    // C and B wait, then A completes the set. The text follows seq, not arrival, which gives
    // "ABC".
    QTest::newRow("three parts in reverse order")
        << QList<Part>{part(5, 3, 3, QStringLiteral("C")), part(5, 3, 2, QStringLiteral("B")),
                       part(5, 3, 1, QStringLiteral("A"))}
        << QStringList{"ABC"} << 0;
    // The repeated part 2 must neither complete the message nor stay behind once part 1 arrives.
    QTest::newRow("16-bit reference, a part twice")
        << QList<Part>{part(0x1234, 2, 2, QStringLiteral("B")), part(0x1234, 2, 2, QStringLiteral("B")),
                       part(0x1234, 2, 1, QStringLiteral("A"))}
        << QStringList{"AB"} << 0;
    // The sender counts as well as the reference: "x" from the other number does not complete the
    // first message and is the one part left.
    QTest::newRow("one reference, two senders")
        << QList<Part>{part(5, 2, 1, QStringLiteral("A")), part(5, 2, 2, QStringLiteral("x"), 0, QStringLiteral("7")),
                       part(5, 2, 2, QStringLiteral("B"))}
        << QStringList{"AB"} << 1;
    // Parts 1 and 3 of 3 leave a gap, so nothing is joined and both keep waiting.
    QTest::newRow("a part missing") << QList<Part>{part(9, 3, 1, QStringLiteral("A")), part(9, 3, 3, QStringLiteral("C"))}
                                    << QStringList{} << 2;
}

void tst_Inbox::join()
{
    QFETCH(QList<Part>, arrivals);
    QFETCH(QStringList, joined);
    QFETCH(int, left);
    QList<Part> pending;
    QStringList out;
    for (const Part &p : arrivals) {
        // join() works on the caller's list: a part either waits in pending or completes a
        // message, and then its siblings leave the list.
        if (const auto m = Inbox::join(pending, p)) {
            QVERIFY(m->complete);
            out << m->text;
        }
    }
    QCOMPARE(out, joined);
    QCOMPARE(pending.size(), left);
}

void tst_Inbox::expire_data()
{
    QTest::addColumn<QList<Part>>("pending");
    QTest::addColumn<QStringList>("expired"); // "seq/total text", oldest first
    QTest::addColumn<int>("left");

    QTest::newRow("within a day") << QList<Part>{part(1, 2, 1, QStringLiteral("A"), 23 * 3600)} << QStringList{} << 1;
    // The third part is only an hour old but goes with its sibling of 25 hours. The part with
    // reference 2 is a minute old and stays, so one is left.
    QTest::newRow("a day and more: the message's parts go together")
        << QList<Part>{part(1, 3, 1, QStringLiteral("A"), 25 * 3600), part(2, 2, 1, QStringLiteral("X"), 60),
                       part(1, 3, 3, QStringLiteral("C"), 3600)}
        << QStringList{"1/3 A", "3/3 C"} << 1;
}

void tst_Inbox::expire()
{
    QFETCH(QList<Part>, pending);
    QFETCH(QStringList, expired);
    QFETCH(int, left);
    QStringList out;
    // Each expired part comes back as an incomplete message of its own, and expire() takes it out
    // of pending.
    for (const Inbox::Message &m : Inbox::expire(pending, now)) {
        QVERIFY(!m.complete);
        out << QStringLiteral("%1/%2 %3").arg(m.seq).arg(m.total).arg(m.text);
    }
    QCOMPARE(out, expired);
    QCOMPARE(pending.size(), left);
    // The initializer gives the total, 3, before the seq, 1; the text shows them the other way
    // round.
    if (!expired.isEmpty())
        QCOMPARE(Inbox::partsText({QString(), QString(), QDateTime(), now, 3, 1, false}),
                 QStringLiteral("1 из 3 (неполное)"));
}

void tst_Inbox::partOfDecodedPdu_data()
{
    QTest::addColumn<QString>("udh"); // user data header, length octet first
    QTest::addColumn<int>("reference");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("seq");
    QTest::addColumn<QString>("toa"); // TP-OA type of address
    QTest::addColumn<QString>("number");
    const QString international = QStringLiteral("+79161112233");
    // After the length octet 05 come element 00 of 03 octets, then reference A5, total 03 and seq
    // 02.
    QTest::newRow("8-bit reference") << QStringLiteral("050003A50302") << 0xA5 << 3 << 2 << "91" << international;
    // Element 08 has four octets, since its reference takes two: BEEF, then total 02 and seq 01.
    QTest::newRow("16-bit reference") << QStringLiteral("060804BEEF0201") << 0xBEEF << 2 << 1 << "91" << international;
    QTest::newRow("no concatenation") << QString() << -1 << 1 << 1 << "91" << international;
    // Only an international number (TON 1) gets the "+" a reply needs.
    QTest::newRow("unknown type") << QString() << -1 << 1 << 1 << "81" << "79161112233";
}

void tst_Inbox::partOfDecodedPdu()
{
    QFETCH(QString, udh);
    QFETCH(int, reference);
    QFETCH(int, total);
    QFETCH(int, seq);
    QFETCH(QString, toa);
    QFETCH(QString, number);
    // SMS-DELIVER from 79161112233, UCS2, text "Да" after the header.
    const QString text = QStringLiteral("04140430");
    // For UCS2 the length counts octets, header included. Two hex digits make one octet: a
    // 12-digit header and 8 digits of text give 6 + 4 = 10, written "0A"; without a header it is
    // "04".
    const int udl = int(udh.size() / 2 + text.size() / 2);
    // The first "00" means no service centre address. 44 is 04 with the bit that announces a user
    // data header. 0B counts the 11 digits of the sender, which follow in swapped pairs padded
    // with F, so 97 reads as 79. Then come protocol 00, coding 08 for UCS2 and the timestamp,
    // whose seventh octet is the separate "00".
    const QString pdu = QStringLiteral("00") + (udh.isEmpty() ? QStringLiteral("04") : QStringLiteral("44"))
        + QStringLiteral("0B") + toa + QStringLiteral("9761112132F30008622141800000") + QStringLiteral("00")
        + QStringLiteral("%1").arg(udl, 2, 16, QLatin1Char('0')).toUpper() + udh + text;
    TmdPduSms sms(true);
    sms.setAsPDU(pdu);
    QVERIFY(!sms.Error());
    const Part p = Inbox::partOf(sms, now);
    QCOMPARE(p.number, number);
    QCOMPARE(p.text, QStringLiteral("Да"));
    QCOMPARE(p.reference, reference);
    QCOMPARE(p.total, total);
    QCOMPARE(p.seq, seq);
    // The time of receipt is the one passed in, 10:00, not the 08:00 in the PDU's timestamp.
    QCOMPARE(p.received, now);
}

void tst_Inbox::fileName_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("digits") << QStringLiteral("79161112233") << QStringLiteral("_79161112233.sms");
    // The seconds of the time, then the digits: nothing in between.
    QTest::newRow("international") << QStringLiteral("+79161112233") << QStringLiteral("00_79161112233.sms");
    // Eight characters stand before the x, and the name has to end in eight underscores and the x,
    // so no slash of the sender's name reaches the path.
    QTest::newRow("a name with a path in it") << QStringLiteral("../Банк/x") << QStringLiteral("________x.sms");
    QTest::newRow("none") << QString() << QStringLiteral("_unknown.sms");
}

void tst_Inbox::fileName()
{
    QFETCH(QString, number);
    QFETCH(QString, suffix);
    const QString name = Inbox::fileNameFor(now, number);
    QVERIFY2(name.endsWith(suffix), qPrintable(name));
    // Eight digits of date, six of time and two underscores make 16 characters. The name uses
    // local time although now is in UTC.
    QCOMPARE(name.left(16), now.toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss_")));
    QVERIFY(!name.contains(QLatin1Char('/')));
}

QTEST_GUILESS_MAIN(tst_Inbox)
#include "tst_inbox.moc"
