#include "SchedulerRecurrence.h"

#include "SchedulerEvent.h"

#include <QSet>
#include <QStringList>
#include <QTimeZone>

#include <libical/ical.h>

#include <algorithm>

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
QDateTime localWallClock(const QDate &date, const QTime &time)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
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

QDateTime fromIcal(const icaltimetype &t, bool utc)
{
    const QDate date = icalDate(t);
    const QTime time = t.is_date ? QTime(0, 0) : QTime(t.hour, t.minute, t.second);
    if (utc || icaltime_is_utc(t)) {
        // Kept at its offset: a local time of the hour the clocks repeat
        // would otherwise be read back as its first pass.
        const QDateTime at(date, time, Qt::UTC);
        return at.toOffsetFromUtc(QTimeZone::systemTimeZone().offsetFromUtc(at));
    }
    return localWallClock(date, time);
}

struct RuleDeleter
{
    void operator()(icalrecur_iterator *it) const { icalrecur_iterator_free(it); }
};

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
    auto inRange = [&](const QDateTime &dt) {
        return (!from.isValid() || dt >= from) && (!to.isValid() || dt <= to);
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
    // UNTIL is read as local wall-clock time unless it says UTC.
    if (!icaltime_is_null_time(recur.until)) {
        QDateTime until = recur.until.is_date ? localWallClock(icalDate(recur.until), QTime(23, 59, 59))
                                              : fromIcal(recur.until, false);
        if (elapsed) {
            recur.until = toIcal(until.toUTC());
        } else {
            recur.until = toIcal(until);
        }
    }
    const icaltimetype dtstart = toIcal(elapsed ? event.start.toUTC() : event.start);

    QSet<QDateTime> excluded;
    for (const QDateTime &dt : event.exceptionDates())
        excluded.insert(dt);

    std::unique_ptr<icalrecur_iterator, RuleDeleter> it(icalrecur_iterator_new(recur, dtstart));
    if (!it) {
        icalerror_clear_errno();
        if (error)
            *error = QStringLiteral("RRULE:") + rule;
        if (inRange(event.start))
            out << make(0, event.start);
        return out;
    }
    QDateTime previous;
    int index = 0;
    for (icaltimetype t = icalrecur_iterator_next(it.get()); !icaltime_is_null_time(t);
         t = icalrecur_iterator_next(it.get())) {
        const QDateTime start = fromIcal(t, elapsed);
        if (to.isValid() && start > to)
            break;
        // Two wall-clock times that meet in one instant are one occurrence.
        if (previous.isValid() && start <= previous)
            continue;
        previous = start;
        const int i = index++;
        if (excluded.contains(start) || !inRange(start))
            continue;
        out << make(i, start);
        if (limit > 0 && out.size() >= limit)
            break;
    }
    return out;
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
