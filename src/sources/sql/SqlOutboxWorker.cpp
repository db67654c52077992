/*
 * Runs the outbox protocol over one named Qt SQL connection: rows are taken under a lease, then
 * each try is ended by an update, and received messages are inserted. connectToSql() comes first,
 * because it picks the dialect that shapes the statements; ensureTables() comes next, because its
 * column probes set the flags that take() and finish() use to choose their SQL and bindings.
 * m_connection holds the connection's name, and an empty name means disconnected. Errors are
 * sorted by probing the server: when it no longer answers, the connection is dropped and the
 * caller gets Disconnected, after which it must connect again.
 */
#include "SqlOutboxWorker.h"


#include "SqlDriverNames.h"
#include "SqlConnection.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <limits>

SqlOutboxWorker::~SqlOutboxWorker()
{
    drop();
}

// Can be called repeatedly: with no connection name it does nothing. Clearing the name at the end
// is what makes isConnected() answer false.
void SqlOutboxWorker::drop()
{
    if (m_connection.isEmpty())
        return;
    {
        // The inner block lets this handle go before removeDatabase(), which warns when a
        // connection is still in use. Passing false keeps the lookup from opening a closed
        // connection.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.driver())
            disconnect(db.driver(), nullptr, this, nullptr);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_connection.clear();
}

void SqlOutboxWorker::disconnectFromSql()
{
    drop();
}

// Looks at local state only, without asking the server; alive() does the round trip.
bool SqlOutboxWorker::isConnected() const
{
    return !m_connection.isEmpty() && QSqlDatabase::database(m_connection, false).isOpen();
}

// Drops the old connection first, so a failed call leaves the worker disconnected rather than on
// the previous settings. error must not be null.
bool SqlOutboxWorker::connectToSql(const SqlOutboxSettings &s, QString *error)
{
    drop();
    QString driver = SqlDriverNames::qtDriver(s.connection.driverId);
    // An id the name table does not know is tried as a Qt driver name itself; dialectOf() then
    // decides whether it can be used.
    if (driver.isEmpty())
        driver = s.connection.driverId.trimmed();
    m_schema = SqlOutboxSchema(SqlOutboxSchema::dialectOf(driver), s.tablePrefix);
    if (m_schema.dialect() == SqlOutboxSchema::Dialect::None) {
        *error = QStringLiteral("драйвер не поддерживается (нужен PostgreSQL или MySQL/MariaDB): ") + s.connection.driverId;
        return false;
    }
    if (!m_schema.isValid()) {
        *error = QStringLiteral("недопустимый префикс таблиц: ") + s.tablePrefix;
        return false;
    }
    // One connection per worker: names are per process, not per thread.
    const QString name = QStringLiteral("SQLOutbox:") + QString::number(quintptr(this), 16);
    if (!SqlConnection::open(s.connection, name, error))
        return false;
    // Set only once the connection is open, so a refused open still reads as disconnected.
    m_connection = name;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (m_schema.dialect() == SqlOutboxSchema::Dialect::MySql) {
        // A locking read under REPEATABLE READ also locks the gaps between
        // rows, which would hold up other programs' inserts while a gateway
        // takes its rows.
        QSqlQuery(db).exec(QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED"));
    }
    if (m_schema.dialect() == SqlOutboxSchema::Dialect::PostgreSql) {
        // The creation's "does not exist, skipping" notices would go to
        // standard error.
        QSqlQuery(db).exec(QStringLiteral("SET client_min_messages TO WARNING"));
    }
    if (m_schema.dialect() == SqlOutboxSchema::Dialect::PostgreSql && db.driver()->hasFeature(QSqlDriver::EventNotifications)) {
        // The notification's contents are ignored: it is only a wake-up, and the rows still come
        // through take(). drop() cuts this link before closing.
        connect(db.driver(), &QSqlDriver::notification, this, [this] { Q_EMIT notified(); });
        // Without the subscription the poll still finds every row.
        db.driver()->subscribeToNotification(m_schema.channel());
    }
    return true;
}

// isOpen() can stay true after the server has gone, so a trivial statement is sent to find out.
bool SqlOutboxWorker::alive()
{
    if (!isConnected())
        return false;
    QSqlQuery probe(QSqlDatabase::database(m_connection, false));
    return probe.exec(QStringLiteral("SELECT 1"));
}

// Turns a refused statement into an outcome. The error text and code are copied before alive()
// runs another statement. A server that still answers gives Transient or Failed by its code; one
// that does not gives Disconnected, and the connection is dropped.
SqlOutboxWorker::Outcome SqlOutboxWorker::failed(const QSqlQuery &query, QString *error)
{
    *error = query.lastError().text();
    const QString code = query.lastError().nativeErrorCode();
    if (!code.isEmpty())
        *error += QStringLiteral(" [") + code + QLatin1Char(']');
    if (alive()) {
        // The status table's writer tells passing refusals from lasting
        // ones; the outbox's ends and inbox rows follow the same rule.
        const QString driver = QSqlDatabase::database(m_connection, false).driverName();
        return SqlConnection::isTransient(driver, code) ? Outcome::Transient : Outcome::Failed;
    }
    drop();
    return Outcome::Disconnected;
}

// Existence is judged by running a query on the tables, so a refusal of it counts as missing. If a
// create statement is refused, those before it are not undone here; the query is run again at the
// end, and Created is answered only when it succeeds.
SqlOutboxWorker::Tables SqlOutboxWorker::ensureTables(bool create, QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    {
        QSqlQuery exists(db);
        if (exists.exec(m_schema.existsQuery())) {
            findOptionalColumns();
            return Tables::Ready;
        }
        *error = exists.lastError().text();
    }
    if (!create)
        return Tables::Missing;
    // PostgreSQL leaves a failed transaction aborted; each statement runs
    // on its own.
    for (const QString &statement : m_schema.createStatements()) {
        QSqlQuery q(db);
        if (!q.exec(statement)) {
            *error = q.lastError().text();
            return Tables::Missing;
        }
    }
    QSqlQuery exists(db);
    if (!exists.exec(m_schema.existsQuery())) {
        *error = exists.lastError().text();
        return Tables::Missing;
    }
    findOptionalColumns();
    return Tables::Created;
}

// A column counts as present when a query naming it is accepted. The flags keep their last values
// until this runs again, so a table altered meanwhile is noticed only at the next ensureTables().
void SqlOutboxWorker::findOptionalColumns()
{
    // Outside any transaction: a refused probe leaves nothing aborted.
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    m_inboxModem = QSqlQuery(db).exec(m_schema.inboxModemQuery());
    m_outboxPriority = QSqlQuery(db).exec(m_schema.outboxPriorityQuery());
    m_outboxModem = QSqlQuery(db).exec(m_schema.outboxModemQuery());
}

// Selects, leases and commits in one transaction. The list is emptied on every failure, so the
// caller is handed only rows whose lease was committed.
SqlOutboxWorker::Outcome SqlOutboxWorker::take(int n, const QString &gateway, int leaseSeconds, QList<Message> *rows,
                                               QString *error, const QStringList &skipModems)
{
    rows->clear();
    if (!isConnected()) {
        *error = QStringLiteral("нет соединения");
        return Outcome::Disconnected;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction()) {
        *error = db.lastError().text();
        if (alive())
            return Outcome::Failed;
        drop();
        return Outcome::Disconnected;
    }
    const auto rollBack = [&](const QSqlQuery &q) {
        *error = q.lastError().text();
        rows->clear();
        // Out of the failed transaction first: PostgreSQL refuses every
        // statement in it, the probe included.
        db.rollback();
        if (!alive()) {
            drop();
            return Outcome::Disconnected;
        }
        QSqlQuery exists(db);
        // With the server alive, the existence query tells a refused statement from dropped
        // tables, which the caller can create again.
        return exists.exec(m_schema.existsQuery()) ? Outcome::Failed : Outcome::MissingTable;
    };
    // The count must match the placeholders takeQuery() writes: two modems bind :skip0 and :skip1.
    // Without the modem column there is nothing to compare, so none are bound.
    const qsizetype skipped = m_outboxModem ? skipModems.size() : 0;
    QSqlQuery select(db);
    select.prepare(m_schema.takeQuery(m_outboxPriority, m_outboxModem, int(skipped)));
    select.bindValue(QStringLiteral(":n"), n);
    for (qsizetype i = 0; i < skipped; ++i)
        select.bindValue(QStringLiteral(":skip%1").arg(i), skipModems.at(i).toLower());
    if (!select.exec())
        return rollBack(select);
    // The modem column follows the optional priority: index 5 when column 4 is the priority,
    // otherwise 4.
    const int modemColumn = m_outboxPriority ? 5 : 4;
    while (select.next()) {
        // Clamped before narrowing to int: a stored -3 becomes 0, and 5000000000 becomes
        // 2147483647.
        const qint64 attempts = std::clamp<qint64>(select.value(3).toLongLong(), 0, std::numeric_limits<int>::max());
        Message m{select.value(0).toLongLong(), select.value(1).toString(), select.value(2).toString(), int(attempts)};
        // The flag is tested first because column 4 may be the modem or absent. -1 is high; 0, 5
        // and NULL (read as 0) are not.
        m.high = m_outboxPriority && select.value(4).toLongLong() < 0;
        if (m_outboxModem)
            m.modem = select.value(modemColumn).toString().trimmed();
        rows->append(m);
    }
    // Frees the result set before other statements use the connection; the transaction stays open.
    select.finish();
    // rollBack() empties the list being walked, so a refused lease must return at once.
    for (const Message &m : std::as_const(*rows)) {
        QSqlQuery lease(db);
        lease.prepare(m_schema.leaseStatement());
        lease.bindValue(QStringLiteral(":gateway"), gateway);
        lease.bindValue(QStringLiteral(":lease"), leaseSeconds);
        lease.bindValue(QStringLiteral(":id"), m.id);
        if (!lease.exec())
            return rollBack(lease);
    }
    if (!db.commit()) {
        // Not known whether the leases hold: the rows are not sent now;
        // their leases run out if they do.
        *error = db.lastError().text();
        rows->clear();
        if (alive())
            return Outcome::Failed;
        drop();
        return Outcome::Disconnected;
    }
    return Outcome::Done;
}

// Each kind prepares its statement and binds what that one needs; the shared tail binds :id and
// runs it. Received inserts a row that has no id yet, so it returns from inside the switch.
SqlOutboxWorker::Outcome SqlOutboxWorker::finish(const Finish &f, const QString &gateway, QString *error)
{
    if (!isConnected()) {
        *error = QStringLiteral("нет соединения");
        return Outcome::Disconnected;
    }
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    switch (f.kind) {
    case Finish::Kind::Sent:
        q.prepare(m_schema.sentStatement(m_outboxModem));
        q.bindValue(QStringLiteral(":gateway"), gateway);
        q.bindValue(QStringLiteral(":reference"), f.reference);
        if (m_outboxModem) {
            // An empty name is written as NULL, not as an empty string.
            q.bindValue(QStringLiteral(":modem"), f.modem.isEmpty() ? QVariant(QMetaType::fromType<QString>())
                                                                     : QVariant(f.modem.left(32)));
        }
        break;
    case Finish::Kind::Retry:
    // Both kinds share one statement and differ only in the status: back to queued, or failed.
    case Finish::Kind::Failed:
        q.prepare(m_schema.retryStatement());
        q.bindValue(QStringLiteral(":status"),
                    f.kind == Finish::Kind::Failed ? QStringLiteral("failed") : QStringLiteral("queued"));
        q.bindValue(QStringLiteral(":error"), f.error.left(500));
        q.bindValue(QStringLiteral(":backoff"), f.backoffSeconds);
        q.bindValue(QStringLiteral(":gateway"), gateway);
        break;
    case Finish::Kind::Release:
        q.prepare(m_schema.releaseStatement());
        q.bindValue(QStringLiteral(":gateway"), gateway);
        break;
    case Finish::Kind::Delivered:
        q.prepare(m_schema.deliveredStatement());
        break;
    case Finish::Kind::Received:
        q.prepare(m_schema.receivedStatement(m_inboxModem));
        q.bindValue(QStringLiteral(":gateway"), gateway);
        if (m_inboxModem) {
            q.bindValue(QStringLiteral(":modem"), f.received.modem.isEmpty() ? QVariant(QMetaType::fromType<QString>())
                                                                            : QVariant(f.received.modem.left(32)));
        }
        q.bindValue(QStringLiteral(":number"), f.received.number.left(100));
        q.bindValue(QStringLiteral(":text"), f.received.text);
        q.bindValue(QStringLiteral(":sc_time"), f.received.scTime.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(f.received.scTime.left(32)));
        q.bindValue(QStringLiteral(":parts"), f.received.parts.left(32));
        // The message's age as a negative number of seconds: received 90 seconds ago gives -90. A
        // time in the future gives 0, and the age is capped at 365 days.
        q.bindValue(QStringLiteral(":shift"), -int(std::clamp<qint64>(
                                                  f.received.at.secsTo(QDateTime::currentDateTimeUtc()), 0, 365 * 86400)));
        if (!q.exec())
            return failed(q, error);
        return Outcome::Done;
    case Finish::Kind::NotDelivered:
        q.prepare(m_schema.notDeliveredStatement());
        q.bindValue(QStringLiteral(":error"), f.error.left(500));
        break;
    }
    q.bindValue(QStringLiteral(":id"), f.id);
    if (!q.exec())
        return failed(q, error);
    return Outcome::Done;
}

// Each row is its own statement, outside a transaction: the first refusal ends the loop, and the
// leases already moved stay moved. An empty list is Done.
SqlOutboxWorker::Outcome SqlOutboxWorker::extendLeases(const QList<qint64> &ids, const QString &gateway,
                                                       int leaseSeconds, QString *error)
{
    if (!isConnected()) {
        *error = QStringLiteral("нет соединения");
        return Outcome::Disconnected;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    for (const qint64 id : ids) {
        QSqlQuery q(db);
        q.prepare(m_schema.extendLeaseStatement());
        q.bindValue(QStringLiteral(":gateway"), gateway);
        q.bindValue(QStringLiteral(":lease"), leaseSeconds);
        q.bindValue(QStringLiteral(":id"), id);
        if (!q.exec())
            return failed(q, error);
    }
    return Outcome::Done;
}
