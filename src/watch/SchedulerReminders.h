#pragma once

#include "SchedulerOccurrence.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class LocalTable;
class WallClockTimer;

// The reminder timer of scheduler.xml: each occurrence of an event with a
// reminder (Options bit 0) is raised at its start minus ReminderMinutes.
//
// One wall-clock timer waits for the next reminder due; it is worked out
// again when the table changes or the system clock is set, and an idle
// program does not wake in between.
//
// A reminder that came due while the program was not running or the machine
// slept is raised once at start (start()) or wake, the latest one of each
// event only, when its occurrence has not finished. The start of the last
// occurrence raised for each event is kept in a small JSON file (the state
// file), so no occurrence is raised twice, across restarts too; the table
// itself stays as other programs wrote it.
//
// While the busy source says a check runs, a due reminder waits; resume()
// (the check's end) raises it.
class SchedulerReminders : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    explicit SchedulerReminders(LocalTable *table, QObject *parent = nullptr);
    ~SchedulerReminders() override;

    void setClock(Clock clock);
    void setBusySource(std::function<bool()> busy);
    void setStateFileName(const QString &fileName);
    QString stateFileName() const;

    // Reads the state file, raises what was missed and arms the timer.
    void start();
    // Raises every reminder due by the clock's now, then arms the timer.
    void check();
    // The check that held reminders back has ended.
    void resume();

    // The time the timer is armed for (invalid when nothing is due).
    QDateTime nextDue() const;
    // The start of the last occurrence raised for an event (invalid if none).
    QDateTime lastRaised(int eventId) const;
    QDateTime now() const;

Q_SIGNALS:
    // The reminder alert: the occurrence gives start, finish and caption.
    void reminderDue(const SchedulerOccurrence &occurrence);
    // A rule that cannot be read, or a state file that cannot be written.
    void problem(const QString &text);

private:
    void scheduleCheck();
    void arm();
    void loadState();
    void saveState();

    QPointer<LocalTable> m_table;
    WallClockTimer *m_timer;
    Clock m_clock;
    std::function<bool()> m_busy;
    QString m_stateFile;
    QHash<int, QDateTime> m_lastRaised;
    QStringList m_reported;
    QDateTime m_next;
    bool m_started = false;
    bool m_checkQueued = false;
    bool m_inCheck = false;
};
