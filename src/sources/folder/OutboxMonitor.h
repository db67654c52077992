#pragma once

#include "OutboxFolder.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class ActivityLog;
class MessageDispatch;
class SendJournal;
class SmsFile;

// The outgoing folder monitor: scans the folder for "*.sms" files (SpamSMS),
// on start-up, on its timer and on demand.
//
// A message goes into the send journal before its file is deleted, so it is
// never only in memory. One scan at a time and never during a send: a tick
// that comes while one runs is skipped, a click waits for it to end, and a
// scan asked for by the arrival watch runs right after it.
//
// The folder is written by other programs and often by other users: only
// regular files are read, never through a link, and a file is taken only
// once its writer has finished it (its second line ends with a line break,
// or it has not changed for the settle interval). A taken file is first
// moved into the claim folder inside the program folder, then read,
// journalled and deleted there; a file left there by a run that was killed
// is sent by the next scan. Anything left alone is reported once.
class OutboxMonitor : public QObject
{
    Q_OBJECT
public:
    OutboxMonitor(ActivityLog *log, MessageDispatch *dispatch, SendJournal *journal, QObject *parent = nullptr);

    // The settings, read at the moment of use.
    void setFolderSource(std::function<QString()> source);
    void setTimerCheckedSource(std::function<bool()> source);
    void setTimerMinutesSource(std::function<int()> source);
    // The private folder claimed files pass through (same file system as the
    // outgoing folder, or files are deleted in place after an identity check).
    void setClaimFolder(const QString &folder);
    QString claimFolder() const;
    // How long a file whose second line has no line break must stay
    // unchanged before it is taken as finished.
    void setSettleInterval(int ms);

    // The arrival watch next to the timer (which stays, for folders whose
    // changes are not notified, such as network shares): a new or changed
    // "*.sms" file asks for a scan once the folder has been quiet for the
    // quiet interval. The switch is read at the moment of use.
    void setWatchSource(std::function<bool()> source);
    void setQuietInterval(int ms);
    // Sets the watch up, moves it or takes it down after the switch or the
    // folder changed. A watch that cannot be set up is said once, and the
    // timer is left to do the work.
    void updateWatch();
    bool isWatching() const;

    // The folder timer; by default one of its own (the data module's may be given).
    void setTimer(QTimer *timer);
    QTimer *timer();

    // One scan of the folder. False when it did not run because a scan or a
    // send is already running.
    bool SpamSMS();

    // The periodic-scan box changed (by the user or the settings load).
    void cxCheckBox_SpamSMS_TimerClick(bool checked);
    // Sets the interval from the minutes without a log line (after the load).
    void applyTimerInterval();
    // The timer's tick: a scan between the two memo lines; skipped while a
    // scan or send is running.
    void Timer_OutboxScanTimer();
    // The start-up scan (same lines as the tick).
    void startupScan();
    // Run once at start, before the send journal files its messages in the
    // unsent queue: a claimed file whose message the journal already holds
    // was cut short by a kill between the two, and goes.
    int dropJournalledClaims();
    // "Выполнить проверку": a scan, then the retry of the unsent queue. When a
    // send is running it runs right after that.
    void cxButton_SpamSMSClick();
    // A scan with the lines of the automatic one, now when nothing runs,
    // else right after the running scan or send; asked for again meanwhile,
    // it still runs once.
    void requestScan();

    QString lastCheck() const;

signals:
    // The time text of the start of the last scan.
    void lastCheckChanged(const QString &timeText);
    void scanFinished();

private:
    void memo(const QString &text);
    void logError(const QString &text);
    void scanLines(const QString &start, const QString &finish);

    enum class Outcome { Taken, Waiting, Left };
    QString resolvedFolder();
    void scanFolder(OutboxFolder &dir);
    void takeLeftovers(OutboxFolder &dir);
    Outcome takeEntry(OutboxFolder &dir, const OutboxFolder::Entry &entry, bool settled, bool *reported);
    bool sendClaimed(OutboxFolder &dir, const OutboxFolder::Entry &entry, const QString &claimedPath);
    bool journalAndDelete(const SmsFile &sms, const QString &name, const std::function<bool()> &remove);
    void putBack(OutboxFolder &dir, const OutboxFolder::Entry &entry, const QString &claimedPath);
    void reportOnce(bool *reported, const QString &text);
    void folderQuiet();
    bool hasNewFiles();

    ActivityLog *m_log;
    MessageDispatch *m_dispatch;
    SendJournal *m_journal;
    std::function<QString()> m_folder;
    std::function<bool()> m_timerChecked;
    std::function<int()> m_timerMinutes;
    QTimer m_ownTimer;
    QTimer *m_timer = &m_ownTimer;
    QString m_lastCheck;
    QString m_folderSetting;
    QString m_folderResolved;
    QString m_claimFolder;
    int m_settleMs = 1000;
    // Re-scans once the files that were still being written have settled.
    QTimer m_settleTimer;
    QElapsedTimer m_clock;
    std::function<bool()> m_watchOn;
    QFileSystemWatcher m_watcher;
    // Restarted by every change, so a scan waits for the folder to be quiet.
    QTimer m_quietTimer;
    bool m_watchingFolder = false;
    bool m_watchFailureSaid = false;
    bool m_scanRequested = false;
    bool m_scanning = false;

    // Every entry the last scan left in the folder, by the name the system
    // lists: its state then, since when it has not changed, and whether it
    // has been reported (once, until it changes).
    struct Seen
    {
        QByteArray stamp;
        qint64 sinceMs = 0;
        bool reported = false;
    };
    QHash<QByteArray, Seen> m_seen;
    QHash<QString, bool> m_reportedClaims;
};
