/*
 * Moves scheduler events between rows of a LocalTable and SchedulerEvent values, and turns the
 * recurrence text inside them into a rule and a list of dates and back. Reading goes through
 * fromRow(), which fetches columns by name and replaces what is missing or unreadable with
 * defaults, so a damaged row still gives an event; readAll() then drops those without a valid
 * start. Writing goes through toTable(), which expects the table to be in append or edit already.
 * The date-time text helpers at the end serve the EXDATE list in both directions.
 */
#include "SchedulerEvent.h"

#include "TDataModule2.h"

#include "LocalTable.h"

#include <QRegularExpression>
#include <QStringList>

#include <iterator>

namespace {

// toTable() pairs these names with its values by position, so a field inserted or moved here must
// be inserted or moved there too. Reading does not depend on this order.
const char *const kFields[] = {
    "ID",       "ParentID",     "Type",        "Start",          "Finish",    "Options",     "Caption",
    "RecurrenceIndex", "RecurrenceInfo", "ResourceID", "Location", "Message", "ReminderDate", "ReminderMinutes",
    "State",    "LabelColor",   "ActualStart", "ActualFinish",   "SyncIDField",
};

// A negative row means the cursor's row. A column the table lacks gives an invalid QVariant, which
// the callers turn into 0, an empty text or an invalid date.
QVariant field(const LocalTable *table, int row, const char *name)
{
    const int f = table->fieldIndex(QLatin1String(name));
    if (f < 0)
        return {};
    return row < 0 ? table->value(f) : table->valueAt(row, f);
}

int toInt(const QVariant &v, int fallback = 0)
{
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? n : fallback;
}

QStringList lines(const QByteArray &info)
{
    return QString::fromUtf8(info).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")), Qt::SkipEmptyParts);
}

// Gives the value only when the line's name matches, ignoring case and dropping parameters:
// "EXDATE;VALUE=DATE:20260315" asked for EXDATE gives "20260315". Another property, or a line
// without a colon, gives an empty string.
QString property(const QString &line, const QString &name)
{
    // NAME[;params]:value
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {};
    const QString head = line.left(colon).section(QLatin1Char(';'), 0, 0).trimmed();
    return head.compare(name, Qt::CaseInsensitive) == 0 ? line.mid(colon + 1).trimmed() : QString();
}

} // namespace

// The first RRULE line with a value wins; later ones are not looked at.
QString SchedulerEvent::rrule() const
{
    for (const QString &line : lines(recurrenceInfo)) {
        const QString v = property(line, QStringLiteral("RRULE"));
        if (!v.isEmpty())
            return v;
    }
    return {};
}

// Dates from several EXDATE lines are gathered into one list in text order. Text that does not
// parse is skipped without spoiling the rest.
QList<QDateTime> SchedulerEvent::exceptionDates() const
{
    QList<QDateTime> out;
    for (const QString &line : lines(recurrenceInfo)) {
        const QString v = property(line, QStringLiteral("EXDATE"));
        for (const QString &item : v.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QDateTime dt = fromIcalText(item.trimmed());
            if (dt.isValid())
                out << dt;
        }
    }
    return out;
}

// Builds the text anew instead of editing it, so pass the existing exceptions along with a changed
// rule or they are lost. With neither rule nor exceptions the text becomes empty.
void SchedulerEvent::setRecurrence(const QString &rule, const QList<QDateTime> &exceptions)
{
    QStringList out;
    if (!rule.isEmpty())
        out << QStringLiteral("RRULE:") + rule;
    if (!exceptions.isEmpty()) {
        QStringList items;
        for (const QDateTime &dt : exceptions)
            items << icalText(dt);
        out << QStringLiteral("EXDATE:") + items.join(QLatin1Char(','));
    }
    recurrenceInfo = out.isEmpty() ? QByteArray() : out.join(QLatin1Char('\n')).toUtf8();
}

QList<LocalField> SchedulerEvent::tableFields()
{
    return TDataModule2::schedulerFields();
}

SchedulerEvent SchedulerEvent::fromTable(const LocalTable *table)
{
    return fromRow(table, -1);
}

