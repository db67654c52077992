#pragma once

#include "SqlOutboxSchema.h"
#include "SqlOutboxSettings.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QSqlQuery;

// Owns the connection to the shared outbox and does every statement on it,
// on the thread it lives on (called through queued calls only). On
// PostgreSQL it listens on the outbox's channel and says so when a row is
// inserted.
class SqlOutboxWorker : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        Done,
        Failed,       // the server refused the statement
        // The server refused it for a passing reason (deadlock, lock or
        // statement time-out, shutdown: SqlConnection::isTransient): the
        // same statement is tried again later.
        Transient,
        Disconnected, // no connection, or it was lost: try again later
        MissingTable  // the server answers, but the tables are gone (dropped)
    };
    enum class Tables { Ready, Created, Missing };

    struct Message
    {
        qint64 id = 0;
        QString number;
        QString text;
        int attempts = 0; // failed tries before this one (0 to INT_MAX, whatever the row holds)
        // A negative priority (the table's optional priority column): the
        // message goes before every waiting message of normal priority.
        bool high = false;
        // The modem the row names (its optional modem column, trimmed):
        // the message goes through that one only. Empty: any.
        QString modem = {};
    };

    // What became of one message: the end of a try of a row, its status
    // report, or a message received (a new row of the inbox table).
    struct Finish
    {
        enum class Kind { Sent, Retry, Failed, Release, Delivered, NotDelivered, Received };
        Kind kind = Kind::Release;
        qint64 id = 0;
        QString reference;  // Sent: the modem's message reference
        QString error;      // Retry, Failed, NotDelivered
        int backoffSeconds = 0; // Retry, Failed: the row's next not_before
        struct Received
        {
            QString number;
            QString text;
            QString scTime; // ISO 8601 with its offset, or empty
            QString parts;
            QDateTime at;   // when the modem gave it
            QString modem = {}; // the modem's name (written when the table has the column)
        } received;         // Received
        QString modem = {}; // Sent: the modem that sent it (written when the outbox has the column)
    };

    using QObject::QObject;
    ~SqlOutboxWorker() override;

    bool connectToSql(const SqlOutboxSettings &settings, QString *error);
    void disconnectFromSql();
    bool isConnected() const;
    const SqlOutboxSchema &schema() const { return m_schema; }

    // Whether the outbox table is there; when it is not and create is
    // true, it is created (error: why that was refused). The inbox table's
    // optional columns are looked for each time the tables are found.
    Tables ensureTables(bool create, QString *error);
    // Whether the inbox table has the optional modem column, and the outbox
    // table its optional priority and modem columns (as the last
    // ensureTables() found them).
    bool inboxHasModem() const { return m_inboxModem; }
    bool outboxHasPriority() const { return m_outboxPriority; }
    bool outboxHasModem() const { return m_outboxModem; }
    // Takes up to n rows for this gateway under a lease, in one
    // transaction. Rows naming one of skipModems (modems of this gateway
    // that cannot take a message now; letter case aside) are left for
    // later.
    Outcome take(int n, const QString &gateway, int leaseSeconds, QList<Message> *rows, QString *error,
                 const QStringList &skipModems = {});
    Outcome finish(const Finish &finish, const QString &gateway, QString *error);
    // Moves the leases of the rows in hand on by leaseSeconds from now.
    Outcome extendLeases(const QList<qint64> &ids, const QString &gateway, int leaseSeconds, QString *error);

Q_SIGNALS:
    // A row was inserted (emitted on this object's thread).
    void notified();

private:
    Outcome failed(const QSqlQuery &query, QString *error);
    bool alive();
    void drop();

    // Looks for the tables' optional columns.
    void findOptionalColumns();

    QString m_connection;
    SqlOutboxSchema m_schema{SqlOutboxSchema::Dialect::None, QString()};
    bool m_inboxModem = false;
    bool m_outboxPriority = true;
    bool m_outboxModem = false;
};
