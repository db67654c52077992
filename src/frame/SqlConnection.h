#pragma once

#include "SqlStatusSettings.h"

#include <QString>

// A connection to an SQL server made from the connection fields of the
// settings (the status table's, or the shared outbox's own), with the
// connect time-out each driver understands.
class SqlConnection
{
public:
    // Adds the connection named connectionName (of the calling thread) and
    // opens it; on failure it is removed again and error says why.
    static bool open(const SqlStatusSettings &settings, const QString &connectionName, QString *error);

    // Whether the error passes by itself, so the same statement may succeed
    // when tried again: serialization failure, deadlock, lock or statement
    // time-out, a server going down or too busy.
    static bool isTransient(const QString &driver, const QString &nativeCode);
};
