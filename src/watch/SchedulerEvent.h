#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include "LocalField.h"

class LocalTable;

// One row of scheduler.xml, in the table's field order.
//
// The calendar's own fields are defined so that other programs can write
// events:
//  - Type: 0 a single event, 1 the pattern of a recurring event, 4 an
//    occurrence the user changed (its own row; ParentID is the pattern's ID,
//    RecurrenceIndex the 0-based index of the occurrence it replaces);
//  - RecurrenceInfo: UTF-8 text of RFC 5545 property lines, one per line,
//    "RRULE:..." and "EXDATE:..." (removed occurrences, local wall-clock
//    times such as 20260315T090000, comma-separated);
//  - Options: bit 0 set means the event has a reminder, ReminderMinutes
//    before each occurrence's start.
// Start, Finish and the other date-times are local wall-clock times.
// Fields this program does not interpret (ResourceID, State, LabelColor,
// ActualStart, ActualFinish, SyncIDField, ReminderDate) are kept as read.
struct SchedulerEvent
{
    enum Type {
        Single = 0,
        Pattern = 1,
        ChangedOccurrence = 4,
    };
    static constexpr int ReminderOption = 0x1;

    int id = 0;
    QVariant parentId;
    int type = Single;
    QDateTime start;
    QDateTime finish;
    int options = 0;
    QString caption;
    QVariant recurrenceIndex;
    QByteArray recurrenceInfo;
    QVariant resourceId;
    QString location;
    QString message;
    QVariant reminderDate;
    int reminderMinutes = 0;
    QVariant state;
    QVariant labelColor;
    QVariant actualStart;
    QVariant actualFinish;
    QVariant syncId;

    bool hasReminder() const { return options & ReminderOption; }
    void setReminder(bool on) { options = on ? (options | ReminderOption) : (options & ~ReminderOption); }

    // The RRULE value ("FREQ=...") and the EXDATE values of RecurrenceInfo.
    QString rrule() const;
    QList<QDateTime> exceptionDates() const;
    void setRecurrence(const QString &rrule, const QList<QDateTime> &exceptionDates);

    // The nineteen fields of scheduler.xml in their order and types.
    static QList<LocalField> tableFields();

    // The table's row at the cursor / written to the cursor (append or edit
    // must be in progress).
    static SchedulerEvent fromTable(const LocalTable *table);
    static SchedulerEvent fromRow(const LocalTable *table, int row);
    void toTable(LocalTable *table) const;

    // Every row of the table; a row without a valid start is left out (it
    // cannot be scheduled).
    static QList<SchedulerEvent> readAll(const LocalTable *table);
    static int nextId(const LocalTable *table);
    // The table's parameter keeping the highest ID given.
    static inline const QString LastIdParam = QStringLiteral("LastID");

    // The wall-clock text RFC 5545 uses for a floating date-time.
    static QString icalText(const QDateTime &local);
    static QDateTime fromIcalText(const QString &text);
};
