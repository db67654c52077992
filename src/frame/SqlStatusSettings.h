#pragma once

#include <QString>

// The settings of the SQL status table, read at the moment of use.
struct SqlStatusSettings
{
    bool enabled = false;      // "Использовать внешнюю BD (SQL) ..."
    QString name;              // edtName: the connection's name
    QString driverId;          // edtDriverID
    QString server;            // edtServer
    QString port;              // edtPort
    QString database;          // edtDatabase
    QString tableName;         // edtTableName, may be "schema.table"
    QString userName;          // edtUserName
    QString password;          // edtPassword
    int connectTimeoutSeconds = 5;
    int retrySeconds = 30;     // between attempts while the server is down
};
