#include "SchedulerRecurrence.h"

#include "SchedulerEvent.h"

#include <QSet>
#include <QStringList>
#include <QTimeZone>

#include <libical/ical.h>

#include <algorithm>
#include <limits>

namespace {

icaltimetype toIcal(const QDateTime &dt)
{
    icaltimetype t = icaltime_null_time();
    t.year = dt.date().year();
    t.month = dt.date().month();
    t.day = dt.date().day();
    t.hour = dt.time().hour();
    t.minute = dt.time().minute();
    t.second = dt.time().second();
    t.is_date = 0;
    return t;
}

QDate icalDate(const icaltimetype &t)
{
    return QDate(t.year, t.month, t.day);
}

// A wall-clock time of the system zone, at its offset. Of an hour the clocks
// repeat the first pass is taken; a time in a gap takes the offset in force
// before the gap (RFC 5545, 3.3.5). QTimeZone is asked rather than a local
// QDateTime, which cannot tell the two passes of a repeated hour apart when
// no daylight-saving flag differs (Moscow 2014).
QDateTime localWallClock(const QDate &date, const QTime &time, const QTimeZone &zone)
{
    const QDateTime wall(date, time, Qt::UTC);
    const int before = zone.offsetFromUtc(wall.addDays(-1));
    const int after = zone.offsetFromUtc(wall.addDays(1));
    QDateTime best;
    for (const int offset : {before, after}) {
        const QDateTime instant = wall.addSecs(-offset);
        if (zone.offsetFromUtc(instant) == offset && (!best.isValid() || instant < best))
            best = instant;
    }
    if (!best.isValid())
        best = wall.addSecs(-before);
    return best.toOffsetFromUtc(zone.offsetFromUtc(best));
}

QDateTime fromIcal(const icaltimetype &t, bool utc, const QTimeZone &zone)
{
    const QDate date = icalDate(t);
    const QTime time = t.is_date ? QTime(0, 0) : QTime(t.hour, t.minute, t.second);
    if (utc || icaltime_is_utc(t)) {
        // Kept at its offset: a local time of the hour the clocks repeat
        // would otherwise be read back as its first pass.
        const QDateTime at(date, time, Qt::UTC);
        return at.toOffsetFromUtc(zone.offsetFromUtc(at));
    }
    return localWallClock(date, time, zone);
}

struct RuleDeleter
{
    void operator()(icalrecur_iterator *it) const { icalrecur_iterator_free(it); }
};

// An endless rule is cut off after this many steps of the iterator, so that
// no rule can hold the thread: far more than any view or check asks for once
// the plain rules skip to their window.
constexpr int kMaxSteps = 50000;

bool hasByParts(const icalrecurrencetype &r)
{
    const short *lists[] = {r.by_second, r.by_minute, r.by_hour, r.by_day, r.by_month_day,
                            r.by_year_day, r.by_week_no, r.by_month, r.by_set_pos};
    for (const short *list : lists)
        if (list[0] != ICAL_RECURRENCE_ARRAY_MAX)
            return true;
    return false;
}

// Seconds between two occurrences of a rule that counts elapsed time and
// selects nothing (no BY-part), 0 for any other rule: only such a rule has a
// fixed step, so its k-th occurrence is known without the k before it.
qint64 fixedStep(const icalrecurrencetype &r)
{
    if (hasByParts(r) || r.interval < 1)
        return 0;
    switch (r.freq) {
    case ICAL_SECONDLY_RECURRENCE:
        return r.interval;
    case ICAL_MINUTELY_RECURRENCE:
        return 60LL * r.interval;
    case ICAL_HOURLY_RECURRENCE:
        return 3600LL * r.interval;
    default:
        return 0;
    }
}

// Days in one period of a rule of a day or longer whose occurrences repeat
// the same way in every period, with their number in *perPeriod; 0 for any
// other rule. A daily rule selecting nothing has one a period; a weekly rule
// selecting week days only (no ordinals), one for each day named: any span
// of the period's length from an occurrence holds each of those days once.
int fixedDays(const icalrecurrencetype &r, int *perPeriod)
{
    if (r.interval < 1)
        return 0;
    if (r.freq == ICAL_DAILY_RECURRENCE && !hasByParts(r)) {
        *perPeriod = 1;
        return r.interval;
    }
    if (r.freq != ICAL_WEEKLY_RECURRENCE)
        return 0;
    icalrecurrencetype others = r;
    others.by_day[0] = ICAL_RECURRENCE_ARRAY_MAX;
    if (hasByParts(others))
        return 0;
    QSet<int> weekdays;
    for (int i = 0; i < ICAL_BY_DAY_SIZE && r.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        if (icalrecurrencetype_day_position(r.by_day[i]) != 0)
            return 0;
        weekdays.insert(int(icalrecurrencetype_day_day_of_week(r.by_day[i])));
    }
    *perPeriod = weekdays.isEmpty() ? 1 : int(weekdays.size());
    return 7 * r.interval;
}

} // namespace

