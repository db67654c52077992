#pragma once

#include "SqlOutboxSettings.h"
#include "SqlOutboxWorker.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QThread;
class QTimer;

// The shared outbox in SQL that several gateways send from, each with its
// own modem.
//
// A worker thread owns the connection. While a modem is free, this gateway
// takes rows under a lease (one transaction, rows another gateway holds are
// skipped): BatchSize of them, or as many as there are free modems when
// that is more. It hands them to the send hook (the usual send with its two
// tries) as the modems can take them, one at least whenever none is in the
// gateway's hands, and writes the end of each row: sent with the modem's
// reference (and the modem, where the table keeps it), or back to queued
// with a growing delay, failed after the last attempt. A row whose lease runs out (its
// gateway died) is taken again by any gateway, so a message may go twice,
// never zero times. New rows are picked up on PostgreSQL's notification and
// by the poll.
//
// A row is marked sent only after the modem confirmed it. Ends that cannot
// be written while the database is away are kept and written once it is
// back; the outage is logged once and the connection is tried every poll.
class SqlOutbox : public QObject
{
    Q_OBJECT
public:
    using LogHook = std::function<void(const QString &text, const QString &status)>;
    struct SendResult
    {
        // Refused: the message breaks a rule every message obeys (no text,
        // too many parts); it is never tried, and why is in error.
        enum class Outcome { Sent, Failed, NotTried, Refused };
        Outcome outcome = Outcome::NotTried;
        QString reference;
        QString error;
        QString modem = {}; // Sent: the modem that sent it
    };
    // What the gateway's modems can take now.
    struct Room
    {
        // How many more messages could start at once: the free modems less
        // the messages already waiting for one (never below 0).
        int messages = 1;
        // The gateway's modems that cannot take a message now: rows naming
        // one of them are left in the table meanwhile.
        QStringList unable = {};
    };
    using SendDone = std::function<void(const SendResult &)>;
    // Sends one message (at once or later) and calls done once with the
    // outcome, on this object's thread.
    using SendHook = std::function<void(const SqlOutboxWorker::Message &message, const QString &messageId,
                                        SendDone done)>;

    explicit SqlOutbox(LogHook log, QObject *parent = nullptr);
    // Rows still leased to this gateway stay so until their lease runs out.
    ~SqlOutbox() override;

    void setSettingsSource(std::function<SqlOutboxSettings()> source);
    // Without a source there is always room for one message.
    void setRoomSource(std::function<Room()> source);
    void setSendHook(SendHook hook);
    // The ends of rows not yet written to the database are kept in this
    // file (owner-only, written durably at every change), so that a stop
    // while the database is away neither loses them nor has the rows sent
    // again; the next start writes them first. Ends a previous run left
    // there are read now.
    void setEndsFileName(const QString &fileName);

    // Once the settings are loaded: connects when the option is on and
    // starts the poll.
    void start();
    // The settings, the modem or the dispatch changed: looks again.
    void wake();
    // "Создать таблицы": tries the creation again now.
    void createTables();
    // The status report of a message: when it is one of this outbox's rows
    // (its identifier is messageId()), the row becomes delivered, or keeps
    // the reason it was not in its error column. Kept like every end while
    // the database is away.
    void reportDelivery(const QString &messageId, bool delivered, const QString &reason);
    // A message this gateway received (joined, when it came in parts): a new
    // row of the inbox table, written like the ends of rows.
    void storeReceived(const SqlOutboxWorker::Finish::Received &message);

    bool isConnected() const;
    bool tablesReady() const;
    // Rows taken by this gateway since start-up (for the metrics).
    qint64 rowsTaken() const { return m_rowsTaken; }
    // The CREATE statements for the settings in force.
    QString createScript() const;
    // The message identifier the send and its log lines carry.
    static QString messageId(const QString &table, qint64 id);
    // The host name when the setting is empty.
    static QString gatewayName(const SqlOutboxSettings &settings);

Q_SIGNALS:
    // The tables could not be created: the statements for the database owner.
    void tablesMissing(const QString &script);
    void tablesFound();
    void connectionChanged(bool connected);

private:
    void pump();
    void startConnect(bool fresh);
    void onConnected(bool ok, int tables, const QString &error);
    void onTaken(int outcome, const QList<SqlOutboxWorker::Message> &rows, const QString &error);
    // Hands the rows in hand to the send hook while there is room.
    void handOut();
    void sendOne(const SqlOutboxWorker::Message &message);
    bool holding() const { return !m_inHand.isEmpty() || !m_inFlight.isEmpty(); }
    Room room() const;
    void onSendDone(const SqlOutboxWorker::Message &message, const SendResult &result);
    void flushFinishes();
    // passing: the end after the written ones met a passing refusal.
    void onFinished(int written, bool lost, bool passing, const QString &error);
    void lost(const QString &error);
    void schedulePoll();
    // Keeps m_endsFile equal to m_unfinished.
    void saveEnds();
    void loadEnds();
    void extendLeases();
    SqlOutboxSettings settings() const;
    void log(const QString &text, const QString &status) const;

    LogHook m_log;
    std::function<SqlOutboxSettings()> m_settings;
    std::function<Room()> m_room;
    SendHook m_send;
    QThread *m_thread;
    SqlOutboxWorker *m_worker;
    QTimer *m_poll;
    QTimer *m_leaseTimer;
    QString m_endsFile;
    bool m_endsSaveFailed = false;
    QList<qint64> m_inFlight; // the rows handed to the send hook, until their end

    bool m_started = false;
    bool m_connected = false;
    bool m_tablesReady = false;
    bool m_busy = false;      // a connect or take is with the worker
    bool m_finishing = false; // ends are with the worker
    bool m_outageLogged = false;
    bool m_createAsked = false;
    QString m_gateway;        // the name the rows in hand are leased under
    QString m_reported;       // the last refusal logged, said once
    QElapsedTimer m_sinceAttempt;
    // Since the head of the ends met a passing refusal; said once.
    QElapsedTimer m_sinceTransient;
    bool m_transientSaid = false;
    QList<SqlOutboxWorker::Message> m_inHand;
    QList<SqlOutboxWorker::Finish> m_unfinished;
    qint64 m_rowsTaken = 0;
};
