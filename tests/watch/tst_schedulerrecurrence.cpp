// Occurrence expansion against golden files, with the time zone pinned.
// Each golden file lists one occurrence a line: its index in the pattern,
// start and finish as local time with the UTC offset. Set
// PELICAR_UPDATE_GOLDEN=1 to write the files after a deliberate change.

#include "SchedulerEvent.h"
#include "SchedulerRecurrence.h"

#include <QFile>
#include <QtTest>

#include <ctime>

// Recurring events are run through SchedulerRecurrence and the resulting occurrences are compared
// with stored text, with hand-written values or with a second expansion of the same event. The
// data functions supply zone, rule and window as text, and their tests pin the zone, build an
// event, expand it and compare index, start and finish. The time zone is state of the whole
// process, so it has to be pinned before local times are parsed or built. The later tests look at
// the limits: a rule that cannot be read, a short window far from the first start, and a rule too
// dense to finish.
class tst_SchedulerRecurrence : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase();
    void golden_data();
    void golden();
    void changedOccurrenceStandsForItsIndex();
    void unreadableRule();
    void windowMatchesFullExpansion_data();
    void windowMatchesFullExpansion();
    void oldRuleExpandsItsWindowOnly_data();
    void oldRuleExpandsItsWindowOnly();
    void denseRuleIsCutOff();

private:
    // Changes the zone for the whole process, and the setting stays until the next call. tzset()
    // makes the C library read TZ again; without it local times could go on using the zone read
    // earlier. Call it before building or parsing local QDateTime values, since their UTC offsets
    // depend on it.
    static void pinZone(const QByteArray &zone)
    {
        qputenv("TZ", zone);
        ::tzset();
    }
};

void tst_SchedulerRecurrence::cleanupTestCase()
{
    // The golden and window rows leave the zone of the last row behind, so the run ends on a fixed
    // one.
    pinZone("UTC");
}

