// The calendar's changes to scheduler.xml: an event saved and saved again,
// one occurrence of a recurring event removed (an EXDATE line), a changed
// occurrence removed, the whole series removed, and the occurrences that
// overlap one day.

#include "LocalTable.h"
#include "SchedulerCalendar.h"

#include <QTemporaryDir>
#include <QtTest>

// Runs SchedulerCalendar against a table file in a temporary directory and checks both what the
// calendar answers and what the file holds. Qt Test calls init() before each test function, and
// again for each data row, so ids start from 1 and no rows carry over. A test saves events through
// a calendar over m_table, asks for the occurrences of a day, and hands one back to be changed or
// removed. Where the disk matters, reopened() loads the same file into a second table while the
// first is still open.
class tst_SchedulerCalendar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void saveAndEdit();
    void removeOneOccurrence();
    void editOneOccurrence();
    void removeChangedOccurrence();
    void removeSeries();
    void dayShowsEventFromDayBefore();
    void allDay();
    // Qt Test pairs this with the test of the same name without _data and calls it first to get
    // the rows.
    void finishNotAfterStartRefused_data();
    void finishNotAfterStartRefused();
    void idsNeverGivenTwice();

private:
    SchedulerEvent daily(const QString &caption) const;
    LocalTable *reopened();

    // Members are destroyed in reverse order, so even without cleanup() the tables would go before
    // the directory.
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<LocalTable> m_table;
    QScopedPointer<LocalTable> m_reread;
};

void tst_SchedulerCalendar::init()
{
    // The file doesn't exist yet: open() has to succeed on a missing file and give an empty table.
    // The name and the fields are set before it is called.
    m_dir.reset(new QTemporaryDir);
    m_table.reset(new LocalTable);
    m_table->setFileName(m_dir->filePath(QStringLiteral("scheduler.xml")));
    m_table->setFields(SchedulerEvent::tableFields());
    QVERIFY(m_table->open());
}

void tst_SchedulerCalendar::cleanup()
{
    // Tables first, directory last, so no table outlives the folder its file is in.
    m_reread.reset();
    m_table.reset();
    m_dir.reset();
}

SchedulerEvent tst_SchedulerCalendar::daily(const QString &caption) const
{
    SchedulerEvent e;
    e.type = SchedulerEvent::Pattern;
    e.start = QDateTime(QDate(2026, 12, 14), QTime(10, 0));
    e.finish = QDateTime(QDate(2026, 12, 14), QTime(10, 30));
    e.caption = caption;
    // Gives 14 to 18 December at 10:00, with indexes 0 to 4. The index is the day minus 14, which
    // the tests below rely on. The id is left unset, so save() treats the result as a new event.
    e.setRecurrence(QStringLiteral("FREQ=DAILY;COUNT=5"), {});
    return e;
}

// What another reader of the file finds: the changes are on disk already.
LocalTable *tst_SchedulerCalendar::reopened()
{
    // The reset deletes the reader from an earlier call, so a pointer returned before is dangling
    // after the next one. The table stays owned by m_reread. Callers must check for null, which
    // means the file could not be opened.
    m_reread.reset(new LocalTable);
    m_reread->setFileName(m_table->fileName());
    m_reread->setFields(SchedulerEvent::tableFields());
    return m_reread->open() ? m_reread.data() : nullptr;
}

void tst_SchedulerCalendar::saveAndEdit()
{
    SchedulerCalendar calendar(m_table.data());
    SchedulerEvent first = daily(QStringLiteral("FalseConnectDB"));
    // save() takes a pointer because it writes the new id back into the event.
    QVERIFY2(calendar.save(&first), qPrintable(calendar.errorString()));
    SchedulerEvent second = daily(QStringLiteral("TrueConnectDB"));
    QVERIFY(calendar.save(&second));
    QCOMPARE(first.id, 1);
    QCOMPARE(second.id, 2);

    // first now carries id 1, so this save must rewrite its row. Appending instead would make the
    // row count 3.
    first.caption = QStringLiteral("TrueConnectDB");
    first.setRecurrence(QStringLiteral("FREQ=WEEKLY;BYDAY=MO,FR"), {});
    QVERIFY(calendar.save(&first));
    LocalTable *disk = reopened();
    QVERIFY(disk);
    QCOMPARE(disk->rowCount(), 2);
    const SchedulerEvent back = SchedulerEvent::fromRow(disk, 0);
    QCOMPARE(back.id, 1);
    QCOMPARE(back.caption, QStringLiteral("TrueConnectDB"));
    // With an empty exception list there is no EXDATE line, and no line break after the rule
    // either.
    QCOMPARE(back.recurrenceInfo, QByteArray("RRULE:FREQ=WEEKLY;BYDAY=MO,FR"));
}

