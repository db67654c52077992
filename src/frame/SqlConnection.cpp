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