// The row name is also the name of the golden file, so a renamed row needs its file renamed too.
// Times are given without an offset and are read in the row's own zone; "to" is the upper bound of
// the expansion.
void tst_SchedulerRecurrence::golden_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("finish");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("to");

    auto row = [](const char *name, const char *zone, const char *start, const char *finish, const char *info,
                  const char *to) {
        QTest::newRow(name) << QByteArray(zone) << QString::fromLatin1(start) << QString::fromLatin1(finish)
                            << QString::fromLatin1(info) << QString::fromLatin1(to);
    };
    row("daily-count", "Europe/Berlin", "2026-01-05T09:00:00", "2026-01-05T09:30:00", "RRULE:FREQ=DAILY;COUNT=5",
        "2027-01-01T00:00:00");
    // 29 January 2026 is a Thursday, so UNTIL falls exactly on a 10:00 start and the row pins how
    // that boundary is treated.
    row("weekly-two-days-until", "Europe/Berlin", "2026-01-05T10:00:00", "2026-01-05T11:00:00",
        "RRULE:FREQ=WEEKLY;BYDAY=MO,TH;UNTIL=20260129T100000", "2027-01-01T00:00:00");
    // 5 January 2026 is a Monday. By iCalendar rules every second one gives 5 and 19 January, then
    // 2 and 16 February.
    row("every-2-weeks", "Europe/Berlin", "2026-01-05T10:00:00", "2026-01-05T11:00:00",
        "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO;COUNT=4", "2027-01-01T00:00:00");
    row("monthly-last-friday", "Europe/Berlin", "2026-01-30T08:00:00", "2026-01-30T08:15:00",
        "RRULE:FREQ=MONTHLY;BYDAY=-1FR;COUNT=6", "2027-01-01T00:00:00");
    // Not every month has a day 31. iCalendar skips the shorter months instead of moving to their
    // last day, which gives January, March, May and July.
    row("monthly-day-31", "Europe/Berlin", "2026-01-31T12:00:00", "2026-01-31T12:05:00",
        "RRULE:FREQ=MONTHLY;BYMONTHDAY=31;COUNT=4", "2027-01-01T00:00:00");
    // The bound is in 2040 because leap days are four years apart: three of them from 2024 reach
    // 2032.
    row("yearly-29-february", "Europe/Berlin", "2024-02-29T07:00:00", "2024-02-29T08:00:00",
        "RRULE:FREQ=YEARLY;COUNT=3", "2040-01-01T00:00:00");
    // The excluded date is the third of the five days. The index column in the golden file records
    // how the later occurrences are numbered once it is gone.
    row("exception-date", "Europe/Berlin", "2026-01-05T09:00:00", "2026-01-05T09:30:00",
        "RRULE:FREQ=DAILY;COUNT=5\nEXDATE:20260107T090000", "2027-01-01T00:00:00");
    // 7 January 2026 is a Wednesday while the rule names Mondays, so the event's own start does
    // not match its rule.
    row("start-off-rule", "Europe/Berlin", "2026-01-07T09:00:00", "2026-01-07T09:30:00",
        "RRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=3", "2027-01-01T00:00:00");
    // With neither COUNT nor UNTIL, the upper bound is what ends the list: 5, 8, 11, 14 and 17
    // January fit, while 20 January 09:00 is past midnight of that day.
    row("endless-until-bound", "Europe/Berlin", "2026-01-05T09:00:00", "2026-01-05T09:30:00",
        "RRULE:FREQ=DAILY;INTERVAL=3", "2026-01-20T00:00:00");
    // Europe/Berlin 2026: clocks forward 29 March 02:00, back 25 October 03:00.
    row("berlin-daily-spring", "Europe/Berlin", "2026-03-27T02:30:00", "2026-03-27T02:45:00",
        "RRULE:FREQ=DAILY;COUNT=4", "2027-01-01T00:00:00");
    // 02:30 on 25 October happens twice, first at +02:00 and then at +01:00. The offset in the
    // golden line tells which one was taken.
    row("berlin-daily-autumn", "Europe/Berlin", "2026-10-23T02:30:00", "2026-10-23T02:45:00",
        "RRULE:FREQ=DAILY;COUNT=4", "2027-01-01T00:00:00");
    // Half-hour steps run into the missing hour: the local clock goes from 01:59 straight to
    // 03:00.
    row("berlin-minutely-spring", "Europe/Berlin", "2026-03-29T01:00:00", "2026-03-29T01:01:00",
        "RRULE:FREQ=MINUTELY;INTERVAL=30", "2026-03-29T04:00:00");
    row("berlin-minutely-autumn", "Europe/Berlin", "2026-10-25T01:00:00", "2026-10-25T01:01:00",
        "RRULE:FREQ=MINUTELY;INTERVAL=30", "2026-10-25T04:00:00");
    // Five hours pass between 00:00 and 04:00 on this night because the hour from 02:00 is
    // repeated, so hourly steps show whether real or wall-clock time is counted.
    row("berlin-hourly-until", "Europe/Berlin", "2026-10-25T00:00:00", "2026-10-25T00:10:00",
        "RRULE:FREQ=HOURLY;UNTIL=20261025T040000", "2027-01-01T00:00:00");
    // Europe/Moscow: the last summer time ran 28 March to 31 October 2010
    // (02:00 forward, 03:00 back); 27 March 2011 it stayed at +4, and
    // 26 October 2014 the clocks went back to +3 for good.
    row("moscow-daily-2010-spring", "Europe/Moscow", "2010-03-26T02:30:00", "2010-03-26T03:00:00",
        "RRULE:FREQ=DAILY;COUNT=4", "2011-01-01T00:00:00");
    row("moscow-daily-2010-autumn", "Europe/Moscow", "2010-10-29T02:30:00", "2010-10-29T03:00:00",
        "RRULE:FREQ=DAILY;COUNT=4", "2011-01-01T00:00:00");
    row("moscow-minutely-2010-autumn", "Europe/Moscow", "2010-10-31T01:30:00", "2010-10-31T01:31:00",
        "RRULE:FREQ=MINUTELY;INTERVAL=30", "2010-10-31T04:00:00");
    row("moscow-minutely-2011-spring", "Europe/Moscow", "2011-03-27T01:00:00", "2011-03-27T01:01:00",
        "RRULE:FREQ=MINUTELY;INTERVAL=30", "2011-03-27T04:00:00");
    // The second weekly start is on 26 October 2014 at 01:30, a time that occurs twice as the
    // clocks go back from 02:00 to 01:00.
    row("moscow-weekly-2014-autumn", "Europe/Moscow", "2014-10-19T01:30:00", "2014-10-19T02:00:00",
        "RRULE:FREQ=WEEKLY;COUNT=3", "2015-01-01T00:00:00");
    row("moscow-minutely-2014-autumn", "Europe/Moscow", "2014-10-26T00:30:00", "2014-10-26T00:31:00",
        "RRULE:FREQ=MINUTELY;INTERVAL=30", "2014-10-26T03:00:00");
}

