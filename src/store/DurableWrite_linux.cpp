/*
 * Gives the durable write its Linux system calls. Bytes go to the descriptor with pwrite, then
 * fdatasync forces the file's data out, and fsync on a folder does the same for its entries.
 * Failures come back as false with the system's text.
 */
#include "DurableWrite.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {
void fail(int error, QString *errorString, bool *diskFull)
{
    // The error arrives by value, so errno may change from here on without harm.
    if (errorString)
        *errorString = QString::fromLocal8Bit(std::strerror(error));
    if (diskFull)
        *diskFull = error == ENOSPC || error == EDQUOT;
}
} // namespace

bool DurableWrite::writeAll(QFileDevice &file, const QByteArray &bytes, QString *errorString, bool *diskFull)
{
    if (diskFull)
        *diskFull = false;
    const int fd = file.handle();
    if (fd < 0) {
        fail(EBADF, errorString, diskFull);
        return false;
    }
    // At the device's position, which moves on as a write through it would.
    const qint64 start = file.pos();
    qint64 done = 0;
    // A short write loops on: if 4 of 10 bytes go out, the next call sends 6 at start + 4.
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(start + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A short write that the next call would answer with the reason.
            fail(n < 0 ? errno : ENOSPC, errorString, diskFull);
            return false;
        }
        done += n;
    }
    // pwrite leaves the descriptor's offset alone, so the device is moved explicitly.
    if (!file.seek(start + done)) {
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
    if (!file.flush()) {
        if (errorString)
            *errorString = file.errorString();
        return false;
    }
    const int fd = file.handle();
    int rc;
    // A signal may interrupt the flush, which is then simply repeated.
    do {
        rc = ::fdatasync(fd);
    } while (rc != 0 && errno == EINTR);
    // A device (a pipe, /dev/full) has no data of its own to flush.
    if (rc != 0 && errno != EINVAL && errno != EROFS) {
        fail(errno, errorString, diskFull);
        return false;
    }
    return true;
}

bool DurableWrite::syncDirectory(const QString &directory)
{
    const QByteArray path = QFile::encodeName(directory);
    // O_DIRECTORY makes the open fail when the path is not a folder.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