SchedulerEvent SchedulerEvent::fromRow(const LocalTable *table, int row)
{
    SchedulerEvent e;
    e.id = toInt(field(table, row, "ID"));
    // Kept as a QVariant so that a null stays distinct from 0: expansion ignores a changed
    // occurrence whose parent is null.
    e.parentId = field(table, row, "ParentID");
    e.type = toInt(field(table, row, "Type"));
    e.start = field(table, row, "Start").toDateTime();
    e.finish = field(table, row, "Finish").toDateTime();
    e.options = toInt(field(table, row, "Options"));
    e.caption = field(table, row, "Caption").toString();
    e.recurrenceIndex = field(table, row, "RecurrenceIndex");
    e.recurrenceInfo = field(table, row, "RecurrenceInfo").toByteArray();
    e.resourceId = field(table, row, "ResourceID");
    e.location = field(table, row, "Location").toString();
    e.message = field(table, row, "Message").toString();
    e.reminderDate = field(table, row, "ReminderDate");
    e.reminderMinutes = toInt(field(table, row, "ReminderMinutes"));
    e.state = field(table, row, "State");
    e.labelColor = field(table, row, "LabelColor");
    e.actualStart = field(table, row, "ActualStart");
    e.actualFinish = field(table, row, "ActualFinish");
    e.syncId = field(table, row, "SyncIDField");
    return e;
}

void SchedulerEvent::toTable(LocalTable *table) const
{
    // Same order as kFields. Empty recurrence text is stored as null rather than as an empty
    // value.
    const QVariant values[] = {
        id,
        parentId,
        type,
        start,
        finish,
        options,
        caption,
        recurrenceIndex,
        recurrenceInfo.isEmpty() ? QVariant() : QVariant(recurrenceInfo),
        resourceId,
        location,
        message,
        reminderDate,
        reminderMinutes,
        state,
        labelColor,
        actualStart,
        actualFinish,
        syncId,
    };
    // Catches a differing count only; two swapped entries of equal number would still compile and
    // write to the wrong columns.
    static_assert(std::size(values) == std::size(kFields));
    for (size_t i = 0; i < std::size(values); ++i)
        table->setValue(QLatin1String(kFields[i]), values[i]);
}

QList<SchedulerEvent> SchedulerEvent::readAll(const LocalTable *table)
{
    QList<SchedulerEvent> out;
    if (!table || !table->isOpen())
        return out;
    for (int row = 0; row < table->rowCount(); ++row) {
        SchedulerEvent e = fromRow(table, row);
        if (e.start.isValid())
            out << std::move(e);
    }
    return out;
}

// Takes one more than the larger of the stored parameter and the highest ID present: parameter 7
// with rows up to 5 gives 8, a row numbered 12 gives 13. It only reads, so the caller has to store
// the new ID in the parameter.
int SchedulerEvent::nextId(const LocalTable *table)
{
    // The highest ID ever given counts too: an ID freed by deleting its
    // event is never given again, so nothing kept under it (the last
    // reminder raised) passes to a new event.
    int top = std::max(0, table->param(LastIdParam).toInt());
    const int f = table->fieldIndex(QStringLiteral("ID"));
    for (int row = 0; f >= 0 && row < table->rowCount(); ++row)
        top = std::max(top, toInt(table->valueAt(row, f)));
    return top + 1;
}

// Writes the clock digits as they stand, with no zone mark and without milliseconds.
QString SchedulerEvent::icalText(const QDateTime &local)
{
    return local.toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
}

QDateTime SchedulerEvent::fromIcalText(const QString &text)
{
    QString t = text;
    if (t.endsWith(QLatin1Char('Z'))) {
        QDateTime utc = QDateTime::fromString(t.chopped(1), QStringLiteral("yyyyMMdd'T'HHmmss"));
        // Relabels the parsed digits as UTC without shifting them; toLocalTime() then does the
        // shift, so 20260315T060000Z becomes 09:00 in a zone three hours ahead.
        utc.setTimeSpec(Qt::UTC);
        return utc.toLocalTime();
    }
    // A bare date means midnight, which is where an all-day occurrence starts, so the exception
    // matches it exactly.
    if (t.size() == 8)
        return QDateTime(QDate::fromString(t, QStringLiteral("yyyyMMdd")), QTime(0, 0));
    return QDateTime::fromString(t, QStringLiteral("yyyyMMdd'T'HHmmss"));
}