QList<SchedulerOccurrence> SchedulerRecurrence::occurrences(const SchedulerEvent &event, const QDateTime &from,
                                                            const QDateTime &to, int limit, QString *error)
{
    QList<SchedulerOccurrence> out;
    if (!event.start.isValid())
        return out;
    const qint64 duration = event.finish.isValid() ? std::max<qint64>(0, event.start.secsTo(event.finish)) : 0;
    auto make = [&](int index, const QDateTime &start) {
        SchedulerOccurrence o;
        o.eventId = event.id;
        o.index = index;
        o.start = start;
        o.finish = start.addSecs(duration);
        o.caption = event.caption;
        o.reminder = event.hasReminder();
        o.reminderMinutes = event.reminderMinutes;
        return o;
    };
    // Compared as instants: a local QDateTime asks the C library for its
    // offset (and it reads the zone file again) at every comparison.
    const qint64 fromMs = from.isValid() ? from.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    const qint64 toMs = to.isValid() ? to.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    auto inRange = [&](const QDateTime &dt) {
        const qint64 ms = dt.toMSecsSinceEpoch();
        return ms >= fromMs && ms <= toMs;
    };

    const QString rule = event.type == SchedulerEvent::Pattern ? event.rrule() : QString();
    if (rule.isEmpty()) {
        if (inRange(event.start))
            out << make(event.type == SchedulerEvent::ChangedOccurrence ? event.recurrenceIndex.toInt() : 0,
                        event.start);
        return out;
    }

    icalerror_clear_errno();
    icalrecurrencetype recur = icalrecurrencetype_from_string(rule.toUtf8().constData());
    if (recur.freq == ICAL_NO_RECURRENCE || icalerrno != ICAL_NO_ERROR) {
        icalerror_clear_errno();
        if (error)
            *error = QStringLiteral("RRULE:") + rule;
        if (inRange(event.start))
            out << make(0, event.start);
        return out;
    }

    const bool elapsed = recur.freq <= ICAL_HOURLY_RECURRENCE;
    // Made once: building the system zone reads its rules afresh.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // UNTIL is read as local wall-clock time unless it says UTC.
    if (!icaltime_is_null_time(recur.until)) {
        QDateTime until = recur.until.is_date ? localWallClock(icalDate(recur.until), QTime(23, 59, 59), zone)
                                              : fromIcal(recur.until, false, zone);
        if (elapsed) {
            recur.until = toIcal(until.toUTC());
        } else {
            recur.until = toIcal(until);
        }
    }
    // A rule of a fixed step starts at the last occurrence before the window
    // rather than at the event's first one: an old minutely rule then costs
    // no more than a new one. The skipped occurrences keep their indices
    // and their share of COUNT.
    QDateTime first = elapsed ? event.start.toUTC() : event.start;
    int index = 0;
    const qint64 step = fixedStep(recur);
    int perPeriod = 0;
    const int days = fixedDays(recur, &perPeriod);
    qint64 skipped = 0;
    if (step > 0 && from.isValid() && event.start < from) {
        const qint64 periods = event.start.secsTo(from) / step - 1;
        if (periods > 0) {
            first = first.addSecs(periods * step);
            skipped = periods;
        }
    } else if (days > 0 && from.isValid() && event.start < from) {
        // Whole periods of days at the same wall-clock time.
        const qint64 periods = event.start.date().daysTo(from.date()) / days - 1;
        if (periods > 0) {
            first = QDateTime(event.start.date().addDays(periods * days), event.start.time());
            skipped = periods * perPeriod;
        }
    }
    if (skipped > 0) {
        if ((recur.count > 0 && skipped >= recur.count) || skipped >= std::numeric_limits<int>::max())
            return out;
        if (recur.count > 0)
            recur.count -= int(skipped);
        index = int(skipped);
    }
    const icaltimetype dtstart = toIcal(first);

    QSet<qint64> excluded;
    for (const QDateTime &dt : event.exceptionDates())
        excluded.insert(dt.toMSecsSinceEpoch());

    std::unique_ptr<icalrecur_iterator, RuleDeleter> it(icalrecur_iterator_new(recur, dtstart));
    if (!it) {
        icalerror_clear_errno();
        if (error)
            *error = QStringLiteral("RRULE:") + rule;
        if (inRange(event.start))
            out << make(0, event.start);
        return out;
    }
    qint64 previous = std::numeric_limits<qint64>::min();
    int steps = 0;
    for (icaltimetype t = icalrecur_iterator_next(it.get()); !icaltime_is_null_time(t);
         t = icalrecur_iterator_next(it.get())) {
        if (++steps > kMaxSteps) {
            if (error)
                *error = QStringLiteral("RRULE:") + rule + QStringLiteral(" (слишком много повторений)");
            break;
        }
        const QDateTime start = fromIcal(t, elapsed, zone);
        const qint64 ms = start.toMSecsSinceEpoch();
        if (ms > toMs)
            break;
        // Two wall-clock times that meet in one instant are one occurrence.
        if (ms <= previous)
            continue;
        previous = ms;
        const int i = index++;
        if (excluded.contains(ms) || ms < fromMs)
            continue;
        out << make(i, start);
        if (limit > 0 && out.size() >= limit)
            break;
    }
    return out;
}

