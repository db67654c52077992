/*
 * Tests whether a database can be reached: it opens a temporary Qt SQL connection, runs one small
 * query and removes the connection again. The constructor turns the identifier into a Qt driver
 * name, and that name decides how Connect reads the connection string and which time limits
 * connectOptions sets. Failures leave through fail() with a text.
 */
#include "SqlProbe.h"

#include "ConnectionString.h"
#include "SqlDriverNames.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// Qt connection names are shared by the whole process, so each probe takes a number of its own:
// pelicar_probe_0, then pelicar_probe_1. Only uniqueness matters, hence the relaxed order.
QAtomicInt probeCounter;

// Writes the time limit in each driver's own option syntax. SQLite counts in milliseconds, so 5
// seconds become 5000 there; a driver not listed gets no options and keeps its own limits.
QString connectOptions(const QString &driver, int seconds)
{
    const QString n = QString::number(seconds);
    if (driver == QLatin1String("QPSQL"))
        return QStringLiteral("connect_timeout=") + n;
    if (driver == QLatin1String("QMYSQL"))
        return QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=") + n + QStringLiteral(";MYSQL_OPT_READ_TIMEOUT=") + n;
    if (driver == QLatin1String("QODBC"))
        return QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=") + n + QStringLiteral(";SQL_ATTR_CONNECTION_TIMEOUT=") + n;
    if (driver == QLatin1String("QSQLITE"))
        // A probe only looks: a missing file is a failure, not a new database.
        return QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=") + QString::number(seconds * 1000);
    return {};
}
} // namespace

SqlProbe::SqlProbe(const QString &identifier)
    : m_identifier(identifier)
    , m_driver(SqlDriverNames::qtDriver(identifier))
{
}

bool SqlProbe::Connect(const QString &connectionString)
{
    if (!QSqlDatabase::isDriverAvailable(m_driver))
        return fail(QStringLiteral("Драйвер ") + m_driver + QStringLiteral(" не установлен"));

    const ConnectionString cs(connectionString);
    const QString name = QStringLiteral("pelicar_probe_") + QString::number(probeCounter.fetchAndAddRelaxed(1));
    bool ok = false;
    QString error;
    {
        // The handle and the query live inside this block, so both are gone when removeDatabase
        // runs below.
        QSqlDatabase db = QSqlDatabase::addDatabase(m_driver, name);
        if (m_driver == QLatin1String("QSQLITE")) {
            QString path = cs.value({QStringLiteral("Database"), QStringLiteral("Data Source")});
            // A string without either key can be the bare path of the file.
            if (path.isEmpty())
                path = cs.bareValue();
            db.setDatabaseName(path);
        } else if (m_driver == QLatin1String("QODBC")) {
            QString text = connectionString;
            // "Server=a;Database=b" becomes "Driver={FreeTDS};Server=a;Database=b"; a string that
            // names a driver is passed on unchanged.
            if (SqlDriverNames::isMsSql(m_identifier) && !cs.contains({QStringLiteral("Driver")}))
                text = QStringLiteral("Driver={FreeTDS};") + text;
            db.setDatabaseName(text);
        } else {
            db.setHostName(cs.value({QStringLiteral("Server"), QStringLiteral("Host"), QStringLiteral("Data Source")}));
            const QString port = cs.value({QStringLiteral("Port")});
            // Without a port the driver's default stays in force.
            if (!port.isEmpty())
                db.setPort(port.toInt());
            db.setDatabaseName(cs.value({QStringLiteral("Database"), QStringLiteral("Initial Catalog")}));
            db.setUserName(cs.value({QStringLiteral("User ID"), QStringLiteral("UID"), QStringLiteral("User_Name"),
                                     QStringLiteral("User")}));
            db.setPassword(cs.value(ConnectionString::passwordKeys()));
        }
        // Has to come before open(), as the options take effect only when a connection is opened.
        db.setConnectOptions(connectOptions(m_driver, timeout()));
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery query(db);
            // SQLite opens any file and answers "SELECT 1" without reading
            // a page: the schema is read so that a file that is no database
            // (or an empty one, which a read-only open cannot have made)
            // fails here.
            const bool sqlite = m_driver == QLatin1String("QSQLITE");
            if (!query.exec(sqlite ? QStringLiteral("SELECT count(*) FROM sqlite_master") : QStringLiteral("SELECT 1"))) {
                error = query.lastError().text();
            } else if (sqlite && (!query.next() || query.value(0).toInt() == 0)) {
                error = QStringLiteral("В файле нет таблиц базы данных");
            } else {
                ok = true;
            }
            query.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    // A driver may leave its error text blank; the caller then still gets a general message.
    if (!ok)
        return fail(error.trimmed().isEmpty() ? QStringLiteral("Нет соединения") : error.trimmed());
    return true;
}
