#pragma once

#include "SchedulerOccurrence.h"

#include <QList>
#include <QString>

#include <optional>

struct SchedulerEvent;

// Expands scheduler events into occurrences with libical.
//
// Rules of a day or longer (DAILY, WEEKLY, MONTHLY, YEARLY) recur at the same
// local wall-clock time; an occurrence that falls into a daylight-saving gap
// takes the offset before the gap (RFC 5545, 3.3.5), so 02:30 on the day the
// clocks go forward becomes 03:30. Shorter rules (SECONDLY, MINUTELY, HOURLY)
// count elapsed time from the start, so "every 5 minutes" neither skips nor
// doubles a check when the clocks change; their BY-parts are read in UTC.
// EXDATE values are local wall-clock times.
class SchedulerRecurrence
{
public:
    // The occurrences of one event whose start lies in [from, to] (an
    // invalid bound is open), in time order, at most limit of them (0: no
    // limit). A pattern whose rule cannot be read yields its first
    // occurrence only and sets *error.
    static QList<SchedulerOccurrence> occurrences(const SchedulerEvent &event, const QDateTime &from,
                                                  const QDateTime &to, int limit = 0, QString *error = nullptr);

    // The occurrence of that index in its pattern (none when the rule has
    // no such index, or it is an EXDATE), found without expanding the ones
    // before it where the rule has a fixed step.
    static std::optional<SchedulerOccurrence> occurrenceAt(const SchedulerEvent &event, int index);

    // The occurrences of a whole table's events: changed occurrences (Type 4)
    // stand for the pattern's occurrence of their RecurrenceIndex.
    static QList<SchedulerOccurrence> expand(const QList<SchedulerEvent> &events, const QDateTime &from,
                                             const QDateTime &to, QStringList *errors = nullptr);
};