std::optional<SchedulerOccurrence> SchedulerRecurrence::occurrenceAt(const SchedulerEvent &event, int index)
{
    if (index < 0)
        return std::nullopt;
    QList<SchedulerOccurrence> list;
    const QString rule = event.type == SchedulerEvent::Pattern ? event.rrule() : QString();
    icalerror_clear_errno();
    const icalrecurrencetype recur = icalrecurrencetype_from_string(rule.toUtf8().constData());
    const qint64 step = rule.isEmpty() ? 0 : fixedStep(recur);
    icalerror_clear_errno();
    if (step > 0 && event.start.isValid()) {
        // Where the index falls, give or take the skipped EXDATEs (they keep
        // their indices, so the time is exact).
        const QDateTime at = event.start.addSecs(step * index);
        list = occurrences(event, at, at);
    } else {
        list = occurrences(event, {}, {}, index + 1);
    }
    for (const SchedulerOccurrence &o : std::as_const(list))
        if (o.index == index)
            return o;
    return std::nullopt;
}

QList<SchedulerOccurrence> SchedulerRecurrence::expand(const QList<SchedulerEvent> &events, const QDateTime &from,
                                                       const QDateTime &to, QStringList *errors)
{
    QSet<QPair<int, int>> changed;
    for (const SchedulerEvent &e : events) {
        if (e.type == SchedulerEvent::ChangedOccurrence && e.parentId.isValid() && !e.parentId.isNull())
            changed.insert({e.parentId.toInt(), e.recurrenceIndex.toInt()});
    }
    QList<SchedulerOccurrence> out;
    for (const SchedulerEvent &e : events) {
        QString error;
        const QList<SchedulerOccurrence> list = occurrences(e, from, to, 0, &error);
        if (!error.isEmpty() && errors)
            *errors << error;
        for (const SchedulerOccurrence &o : list) {
            if (e.type == SchedulerEvent::Pattern && changed.contains({e.id, o.index}))
                continue;
            out << o;
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const SchedulerOccurrence &a, const SchedulerOccurrence &b) { return a.start < b.start; });
    return out;
}
