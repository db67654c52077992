/*
 * Reads calendar events from the local table, expands them into occurrences for a time range, and
 * writes edits back. Rows are looked up by ID for each operation, so no row number is kept between
 * calls. A change goes through seek and edit, or append, then post, and write() flushes the table
 * at the end. Failures return false and leave their text in errorString().
 */
#include "SchedulerCalendar.h"

#include "LocalTable.h"
#include "SchedulerRecurrence.h"

#include <algorithm>

SchedulerCalendar::SchedulerCalendar(LocalTable *table)
    : m_table(table)
{
}

QList<SchedulerOccurrence> SchedulerCalendar::occurrences(const QDateTime &from, const QDateTime &to) const
{
    const QList<SchedulerEvent> events = SchedulerEvent::readAll(m_table);
    // An occurrence that started earlier may still run into the range.
    qint64 longest = 0;
    // The start of the search is moved back by the longest event's length. With a three-hour event
    // in the table, a view from 10:00 expands from 07:00 and so finds one that began at 08:00.
    for (const SchedulerEvent &e : events)
        if (e.finish.isValid())
            longest = std::max(longest, e.start.secsTo(e.finish));
    QList<SchedulerOccurrence> out;
    // As instants: a local QDateTime works its offset out at every comparison.
    const qint64 fromMs = from.toMSecsSinceEpoch();
    const qint64 toMs = to.toMSecsSinceEpoch();
    for (const SchedulerOccurrence &o : SchedulerRecurrence::expand(events, from.addSecs(-longest), to)) {
        const qint64 start = o.start.toMSecsSinceEpoch();
        const qint64 finish = o.finish.toMSecsSinceEpoch();
        // The range is half open. For 10:00 to 11:00, an event of 09:30 to 10:30 is kept, one of
        // 09:00 to 10:00 is not, and one that starts and ends at 10:00 is kept by the second test.
        const bool overlaps = start < toMs && (finish > fromMs || (finish == start && start >= fromMs));
        if (overlaps)
            out << o;
    }
    return out;
}

QList<SchedulerOccurrence> SchedulerCalendar::occurrencesOn(const QDate &day) const
{
    // The end is the next day's own start, not 24 hours later, so a day on which the clocks change
    // is covered whole.
    return occurrences(day.startOfDay(), day.addDays(1).startOfDay());
}

// Gives -1 for a missing or closed table, an ID of 0 or less, or a table without an ID field. Of
// duplicate IDs the first row wins.
int SchedulerCalendar::rowOf(int id) const
{
    if (!m_table || !m_table->isOpen() || id <= 0)
        return -1;
    const int f = m_table->fieldIndex(QStringLiteral("ID"));
    for (int row = 0; f >= 0 && row < m_table->rowCount(); ++row)
        if (m_table->valueAt(row, f).toInt() == id)
            return row;
    return -1;
}

// An id of 0 in the result means not found. The remove methods test it before they use m_table
// directly, and that also covers a missing or closed table, since rowOf() finds no row then.
SchedulerEvent SchedulerCalendar::event(int id) const
{
    const int row = rowOf(id);
    return row < 0 ? SchedulerEvent() : SchedulerEvent::fromRow(m_table, row);
}

bool SchedulerCalendar::isRecurring(const SchedulerOccurrence &occurrence) const
{
    const SchedulerEvent e = event(occurrence.eventId);
    // A pattern without a rule has a single occurrence and does not count as recurring.
    return (e.type == SchedulerEvent::Pattern && !e.rrule().isEmpty()) || e.type == SchedulerEvent::ChangedOccurrence;
}

SchedulerEvent SchedulerCalendar::changedOccurrence(const SchedulerOccurrence &occurrence) const
{
    SchedulerEvent e = event(occurrence.eventId);
    if (!e.id || e.type == SchedulerEvent::ChangedOccurrence)
        return e;
    // The pattern's ID must be copied before id is cleared. Occurrence 3 of pattern 7 becomes
    // ParentID 7, RecurrenceIndex 3 and id 0, which makes save() append a row.
    e.parentId = e.id;
    e.id = 0;
    e.type = SchedulerEvent::ChangedOccurrence;
    e.recurrenceIndex = occurrence.index;
    e.start = occurrence.start;
    e.finish = occurrence.finish;
    // The rule stays with the pattern; the new row stands for one occurrence only.
    e.recurrenceInfo.clear();
    return e;
}

QString SchedulerCalendar::problem(const SchedulerEvent &event)
{
    // An event that ends when it starts is never in progress, so its
    // reminder would run nothing.
    if (!event.start.isValid() || !event.finish.isValid())
        return QStringLiteral("Не указаны начало и окончание события.");
    if (event.finish <= event.start)
        return QStringLiteral("Окончание события должно быть позже его начала.");
    return {};
}

