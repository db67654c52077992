/*
 * Converts the editor's choices to RRULE text and back. Writing emits just the parts that the
 * chosen frequency and ending use. Reading splits the text into a hash and takes out each part it
 * understands, so a part left at the end marks a rule the editor cannot show. Values are gathered
 * in a local copy and reach the caller's struct only on success.
 */
#include "SchedulerRecurrenceRule.h"

#include <QHash>
#include <QStringList>

namespace {

// The order fixes the numbering: index plus 1 is the Qt::DayOfWeek value, in both directions.
const char *const kDays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

// Gives 0 for an unknown code, which fromRRule() takes as a reason to reject the rule. The match
// is case-sensitive; fromRRule() passes upper-cased text.
int dayNumber(const QString &code)
{
    for (int i = 0; i < 7; ++i)
        if (code == QLatin1String(kDays[i]))
            return i + 1;
    return 0;
}

} // namespace

QString SchedulerRecurrenceRule::toRRule() const
{
    // Indexed by the Frequency enum, so both must keep the same order.
    static const char *const kFreq[] = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
    QStringList parts{QStringLiteral("FREQ=") + QLatin1String(kFreq[frequency])};
    if (interval > 1)
        parts << QStringLiteral("INTERVAL=%1").arg(interval);
    if (frequency == Weekly && !weekDays.isEmpty()) {
        QStringList days;
        // Walking the week instead of the list puts the days in order and drops duplicates: {5, 1,
        // 5} becomes BYDAY=MO,FR.
        for (int d = 1; d <= 7; ++d)
            if (weekDays.contains(d))
                days << QLatin1String(kDays[d - 1]);
        parts << QStringLiteral("BYDAY=") + days.join(QLatin1Char(','));
    }
    if (frequency == Monthly || frequency == Yearly) {
        if (frequency == Yearly)
            parts << QStringLiteral("BYMONTH=%1").arg(month);
        if (monthlyBy == DayOfMonth)
            parts << QStringLiteral("BYMONTHDAY=%1").arg(monthDay);
        else
            parts << QStringLiteral("BYDAY=%1%2").arg(weekOfMonth).arg(QLatin1String(kDays[weekday - 1]));
    }
    // UNTIL runs to the last second of the day, so an occurrence on the end date itself still
    // counts.
    if (ending == AfterCount)
        parts << QStringLiteral("COUNT=%1").arg(count);
    else if (ending == OnDate && until.isValid())
        parts << QStringLiteral("UNTIL=") + until.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("T235959");
    return parts.join(QLatin1Char(';'));
}

bool SchedulerRecurrenceRule::fromRRule(const QString &rrule, SchedulerRecurrenceRule *out)
{
    SchedulerRecurrenceRule r;
    QHash<QString, QString> parts;
    for (const QString &part : rrule.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return false;
        // Upper-casing both sides lets the lookups below ignore the letter case of the input.
        parts.insert(part.left(eq).trimmed().toUpper(), part.mid(eq + 1).trimmed().toUpper());
    }
    static const QHash<QString, Frequency> kFreq = {
        {QStringLiteral("DAILY"), Daily}, {QStringLiteral("WEEKLY"), Weekly},
        {QStringLiteral("MONTHLY"), Monthly}, {QStringLiteral("YEARLY"), Yearly}};
    if (!kFreq.contains(parts.value(QStringLiteral("FREQ"))))
        return false;
    r.frequency = kFreq.value(parts.take(QStringLiteral("FREQ")));
    bool ok = true;
    if (parts.contains(QStringLiteral("INTERVAL"))) {
        r.interval = parts.take(QStringLiteral("INTERVAL")).toInt(&ok);
        if (!ok || r.interval < 1)
            return false;
    }
    // COUNT and UNTIL exclude each other: with both present, UNTIL stays in the hash and the final
    // test rejects the rule.
    if (parts.contains(QStringLiteral("COUNT"))) {
        r.ending = AfterCount;
        r.count = parts.take(QStringLiteral("COUNT")).toInt(&ok);
        if (!ok || r.count < 1)
            return false;
    } else if (parts.contains(QStringLiteral("UNTIL"))) {
        r.ending = OnDate;
        // Only the date is kept: 20250131T235959 reads as 31 January 2025, whatever time follows.
        r.until = QDate::fromString(parts.take(QStringLiteral("UNTIL")).left(8), QStringLiteral("yyyyMMdd"));
        if (!r.until.isValid())
            return false;
    }
    if (parts.contains(QStringLiteral("BYMONTH"))) {
        r.month = parts.take(QStringLiteral("BYMONTH")).toInt(&ok);
        if (!ok || r.month < 1 || r.month > 12 || r.frequency != Yearly)
            return false;
    }
    // The frequency test relies on Monthly and Yearly coming last in the enum.
    if (parts.contains(QStringLiteral("BYMONTHDAY"))) {
        r.monthlyBy = DayOfMonth;
        r.monthDay = parts.take(QStringLiteral("BYMONTHDAY")).toInt(&ok);
        if (!ok || r.monthDay == 0 || r.monthDay < -1 || r.monthDay > 31 || r.frequency < Monthly)
            return false;
    }
    if (parts.contains(QStringLiteral("BYDAY"))) {
        const QStringList days = parts.take(QStringLiteral("BYDAY")).split(QLatin1Char(','));
        if (r.frequency == Weekly) {
            for (const QString &d : days) {
                const int n = dayNumber(d);
                if (!n)
                    return false;
                r.weekDays << n;
            }
        } else if (r.frequency >= Monthly && days.size() == 1 && days.first().size() > 2) {
            // "-1FR" splits into the day FR (5) and the week -1, the last Friday.
            r.monthlyBy = WeekdayOfMonth;
            r.weekday = dayNumber(days.first().right(2));
            r.weekOfMonth = days.first().chopped(2).toInt(&ok);
            if (!r.weekday || !ok || r.weekOfMonth == 0 || r.weekOfMonth < -1 || r.weekOfMonth > 4)
                return false;
        } else {
            return false;
        }
    }
    if (!parts.isEmpty())
        return false;
    *out = r;
    return true;
}
