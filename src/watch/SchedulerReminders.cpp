#include "SchedulerReminders.h"

#include "DurableWrite.h"
#include "LocalTable.h"
#include "SchedulerEvent.h"
#include "SchedulerRecurrence.h"
#include "WallClockTimer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTimer>

namespace {

// Occurrences of the table's events that carry a reminder, changed
// occurrences standing for their pattern's.
struct Plan
{
    QList<SchedulerEvent> events;
    // Pairs of pattern id and recurrence index that a changed occurrence replaces.
    QSet<QPair<int, int>> changed;

    explicit Plan(const LocalTable *table)
        : events(SchedulerEvent::readAll(table))
    {
        for (const SchedulerEvent &e : std::as_const(events))
            if (e.type == SchedulerEvent::ChangedOccurrence && !e.parentId.isNull())
                changed.insert({e.parentId.toInt(), e.recurrenceIndex.toInt()});
    }

    // Leaves out the pattern's own occurrence where a changed one replaces it; the changed event
    // is expanded as an entry of its own. With limit 1 and three changed occurrences in the table,
    // four are asked for, so up to three can be dropped and one still remains.
    QList<SchedulerOccurrence> occurrences(const SchedulerEvent &e, const QDateTime &from, const QDateTime &to,
                                           int limit, QString *error) const
    {
        QList<SchedulerOccurrence> out;
        // Skipped changed indices may use up the limit; ask for a few more.
        const int ask = limit > 0 ? limit + int(changed.size()) : 0;
        for (const SchedulerOccurrence &o : SchedulerRecurrence::occurrences(e, from, to, ask, error)) {
            if (e.type == SchedulerEvent::Pattern && changed.contains({e.id, o.index}))
                continue;
            out << o;
            if (limit > 0 && out.size() >= limit)
                break;
        }
        return out;
    }
};

} // namespace

SchedulerReminders::SchedulerReminders(LocalTable *table, QObject *parent)
    : QObject(parent)
    , m_table(table)
    , m_timer(new WallClockTimer(this))
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    connect(m_timer, &WallClockTimer::timeout, this, &SchedulerReminders::check);
    connect(m_timer, &WallClockTimer::clockChanged, this, &SchedulerReminders::check);
    if (table) {
        // Any change of the events: work the next reminder out again (once
        // per burst of changes).
        for (auto signal : {&LocalTable::rowInserted, &LocalTable::rowRemoved, &LocalTable::rowChanged})
            connect(table, signal, this, &SchedulerReminders::scheduleCheck);
        connect(table, &LocalTable::resetDone, this, &SchedulerReminders::scheduleCheck);
    }
}

SchedulerReminders::~SchedulerReminders() = default;

// The clock must be callable, since check(), arm() and now() call it without testing it.
void SchedulerReminders::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void SchedulerReminders::setBusySource(std::function<bool()> busy)
{
    m_busy = std::move(busy);
}

void SchedulerReminders::setStateFileName(const QString &fileName)
{
    m_stateFile = fileName;
}

QString SchedulerReminders::stateFileName() const
{
    return m_stateFile;
}

QDateTime SchedulerReminders::now() const
{
    return m_clock();
}

QDateTime SchedulerReminders::nextDue() const
{
    return m_next;
}

QDateTime SchedulerReminders::lastRaised(int eventId) const
{
    return m_lastRaised.value(eventId);
}

// The state has to be loaded before the first check, or occurrences raised in an earlier run would
// be raised again.
void SchedulerReminders::start()
{
    loadState();
    m_started = true;
    check();
}

void SchedulerReminders::resume()
{
    if (m_started)
        scheduleCheck();
}

void SchedulerReminders::scheduleCheck()
{
    if (!m_started || m_checkQueued)
        return;
    m_checkQueued = true;
    // The flag is cleared before the check runs, so a table change made during that check can
    // queue another one.
    QTimer::singleShot(0, this, [this] {
        m_checkQueued = false;
        check();
    });
}

