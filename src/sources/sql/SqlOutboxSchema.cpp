/*
 * Turns a dialect and a table prefix into SQL text and runs none of it: the caller prepares the
 * strings, binds the named placeholders and handles the errors. The dialects differ in
 * createStatements(), now() and plusSeconds(); the other statements are shared text built on
 * these. A row goes from queued to sending by takeQuery() and leaseStatement() in one transaction,
 * and then on to sent, failed or back to queued. The conditions in each WHERE guard these steps,
 * so a late or repeated statement matches no row instead of failing.
 */
#include "SqlOutboxSchema.h"

#include <QRegularExpression>

// The name is compared exactly, case included. Another driver, QSQLITE for example, gives None,
// which makes isValid() false.
SqlOutboxSchema::Dialect SqlOutboxSchema::dialectOf(const QString &qtDriver)
{
    if (qtDriver == QLatin1String("QPSQL"))
        return Dialect::PostgreSql;
    if (qtDriver == QLatin1String("QMYSQL") || qtDriver == QLatin1String("QMARIADB"))
        return Dialect::MySql;
    return Dialect::None;
}

// An empty prefix is allowed and gives the plain names outbox and inbox. With 40 characters of
// prefix the longest name, ending in outbox_notify, has 53.
bool SqlOutboxSchema::isValidPrefix(const QString &prefix)
{
    // Room is left for the longest table suffix within the 63 characters
    // PostgreSQL keeps of a name (MySQL keeps 64).
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,39}$"));
    return prefix.isEmpty() || plain.match(prefix).hasMatch();
}

// Nothing is checked here, and the builders do not check either: with Dialect::None most of them
// would return the PostgreSQL form. Ask isValid() before using any SQL from this object.
SqlOutboxSchema::SqlOutboxSchema(Dialect dialect, const QString &prefix)
    : m_dialect(dialect)
    , m_prefix(prefix)
{
}

bool SqlOutboxSchema::isValid() const
{
    return m_dialect != Dialect::None && isValidPrefix(m_prefix);
}

QString SqlOutboxSchema::outboxTable() const
{
    return m_prefix + QStringLiteral("outbox");
}

QString SqlOutboxSchema::inboxTable() const
{
    return m_prefix + QStringLiteral("inbox");
}

QString SqlOutboxSchema::channel() const
{
    // pg_notify() takes the channel as a string, which the server does not fold, while an unquoted
    // name in LISTEN is folded. Lower case makes both meet: the prefix Shop_ gives shop_outbox.
    return outboxTable().toLower();
}

QStringList SqlOutboxSchema::createStatements() const
{
    const QString t = outboxTable();
    const QString in = inboxTable();
    // Every statement can be run again over existing tables. A table that is there is left as it
    // is, so a column added to this text does not reach it. CREATE TRIGGER would fail on an
    // existing name, hence the DROP before it, and the function must exist before the trigger that
    // calls it. The trigger fires per statement, so an INSERT of 100 rows notifies once.
    if (m_dialect == Dialect::PostgreSql) {
        return {
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\n"
                           "  id bigserial PRIMARY KEY,\n"
                           "  number varchar(100) NOT NULL,\n"
                           "  text text NOT NULL,\n"
                           "  created timestamptz NOT NULL DEFAULT now(),\n"
                           "  not_before timestamptz NOT NULL DEFAULT now(),\n"
                           "  priority integer NOT NULL DEFAULT 0,\n"
                           "  status varchar(16) NOT NULL DEFAULT 'queued'\n"
                           "    CHECK (status IN ('queued', 'sending', 'sent', 'failed', 'delivered')),\n"
                           "  gateway varchar(100),\n"
                           "  lease_until timestamptz,\n"
                           "  attempts integer NOT NULL DEFAULT 0,\n"
                           "  modem_reference varchar(32),\n"
                           "  sent_at timestamptz,\n"
                           "  delivered_at timestamptz,\n"
                           "  error varchar(500)\n"
                           ")")
                .arg(t),
            QStringLiteral("CREATE INDEX IF NOT EXISTS %1_pick ON %1 (status, priority, id)").arg(t),
            QStringLiteral("CREATE OR REPLACE FUNCTION %1_notify() RETURNS trigger LANGUAGE plpgsql AS\n"
                           "$$BEGIN PERFORM pg_notify('%2', ''); RETURN NULL; END$$")
                .arg(t, channel()),
            QStringLiteral("DROP TRIGGER IF EXISTS %1_notify ON %1").arg(t),
            QStringLiteral("CREATE TRIGGER %1_notify AFTER INSERT ON %1\n"
                           "  FOR EACH STATEMENT EXECUTE PROCEDURE %1_notify()")
                .arg(t),
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\n"
                           "  id bigserial PRIMARY KEY,\n"
                           "  received timestamptz NOT NULL DEFAULT now(),\n"
                           "  gateway varchar(100),\n"
                           "  number varchar(100) NOT NULL,\n"
                           "  text text NOT NULL,\n"
                           "  sc_time varchar(32),\n"
                           "  parts varchar(32) NOT NULL DEFAULT '1'\n"
                           ")")
                .arg(in),
        };
    }
    // The index is part of the table here, so it comes and goes with the CREATE TABLE. There is no
    // notification in this dialect; new rows are found by polling.
    if (m_dialect == Dialect::MySql) {
        return {
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\n"
                           "  id bigint NOT NULL AUTO_INCREMENT PRIMARY KEY,\n"
                           "  number varchar(100) NOT NULL,\n"
                           "  text text NOT NULL,\n"
                           "  created datetime(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3),\n"
                           "  not_before datetime(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3),\n"
                           "  priority int NOT NULL DEFAULT 0,\n"
                           "  status varchar(16) NOT NULL DEFAULT 'queued',\n"
                           "  gateway varchar(100) NULL,\n"
                           "  lease_until datetime(3) NULL,\n"
                           "  attempts int NOT NULL DEFAULT 0,\n"
                           "  modem_reference varchar(32) NULL,\n"
                           "  sent_at datetime(3) NULL,\n"
                           "  delivered_at datetime(3) NULL,\n"
                           "  error varchar(500) NULL,\n"
                           "  KEY %1_pick (status, priority, id)\n"
                           ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4")
                .arg(t),
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\n"
                           "  id bigint NOT NULL AUTO_INCREMENT PRIMARY KEY,\n"
                           "  received datetime(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3),\n"
                           "  gateway varchar(100) NULL,\n"
                           "  number varchar(100) NOT NULL,\n"
                           "  text text NOT NULL,\n"
                           "  sc_time varchar(32) NULL,\n"
                           "  parts varchar(32) NOT NULL DEFAULT '1'\n"
                           ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4")
                .arg(in),
        };
    }
    return {};
}

