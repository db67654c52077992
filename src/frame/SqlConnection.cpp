#include "SqlConnection.h"

#include "SqlDriverNames.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace {
QString connectOptions(const QString &driver, int seconds)
{
    const QString n = QString::number(seconds > 0 ? seconds : 1);
    if (driver == QLatin1String("QPSQL"))
        return QStringLiteral("connect_timeout=") + n;
    if (driver == QLatin1String("QMYSQL"))
        return QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=") + n + QStringLiteral(";MYSQL_OPT_READ_TIMEOUT=") + n
            + QStringLiteral(";MYSQL_OPT_WRITE_TIMEOUT=") + n;
    if (driver == QLatin1String("QODBC"))
        return QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=") + n + QStringLiteral(";SQL_ATTR_CONNECTION_TIMEOUT=") + n;
    return {};
}
} // namespace

bool SqlConnection::open(const SqlStatusSettings &s, const QString &connectionName, QString *error)
{
    QString driver = SqlDriverNames::qtDriver(s.driverId);
    if (driver.isEmpty())
        driver = s.driverId.trimmed();
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        *error = QStringLiteral("Драйвер не найден: ") + s.driverId;
        return false;
    }
    bool ok;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, connectionName);
        if (driver == QLatin1String("QODBC")) {
            QString text;
            if (SqlDriverNames::isMsSql(s.driverId))
                text += QStringLiteral("Driver={FreeTDS};");
            if (!s.server.isEmpty())
                text += QStringLiteral("Server=") + s.server + QLatin1Char(';');
            if (!s.port.isEmpty())
                text += QStringLiteral("Port=") + s.port + QLatin1Char(';');
            if (!s.database.isEmpty())
                text += QStringLiteral("Database=") + s.database + QLatin1Char(';');
            db.setDatabaseName(text);
        } else {
            db.setHostName(s.server);
            if (!s.port.isEmpty())
                db.setPort(s.port.toInt());
            db.setDatabaseName(s.database);
        }
        db.setUserName(s.userName);
        db.setPassword(s.password);
        db.setConnectOptions(connectOptions(driver, s.connectTimeoutSeconds));
        ok = db.open();
        if (!ok) {
            *error = db.lastError().text();
            db.close();
        }
    }
    if (!ok)
        QSqlDatabase::removeDatabase(connectionName);
    return ok;
}

bool SqlConnection::isTransient(const QString &driver, const QString &code)
{
    if (driver == QLatin1String("QPSQL")) {
        // SQLSTATE (PostgreSQL, Appendix A): class 08 connection exception,
        // 40001 serialization failure, 40P01 deadlock, 53 insufficient
        // resources, 55P03 lock not available, 57014 query cancelled (the
        // statement time-out), 57P01-57P03 shutdown and start-up.
        static const QStringList codes{QStringLiteral("40001"), QStringLiteral("40P01"), QStringLiteral("55P03"),
                                       QStringLiteral("57014"), QStringLiteral("57P01"), QStringLiteral("57P02"),
                                       QStringLiteral("57P03")};
        return code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("53")) || codes.contains(code);
    }
    if (driver == QLatin1String("QMYSQL") || driver == QLatin1String("QMARIADB")) {
        // 1040 too many connections, 1205 lock wait time-out, 1213 deadlock,
        // 1927 connection killed, 1969 statement time-out (MariaDB), 2006
        // server gone away, 2013 connection lost, 3024 execution time
        // exceeded (MySQL).
        static const QStringList codes{QStringLiteral("1040"), QStringLiteral("1205"), QStringLiteral("1213"),
                                       QStringLiteral("1927"), QStringLiteral("1969"), QStringLiteral("2006"),
                                       QStringLiteral("2013"), QStringLiteral("3024")};
        return codes.contains(code);
    }
    // ODBC: SQLSTATE 40001 serialization failure / deadlock, HYT00 and
    // HYT01 time-outs, class 08 connection.
    return code == QLatin1String("40001") || code == QLatin1String("HYT00") || code == QLatin1String("HYT01")
        || code.startsWith(QLatin1String("08"));
}
