#pragma once

#include "SqlStatusSettings.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class LocalTable;
class QThread;
class QTimer;
class SqlStatusWorker;

// The SMS status table in an external SQL database.
//
// SetSMSStatusToSQL never waits for the database: the status goes into a
// local queue table in the program folder (it survives a restart) and a
// worker thread that owns the connection writes the queue to the server in
// order, one row at a time, taking a row off the queue once the server has
// it. While the server is unreachable the connection is tried again every
// retrySeconds, not at every status; the outage is logged when it starts and
// when it ends. A status the server refuses for a passing reason (deadlock,
// time-out) stays at the head of the queue and is tried again after the
// same interval; values longer than their columns are cut to fit.
class SqlStatusMirror : public QObject
{
    Q_OBJECT
public:
    using LogHook = std::function<void(const QString &text, const QString &status)>;

    // queueFileName: the local queue table, opened here.
    SqlStatusMirror(const QString &queueFileName, LogHook log, QObject *parent = nullptr);
    // Waits for a write in hand (at most the connect time-out).
    ~SqlStatusMirror() override;

    void setSettingsSource(std::function<SqlStatusSettings()> source);

    // "Test Connect to SQL" and the start-up connection: rebuilds the
    // connection from the settings and connects now.
    void ConnectToSQL();
    void SetSMSStatusToSQL(const QString &SMS_Nomer, const QString &SMS_ID, const QString &SMS_Status,
                           const QString &SMS_Body);

    bool isConnected() const;
    // A connection has been tried since this object was made.
    bool connectionAttempted() const;
    // Statuses not yet in the server's table.
    int queuedCount() const;
    LocalTable *queueTable() const;

Q_SIGNALS:
    // Every answer of the worker has been applied (for tests and the window).
    void connectionTried(bool ok);
    void statusWritten(const QString &SMS_ID);
    void queueEmpty();

private:
    void pump();
    void startConnect();
    void onConnected(bool ok, const QString &error);
    void onWritten(int outcome, const QString &error);
    void scheduleRetry();
    SqlStatusSettings settings() const;
    void log(const QString &text, const QString &status) const;

    LogHook m_log;
    std::function<SqlStatusSettings()> m_settings;
    LocalTable *m_queue;
    QThread *m_thread;
    SqlStatusWorker *m_worker;
    QTimer *m_retry;
    QElapsedTimer m_sinceAttempt;
    bool m_connected = false;
    bool m_busy = false;
    bool m_connectAsked = false;
    bool m_explicitAttempt = false;
    bool m_everConnected = false;
    bool m_outage = false; // its start has been said, its end not yet
    QElapsedTimer m_sinceTransient;
    QString m_transientSaidFor;
    QString m_cutSaidFor;
    QString m_inFlightId;
};