QString SqlOutboxSchema::createScript() const
{
    QString script;
    // The PostgreSQL function body has semicolons of its own, so the script cannot be cut back
    // into statements at ";". To run them one by one, use createStatements(). Without a dialect
    // the script is empty.
    for (const QString &statement : createStatements())
        script += statement + QStringLiteral(";\n");
    return script;
}

QString SqlOutboxSchema::now() const
{
    // The (3) matches the datetime(3) columns. With whole seconds, a row whose not_before is
    // 10:00:00.600 would not look due at 10:00:00.900, since the time compared would be 10:00:00.
    return m_dialect == Dialect::MySql ? QStringLiteral("NOW(3)") : QStringLiteral("now()");
}

// The parameter is the placeholder's name, such as ":lease", not a number. The bound value is in
// whole seconds and may be negative: -90 gives the time 90 seconds ago, which receivedStatement()
// relies on.
QString SqlOutboxSchema::plusSeconds(const QString &parameter) const
{
    if (m_dialect == Dialect::MySql)
        return QStringLiteral("NOW(3) + INTERVAL %1 SECOND").arg(parameter);
    return QStringLiteral("now() + make_interval(secs => CAST(%1 AS integer))").arg(parameter);
}

QString SqlOutboxSchema::existsQuery() const
{
    // The condition is never true, so no row comes back, but the server still has to resolve both
    // tables and the columns named. The optional priority and modem are not named, so their
    // absence does not fail it.
    return QStringLiteral("SELECT o.id, o.number, o.text, o.status, o.lease_until, o.attempts,"
                          " i.received, i.gateway, i.number, i.text, i.sc_time, i.parts"
                          " FROM %1 o CROSS JOIN %2 i WHERE 1 = 0")
        .arg(outboxTable(), inboxTable());
}

// The row locks last only until the transaction ends, so leaseStatement() must run for the rows
// before the commit. Optional columns shift the result: counted from 0, modem is column 5 after
// priority, but 4 without it.
QString SqlOutboxSchema::takeQuery(bool priority, bool modem, int skipped) const
{
    QString skip;
    // With nothing to skip the clause is left out, because an empty NOT IN () is a syntax error.
    // For two modems the list is :skip0, :skip1. The test for NULL is needed since NULL NOT IN
    // (...) is not true, and rows open to any modem would never be taken.
    if (modem && skipped > 0) {
        QStringList names;
        for (int i = 0; i < skipped; ++i)
            names << QStringLiteral(":skip%1").arg(i);
        skip = QStringLiteral(" AND (modem IS NULL OR LOWER(TRIM(modem)) NOT IN (%1))").arg(names.join(QStringLiteral(", ")));
    }
    // A NULL lease_until needs its own test, as comparing it is never true and the row would stay
    // in sending for good. The skip clause stands outside the OR, so it holds for queued rows and
    // run-out leases alike.
    return QStringLiteral("SELECT id, number, text, attempts%3%4 FROM %1"
                          " WHERE ((status = 'queued' AND not_before <= %2)"
                          " OR (status = 'sending' AND (lease_until IS NULL OR lease_until < %2)))%5"
                          " ORDER BY %6id LIMIT :n FOR UPDATE SKIP LOCKED")
        .arg(outboxTable(), now(), priority ? QStringLiteral(", priority") : QString(),
             modem ? QStringLiteral(", modem") : QString(), skip,
             priority ? QStringLiteral("priority, ") : QString());
}

