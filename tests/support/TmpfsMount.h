#pragma once

// A small file system of its own mounted over a folder (tmpfs, root only),
// that a test fills to the last block to see what the program does on a
// full disk, and empties again.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

class TmpfsMount
{
public:
    TmpfsMount(const QString &folder, qint64 bytes)
        : m_folder(QDir(folder).absolutePath())
    {
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        if (::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", 0, options.constData()) == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~TmpfsMount()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;

    bool mounted() const { return m_mounted; }
    // Why it could not be mounted (not root, no mount in this container).
    QString error() const { return m_error; }

    // Takes every free block with a file of its own; true when the file
    // system refused the next one for want of space.
    bool fill()
    {
        const QByteArray path = QFile::encodeName(fillerPath());
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        int error = 0;
        while (error == 0) {
            // A short write is the last room; the next one says why not more.
            if (::write(fd, block.constData(), size_t(block.size())) < 0 && errno != EINTR)
                error = errno;
        }
        // The slack of the last block, too.
        while (::write(fd, "x", 1) == 1) {
        }
        ::close(fd);
        return error == ENOSPC;
    }
    // Makes the file system read-only, its files kept.
    bool remountReadOnly()
    {
        return ::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr)
            == 0;
    }
    // Gives the filler's blocks back.
    bool release() { return QFile::remove(fillerPath()); }

private:
    QString fillerPath() const { return QDir(m_folder).filePath(QStringLiteral(".filler")); }

    QString m_folder;
    bool m_mounted = false;
    QString m_error;
};
