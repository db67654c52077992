/*
 * Checks the text form of a parts note and the rule that decides whether a send may be taken up
 * again. One sample note feeds the round trip and the resume cases, so those expectations hang on
 * its values. Parsing must reject a malformed text outright instead of returning a half-filled
 * note, and a note resumes only the same number and text inside its validity time.
 */
#include "MessageDispatch.h"

#include <QTest>

class tst_PartsNote : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip();
    void malformed_data();
    void malformed();
    void resumes_data();
    void resumes();
};

namespace {
// Parts 1 and 3 of 3 are confirmed, so part 2 is the gap. The time is UTC in whole seconds because
// the text form carries no finer unit; with milliseconds the round trip could not compare equal.
PartsNote sample()
{
    PartsNote n;
    n.reference = 300;
    n.total = 3;
    n.confirmed = { 1, 3 };
    n.firstSent = QDateTime(QDate(2026, 12, 14), QTime(4, 40), Qt::UTC);
    n.digest = PartsNote::digestOf(QStringLiteral("+79160000001"), QStringLiteral("text"));
    return n;
}
} // namespace

void tst_PartsNote::roundTrip()
{
    const PartsNote n = sample();
    // The digest is appended rather than spelled out, so this line fixes the order and layout of
    // the fields but not the digest's own form.
    QCOMPARE(n.toText(), QStringLiteral("ref=300;total=3;parts=1,3;sent=2026-12-14T04:40:00Z;sum=") + n.digest);
    const auto back = PartsNote::fromText(n.toText());
    // A failed QVERIFY leaves the function, so the lines below never read through an empty result.
    QVERIFY(back);
    QCOMPARE(back->reference, 300);
    QCOMPARE(back->total, 3);
    QCOMPARE(back->confirmed, QList<int>({ 1, 3 }));
    QCOMPARE(back->firstSent, n.firstSent);
    QCOMPARE(back->digest, n.digest);
    // Nothing confirmed: nothing to note.
    PartsNote none = n;
    none.confirmed.clear();
    QCOMPARE(none.toText(), QString());
}

void tst_PartsNote::malformed_data()
{
    QTest::addColumn<QString>("text");
    // A well-formed ending shared by the rows whose fault lies in front of it, so that fault alone
    // can cause the rejection.
    const QString tail = QStringLiteral(";sent=2026-12-14T04:40:00Z;sum=abc");
    QTest::newRow("empty") << QString();
    QTest::newRow("no reference") << QStringLiteral("total=3;parts=1") + tail;
    QTest::newRow("part beyond total") << QStringLiteral("ref=1;total=2;parts=3") + tail;
    QTest::newRow("part zero") << QStringLiteral("ref=1;total=2;parts=0") + tail;
    QTest::newRow("no parts") << QStringLiteral("ref=1;total=2;parts=") + tail;
    QTest::newRow("bad time") << QStringLiteral("ref=1;total=2;parts=1;sent=yesterday;sum=abc");
    QTest::newRow("no digest") << QStringLiteral("ref=1;total=2;parts=1;sent=2026-12-14T04:40:00Z");
    QTest::newRow("not a pair") << QStringLiteral("ref=1;total;parts=1") + tail;
}

void tst_PartsNote::malformed()
{
    QFETCH(QString, text);
    QVERIFY(!PartsNote::fromText(text));
}

void tst_PartsNote::resumes_data()
{
    QTest::addColumn<QString>("nomer");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("secondsLater");
    QTest::addColumn<bool>("expected");
    QTest::newRow("same message, an hour later") << QStringLiteral("+79160000001") << QStringLiteral("text")
                                                  << qint64(3600) << true;
    QTest::newRow("blanks around, as the queue trims") << QStringLiteral(" +79160000001 ") << QStringLiteral("text ")
                                                        << qint64(60) << true;
    QTest::newRow("text edited") << QStringLiteral("+79160000001") << QStringLiteral("texts") << qint64(60) << false;
    QTest::newRow("number edited") << QStringLiteral("+79160000002") << QStringLiteral("text") << qint64(60) << false;
    // The end of the validity is exclusive: at exactly kValiditySeconds the note no longer
    // resumes.
    QTest::newRow("validity over") << QStringLiteral("+79160000001") << QStringLiteral("text")
                                   << PartsNote::kValiditySeconds << false;
    QTest::newRow("clock went back") << QStringLiteral("+79160000001") << QStringLiteral("text") << qint64(-60)
                                     << false;
}

void tst_PartsNote::resumes()
{
    QFETCH(QString, nomer);
    QFETCH(QString, text);
    QFETCH(qint64, secondsLater);
    QFETCH(bool, expected);
    const PartsNote n = sample();
    QCOMPARE(n.resumes(nomer, text, n.firstSent.addSecs(secondsLater)), expected);
}

QTEST_GUILESS_MAIN(tst_PartsNote)
#include "tst_PartsNote.moc"
