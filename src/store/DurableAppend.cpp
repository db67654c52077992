/*
 * Appends bytes to a file, creating it if needed, and answers true only after the write and the
 * flushes have succeeded.
 */
#include "DurableAppend.h"

#include "DurableWrite.h"

#include <QFile>
#include <QFileInfo>

bool DurableAppend::append(const QString &fileName, const QByteArray &bytes, QString *errorString)
{
    // Asked before open(), which creates the file and would hide that it is new.
    const bool made = !QFileInfo::exists(fileName);
    QFile file(fileName);
    // Unbuffered: a short write is seen here, not lost in a later flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)
        || (made && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))) {
        if (errorString)
            *errorString = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        if (errorString)
            *errorString = file.errorString();
        return false;
    }
    if (!syncFile(file)) {
        if (errorString)
            *errorString = QStringLiteral("cannot flush %1 to the disk").arg(fileName);
        return false;
    }
    // A new file's name is kept in its folder, so that is flushed too; an existing file skips
    // this.
    if (made && !DurableWrite::syncDirectory(QFileInfo(fileName).absolutePath())) {
        if (errorString)
            *errorString = QStringLiteral("cannot flush the folder of %1").arg(fileName);
        return false;
    }
    return true;
}
