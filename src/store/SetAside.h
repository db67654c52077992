#pragma once

#include <QJsonObject>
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
    // Reads a file holding one JSON object into root. A missing file is an
    // empty object (true). A file that cannot be read, or holds no object,
    // is moved aside: false, with error naming both files.
    static bool readJsonObject(const QString &fileName, QJsonObject *root, QString *error);
};
