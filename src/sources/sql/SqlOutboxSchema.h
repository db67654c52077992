#pragma once

#include <QString>
#include <QStringList>

// The tables of the shared SQL outbox and the SQL that works on them, for
// the two dialects that can take rows with FOR UPDATE SKIP LOCKED
// (PostgreSQL 9.5+, MySQL 8 and MariaDB 10.6+).
//
// The table prefix is written into the SQL text, so only a plain
// identifier is accepted (letters, digits and "_", not starting with a
// digit); every value travels as a bound parameter.
class SqlOutboxSchema
{
public:
    enum class Dialect { None, PostgreSql, MySql };

    // The dialect of a Qt SQL driver name (QPSQL, QMYSQL, QMARIADB).
    static Dialect dialectOf(const QString &qtDriver);
    static bool isValidPrefix(const QString &prefix);

    SqlOutboxSchema(Dialect dialect, const QString &prefix);

    bool isValid() const;
    Dialect dialect() const { return m_dialect; }
    QString outboxTable() const;
    // Messages received by the gateways.
    QString inboxTable() const;
    // The NOTIFY channel of new rows (PostgreSQL), lower case as the
    // server folds an unquoted name.
    QString channel() const;

    // Statements that create the outbox table, its index, on PostgreSQL
    // the trigger that notifies the channel on insert, and the table of
    // received messages; run in this order.
    QStringList createStatements() const;
    // One text for the database owner: the statements, each ended by ";".
    QString createScript() const;

    // Fails (without changing anything) when a table is missing.
    QString existsQuery() const;
    // :n rows ready to send, or whose lease ran out (a row marked sending
    // without a lease counts as one), locked for the transaction and
    // skipped by the other gateways; columns id, number, text, attempts,
    // then priority and modem when the table has them (the optional
    // columns below). Without a priority column the rows go by id. With a
    // modem column, a row naming one of the skipped modems (:skip0,
    // :skip1, ... in lower case, skipped of them) is left for later.
    QString takeQuery(bool priority = true, bool modem = false, int skipped = 0) const;
    // :gateway, :lease (seconds), :id.
    QString leaseStatement() const;
    // :gateway, :reference, :id (with modem also :modem, the modem that
    // sent it). Also a row another gateway holds now: it has gone, so that
    // gateway's end does not send it again.
    QString sentStatement(bool modem = false) const;
    // :status, :error, :backoff (seconds), :gateway, :id: a failed try; the
    // row goes back to queued (or failed) only while this gateway holds it.
    QString retryStatement() const;
    // :gateway, :id: given back untried (the modem went away).
    QString releaseStatement() const;
    // :gateway, :lease (seconds), :id: a row in hand keeps its lease while
    // it is being sent, so no other gateway takes it meanwhile.
    QString extendLeaseStatement() const;
    // The status report of a sent row: delivered, or the reason it was not
    // (the row stays sent: the modem did send it).
    QString deliveredStatement() const;
    QString notDeliveredStatement() const;
    // :gateway, :number, :text, :sc_time (the service centre's time stamp
    // as ISO 8601 text with its offset), :parts, :shift (minus the seconds
    // since it was received: the time is the server's, as every other in
    // these tables, whatever the clocks and zones of the gateways); with
    // modem, also :modem, the name of the modem that received it.
    QString receivedStatement(bool modem = false) const;
    // The inbox table's optional columns: the table is created without
    // them and works without them; a database owner who adds one gets it
    // filled. Each query fails (changing nothing) when its column is not
    // there.
    // modem varchar(32): the modem that received the message.
    QString inboxModemQuery() const;
    // The outbox table's optional columns, the same way. priority integer
    // (in the tables created here): a smaller number goes first, and a
    // negative one also goes before every message of normal priority
    // waiting in the gateway. modem varchar(32): the modem a row must go
    // through (empty: any), and the modem that sent it once it is sent.
    QString outboxPriorityQuery() const;
    QString outboxModemQuery() const;

private:
    QString now() const;
    QString plusSeconds(const QString &parameter) const;

    Dialect m_dialect;
    QString m_prefix;
};
