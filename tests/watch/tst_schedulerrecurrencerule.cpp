// The recurrence editor's choices and their RRULE text, both ways.

#include "SchedulerRecurrenceRule.h"

#include <QtTest>

// Checks that rule text the recurrence editor can show survives a trip through fromRRule() and
// toRRule(), and that other text is refused. Rows in the data functions feed one test for each
// case. The text is compared exactly, so the order of its parts matters as well as their values.
class tst_SchedulerRecurrenceRule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void notShown_data();
    void notShown();
};

// Rows are written the way toRRule() writes them: FREQ first, INTERVAL left out when it is 1, and
// COUNT or UNTIL last. An equivalent rule in another order would parse but fail the final
// comparison.
void tst_SchedulerRecurrenceRule::roundTrip_data()
{
    using R = SchedulerRecurrenceRule;
    QTest::addColumn<QString>("rrule");
    QTest::addColumn<int>("frequency");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("ending");

    QTest::newRow("daily") << QStringLiteral("FREQ=DAILY") << int(R::Daily) << 1 << int(R::Never);
    QTest::newRow("every 3 days, 5 times") << QStringLiteral("FREQ=DAILY;INTERVAL=3;COUNT=5") << int(R::Daily) << 3 << int(R::AfterCount);
    QTest::newRow("weekly on two days") << QStringLiteral("FREQ=WEEKLY;BYDAY=MO,TH") << int(R::Weekly) << 1 << int(R::Never);
    QTest::newRow("monthly on the 15th until")
        << QStringLiteral("FREQ=MONTHLY;BYMONTHDAY=15;UNTIL=20261231T235959") << int(R::Monthly) << 1 << int(R::OnDate);
    QTest::newRow("monthly the last Friday") << QStringLiteral("FREQ=MONTHLY;BYDAY=-1FR") << int(R::Monthly) << 1 << int(R::Never);
    QTest::newRow("every 2 months, second Tuesday")
        << QStringLiteral("FREQ=MONTHLY;INTERVAL=2;BYDAY=2TU") << int(R::Monthly) << 2 << int(R::Never);
    QTest::newRow("yearly 29 February") << QStringLiteral("FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29") << int(R::Yearly) << 1 << int(R::Never);
}

void tst_SchedulerRecurrenceRule::roundTrip()
{
    QFETCH(QString, rrule);
    QFETCH(int, frequency);
    QFETCH(int, interval);
    QFETCH(int, ending);
    SchedulerRecurrenceRule r;
    QVERIFY(SchedulerRecurrenceRule::fromRRule(rrule, &r));
    QCOMPARE(int(r.frequency), frequency);
    QCOMPARE(r.interval, interval);
    QCOMPARE(int(r.ending), ending);
    QCOMPARE(r.toRRule(), rrule);
}

// These texts are refused because the editor has no choice that stands for them or because they
// are malformed. Some are valid iCalendar, such as a rule by the minute.
void tst_SchedulerRecurrenceRule::notShown_data()
{
    QTest::addColumn<QString>("rrule");
    QTest::newRow("minutely") << QStringLiteral("FREQ=MINUTELY;INTERVAL=5");
    QTest::newRow("no frequency") << QStringLiteral("INTERVAL=2");
    QTest::newRow("zero interval") << QStringLiteral("FREQ=DAILY;INTERVAL=0");
    QTest::newRow("weekly with a position") << QStringLiteral("FREQ=WEEKLY;BYDAY=1MO");
    QTest::newRow("unknown part") << QStringLiteral("FREQ=DAILY;BYSETPOS=1");
    QTest::newRow("bad date") << QStringLiteral("FREQ=DAILY;UNTIL=2026");
}

void tst_SchedulerRecurrenceRule::notShown()
{
    QFETCH(QString, rrule);
    SchedulerRecurrenceRule r;
    // The 7 is a marker that no row contains. Finding it unchanged afterwards shows that a refused
    // rule leaves the caller's interval as it was.
    r.interval = 7;
    QVERIFY(!SchedulerRecurrenceRule::fromRRule(rrule, &r));
    QCOMPARE(r.interval, 7);
}

QTEST_GUILESS_MAIN(tst_SchedulerRecurrenceRule)
#include "tst_schedulerrecurrencerule.moc"
