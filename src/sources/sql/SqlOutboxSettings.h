#pragma once

#include "SqlStatusSettings.h"

#include <QString>

// The settings of the shared SQL outbox, read at the moment of use.
struct SqlOutboxSettings
{
    bool enabled = false;
    // The connection fields only (tableName is not used): the status
    // table's own when "как для статусов" is checked.
    SqlStatusSettings connection;
    QString tablePrefix = QStringLiteral("pelicar_");
    QString gatewayName; // the host name when empty
    int batchSize = 5;
    int leaseSeconds = 120;
    int pollSeconds = 10;
    int maxAttempts = 5;
};
