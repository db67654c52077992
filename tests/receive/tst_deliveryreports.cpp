/*
 * Checks how delivery reports are matched to the sent parts of messages, first through the pure
 * functions outcomeOf(), failureText() and match(), then through whole objects that keep their
 * parts in an XML table. A part is recorded when the modem confirms it, and a report is matched to
 * it by reference, number and modem. When a report settles the message, one messageDelivered
 * signal carries the message and its parts leave the table. The object tests load a file before
 * any part is recorded, and a second object or a plain LocalTable reads it back to show what was
 * really written.
 */
#include "DeliveryReports.h"
#include "LocalTable.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using Part = DeliveryReports::SentPart;
using Outcome = DeliveryReports::Outcome;
// Qt Test keeps table values in QVariant, so types used in addColumn() and QFETCH have to be
// declared to the meta-type system before the first use.
Q_DECLARE_METATYPE(DeliveryReports::SentPart)
Q_DECLARE_METATYPE(DeliveryReports::Outcome)

class tst_DeliveryReports : public QObject
{
    Q_OBJECT
private slots:
    void outcome_data();
    void outcome();
    void match_data();
    void match();
    void partsSurviveAReload();
    void finalState_data();
    void finalState();
    void tableWithoutModem_data();
    void tableWithoutModem();

private:
    // A fixed clock for match(), which takes the time as an argument. Tests that go through
    // reportReceived() cannot pass one, so they use the current time.
    static const QDateTime now;
};

const QDateTime tst_DeliveryReports::now = QDateTime(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC);

// The status byte falls into ranges (TS 23.040): 0x00 to 0x1F is completed, 0x20 to 0x3F still
// being tried, and from 0x40 on given up. The rows take both ends of the first range and the top
// of the second.
void tst_DeliveryReports::outcome_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("text");
    QTest::newRow("received by the SME") << 0x00 << Outcome::Delivered << QString();
    // The centre passed the message on but cannot confirm its receipt. No better report will
    // follow, so it counts as delivered.
    QTest::newRow("forwarded, unconfirmed") << 0x01 << Outcome::Delivered << QString();
    QTest::newRow("SC specific, completed") << 0x1F << Outcome::Delivered << QString();
    QTest::newRow("still trying: busy") << 0x21 << Outcome::Trying << QString();
    QTest::newRow("still trying: SC specific") << 0x3F << Outcome::Trying << QString();
    QTest::newRow("incompatible destination") << 0x41 << Outcome::Failed << QStringLiteral("несовместимый адресат");
    QTest::newRow("validity expired") << 0x46 << Outcome::Failed << QStringLiteral("истек срок хранения сообщения");
    QTest::newRow("gave up: no response") << 0x62 << Outcome::Failed << QStringLiteral("получатель не отвечает");
    // A value without a text of its own falls back to the general wording with the number in
    // decimal: 0x80 is 128.
    QTest::newRow("reserved") << 0x80 << Outcome::Failed << QStringLiteral("отказ SMS-центра, код 128");
}

void tst_DeliveryReports::outcome()
{
    QFETCH(int, status);
    QFETCH(Outcome, outcome);
    QFETCH(QString, text);
    QCOMPARE(DeliveryReports::outcomeOf(status), outcome);
    // Only failures have a text to compare; the other rows leave the column empty.
    if (!text.isEmpty())
        QCOMPARE(DeliveryReports::failureText(status), text);
}

