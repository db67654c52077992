#pragma once

#include <QDateTime>
#include <QString>

// One occurrence of a scheduler event: a single event, one expansion of a
// recurring pattern, or a changed occurrence. eventId is the row that owns
// its reminder (the pattern's ID for a plain occurrence); index is the
// occurrence's 0-based index in its pattern (0 for a single event).
struct SchedulerOccurrence
{
    int eventId = 0;
    int index = 0;
    QDateTime start;
    QDateTime finish;
    QString caption;
    bool reminder = false;
    int reminderMinutes = 0;

    QDateTime reminderTime() const { return start.addSecs(-60LL * reminderMinutes); }
};
