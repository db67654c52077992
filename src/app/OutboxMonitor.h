#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class ActivityLog;
class MessageDispatch;
class SendJournal;

// The outgoing folder monitor: scans the folder for "*.sms" files (SpamSMS),
// on start-up, on its timer and on demand.
//
// A message goes into the send journal before its file is deleted, so it is
// never only in memory. One scan at a time and never during a send: a tick
// that comes while one runs is skipped, a click waits for it to end.
class OutboxMonitor : public QObject
{
    Q_OBJECT
public:
    OutboxMonitor(ActivityLog *log, MessageDispatch *dispatch, SendJournal *journal, QObject *parent = nullptr);

    // The settings, read at the moment of use.
    void setFolderSource(std::function<QString()> source);
    void setTimerCheckedSource(std::function<bool()> source);
    void setTimerMinutesSource(std::function<int()> source);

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
    // "Выполнить проверку": a scan, then the retry of the unsent queue. When a
    // send is running it runs right after that.
    void cxButton_SpamSMSClick();

    QString lastCheck() const;

signals:
    // The time text of the start of the last scan.
    void lastCheckChanged(const QString &timeText);
    void scanFinished();

private:
    void memo(const QString &text);
    void logError(const QString &text);
    void scanLines(const QString &start, const QString &finish);

    ActivityLog *m_log;
    MessageDispatch *m_dispatch;
    SendJournal *m_journal;
    std::function<QString()> m_folder;
    std::function<bool()> m_timerChecked;
    std::function<int()> m_timerMinutes;
    QTimer m_ownTimer;
    QTimer *m_timer = &m_ownTimer;
    QString m_lastCheck;
    // Files reported as undecodable, with the size and time they had then,
    // so each is reported once until it changes.
    QHash<QString, QString> m_reported;
};