void tst_DeliveryReports::match_data()
{
    QTest::addColumn<QList<Part>>("parts");
    QTest::addColumn<int>("reference");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QDateTime>("scTime");
    // The index of the matching part in the list, or -1 when the report belongs to none.
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("modem"); // that received the report

    // Builds a message of a single part sent so many seconds before `now`. Rows that say nothing
    // else get an undelivered part sent through GSM1.
    const auto part = [](const QString &key, const QString &number, int reference, qint64 secondsAgo,
                         bool delivered = false, const QString &modem = QStringLiteral("GSM1")) {
        return Part{key, key + QStringLiteral(".sms"), number, QString(), reference, 1, 1, now.addSecs(-secondsAgo),
                    delivered, QStringLiteral("folder"), modem};
    };
    // A reference is one byte, so it comes round again: reference 7 was given out an hour ago and
    // once more a minute ago, to the same number.
    const QList<Part> wrapped = {part(QStringLiteral("old"), QStringLiteral("79160000001"), 7, 3600),
                                 part(QStringLiteral("new"), QStringLiteral("79160000001"), 7, 60)};
    QTest::newRow("the newest of two with one reference") << wrapped << 7 << QStringLiteral("79160000001")
                                                          << QDateTime() << 1 << QStringLiteral("GSM1");
    // The centre's stamp is 3000 seconds old. The newer part went out 60 seconds ago, after that
    // stamp, so it cannot be the one meant. The older, sent 3600 seconds ago, can.
    QTest::newRow("the centre's stamp rules out the newer")
        << wrapped << 7 << QStringLiteral("79160000001") << now.addSecs(-3000) << 0 << QStringLiteral("GSM1");
    QList<Part> newDelivered = wrapped;
    newDelivered[1].delivered = true;
    // The newest part already has its report, so the older one with the same reference is next in
    // line.
    QTest::newRow("a delivered part is passed over") << newDelivered << 7 << QStringLiteral("79160000001")
                                                     << QDateTime() << 0 << QStringLiteral("GSM1");
    QTest::newRow("another reference") << wrapped << 8 << QStringLiteral("79160000001") << QDateTime() << -1 << QStringLiteral("GSM1");
    QTest::newRow("another number") << wrapped << 7 << QStringLiteral("79160000002") << QDateTime() << -1 << QStringLiteral("GSM1");
    // Spaces and dashes are ignored, and +7 and 8 before the same ten digits, 9160000001, count as
    // one number.
    QTest::newRow("international and national form")
        << QList<Part>{part(QStringLiteral("a"), QStringLiteral("+7 916 000-00-01"), 7, 60)} << 7
        << QStringLiteral("89160000001") << QDateTime() << 0 << QStringLiteral("GSM1");
    // After five days a part no longer waits for a report. Without such a limit, a reference used
    // again could settle a message long past.
    QTest::newRow("past the validity period")
        << QList<Part>{part(QStringLiteral("a"), QStringLiteral("79160000001"), 7, 5 * 24 * 3600)} << 7
        << QStringLiteral("79160000001") << QDateTime() << -1 << QStringLiteral("GSM1");
    // Short service numbers have no country prefix to disregard, so two different ones must not be
    // taken for the same sender.
    QTest::newRow("short numbers must be equal")
        << QList<Part>{part(QStringLiteral("a"), QStringLiteral("0611"), 7, 60)} << 7 << QStringLiteral("111")
        << QDateTime() << -1 << QStringLiteral("GSM1");
    // Each SIM counts its own references: both answer 17.
    const QList<Part> twoSims = {part(QStringLiteral("a"), QStringLiteral("79160000001"), 17, 120, false,
                                      QStringLiteral("GSM1")),
                                 part(QStringLiteral("b"), QStringLiteral("79160000001"), 17, 60, false,
                                      QStringLiteral("GSM2"))};
    // The first SIM's part is the older of the two, so taking simply the newest would give 1. The
    // modem's name has to be compared as well.
    QTest::newRow("two SIMs, reference 17, the first SIM's report")
        << twoSims << 17 << QStringLiteral("79160000001") << QDateTime() << 0 << QStringLiteral("GSM1");
    QTest::newRow("two SIMs, reference 17, the second SIM's report")
        << twoSims << 17 << QStringLiteral("79160000001") << QDateTime() << 1 << QStringLiteral("GSM2");
    // Reference and number fit both parts, but neither went through GSM3, so there is no match.
    QTest::newRow("a report through a modem that sent nothing")
        << twoSims << 17 << QStringLiteral("79160000001") << QDateTime() << -1 << QStringLiteral("GSM3");
}