void tst_SchedulerCalendar::removeOneOccurrence()
{
    SchedulerCalendar calendar(m_table.data());
    SchedulerEvent e = daily(QStringLiteral("FalseConnectDB"));
    QVERIFY(calendar.save(&e));
    // 16 December is two days after the start, hence index 2.
    const QList<SchedulerOccurrence> day = calendar.occurrencesOn(QDate(2026, 12, 16));
    QCOMPARE(day.size(), 1);
    QCOMPARE(day.first().index, 2);
    QVERIFY(calendar.isRecurring(day.first()));

    QVERIFY(calendar.removeOccurrence(day.first()));
    QVERIFY(calendar.occurrencesOn(QDate(2026, 12, 16)).isEmpty());
    // The neighbouring day shows that one occurrence was dropped and the series was not cut short.
    QCOMPARE(calendar.occurrencesOn(QDate(2026, 12, 17)).size(), 1);
    // A second removal adds to the same line, in time order.
    QVERIFY(calendar.removeOccurrence(calendar.occurrencesOn(QDate(2026, 12, 15)).first()));
    LocalTable *disk = reopened();
    QVERIFY(disk);
    QCOMPARE(disk->rowCount(), 1);
    // The 16th was removed first, yet the 15th stands before it. COUNT stays 5: a removed
    // occurrence is listed as an exception and the rule itself is not touched.
    QCOMPARE(SchedulerEvent::fromRow(disk, 0).recurrenceInfo,
             QByteArray("RRULE:FREQ=DAILY;COUNT=5\nEXDATE:20261215T100000,20261216T100000"));
}

void tst_SchedulerCalendar::editOneOccurrence()
{
    SchedulerCalendar calendar(m_table.data());
    SchedulerEvent pattern = daily(QStringLiteral("FalseConnectDB"));
    // Set on the pattern so that the copy made below can be seen to inherit it.
    pattern.setReminder(true);
    QVERIFY(calendar.save(&pattern));
    const SchedulerOccurrence third = calendar.occurrencesOn(QDate(2026, 12, 16)).first();

    // The result is an unsaved draft: id 0 makes save() append a row, while parentId and
    // recurrenceIndex tie it to the occurrence it replaces. It has no recurrence of its own,
    // otherwise it would be a second series.
    SchedulerEvent moved = calendar.changedOccurrence(third);
    QCOMPARE(moved.id, 0);
    QCOMPARE(moved.type, int(SchedulerEvent::ChangedOccurrence));
    QCOMPARE(moved.parentId.toInt(), pattern.id);
    QCOMPARE(moved.recurrenceIndex.toInt(), 2);
    QCOMPARE(moved.start, third.start);
    QVERIFY(moved.hasReminder());
    QVERIFY(moved.recurrenceInfo.isEmpty());
    // Both ends move by an hour, 10:00-10:30 to 11:00-11:30. Moving the start alone would put it
    // after the finish, and save() refuses that.
    moved.start = moved.start.addSecs(3600);
    moved.finish = moved.finish.addSecs(3600);
    QVERIFY(calendar.save(&moved));

    // The day shows the changed one in the occurrence's place, once.
    const QList<SchedulerOccurrence> day = calendar.occurrencesOn(QDate(2026, 12, 16));
    QCOMPARE(day.size(), 1);
    QCOMPARE(day.first().eventId, moved.id);
    QCOMPARE(day.first().start.time(), QTime(11, 0));
    // Opened again, it is the same row.
    QCOMPARE(calendar.changedOccurrence(day.first()).id, moved.id);
    // The other days still come from the pattern.
    QCOMPARE(calendar.occurrencesOn(QDate(2026, 12, 17)).first().eventId, pattern.id);
}

