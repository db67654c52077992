#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class LocalTable;
class ProbeWorker;
class QThread;
class QTimer;

// The check of the database list (connectDB.xml) with the alerts to the
// administrators (AdminDB.xml).
//
// A check runs the probes one after another on a worker thread; each row's
// writes, its log line and the alerts at the end happen on this object's
// thread, in the list's order, as each answer comes back. TruComConnect()
// therefore returns at once and finished() ends the run. Checks asked for
// while one runs become one check that follows it.
//
// A probe that has not answered GraceSeconds after its time-out (a driver
// that does not keep it) is abandoned: its row fails with the reason, its
// thread is left to end by itself and the run goes on with a new one.
class DbWatch : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        // The activity log, stored in the log table with an empty number.
        std::function<void(const QString &text, const QString &status)> log;
        // The send operation, filing the message as unsent when it fails.
        std::function<void(const QString &nomer, const QString &text)> sendOneSms;
        std::function<void()> checkUnsentSms;
        // The general error display.
        std::function<void(const QString &text)> showError;
        std::function<QString()> timeText;
    };

    // Read at the moment of use.
    struct Settings
    {
        int connectTimeoutSeconds = 10;
        bool comDebug = false;
    };

    static constexpr int GraceSeconds = 3;

    DbWatch(LocalTable *connectDb, LocalTable *adminDb, Hooks hooks, QObject *parent = nullptr);
    // Waits for a probe in hand (at most its time-out).
    ~DbWatch() override;

    void setSettingsSource(std::function<Settings()> source);
    // Whether a text fits the part limit of one SMS in the coding it would
    // be sent in; alerts that do not are cut to fit.
    void setPartLimitCheck(std::function<bool(const QString &text)> fits);

    // Set by the scheduler's commands around TruComConnect; a run keeps the
    // values it started with.
    void setFailureAlert(bool on);
    void setSuccessAlert(bool on);

    void TruComConnect(std::function<void(bool completed)> done = {});
    // "Выполнить проверку" on both pages.
    void cxButton1Click();

    // An alert of another watch (a SIM's low balance) to the same
    // administrators, sent as the database alerts are.
    void alertAdministrators(const QString &text);

    bool isRunning() const;
    QString lastCheck() const;
    QString successText() const;
    QString failureText() const;

Q_SIGNALS:
    // The caption of "Последняя проверка коннекта DB:".
    void lastCheckChanged(const QString &timeText);
    // completed is false when the run was ended by an error (debug mode).
    void finished(bool completed);

private:
    struct Run
    {
        bool alertFailure = false;
        bool alertSuccess = false;
        QList<std::function<void(bool)>> done;
    };

    void makeWorker();
    void onWatchdog();
    void start(Run run);
    void nextRow();
    void onProbed(int job, bool ok, bool noClass, const QString &error);
    int locateRow() const;
    void applyResult(bool ok, const QString &reason);
    void finishRun(bool completed);
    void sendAlerts(const QString &text);
    void log(const QString &text, const QString &status) const;
    QString now() const;
    Settings settings() const;
    static void append(QString &text, const QString &head, const QString &description);

    QPointer<LocalTable> m_connectDb;
    QPointer<LocalTable> m_adminDb;
    Hooks m_hooks;
    std::function<Settings()> m_settings;
    std::function<bool(const QString &)> m_fits;
    QThread *m_thread = nullptr;
    ProbeWorker *m_worker = nullptr;
    QTimer *m_watchdog;
    int m_watchdogSeconds = 10 + GraceSeconds;

    bool m_alertFailure = false;
    bool m_alertSuccess = false;
    QString m_lastCheck;
    QString m_successText;
    QString m_failureText;

    bool m_running = false;
    Run m_run;
    std::optional<Run> m_waiting;
    int m_job = 0;
    int m_index = 0;   // the row in hand (0-based)
    int m_counter = 0; // its number in the log lines (from 1)
    bool m_debug = false;
    bool m_errorShown = false;
    QString m_com;
    QString m_stringConnect;
    QString m_description;
};