// On the append path the new ID is also stored in the caller's event, so saving the same object
// again edits the row instead of adding another.
bool SchedulerCalendar::save(SchedulerEvent *event)
{
    if (!m_table || !m_table->isOpen())
        return fail(QStringLiteral("таблица scheduler.xml не открыта"));
    if (const QString refused = problem(*event); !refused.isEmpty())
        return fail(refused);
    const int row = rowOf(event->id);
    if (row >= 0) {
        if (!m_table->seek(row) || !m_table->edit())
            return fail(m_table->errorString());
    } else {
        event->id = SchedulerEvent::nextId(m_table);
        if (!m_table->append())
            return fail(m_table->errorString());
        // Records the ID in the table so that nextId() still counts it after the row is deleted.
        m_table->setParam(SchedulerEvent::LastIdParam, QString::number(event->id));
    }
    event->toTable(m_table);
    if (!m_table->post()) {
        m_table->cancel();
        return fail(m_table->errorString());
    }
    return write();
}

bool SchedulerCalendar::removeOccurrence(const SchedulerOccurrence &occurrence)
{
    SchedulerEvent e = event(occurrence.eventId);
    if (!e.id)
        return fail(QStringLiteral("событие %1 не найдено").arg(occurrence.eventId));
    QDateTime start = occurrence.start;
    if (e.type == SchedulerEvent::ChangedOccurrence) {
        // The pattern's own occurrence of that index is the one to leave out.
        const int changedRow = rowOf(e.id);
        // A null parent converts to 0, which finds no event. Without a pattern there is nothing to
        // exclude, so only the changed row is deleted.
        SchedulerEvent pattern = event(e.parentId.toInt());
        if (!pattern.id)
            return removeRow(changedRow) && write();
        SchedulerEvent plain = pattern;
        // The rule is kept without its EXDATE line, so the occurrence is found even when its date
        // is already excluded.
        plain.recurrenceInfo = QStringLiteral("RRULE:%1").arg(pattern.rrule()).toUtf8();
        const int index = e.recurrenceIndex.toInt();
        const std::optional<SchedulerOccurrence> own = SchedulerRecurrence::occurrenceAt(plain, index);
        if (!own)
            return removeRow(changedRow) && write();
        // The exception must name the time the rule produces, not the time the user moved it to.
        // If 09:00 was moved to 11:00, excluding 11:00 would bring the 09:00 occurrence back.
        start = own->start;
        // This deletion is not flushed by itself; save() below writes it together with the
        // pattern. It also finds the pattern's row anew, so a shift in row numbers does no harm.
        if (!removeRow(changedRow))
            return false;
        e = pattern;
    } else if (e.type != SchedulerEvent::Pattern || e.rrule().isEmpty()) {
        // With no rule to except from, removing the only occurrence removes the event.
        return removeSeries(e.id);
    }
    QList<QDateTime> exceptions = e.exceptionDates();
    if (!exceptions.contains(start))
        exceptions << start;
    std::sort(exceptions.begin(), exceptions.end());
    e.setRecurrence(e.rrule(), exceptions);
    return save(&e);
}

bool SchedulerCalendar::removeSeries(int eventId)
{
    SchedulerEvent e = event(eventId);
    if (!e.id)
        return fail(QStringLiteral("событие %1 не найдено").arg(eventId));
    // Given a changed occurrence, the whole series goes, provided its pattern still exists;
    // otherwise only that row is removed.
    const int patternId = e.type == SchedulerEvent::ChangedOccurrence && event(e.parentId.toInt()).id
                              ? e.parentId.toInt()
                              : e.id;
    const int idField = m_table->fieldIndex(QStringLiteral("ID"));
    const int parentField = m_table->fieldIndex(QStringLiteral("ParentID"));
    // Runs from the last row up, so a deletion does not move rows still to be checked.
    for (int row = m_table->rowCount() - 1; row >= 0; --row) {
        const QVariant parent = parentField >= 0 ? m_table->valueAt(row, parentField) : QVariant();
        const bool child = !parent.isNull() && parent.isValid() && parent.toInt() == patternId;
        if ((m_table->valueAt(row, idField).toInt() == patternId || child) && !removeRow(row))
            return false;
    }
    return write();
}

bool SchedulerCalendar::removeRow(int row)
{
    // A row that was not found counts as already removed.
    if (row < 0)
        return true;
    if (!m_table->seek(row) || !m_table->remove())
        return fail(m_table->errorString());
    return true;
}

bool SchedulerCalendar::write()
{
    if (!m_table->flush())
        return fail(m_table->errorString());
    // Clears the text of an earlier failure, so errorString() is empty after a successful write.
    m_error.clear();
    return true;
}

bool SchedulerCalendar::fail(const QString &text)
{
    m_error = text;
    return false;
}

QString SchedulerCalendar::errorString() const
{
    return m_error;
}

bool SchedulerCalendar::isAllDay(const SchedulerEvent &event)
{
    // The finish is exclusive: 1 May 00:00 to 2 May 00:00 is all of 1 May, while equal midnights
    // are no all-day event.
    return event.start.isValid() && event.finish.isValid() && event.start.time() == QTime(0, 0)
        && event.finish.time() == QTime(0, 0) && event.finish.date() > event.start.date();
}

void SchedulerCalendar::setAllDay(SchedulerEvent *event, const QDate &first, const QDate &last)
{
    event->start = first.startOfDay();
    // First 3 May and last 5 May give a finish of 6 May 00:00. A last day before the first is
    // taken as the first, giving a one-day event.
    event->finish = std::max(first, last).addDays(1).startOfDay();
}
