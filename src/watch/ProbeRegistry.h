#pragma once

#include "DatabaseProbe.h"

#include <QStringList>

#include <functional>
#include <memory>

// The probe classes the "COM" column may name (letter case ignored): the SQL
// driver names and aliases, TCP and HTTP. An unknown name gives no probe, as
// an automation class that cannot be created.
class ProbeRegistry
{
public:
    using Factory = std::function<std::unique_ptr<DatabaseProbe>()>;

    static std::unique_ptr<DatabaseProbe> create(const QString &className);
    static QStringList classNames();
    // A probe class of another part of the program (or of a test) under
    // its name; an empty factory removes it. Built-in names cannot be taken.
    static bool add(const QString &className, Factory factory);
};