void SchedulerReminders::check()
{
    // Slots of reminderDue() run inside the loop below and may lead back here; the flag stops a
    // nested pass.
    if (!m_started || m_inCheck)
        return;
    m_inCheck = true;
    const QDateTime now = m_clock();
    const Plan plan(m_table);
    bool changed = false;
    for (const SchedulerEvent &e : plan.events) {
        if (!e.hasReminder())
            continue;
        // A check still runs: the reminder waits for its end.
        if (m_busy && m_busy())
            break;
        // The latest occurrence due by now that was not raised yet. One
        // that has already finished is passed over: raising it would run nothing.
        const qint64 duration = e.finish.isValid() ? std::max<qint64>(0, e.start.secsTo(e.finish)) : 0;
        // Reaching back by the event's length finds occurrences still running: for one of an hour
        // at 10:00, a check at 10:30 searches from 9:30.
        QDateTime from = now.addSecs(-duration);
        const QDateTime last = m_lastRaised.value(e.id);
        // The search range includes its bounds, so one millisecond is added to step past the
        // occurrence already raised.
        if (last.isValid() && last.addMSecs(1) > from)
            from = last.addMSecs(1);
        // A later start cannot have a due reminder yet: with 15 minutes' notice at 9:50, the
        // search ends at 10:05.
        const QDateTime to = now.addSecs(60LL * std::max(0, e.reminderMinutes));
        if (from > to)
            continue;
        QString error;
        const QList<SchedulerOccurrence> list = plan.occurrences(e, from, to, 0, &error);
        // Each error text is signalled once in the object's lifetime; otherwise a broken rule
        // would report again at every check.
        if (!error.isEmpty() && !m_reported.contains(error)) {
            m_reported << error;
            Q_EMIT problem(error);
        }
        // The list is in time order, so the last match is the latest one. Earlier missed
        // occurrences are passed over for good, because the next search starts after this one.
        const SchedulerOccurrence *due = nullptr;
        for (const SchedulerOccurrence &o : list)
            if (o.reminderTime() <= now)
                due = &o;
        if (!due)
            continue;
        // Recorded before the signal goes out, so slots already see this occurrence as raised.
        m_lastRaised.insert(e.id, due->start);
        changed = true;
        const SchedulerOccurrence occurrence = *due;
        Q_EMIT reminderDue(occurrence);
    }
    if (changed)
        saveState();
    m_inCheck = false;
    arm();
}

// Looks only at reminders later than now. One held back by the busy source is therefore not armed
// for; it waits for resume() or another trigger of check().
void SchedulerReminders::arm()
{
    const QDateTime now = m_clock();
    const Plan plan(m_table);
    QDateTime next;
    for (const SchedulerEvent &e : plan.events) {
        if (!e.hasReminder())
            continue;
        // The first occurrence whose reminder lies ahead.
        QDateTime from = now.addSecs(60LL * std::max(0, e.reminderMinutes)).addMSecs(1);
        const QDateTime last = m_lastRaised.value(e.id);
        if (last.isValid() && last.addMSecs(1) > from)
            from = last.addMSecs(1);
        // Even the earliest possible reminder of this event would not beat the best found so far,
        // so its rule need not be expanded.
        if (next.isValid() && from.addSecs(-60LL * e.reminderMinutes) >= next)
            continue;
        // The best time so far also bounds the search: if it is 12:00 and this event gives 30
        // minutes' notice, starts after 12:30 cannot win.
        const QDateTime to = next.isValid() ? next.addSecs(60LL * std::max(0, e.reminderMinutes)) : QDateTime();
        const QList<SchedulerOccurrence> list = plan.occurrences(e, from, to, 1, nullptr);
        if (!list.isEmpty() && (!next.isValid() || list.first().reminderTime() < next))
            next = list.first().reminderTime();
    }
    m_next = next;
    // The timer runs on the system clock; with an injected clock the caller
    // drives check() itself, but the difference is kept.
    if (next.isValid())
        m_timer->arm(QDateTime::currentDateTime().addMSecs(now.msecsTo(next)));
    else
        m_timer->disarm();
}

void SchedulerReminders::loadState()
{
    m_lastRaised.clear();
    if (m_stateFile.isEmpty())
        return;
    QFile f(m_stateFile);
    if (!f.open(QIODevice::ReadOnly))
        return;
    // Unreadable JSON yields an empty object, which leaves no event marked as raised.
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        bool ok = false;
        const int id = it.key().toInt(&ok);
        const QDateTime dt = QDateTime::fromString(it.value().toString(), Qt::ISODateWithMs);
        if (ok && dt.isValid())
            m_lastRaised.insert(id, dt);
    }
}

void SchedulerReminders::saveState()
{
    if (m_stateFile.isEmpty())
        return;
    QJsonObject o;
    for (auto it = m_lastRaised.cbegin(); it != m_lastRaised.cend(); ++it)
        o.insert(QString::number(it.key()), it.value().toUTC().toString(Qt::ISODateWithMs));
    QString why;
    if (!DurableWrite::writeFile(m_stateFile, QJsonDocument(o).toJson(QJsonDocument::Compact), &why))
        Q_EMIT problem(why);
}