void tst_SchedulerRecurrence::golden()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, start);
    QFETCH(QString, finish);
    QFETCH(QString, info);
    QFETCH(QString, to);
    // The zone must be set before fromString(), because ISO text without an offset is read as
    // local time.
    pinZone(zone);

    SchedulerEvent event;
    event.id = 7;
    event.type = SchedulerEvent::Pattern;
    event.start = QDateTime::fromString(start, Qt::ISODate);
    event.finish = QDateTime::fromString(finish, Qt::ISODate);
    event.recurrenceInfo = info.toUtf8();
    QVERIFY(event.start.isValid());

    QString error;
    // The invalid first date leaves the window open at the bottom, so the expansion begins with
    // the pattern's first occurrence.
    const QList<SchedulerOccurrence> list =
        SchedulerRecurrence::occurrences(event, QDateTime(), QDateTime::fromString(to, Qt::ISODate), 0, &error);
    QCOMPARE(error, QString());
    QByteArray actual;
    for (const SchedulerOccurrence &o : list) {
        QCOMPARE(o.eventId, 7);
        // secsTo() measures elapsed time, so an occurrence across a clock change must keep its
        // real length even if its wall-clock finish then looks shifted.
        QCOMPARE(o.start.secsTo(o.finish), event.start.secsTo(event.finish));
        // A local QDateTime prints in ISO form without an offset. Converting it to a fixed offset
        // first adds one, which keeps the two 02:30s of an autumn night apart.
        actual += QByteArray::number(o.index) + ' ' + o.start.toOffsetFromUtc(o.start.offsetFromUtc()).toString(Qt::ISODate).toUtf8()
            + ' ' + o.finish.toOffsetFromUtc(o.finish.offsetFromUtc()).toString(Qt::ISODate).toUtf8() + '\n';
    }

    const QString golden =
        QStringLiteral(PELICAR_TEST_SOURCE_DIR "/scheduler/%1.txt").arg(QString::fromLatin1(QTest::currentDataTag()));
    // The variable just has to exist; its value is not looked at. The new file is closed at the
    // end of the block and then read back below, so in this mode the comparison is against the
    // text just written.
    if (qEnvironmentVariableIsSet("PELICAR_UPDATE_GOLDEN")) {
        QFile out(golden);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(actual);
    }
    QFile in(golden);
    // A missing golden file fails here with its path as the message, which is what a newly added
    // row shows until its file has been written.
    QVERIFY2(in.open(QIODevice::ReadOnly), qPrintable(golden));
    QCOMPARE(QString::fromUtf8(actual), QString::fromUtf8(in.readAll()));
}

