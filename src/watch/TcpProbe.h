#pragma once

#include "DatabaseProbe.h"

// A TCP service ("Host=...;Port=..."): reachable when the port accepts a
// connection within the time-out.
class TcpProbe : public DatabaseProbe
{
public:
    bool Connect(const QString &connectionString) override;
};
