#include "DurableWrite.h"

#include <io.h>
#include <windows.h>

namespace {
bool diskFullError()
{
    const DWORD error = ::GetLastError();
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == ERROR_DISK_QUOTA_EXCEEDED;
}
} // namespace

bool DurableWrite::writeAll(QFileDevice &file, const QByteArray &bytes, QString *errorString, bool *diskFull)
{
    if (diskFull)
        *diskFull = false;
    // Unbuffered devices hand each write to WriteFile, which reports a full
    // disk at once; a buffered one is flushed here for the same reason.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        if (diskFull)
            *diskFull = diskFullError();
        if (errorString)
            *errorString = file.errorString();
        return false;
    }
    return true;
}

bool DurableWrite::syncFile(QFileDevice &file, QString *errorString, bool *diskFull)
{
    if (diskFull)
        *diskFull = false;
    if (!file.flush() || ::_commit(file.handle()) != 0) {
        if (diskFull)
            *diskFull = diskFullError();
        if (errorString)
            *errorString = file.errorString();
        return false;
    }
    return true;
}

bool DurableWrite::syncDirectory(const QString &directory)
{
    // NTFS journals the rename that QSaveFile does with write-through; a
    // folder has no handle of its own to flush.
    Q_UNUSED(directory);
    return true;
}
