#pragma once

#include "SchedulerEvent.h"
#include "SchedulerOccurrence.h"

#include <QDate>
#include <QList>
#include <QPointer>
#include <QString>

class LocalTable;

// The calendar's changes to scheduler.xml: what the event editor and the
// day view ask for, written to the table and its file at once. The reminder
// timer watches the same table, so it follows every change.
//
// Removing one occurrence of a recurring event adds its start to the
// pattern's EXDATE line (a changed occurrence's own row goes too); removing
// the series deletes the pattern and its changed occurrences.
//
// An all-day event runs from midnight of its first day to midnight after its
// last day; no option bit marks it, so an event another program wrote in
// that form shows as all-day as well.
class SchedulerCalendar
{
public:
    explicit SchedulerCalendar(LocalTable *table);

    // The occurrences that overlap [from, to), in time order, expanded as the
    // reminders expand them.
    QList<SchedulerOccurrence> occurrences(const QDateTime &from, const QDateTime &to) const;
    QList<SchedulerOccurrence> occurrencesOn(const QDate &day) const;

    // The row with this ID (id 0 when there is none).
    SchedulerEvent event(int id) const;
    // Whether the occurrence belongs to a recurring event (a pattern or one
    // of its changed occurrences).
    bool isRecurring(const SchedulerOccurrence &occurrence) const;

    // The row that edits one occurrence of a recurring event on its own: the
    // changed occurrence already written for it, else a new one (Type 4, the
    // pattern's fields at the occurrence's time, ParentID and
    // RecurrenceIndex naming it) for save().
    SchedulerEvent changedOccurrence(const SchedulerOccurrence &occurrence) const;

    // Why the editor cannot save the event (a finish not after the start),
    // empty when it can.
    static QString problem(const SchedulerEvent &event);
    // Writes the event: a new row (a fresh ID, never one given before, is
    // assigned) when its id is 0 or not in the table, else over the row with
    // its ID. An event with a problem() is refused.
    bool save(SchedulerEvent *event);
    bool removeOccurrence(const SchedulerOccurrence &occurrence);
    // The whole event: a single event's row, or a pattern with its changed
    // occurrences.
    bool removeSeries(int eventId);

    QString errorString() const;

    static bool isAllDay(const SchedulerEvent &event);
    static void setAllDay(SchedulerEvent *event, const QDate &first, const QDate &last);

private:
    int rowOf(int id) const;
    bool removeRow(int row);
    bool write();
    bool fail(const QString &text);

    QPointer<LocalTable> m_table;
    QString m_error;
};
