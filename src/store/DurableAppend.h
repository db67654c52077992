#pragma once

#include <QByteArray>
#include <QString>

class QFile;

// Adds bytes at the end of a file so that, once the call returns true, they
// survive a crash or a power cut: one unbuffered write, then the file (and,
// when the call made it, the folder entry) flushed to the disk. A file made
// here is readable and writable by its owner only, as DurableWrite's.
// A crash or a full disk during the call can leave the first part of the
// bytes at the end: the reader must know where a record ends (a newline)
// and the writer start afresh (a DurableWrite) after a failure.
class DurableAppend
{
public:
    static bool append(const QString &fileName, const QByteArray &bytes, QString *errorString = nullptr);

private:
    static bool syncFile(QFile &file);
};
