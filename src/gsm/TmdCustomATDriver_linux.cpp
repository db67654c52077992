#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// O_NONBLOCK keeps open() from waiting for a FIFO's writer or a device's
// carrier; the type is then checked on the descriptor itself, so a file
// swapped for something else after a look at its name is still caught.
bool openRegularFileForReading(QFile &aFile, QString &aError)
{
    const QString name = aFile.fileName();
    const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        aError = QStringLiteral("Cannot open driver file \"%1\": %2").arg(name, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        aError = QStringLiteral("Driver file \"%1\" is not a regular file").arg(name);
        return false;
    }
    if (!aFile.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        aError = QStringLiteral("Cannot open driver file \"%1\": %2").arg(name, aFile.errorString());
        return false;
    }
    return true;
}