void tst_DeliveryReports::match()
{
    QFETCH(QList<Part>, parts);
    QFETCH(int, reference);
    QFETCH(QString, number);
    QFETCH(QDateTime, scTime);
    QFETCH(int, expected);
    QFETCH(QString, modem);
    QCOMPARE(DeliveryReports::match(parts, reference, number, scTime, now, modem), expected);
}

void tst_DeliveryReports::partsSurviveAReload()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("deliveryreports.xml"));
    const QDateTime sent = QDateTime::currentDateTimeUtc();
    {
        DeliveryReports reports;
        QVERIFY(reports.load(file));
        // References 255 and 0 belong to one message, as happens when the counter wraps in the
        // middle of it. Zero must be treated as a real reference and not as "none".
        reports.partSent({QStringLiteral("m"), QStringLiteral("two.sms"), QStringLiteral("79160000001"),
                          QStringLiteral("text"), 255, 1, 2, sent, false, QStringLiteral("http")});
        reports.partSent({QStringLiteral("m"), QStringLiteral("two.sms"), QStringLiteral("79160000001"),
                          QStringLiteral("text"), 0, 2, 2, sent, false, QStringLiteral("http")});
        // Returns true because the report found its part, although the message itself still waits
        // for the second one.
        QVERIFY(reports.reportReceived(255, QStringLiteral("79160000001"), QDateTime(), 0));
    }
    // The first object is gone, so both parts and the delivered mark on the first can only come
    // from the file.
    DeliveryReports reports;
    QVERIFY(reports.load(file));
    QCOMPARE(reports.parts().size(), 2);
    QVERIFY(reports.parts().at(0).delivered);
    QSignalSpy spy(&reports, &DeliveryReports::messageDelivered);
    // A duplicate of the first part's report finds nothing left to deliver.
    QVERIFY(!reports.reportReceived(255, QStringLiteral("79160000001"), QDateTime(), 0));
    QCOMPARE(spy.size(), 0);
    // This report settles the last open part, and the message is announced once. The number has a
    // plus sign here but was stored without it.
    QVERIFY(reports.reportReceived(0, QStringLiteral("+79160000001"), QDateTime(), 0));
    QCOMPARE(spy.size(), 1);
    // The message as it was sent: its origin came back from the file too.
    const auto message = spy.at(0).at(0).value<OutgoingMessage>();
    QCOMPARE(message.id, QStringLiteral("two.sms"));
    QCOMPARE(message.origin, OutgoingMessage::Origin::Http);
    QCOMPARE(message.number, QStringLiteral("79160000001"));
    QCOMPARE(message.text, QStringLiteral("text"));
    QCOMPARE(spy.at(0).at(1).toBool(), true);
    // A settled message leaves no parts behind to match a later report.
    QVERIFY(reports.parts().isEmpty());
}