// The id alone is enough as condition, because the row is still locked by takeQuery(). attempts is
// left alone: a row taken over after its lease ran out has not used up a try.
QString SqlOutboxSchema::leaseStatement() const
{
    return QStringLiteral("UPDATE %1 SET status = 'sending', gateway = :gateway, lease_until = %2 WHERE id = :id")
        .arg(outboxTable(), plusSeconds(QStringLiteral(":lease")));
}

// Rows already sent or delivered are left out, so writing the same end twice neither replaces the
// reference nor sets a delivered row back. A NULL :modem keeps the name in the column.
QString SqlOutboxSchema::sentStatement(bool modem) const
{
    return QStringLiteral("UPDATE %1 SET status = 'sent', gateway = :gateway, modem_reference = :reference,%3"
                          " sent_at = %2, lease_until = NULL, error = NULL"
                          " WHERE id = :id AND status IN ('queued', 'sending', 'failed')")
        .arg(outboxTable(), now(), modem ? QStringLiteral(" modem = COALESCE(:modem, modem),") : QString());
}

// An attempts of -5 becomes 1, and 2147483647 stays 2147483647. Once written, the row is no longer
// sending, so a repeat does not count the try again. The bound error has to fit the 500 characters
// of its column.
QString SqlOutboxSchema::retryStatement() const
{
    // Counted up to the integer's top, never past it (a row written with
    // any number there must not make every later try fail).
    return QStringLiteral("UPDATE %1 SET status = :status, error = :error,"
                          " attempts = LEAST(GREATEST(attempts, 0), 2147483646) + 1,"
                          " not_before = %2, lease_until = NULL"
                          " WHERE id = :id AND gateway = :gateway AND status = 'sending'")
        .arg(outboxTable(), plusSeconds(QStringLiteral(":backoff")));
}

// This matches nothing until sentStatement() has been written, so the two must keep that order.
// The gateway is not compared.
QString SqlOutboxSchema::deliveredStatement() const
{
    return QStringLiteral("UPDATE %1 SET status = 'delivered', delivered_at = %2 WHERE id = :id AND status = 'sent'")
        .arg(outboxTable(), now());
}

// The status stays sent, so a later report of delivery still applies; after a delivery this
// matches nothing.
QString SqlOutboxSchema::notDeliveredStatement() const
{
    return QStringLiteral("UPDATE %1 SET error = :error WHERE id = :id AND status = 'sent'").arg(outboxTable());
}

// The modem column and its value are switched together, which keeps the two lists equally long.
// Nothing here detects a duplicate: running it twice stores the message twice.
QString SqlOutboxSchema::receivedStatement(bool modem) const
{
    return QStringLiteral("INSERT INTO %1 (received, gateway, number, text, sc_time, parts%3)"
                          " VALUES (%2, :gateway, :number, :text, :sc_time, :parts%4)")
        .arg(inboxTable(), plusSeconds(QStringLiteral(":shift")), modem ? QStringLiteral(", modem") : QString(),
             modem ? QStringLiteral(", :modem") : QString());
}

// On PostgreSQL a failed statement spoils the transaction it runs in, so this probe and the two
// below belong outside the one that takes rows.
QString SqlOutboxSchema::inboxModemQuery() const
{
    return QStringLiteral("SELECT modem FROM %1 WHERE 1 = 0").arg(inboxTable());
}

QString SqlOutboxSchema::outboxPriorityQuery() const
{
    return QStringLiteral("SELECT priority FROM %1 WHERE 1 = 0").arg(outboxTable());
}

QString SqlOutboxSchema::outboxModemQuery() const
{
    return QStringLiteral("SELECT modem FROM %1 WHERE 1 = 0").arg(outboxTable());
}

// attempts and not_before are kept, so giving a row back neither counts as a try nor delays it.
QString SqlOutboxSchema::releaseStatement() const
{
    return QStringLiteral("UPDATE %1 SET status = 'queued', lease_until = NULL"
                          " WHERE id = :id AND gateway = :gateway AND status = 'sending'")
        .arg(outboxTable());
}

// The new end counts from now, not from the old end: with a lease of 60 seconds and 40 left, the
// row has 60 afterwards, not 100. If another gateway has taken the row, nothing matches; this
// relies on gateways having different names.
QString SqlOutboxSchema::extendLeaseStatement() const
{
    return QStringLiteral("UPDATE %1 SET lease_until = %2 WHERE id = :id AND gateway = :gateway AND status = 'sending'")
        .arg(outboxTable(), plusSeconds(QStringLiteral(":lease")));
}