// A changed occurrence replaces the one at its recurrenceIndex instead of being added to the list.
// The link is made by parentId and the index, not by date, so its new start may be at another
// time.
void tst_SchedulerRecurrence::changedOccurrenceStandsForItsIndex()
{
    pinZone("Europe/Berlin");
    SchedulerEvent pattern;
    pattern.id = 1;
    pattern.type = SchedulerEvent::Pattern;
    pattern.start = QDateTime(QDate(2026, 1, 5), QTime(9, 0));
    pattern.finish = pattern.start.addSecs(600);
    pattern.caption = QStringLiteral("FalseConnectDB");
    pattern.setRecurrence(QStringLiteral("FREQ=DAILY;COUNT=3"), {});
    SchedulerEvent moved;
    moved.id = 2;
    moved.type = SchedulerEvent::ChangedOccurrence;
    moved.parentId = 1;
    // Indexes count from zero: 0 is 5 January, 1 is 6 January and 2 is 7 January.
    moved.recurrenceIndex = 1;
    moved.start = QDateTime(QDate(2026, 1, 6), QTime(15, 0));
    moved.finish = moved.start.addSecs(60);
    moved.caption = QStringLiteral("TrueConnectDB");

    const QList<SchedulerOccurrence> list = SchedulerRecurrence::expand({pattern, moved}, QDateTime(), QDateTime());
    // Three rather than four: the moved event takes the place of the pattern's own 09:00 start on
    // 6 January.
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(0).start, QDateTime(QDate(2026, 1, 5), QTime(9, 0)));
    QCOMPARE(list.at(1).start, QDateTime(QDate(2026, 1, 6), QTime(15, 0)));
    QCOMPARE(list.at(1).caption, QStringLiteral("TrueConnectDB"));
    // The result carries the id of the changed event, not of the pattern, but keeps the pattern's
    // index, so later occurrences are not renumbered.
    QCOMPARE(list.at(1).eventId, 2);
    QCOMPARE(list.at(1).index, 1);
    QCOMPARE(list.at(2).start, QDateTime(QDate(2026, 1, 7), QTime(9, 0)));
    QCOMPARE(list.at(2).index, 2);
}

// An unknown frequency does not make the event vanish. It is expanded as one occurrence at its own
// start, and the error text holds the rule that could not be read.
void tst_SchedulerRecurrence::unreadableRule()
{
    SchedulerEvent pattern;
    pattern.id = 3;
    pattern.type = SchedulerEvent::Pattern;
    pattern.start = QDateTime(QDate(2026, 1, 5), QTime(9, 0));
    pattern.finish = pattern.start;
    pattern.recurrenceInfo = "RRULE:FREQ=SOMETIMES";
    QString error;
    const QList<SchedulerOccurrence> list =
        SchedulerRecurrence::occurrences(pattern, QDateTime(), QDateTime(), 0, &error);
    QCOMPARE(error, QStringLiteral("RRULE:FREQ=SOMETIMES"));
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().start, pattern.start);
}

