/*
 * Keeps one descriptor of the opened folder and lists, opens, moves and deletes relative to it by
 * raw name bytes, so that another folder put at the same path meanwhile does not redirect the
 * work. open() has to succeed first; while the descriptor is -1 the calls answer with an empty
 * list, null, false or Impossible. An Entry from list() is a snapshot which openRegular(),
 * claim(), restore() and removeIfSame() use for its name, asking the file system anew.
 * openRegularPath() and makePrivateFolder() work by path and need no opened folder.
 */
#include "OutboxFolder.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// With O_NOFOLLOW a link as the last name fails with ELOOP, which the callers below turn into
// SymLink. O_NOCTTY keeps a terminal device from becoming the controlling terminal.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

OutboxFolder::Kind kindOf(const struct stat &st)
{
    if (S_ISREG(st.st_mode))
        return OutboxFolder::Regular;
    if (S_ISLNK(st.st_mode))
        return OutboxFolder::SymLink;
    return OutboxFolder::Other;
}

bool matchesSms(const char *name)
{
    const size_t n = std::strlen(name);
    // Setting bit 0x20 turns an ASCII capital into its small letter ('S' 0x53 becomes 0x73). The
    // length test comes first, so a name shorter than four bytes is never indexed below its start.
    return n >= 4 && name[n - 4] == '.' && (name[n - 3] | 0x20) == 's' && (name[n - 2] | 0x20) == 'm'
        && (name[n - 1] | 0x20) == 's';
}

qint64 mtimeNs(const struct stat &st)
{
    // Widened before the multiplication, so the product is computed in 64 bits: 2 s and 5 ns give
    // 2000000005.
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// A regular file read from a descriptor already opened without blocking:
// reads then never wait, so the descriptor goes back to blocking mode.
std::unique_ptr<QFile> wrap(int fd, OutboxFolder::Kind *kind, quint64 *device, quint64 *inode)
{
    struct stat st {};
    // The descriptor belongs to this function from here on: each failure closes it. st starts
    // zeroed, so a failed fstat leaves the mode 0 and is told as Gone.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (kind)
            *kind = st.st_mode ? kindOf(st) : OutboxFolder::Gone;
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (kind)
            *kind = OutboxFolder::Gone;
        return nullptr;
    }
    if (kind)
        *kind = OutboxFolder::Regular;
    if (device)
        *device = st.st_dev;
    if (inode)
        *inode = st.st_ino;
    return file;
}

} // namespace

QByteArray OutboxFolder::Entry::stamp() const
{
    // Size, time, inode and kind, as in "12/2000000005/77/0". The inode shows a file swapped for
    // another of equal size and time; the slashes keep neighbouring numbers from running together.
    return QByteArray::number(size) + '/' + QByteArray::number(mtimeNs) + '/' + QByteArray::number(inode) + '/'
        + QByteArray::number(int(kind));
}

OutboxFolder::OutboxFolder() = default;

OutboxFolder::~OutboxFolder()
{
    close();
}

bool OutboxFolder::open(const QString &path)
{
    close();
    m_path = path;
    const QByteArray native = QFile::encodeName(path);
    m_fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0) {
        m_errorString = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_errorString.clear();
    return true;
}

void OutboxFolder::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

QList<OutboxFolder::Entry> OutboxFolder::list()
{
    QList<Entry> entries;
    if (m_fd < 0)
        return entries;
    // closedir() closes the descriptor it was given, so it gets a duplicate and m_fd stays open.
    // Both share one read position, hence the rewind before reading; without it a second list()
    // would start at the end.
    const int fd = ::dup(m_fd);
    if (fd < 0)
        return entries;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return entries;
    }
    ::rewinddir(dir);
    while (const dirent *d = ::readdir(dir)) {
        if (!matchesSms(d->d_name))
            continue;
        Entry e;
        e.rawName = QByteArray(d->d_name);
        // Stateless makes a sequence cut off at the end of the name an error instead of input
        // still to come. The assignment does the decoding, so hasError() is asked after it.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        e.name = utf8.decode(e.rawName);
        e.nameValid = !utf8.hasError();
        struct stat st {};
        // An entry that vanished since readdir() stays in the list as Gone with time 0, so it
        // sorts first.
        if (::fstatat(m_fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            e.kind = kindOf(st);
            e.size = st.st_size;
            e.mtimeNs = mtimeNs(st);
            e.device = st.st_dev;
            e.inode = st.st_ino;
        }
        entries.append(e);
    }
    ::closedir(dir);
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.mtimeNs != b.mtimeNs ? a.mtimeNs < b.mtimeNs : a.rawName < b.rawName;
    });
    return entries;
}

std::unique_ptr<QFile> OutboxFolder::openRegular(const Entry &entry, Kind *kind, quint64 *device, quint64 *inode)
{
    if (m_fd < 0) {
        *kind = Gone;
        return nullptr;
    }
    // Errors other than ELOOP and ENOENT, such as missing rights, leave the kind Regular with a
    // null result: the file is there but cannot be read now.
    const int fd = ::openat(m_fd, entry.rawName.constData(), kReadFlags);
    if (fd < 0) {
        *kind = errno == ELOOP ? SymLink : errno == ENOENT ? Gone : Regular;
        return nullptr;
    }
    return wrap(fd, kind, device, inode);
}

std::unique_ptr<QFile> OutboxFolder::openRegularPath(const QString &path, Kind *kind)
{
    const int fd = ::open(QFile::encodeName(path).constData(), kReadFlags);
    if (fd < 0) {
        *kind = errno == ELOOP ? SymLink : errno == ENOENT ? Gone : Regular;
        return nullptr;
    }
    return wrap(fd, kind, nullptr, nullptr);
}

OutboxFolder::ClaimResult OutboxFolder::claim(const Entry &entry, const QString &claimFolder, QString *claimedPath)
{
    if (m_fd < 0 || claimFolder.isEmpty())
        return Impossible;
    const QString target = QDir(claimFolder).filePath(entry.name);
    const QByteArray nativeTarget = QFile::encodeName(target);
    // RENAME_NOREPLACE joins the test for an existing target and the move in one step, so no file
    // can slip in between.
    if (::renameat2(m_fd, entry.rawName.constData(), AT_FDCWD, nativeTarget.constData(), RENAME_NOREPLACE) == 0) {
        *claimedPath = target;
        return Claimed;
    }
    // errno is read before fstatat() below can overwrite it. That call only tells a file that
    // cannot be moved from one that is gone.
    if (errno == EEXIST)
        return Busy;
    struct stat st {};
    return ::fstatat(m_fd, entry.rawName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? Impossible : Missing;
}

bool OutboxFolder::restore(const QString &claimedPath, const Entry &entry)
{
    if (m_fd < 0)
        return false;
    return ::renameat2(AT_FDCWD, QFile::encodeName(claimedPath).constData(), m_fd, entry.rawName.constData(),
                       RENAME_NOREPLACE)
        == 0;
}

bool OutboxFolder::removeIfSame(const Entry &entry, quint64 device, quint64 inode)
{
    struct stat st {};
    if (m_fd < 0 || ::fstatat(m_fd, entry.rawName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // An inode number is unique only within one file system, so the device has to match too.
    if (quint64(st.st_dev) != device || quint64(st.st_ino) != inode)
        return false;
    return ::unlinkat(m_fd, entry.rawName.constData(), 0) == 0;
}

bool OutboxFolder::makePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    // mkpath() also succeeds for an existing folder, and chmod() sets the exact mode whatever the
    // umask. A folder of another user normally makes this fail.
    return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}
