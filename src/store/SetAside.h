#pragma once

#include <QString>

// A file that cannot be read is never written over: it is renamed to the
// first free "<name>.badN" (N from 1) for a person to look at, and a fresh
// one starts in its place.
class SetAside
{
public:
    // The name it now has; empty when it could not be renamed (it must then
    // stay as it is).
    static QString moveAside(const QString &fileName);
};