// The rows start well before their window, apart from the last, so a direct jump to the window has
// to work out the right index and phase. The rows vary what can upset that: clock changes,
// intervals, COUNT, UNTIL, excluded dates and partial first weeks.
void tst_SchedulerRecurrence::windowMatchesFullExpansion_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");

    auto row = [](const char *name, const char *zone, const char *start, const char *info, const char *from,
                  const char *to) {
        QTest::newRow(name) << QByteArray(zone) << QString::fromLatin1(start) << QString::fromLatin1(info)
                            << QString::fromLatin1(from) << QString::fromLatin1(to);
    };
    // Across the clock change of 29 March 2026 in Berlin.
    row("minutely", "Europe/Berlin", "2026-03-20T09:00:17", "RRULE:FREQ=MINUTELY", "2026-03-30T12:00:00",
        "2026-03-30T12:05:00");
    row("minutely-interval-7", "Europe/Berlin", "2026-03-20T09:00:00", "RRULE:FREQ=MINUTELY;INTERVAL=7",
        "2026-03-30T12:00:00", "2026-03-30T13:00:00");
    // The window opens 27 hours, or 97200 seconds, after the start. That is not a multiple of 13,
    // so the first occurrence inside has index 7477, at 97201 seconds or 12:00:01.
    row("secondly-interval-13", "UTC", "2026-03-29T09:00:00", "RRULE:FREQ=SECONDLY;INTERVAL=13",
        "2026-03-30T12:00:00", "2026-03-30T12:02:00");
    row("hourly-exdate", "Europe/Berlin", "2026-03-20T09:30:00", "RRULE:FREQ=HOURLY\nEXDATE:20260330T113000",
        "2026-03-30T09:00:00", "2026-03-30T14:00:00");
    // Ten days are 14400 minutes, so index 14400 is midnight on 30 March and the last one, 14404,
    // is at 00:04, six minutes before the window closes.
    row("count-ends-in-window", "UTC", "2026-03-20T00:00:00", "RRULE:FREQ=MINUTELY;COUNT=14405",
        "2026-03-29T23:55:00", "2026-03-30T00:10:00");
    // The last index is 13999, at 17:19 on 29 March, so the window must come out empty although
    // the rule's pattern would reach into it.
    row("count-ended-before", "UTC", "2026-03-20T00:00:00", "RRULE:FREQ=MINUTELY;COUNT=14000",
        "2026-03-29T23:55:00", "2026-03-30T00:10:00");
    // Minute 14404 is a multiple of the interval, so one start falls exactly on UNTIL at 00:04.
    row("until-in-window", "UTC", "2026-03-20T00:00:00", "RRULE:FREQ=MINUTELY;INTERVAL=2;UNTIL=20260330T000400Z",
        "2026-03-29T23:55:00", "2026-03-30T00:10:00");
    row("daily", "Europe/Berlin", "2024-01-01T02:30:00", "RRULE:FREQ=DAILY", "2026-03-27T00:00:00",
        "2026-04-02T00:00:00");
    // The last index, 269, is 807 days after 1 January 2024, which is 18 March 2026. The count
    // therefore runs out inside the window.
    row("daily-interval-3-count", "Europe/Berlin", "2024-01-01T09:00:00", "RRULE:FREQ=DAILY;INTERVAL=3;COUNT=270",
        "2026-03-01T00:00:00", "2026-04-02T00:00:00");
    // The start is a Wednesday, so the Monday of the first week is not part of the series.
    // Multiplying whole weeks by three days would give an index that is too high.
    row("weekly-days", "Europe/Berlin", "2024-01-03T09:00:00", "RRULE:FREQ=WEEKLY;BYDAY=MO,WE,SU",
        "2026-03-20T00:00:00", "2026-04-10T00:00:00");
    // With an interval of two weeks, WKST decides which days belong to the same active week. The
    // start is a Thursday, which is not among the listed days either.
    row("weekly-interval-2-off-start", "Europe/Berlin", "2024-01-04T09:00:00",
        "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TU,SA;WKST=SU", "2026-03-20T00:00:00", "2026-04-30T00:00:00");
    row("weekly-count-exdate", "Europe/Berlin", "2024-01-01T09:00:00",
        "RRULE:FREQ=WEEKLY;BYDAY=TU,TH;COUNT=236\nEXDATE:20260324T090000", "2026-03-01T00:00:00",
        "2026-04-30T00:00:00");
    // The window opens five minutes before the first start, so a computed index must not go below
    // zero.
    row("window-at-start", "UTC", "2026-03-30T00:00:00", "RRULE:FREQ=MINUTELY", "2026-03-29T23:55:00",
        "2026-03-30T00:03:00");
}

// Expands the event twice, once for the window alone and once from the beginning with the earlier
// starts dropped, and requires equal results. Rule arithmetic that skips ahead has to agree with
// plain stepping in index, start and finish.
void tst_SchedulerRecurrence::windowMatchesFullExpansion()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, start);
    QFETCH(QString, info);
    QFETCH(QString, from);
    QFETCH(QString, to);
    pinZone(zone);

    SchedulerEvent event;
    event.id = 5;
    event.type = SchedulerEvent::Pattern;
    event.start = QDateTime::fromString(start, Qt::ISODate);
    event.finish = event.start.addSecs(30);
    event.recurrenceInfo = info.toUtf8();
    const QDateTime lower = QDateTime::fromString(from, Qt::ISODate);
    const QDateTime upper = QDateTime::fromString(to, Qt::ISODate);

    QString error;
    const QList<SchedulerOccurrence> window = SchedulerRecurrence::occurrences(event, lower, upper, 0, &error);
    QCOMPARE(error, QString());
    QList<SchedulerOccurrence> full;
    // Membership goes by start, not by overlap. In the 13-second row, index 7476 starts at
    // 11:59:48 and lasts 30 seconds into the window, yet it must not be in it.
    for (const SchedulerOccurrence &o : SchedulerRecurrence::occurrences(event, QDateTime(), upper))
        if (o.start >= lower)
            full << o;
    // The sizes have to match before the loop, since it indexes both lists with the same number; a
    // failed QCOMPARE leaves the function.
    QCOMPARE(window.size(), full.size());
    for (qsizetype i = 0; i < full.size(); ++i) {
        QCOMPARE(window.at(i).index, full.at(i).index);
        QCOMPARE(window.at(i).start, full.at(i).start);
        QCOMPARE(window.at(i).finish, full.at(i).finish);
        // Looking an occurrence up by its index must lead back to the same start, so both entry
        // points share one numbering.
        const std::optional<SchedulerOccurrence> at = SchedulerRecurrence::occurrenceAt(event, full.at(i).index);
        QVERIFY(at);
        QCOMPARE(at->start, full.at(i).start);
    }
}