void tst_DeliveryReports::finalState_data()
{
    // "key modem reference part/total", in the order the modem confirmed them.
    QTest::addColumn<QStringList>("sent");
    // "modem reference status", in the order they came.
    QTest::addColumn<QStringList>("reports");
    // "key modem delivered status" for each messageDelivered, in order.
    QTest::addColumn<QStringList>("settled");
    QTest::addColumn<int>("left"); // parts still waiting

    // One message in three parts, with references 5, 6 and 7.
    const QStringList three = {"m GSM1 5 1/3", "m GSM1 6 2/3", "m GSM1 7 3/3"};
    // Reports may come in any order: 6, 5, 7 gives one signal, and only at the third.
    QTest::newRow("three parts delivered: one final state")
        << three << QStringList{"GSM1 6 0", "GSM1 5 0", "GSM1 7 0"} << QStringList{"m GSM1 1 0"} << 0;
    QTest::newRow("the last part fails")
        << three << QStringList{"GSM1 5 0", "GSM1 6 0", "GSM1 7 65"} << QStringList{"m GSM1 0 65"} << 0;
    // Status 70 for the first part settles the message as failed and removes all three parts. The
    // two reports that follow find nothing, so they cannot turn it into a success.
    QTest::newRow("the first part fails: the others' reports change nothing")
        << three << QStringList{"GSM1 5 70", "GSM1 6 0", "GSM1 7 0"} << QStringList{"m GSM1 0 70"} << 0;
    QTest::newRow("two parts fail: said once, for the first")
        << three << QStringList{"GSM1 6 98", "GSM1 5 65"} << QStringList{"m GSM1 0 98"} << 0;
    // Status 33 is 0x21, still being tried. The part is neither delivered nor failed, so all three
    // stay, including the two already delivered.
    QTest::newRow("a part the centre still tries: nothing yet")
        << three << QStringList{"GSM1 5 0", "GSM1 6 33", "GSM1 7 0"} << QStringList{} << 3;
    QTest::newRow("still trying, then delivered")
        << three << QStringList{"GSM1 5 0", "GSM1 6 33", "GSM1 7 0", "GSM1 6 0"} << QStringList{"m GSM1 1 0"} << 0;
    // The second report for reference 5 must not be counted as another part: two of three are
    // delivered, and the message goes on waiting.
    QTest::newRow("one part's report twice: the message waits for the third")
        << three << QStringList{"GSM1 5 0", "GSM1 5 0", "GSM1 6 0"} << QStringList{} << 3;
    // Two SIMs hand out the same references to parts sent at once.
    const QStringList twoSims = {"a GSM1 17 1/2", "b GSM2 17 1/2", "a GSM1 18 2/2", "b GSM2 18 2/2"};
    QTest::newRow("two SIMs, the same references: each its own report")
        << twoSims << QStringList{"GSM1 17 0", "GSM1 18 0", "GSM2 17 0", "GSM2 18 0"}
        << QStringList{"a GSM1 1 0", "b GSM2 1 0"} << 0;
    // Message a fails on its second part, and its first part goes too without ever getting a
    // report. Message b has the same references but is untouched and ends as delivered.
    QTest::newRow("two SIMs, the same references: one fails, the other is delivered")
        << twoSims << QStringList{"GSM1 18 65", "GSM2 17 0", "GSM2 18 0"}
        << QStringList{"a GSM1 0 65", "b GSM2 1 0"} << 0;
    // Both parts of b remain, although the references in the reports fit them as well.
    QTest::newRow("two SIMs: the first SIM's reports alone settle only its message")
        << twoSims << QStringList{"GSM1 17 0", "GSM1 18 0"} << QStringList{"a GSM1 1 0"} << 2;
}

// A long message gets one final state: delivered when every part is, not
// delivered as soon as one part is not; a report settles only parts sent
// through the modem that received it.
void tst_DeliveryReports::finalState()
{
    QFETCH(QStringList, sent);
    QFETCH(QStringList, reports);
    QFETCH(QStringList, settled);
    QFETCH(int, left);
    QTemporaryDir dir;
    DeliveryReports delivery;
    QVERIFY(delivery.load(dir.filePath(QStringLiteral("deliveryreports.xml"))));
    QSignalSpy spy(&delivery, &DeliveryReports::messageDelivered);
    // "m GSM1 5 1/3" becomes key m, modem GSM1, reference 5, part 1 of 3. Parts with the same key
    // make up one message.
    for (const QString &s : sent) {
        const QStringList f = s.split(QLatin1Char(' '));
        const QStringList place = f.at(3).split(QLatin1Char('/'));
        OutgoingMessage m;
        m.origin = OutgoingMessage::Origin::Http;
        m.id = f.at(0) + QStringLiteral(".sms");
        m.number = QStringLiteral("+79160000001");
        m.text = QStringLiteral("text of ") + f.at(0);
        delivery.messagePartSent(m, f.at(0), f.at(2).toInt(), place.at(0).toInt(), place.at(1).toInt(), f.at(1));
    }
    for (const QString &r : reports) {
        const QStringList f = r.split(QLatin1Char(' '));
        // The report's number lacks the plus sign of the sent one, so every row also relies on the
        // two forms being equal.
        delivery.reportReceived(f.at(1).toInt(), QStringLiteral("79160000001"), QDateTime(), f.at(2).toInt(), f.at(0));
    }
    QStringList got;
    // Each signal is written back in the form of the `settled` column, so contents, order and
    // number of signals are compared in one go. The modem comes from the message's `line`.
    for (const QList<QVariant> &signal : std::as_const(spy)) {
        const auto m = signal.at(0).value<OutgoingMessage>();
        // Id and text must belong to the same message, or two messages sent at once have been
        // mixed up.
        QCOMPARE(m.id, m.id.left(1) + QStringLiteral(".sms"));
        QCOMPARE(m.text, QStringLiteral("text of ") + m.id.left(1));
        got << QStringLiteral("%1 %2 %3 %4").arg(m.id.left(1), m.line).arg(signal.at(1).toBool() ? 1 : 0)
                   .arg(signal.at(2).toInt());
    }
    QCOMPARE(got, settled);
    // Counts the parts of unsettled messages, delivered or not.
    QCOMPARE(delivery.parts().size(), left);
}

