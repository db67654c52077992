#pragma once

#include <QString>
#include <QStringList>

// Driver identifiers: Qt's own names (QPSQL, QMYSQL, QMARIADB, QODBC,
// QSQLITE) and the names the earlier database layer used (PG, PostgreSQL,
// MySQL, MariaDB, ODBC, MSSQL, SQLite), matched without regard to letter case.
class SqlDriverNames
{
public:
    // The Qt driver for an identifier, or an empty string when none is known.
    static QString qtDriver(const QString &identifier);
    // MSSQL goes through ODBC (FreeTDS), so it needs a driver name in the
    // connection string when none is given.
    static bool isMsSql(const QString &identifier);
    // The drop-down list of the driver field: the drivers Qt has, then the
    // aliases whose driver Qt has.
    static QStringList available();
};
