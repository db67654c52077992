#pragma once

#include "DbServers.h"
#include "SqlOutboxSettings.h"

#include <QString>

#include <memory>

// The database servers an outbox test connects to, each started the first
// time a test asks for it: "pg" (PostgreSQL) or any other kind (MariaDB).
class OutboxServers
{
public:
    // Points s's connection at that server; false when it cannot run here.
    bool settingsFor(const QString &kind, SqlOutboxSettings *s)
    {
        s->connection.server = QStringLiteral("127.0.0.1");
        s->connection.connectTimeoutSeconds = 5;
        if (kind == QLatin1String("pg")) {
            if (!pg) {
                auto server = std::make_unique<dbservers::Postgres>();
                if (!server->available() || !server->init())
                    return false;
                pg = std::move(server);
            }
            s->connection.driverId = QStringLiteral("PostgreSQL");
            s->connection.port = QString::number(pg->port);
            s->connection.database = pg->database;
            s->connection.userName = pg->user;
            s->connection.password = pg->password;
            return true;
        }
        if (!maria) {
            auto server = std::make_unique<dbservers::MariaDb>();
            if (!server->available() || !server->init())
                return false;
            maria = std::move(server);
        }
        s->connection.driverId = QStringLiteral("MariaDB");
        s->connection.port = QString::number(maria->port);
        s->connection.database = maria->database;
        s->connection.userName = maria->user;
        s->connection.password = maria->password;
        return true;
    }

    std::unique_ptr<dbservers::Postgres> pg;
    std::unique_ptr<dbservers::MariaDb> maria;
};
