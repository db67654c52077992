/*
 * Flushes a directory's own entries to disk, so that a rename made inside it survives a power
 * loss.
 */
#include "DurableWrite.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

bool DurableWrite::syncDirectory(const QString &directory)
{
    const QByteArray path = QFile::encodeName(directory);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
