#pragma once

#include <QDate>
#include <QList>
#include <QString>

// The choices of the recurrence editor, read from and written to an RRULE
// value: daily, weekly on week days, monthly on a day of the month or on a
// weekday of a week ("the last Friday"), yearly; every N; ending never, after
// N occurrences or on a date. A rule the editor cannot show reads as invalid.
struct SchedulerRecurrenceRule
{
    enum Frequency { Daily, Weekly, Monthly, Yearly };
    enum MonthlyBy { DayOfMonth, WeekdayOfMonth };
    enum Ending { Never, AfterCount, OnDate };

    Frequency frequency = Weekly;
    int interval = 1;
    QList<int> weekDays;                // 1 Monday .. 7 Sunday (Qt::DayOfWeek)
    MonthlyBy monthlyBy = DayOfMonth;
    int monthDay = 1;                   // 1..31, -1 the last day
    int weekOfMonth = 1;                // 1..4, -1 the last
    int weekday = 5;                    // of WeekdayOfMonth, Qt::DayOfWeek
    int month = 1;                      // of Yearly
    Ending ending = Never;
    int count = 10;
    QDate until;

    QString toRRule() const;
    static bool fromRRule(const QString &rrule, SchedulerRecurrenceRule *out);
};
