#pragma once

#include <QByteArray>
#include <QString>

// Writes a small file so that, once the call returns true, its new content
// survives a crash or a power cut: the bytes go to a temporary file in the
// same folder, are flushed to the disk, replace the old file in one rename,
// and the folder entry itself is flushed too. The file is readable and
// writable by its owner only (what this program keeps so holds messages).
class DurableWrite
{
public:
    static bool writeFile(const QString &fileName, const QByteArray &content, QString *errorString = nullptr);

    // Flushes the folder's own entries (a rename or a deletion inside it) to the disk.
    static bool syncDirectory(const QString &directory);
};