void tst_SchedulerCalendar::removeChangedOccurrence()
{
    SchedulerCalendar calendar(m_table.data());
    SchedulerEvent pattern = daily(QStringLiteral("FalseConnectDB"));
    QVERIFY(calendar.save(&pattern));
    // Occurrence 1 (15 December) moved to the afternoon.
    SchedulerEvent moved;
    // Built by hand instead of through changedOccurrence(), so the link rests on just the type,
    // the parent id and the index.
    moved.type = SchedulerEvent::ChangedOccurrence;
    moved.parentId = pattern.id;
    moved.recurrenceIndex = 1;
    moved.start = QDateTime(QDate(2026, 12, 15), QTime(15, 0));
    moved.finish = QDateTime(QDate(2026, 12, 15), QTime(15, 30));
    moved.caption = QStringLiteral("TrueConnectDB");
    QVERIFY(calendar.save(&moved));
    const QList<SchedulerOccurrence> day = calendar.occurrencesOn(QDate(2026, 12, 15));
    // One entry, not two: the pattern's 10:00 occurrence is hidden by the changed one at 15:00
    // because both stand for index 1.
    QCOMPARE(day.size(), 1);
    QCOMPARE(day.first().eventId, moved.id);
    QVERIFY(calendar.isRecurring(day.first()));

    // Two things must happen: the changed row is deleted and the pattern gets an exception at the
    // original time, 10:00, not 15:00. Without the exception the 10:00 occurrence would come back
    // once its replacement was gone.
    QVERIFY(calendar.removeOccurrence(day.first()));
    QVERIFY(calendar.occurrencesOn(QDate(2026, 12, 15)).isEmpty());
    QCOMPARE(m_table->rowCount(), 1);
    // The pattern's own occurrence of that index is the one left out.
    QCOMPARE(calendar.event(pattern.id).recurrenceInfo,
             QByteArray("RRULE:FREQ=DAILY;COUNT=5\nEXDATE:20261215T100000"));
}

void tst_SchedulerCalendar::removeSeries()
{
    SchedulerCalendar calendar(m_table.data());
    // An event outside the series, there to prove that the removal stops at the series.
    SchedulerEvent other;
    other.start = QDateTime(QDate(2026, 12, 15), QTime(12, 0));
    other.finish = other.start.addSecs(600);
    other.caption = QStringLiteral("TrueConnectDB");
    SchedulerEvent pattern = daily(QStringLiteral("FalseConnectDB"));
    QVERIFY(calendar.save(&pattern));
    QVERIFY(calendar.save(&other));
    SchedulerEvent moved = pattern;
    // The copy has the pattern's id. Left in place, save() would overwrite the pattern instead of
    // adding a third row.
    moved.id = 0;
    moved.type = SchedulerEvent::ChangedOccurrence;
    moved.parentId = pattern.id;
    moved.recurrenceIndex = 3;
    moved.recurrenceInfo.clear();
    QVERIFY(calendar.save(&moved));
    QCOMPARE(m_table->rowCount(), 3);

    // Asked from the changed occurrence: the whole series goes.
    QVERIFY(calendar.removeSeries(moved.id));
    LocalTable *disk = reopened();
    QVERIFY(disk);
    QCOMPARE(disk->rowCount(), 1);
    QCOMPARE(SchedulerEvent::fromRow(disk, 0).id, other.id);
    // The pattern went with the series, so a second removal finds nothing, returns false and
    // leaves a message.
    QVERIFY(!calendar.removeSeries(pattern.id));
    QVERIFY(!calendar.errorString().isEmpty());
}

