#include "DeliveryReports.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using Part = DeliveryReports::SentPart;
using Outcome = DeliveryReports::Outcome;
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

private:
    static const QDateTime now;
};

const QDateTime tst_DeliveryReports::now = QDateTime(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC);

void tst_DeliveryReports::outcome_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("text");
    QTest::newRow("received by the SME") << 0x00 << Outcome::Delivered << QString();
    QTest::newRow("forwarded, unconfirmed") << 0x01 << Outcome::Delivered << QString();
    QTest::newRow("SC specific, completed") << 0x1F << Outcome::Delivered << QString();
    QTest::newRow("still trying: busy") << 0x21 << Outcome::Trying << QString();
    QTest::newRow("still trying: SC specific") << 0x3F << Outcome::Trying << QString();
    QTest::newRow("incompatible destination") << 0x41 << Outcome::Failed << QStringLiteral("несовместимый адресат");
    QTest::newRow("validity expired") << 0x46 << Outcome::Failed << QStringLiteral("истек срок хранения сообщения");
    QTest::newRow("gave up: no response") << 0x62 << Outcome::Failed << QStringLiteral("получатель не отвечает");
    QTest::newRow("reserved") << 0x80 << Outcome::Failed << QStringLiteral("отказ SMS-центра, код 128");
}

void tst_DeliveryReports::outcome()
{
    QFETCH(int, status);
    QFETCH(Outcome, outcome);
    QFETCH(QString, text);
    QCOMPARE(DeliveryReports::outcomeOf(status), outcome);
    if (!text.isEmpty())
        QCOMPARE(DeliveryReports::failureText(status), text);
}

void tst_DeliveryReports::match_data()
{
    QTest::addColumn<QList<Part>>("parts");
    QTest::addColumn<int>("reference");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QDateTime>("scTime");
    QTest::addColumn<int>("expected");

    const auto part = [](const QString &key, const QString &number, int reference, qint64 secondsAgo,
                         bool delivered = false) {
        return Part{key, key + QStringLiteral(".sms"), number, QString(), reference, 1, 1, now.addSecs(-secondsAgo),
                    delivered, QStringLiteral("folder")};
    };
    const QList<Part> wrapped = {part(QStringLiteral("old"), QStringLiteral("79160000001"), 7, 3600),
                                 part(QStringLiteral("new"), QStringLiteral("79160000001"), 7, 60)};
    QTest::newRow("the newest of two with one reference") << wrapped << 7 << QStringLiteral("79160000001")
                                                          << QDateTime() << 1;
    QTest::newRow("the centre's stamp rules out the newer")
        << wrapped << 7 << QStringLiteral("79160000001") << now.addSecs(-3000) << 0;
    QList<Part> newDelivered = wrapped;
    newDelivered[1].delivered = true;
    QTest::newRow("a delivered part is passed over") << newDelivered << 7 << QStringLiteral("79160000001")
                                                     << QDateTime() << 0;
    QTest::newRow("another reference") << wrapped << 8 << QStringLiteral("79160000001") << QDateTime() << -1;
    QTest::newRow("another number") << wrapped << 7 << QStringLiteral("79160000002") << QDateTime() << -1;
    QTest::newRow("international and national form")
        << QList<Part>{part(QStringLiteral("a"), QStringLiteral("+7 916 000-00-01"), 7, 60)} << 7
        << QStringLiteral("89160000001") << QDateTime() << 0;
    QTest::newRow("past the validity period")
        << QList<Part>{part(QStringLiteral("a"), QStringLiteral("79160000001"), 7, 5 * 24 * 3600)} << 7
        << QStringLiteral("79160000001") << QDateTime() << -1;
    QTest::newRow("short numbers must be equal")
        << QList<Part>{part(QStringLiteral("a"), QStringLiteral("0611"), 7, 60)} << 7 << QStringLiteral("111")
        << QDateTime() << -1;
}

void tst_DeliveryReports::match()
{
    QFETCH(QList<Part>, parts);
    QFETCH(int, reference);
    QFETCH(QString, number);
    QFETCH(QDateTime, scTime);
    QFETCH(int, expected);
    QCOMPARE(DeliveryReports::match(parts, reference, number, scTime, now), expected);
}

void tst_DeliveryReports::partsSurviveAReload()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("deliveryreports.xml"));
    const QDateTime sent = QDateTime::currentDateTimeUtc();
    {
        DeliveryReports reports;
        QVERIFY(reports.load(file));
        reports.partSent({QStringLiteral("m"), QStringLiteral("two.sms"), QStringLiteral("79160000001"),
                          QStringLiteral("text"), 255, 1, 2, sent, false, QStringLiteral("http")});
        reports.partSent({QStringLiteral("m"), QStringLiteral("two.sms"), QStringLiteral("79160000001"),
                          QStringLiteral("text"), 0, 2, 2, sent, false, QStringLiteral("http")});
        QVERIFY(reports.reportReceived(255, QStringLiteral("79160000001"), QDateTime(), 0));
    }
    DeliveryReports reports;
    QVERIFY(reports.load(file));
    QCOMPARE(reports.parts().size(), 2);
    QVERIFY(reports.parts().at(0).delivered);
    QSignalSpy spy(&reports, &DeliveryReports::messageDelivered);
    // A duplicate of the first part's report finds nothing left to deliver.
    QVERIFY(!reports.reportReceived(255, QStringLiteral("79160000001"), QDateTime(), 0));
    QCOMPARE(spy.size(), 0);
    QVERIFY(reports.reportReceived(0, QStringLiteral("+79160000001"), QDateTime(), 0));
    QCOMPARE(spy.size(), 1);
    // The message as it was sent: its origin came back from the file too.
    const auto message = spy.at(0).at(0).value<OutgoingMessage>();
    QCOMPARE(message.id, QStringLiteral("two.sms"));
    QCOMPARE(message.origin, OutgoingMessage::Origin::Http);
    QCOMPARE(message.number, QStringLiteral("79160000001"));
    QCOMPARE(message.text, QStringLiteral("text"));
    QCOMPARE(spy.at(0).at(1).toBool(), true);
    QVERIFY(reports.parts().isEmpty());
}

QTEST_GUILESS_MAIN(tst_DeliveryReports)
#include "tst_deliveryreports.moc"
