#pragma once

#include "DatabaseProbe.h"

#include <QStringList>

#include <memory>

// The probe classes the "COM" column may name (letter case ignored): the SQL
// driver names and aliases, TCP and HTTP. An unknown name gives no probe, as
// an automation class that cannot be created.
class ProbeRegistry
{
public:
    static std::unique_ptr<DatabaseProbe> create(const QString &className);
    static QStringList classNames();
};