void tst_DeliveryReports::tableWithoutModem_data()
{
    QTest::addColumn<QString>("modem"); // that receives the report
    QTest::addColumn<bool>("matched");
    QTest::newRow("the first modem's report") << QStringLiteral("GSM1") << true;
    QTest::newRow("another modem's report") << QStringLiteral("GSM2") << false;
}

// A table written before parts named their modem keeps working: its parts
// went through the first modem.
void tst_DeliveryReports::tableWithoutModem()
{
    QFETCH(QString, modem);
    QFETCH(bool, matched);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("deliveryreports.xml"));
    {
        // Rebuilds the older layout from today's fields by taking off the last one. The check on
        // its name stops the test if a field is ever added after Modem, since the wrong one would
        // be removed then.
        QList<LocalField> old = DeliveryReports::fields();
        QCOMPARE(old.takeLast().name, QStringLiteral("Modem"));
        LocalTable table;
        table.setFileName(file);
        table.setFields(old);
        QVERIFY(table.create());
        // The ten values follow the order of the remaining fields. The time is the current one, so
        // that the part is not too old to be matched.
        QVERIFY(table.appendRow({"k", "old.sms", "79160000001", "text", "17", "1", "1",
                                 QDateTime::currentDateTimeUtc().toString(Qt::ISODate), "0", "folder"}));
        QVERIFY(table.close());
    }
    DeliveryReports delivery;
    QVERIFY(delivery.load(file));
    QCOMPARE(delivery.parts().size(), 1);
    // A missing modem is read as GSM1, and from then on the part is matched like any other: a
    // report through GSM2 does not settle it.
    QCOMPARE(delivery.parts().at(0).modem, QStringLiteral("GSM1"));
    QSignalSpy spy(&delivery, &DeliveryReports::messageDelivered);
    QCOMPARE(delivery.reportReceived(17, QStringLiteral("79160000001"), QDateTime(), 0, modem), matched);
    QCOMPARE(spy.size(), matched ? 1 : 0);
    if (matched)
        QCOMPARE(spy.at(0).at(0).value<OutgoingMessage>().id, QStringLiteral("old.sms"));
    // Written back with the modem's field.
    delivery.partSent({QStringLiteral("n"), QStringLiteral("new.sms"), QStringLiteral("79160000002"), QString(), 3, 1,
                       1, QDateTime::currentDateTimeUtc(), false, QStringLiteral("http"), QStringLiteral("GSM2")});
    // Reads the file directly with the full set of fields, past the object that wrote it.
    LocalTable onDisk;
    onDisk.setFileName(file);
    onDisk.setFields(DeliveryReports::fields());
    QVERIFY(onDisk.open());
    const int at = onDisk.fieldIndex(QStringLiteral("Modem"));
    QCOMPARE(at, int(DeliveryReports::fields().size()) - 1);
    // The new part is looked up in the last row, because the number of rows differs: the old part
    // is gone if its report matched and still there if not.
    QCOMPARE(onDisk.valueAt(onDisk.rowCount() - 1, at).toString(), QStringLiteral("GSM2"));
}

QTEST_GUILESS_MAIN(tst_DeliveryReports)
#include "tst_deliveryreports.moc"