// "step" is the number of seconds between two occurrences and gives the test its expected index.
// The starts are in UTC so that this division is not affected by local clock changes.
void tst_SchedulerRecurrence::oldRuleExpandsItsWindowOnly_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<qint64>("step");

    QTest::newRow("secondly-since-2015") << QStringLiteral("FREQ=SECONDLY")
                                         << QDateTime(QDate(2015, 1, 1), QTime(0, 0), Qt::UTC) << qint64(1);
    QTest::newRow("minutely-since-2020") << QStringLiteral("FREQ=MINUTELY")
                                         << QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC) << qint64(60);
}

void tst_SchedulerRecurrence::oldRuleExpandsItsWindowOnly()
{
    // Expanded from the first start these take minutes (the seconds since
    // 2015 are hundreds of millions of steps); from the window, a few.
    QFETCH(QString, rule);
    QFETCH(QDateTime, start);
    QFETCH(qint64, step);
    pinZone("Europe/Berlin");
    SchedulerEvent event;
    event.id = 9;
    event.type = SchedulerEvent::Pattern;
    event.start = start.toLocalTime();
    event.finish = event.start.addSecs(1);
    event.setRecurrence(rule, {});

    const QDateTime from(QDate(2026, 12, 14), QTime(12, 0, 30));
    // Both bounds are inclusive, and this length holds exactly three starts. For a step of 1 they
    // are 12:00:30, :31 and :32; for a step of 60 the window ends at 12:03:29 and holds 12:01,
    // 12:02 and 12:03.
    const QDateTime to = from.addSecs(3 * step - 1);
    QString error;
    const QList<SchedulerOccurrence> list = SchedulerRecurrence::occurrences(event, from, to, 0, &error);
    QCOMPARE(error, QString());
    QCOMPARE(list.size(), 3);
    for (const SchedulerOccurrence &o : list) {
        QVERIFY(o.start >= from && o.start <= to);
        QCOMPARE(start.secsTo(o.start) % step, 0);
        // The index counts from the event's first start, not from the window. For the rule by the
        // second it is in the hundreds of millions.
        QCOMPARE(qint64(o.index), start.secsTo(o.start) / step);
    }
    const std::optional<SchedulerOccurrence> at = SchedulerRecurrence::occurrenceAt(event, list.last().index);
    QVERIFY(at);
    QCOMPARE(at->start, list.last().start);
}

void tst_SchedulerRecurrence::denseRuleIsCutOff()
{
    // A dense rule the window cannot be worked out for directly ends with
    // an error instead of holding the thread.
    SchedulerEvent event;
    event.id = 4;
    event.type = SchedulerEvent::Pattern;
    event.start = QDateTime(QDate(2015, 1, 1), QTime(0, 0), Qt::UTC);
    event.finish = event.start.addSecs(1);
    event.setRecurrence(QStringLiteral("FREQ=SECONDLY;BYSECOND=0,30"), {});
    QString error;
    const QDateTime from(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);
    // The returned list is ignored on purpose: the test asks just for the error, and that the call
    // comes back at all.
    SchedulerRecurrence::occurrences(event, from, from.addSecs(60), 0, &error);
    // The prefix alone is compared, so the message may add more after the rule. RRULE: is part of
    // it although setRecurrence() was given the rule without it.
    QVERIFY(error.startsWith(QStringLiteral("RRULE:FREQ=SECONDLY;BYSECOND=0,30")));
}

QTEST_GUILESS_MAIN(tst_SchedulerRecurrence)
#include "tst_schedulerrecurrence.moc"
