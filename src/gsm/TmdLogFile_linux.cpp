#include <QFile>
#include <QThread>

#include <sys/file.h>

// Other writers are kept out while an entry is appended; readers (shared or
// not) are not affected by an advisory lock, as on the platform whose share
// modes this stands for. A writer that holds the file is waited for briefly.
bool lockLogFileForWriting(QFile &file, bool shared)
{
    Q_UNUSED(shared);
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::flock(file.handle(), LOCK_EX | LOCK_NB) == 0)
            return true;
        QThread::msleep(10);
    }
    return false;
}
