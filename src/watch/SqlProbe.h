#pragma once

#include "DatabaseProbe.h"

// A database through a Qt SQL driver: opens a connection from the connection
// string, runs a trivial query and closes again. Keys: Server/Host/Data
// Source, Port, Database/Initial Catalog, User ID/UID/User_Name/User,
// Password/PWD; for SQLite a path or Database=/Data Source=; for ODBC the
// string goes to the driver manager as it is (MSSQL adds the FreeTDS driver
// when it names none).
class SqlProbe : public DatabaseProbe
{
public:
    explicit SqlProbe(const QString &identifier);

    bool Connect(const QString &connectionString) override;

private:
    QString m_identifier;
    QString m_driver;
};