void tst_SchedulerCalendar::dayShowsEventFromDayBefore()
{
    SchedulerCalendar calendar(m_table.data());
    SchedulerEvent night;
    night.start = QDateTime(QDate(2026, 12, 14), QTime(23, 0));
    night.finish = QDateTime(QDate(2026, 12, 15), QTime(1, 0));
    night.caption = QStringLiteral("FalseConnectDB");
    SchedulerEvent late;
    late.start = QDateTime(QDate(2026, 12, 15), QTime(23, 59));
    // Ends exactly at midnight. The finish is exclusive, so this event belongs to the 15th and not
    // to the 16th.
    late.finish = QDateTime(QDate(2026, 12, 16), QTime(0, 0));
    QVERIFY(calendar.save(&night));
    QVERIFY(calendar.save(&late));
    QCOMPARE(calendar.occurrencesOn(QDate(2026, 12, 14)).size(), 1);
    // Both events: the night one until 01:00 and the late one from 23:59.
    QCOMPARE(calendar.occurrencesOn(QDate(2026, 12, 15)).size(), 2);
    QCOMPARE(calendar.occurrencesOn(QDate(2026, 12, 16)).size(), 0);
}

void tst_SchedulerCalendar::allDay()
{
    SchedulerEvent e;
    // The last day is given inclusively and stored exclusively: 14 to 15 December finishes at
    // 00:00 on the 16th.
    SchedulerCalendar::setAllDay(&e, QDate(2026, 12, 14), QDate(2026, 12, 15));
    QCOMPARE(e.start, QDateTime(QDate(2026, 12, 14), QTime(0, 0)));
    QCOMPARE(e.finish, QDateTime(QDate(2026, 12, 16), QTime(0, 0)));
    QVERIFY(SchedulerCalendar::isAllDay(e));
    // 23:59 on the 15th is no longer a whole number of days.
    e.finish = e.finish.addSecs(-60);
    QVERIFY(!SchedulerCalendar::isAllDay(e));
}

void tst_SchedulerCalendar::finishNotAfterStartRefused_data()
{
    QTest::addColumn<int>("minutes"); // finish minus start
    QTest::addColumn<bool>("saved");
    QTest::newRow("finish equal to the start") << 0 << false;
    QTest::newRow("finish before the start") << -10 << false;
    QTest::newRow("finish a minute later") << 1 << true;
}

void tst_SchedulerCalendar::finishNotAfterStartRefused()
{
    QFETCH(int, minutes);
    QFETCH(bool, saved);
    SchedulerCalendar calendar(m_table.data());
    SchedulerEvent e = daily(QStringLiteral("TrueConnectDB"));
    // The start is 10:00, so the rows give a finish of 10:00, 09:50 and 10:01.
    e.finish = e.start.addSecs(60 * minutes);
    // An empty problem() means the event is acceptable, and save() must agree with it. A refused
    // event leaves no row behind.
    QCOMPARE(SchedulerCalendar::problem(e).isEmpty(), saved);
    QCOMPARE(calendar.save(&e), saved);
    QCOMPARE(m_table->rowCount(), saved ? 1 : 0);
    if (!saved)
        QCOMPARE(calendar.errorString(), SchedulerCalendar::problem(e));
}

void tst_SchedulerCalendar::idsNeverGivenTwice()
{
    {
        SchedulerCalendar calendar(m_table.data());
        for (int i = 1; i <= 3; ++i) {
            SchedulerEvent e = daily(QStringLiteral("e%1").arg(i));
            QVERIFY(calendar.save(&e));
            QCOMPARE(e.id, i);
        }
        // The highest goes, and the program starts again.
        QVERIFY(calendar.removeSeries(3));
    }
    // Ids 1 and 2 remain in the file. Highest id plus one would hand out 3 again, so expecting 4
    // means that the last id given has to survive in the file and not just in the calendar object.
    LocalTable *table = reopened();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 2);
    SchedulerCalendar calendar(table);
    SchedulerEvent e = daily(QStringLiteral("new"));
    QVERIFY(calendar.save(&e));
    QCOMPARE(e.id, 4);
}

// Runs with a QCoreApplication, so no display is needed. The moc include has to follow because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_SchedulerCalendar)
#include "tst_schedulercalendar.moc"
