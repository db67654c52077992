/*
 * Does the folder work by path through QFileInfo, QDir and QFile, with no handle held between
 * calls. m_fd is only a flag here: 0 after open() found a real folder, -1 otherwise, and list()
 * and claim() ask it first. The entries come out in the same form as elsewhere, with times in
 * nanoseconds, but their device and inode stay 0.
 */
#include "OutboxFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

// Windows names are UTF-16 and a file opened by another program cannot be
// renamed or deleted, so the folder is read through Qt; a shortcut or a
// junction is still left alone.

QByteArray OutboxFolder::Entry::stamp() const
{
    return QByteArray::number(size) + '/' + QByteArray::number(mtimeNs) + '/' + QByteArray::number(int(kind));
}

OutboxFolder::OutboxFolder() = default;

OutboxFolder::~OutboxFolder()
{
    close();
}

bool OutboxFolder::open(const QString &path)
{
    m_path = path;
    const QFileInfo info(path);
    // isDir() looks through a link to its target, so the link itself needs the second test.
    m_fd = info.isDir() && !info.isSymLink() ? 0 : -1;
    m_errorString = m_fd < 0 ? QStringLiteral("not a folder") : QString();
    return m_fd >= 0;
}

void OutboxFolder::close()
{
    m_fd = -1;
}

QList<OutboxFolder::Entry> OutboxFolder::list()
{
    QList<Entry> entries;
    if (m_fd < 0)
        return entries;
    // Folders, hidden and system entries are listed too, so that the caller can report them
    // instead of passing over them. Qt matches the pattern without regard to case.
    const QFileInfoList infos = QDir(m_path).entryInfoList({QStringLiteral("*.sms")},
                                                           QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                           QDir::NoSort);
    for (const QFileInfo &info : infos) {
        Entry e;
        e.name = info.fileName();
        e.rawName = e.name.toUtf8();
        // The link tests come first because isFile() is also true for a link to a file.
        e.kind = info.isSymLink() || info.isShortcut() || info.isJunction() ? SymLink
            : info.isFile()                                                 ? Regular
                                                                            : Other;
        e.size = info.size();
        // Milliseconds brought to nanoseconds: 1500 ms become 1500000000.
        e.mtimeNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
        entries.append(e);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.mtimeNs != b.mtimeNs ? a.mtimeNs < b.mtimeNs : a.name < b.name;
    });
    return entries;
}

std::unique_ptr<QFile> OutboxFolder::openRegular(const Entry &entry, Kind *kind, quint64 *device, quint64 *inode)
{
    if (device)
        *device = 0;
    if (inode)
        *inode = 0;
    return openRegularPath(QDir(m_path).filePath(entry.name), kind);
}

std::unique_ptr<QFile> OutboxFolder::openRegularPath(const QString &path, Kind *kind)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isSymLink() || info.isShortcut() || info.isJunction() || !info.isFile()) {
        *kind = !info.exists() ? Gone : info.isFile() ? SymLink : Other;
        return nullptr;
    }
    auto file = std::make_unique<QFile>(path);
    *kind = Regular;
    // The kind is already Regular, so a failed open reads as "there, but not readable now".
    if (!file->open(QIODevice::ReadOnly))
        return nullptr;
    return file;
}

OutboxFolder::ClaimResult OutboxFolder::claim(const Entry &entry, const QString &claimFolder, QString *claimedPath)
{
    if (m_fd < 0 || claimFolder.isEmpty())
        return Impossible;
    const QString target = QDir(claimFolder).filePath(entry.name);
    // Asked beforehand, since a failed rename does not say why it failed. Afterwards, whether the
    // source still exists separates Impossible from Missing.
    if (QFileInfo::exists(target))
        return Busy;
    if (!QFile::rename(QDir(m_path).filePath(entry.name), target))
        return QFileInfo::exists(QDir(m_path).filePath(entry.name)) ? Impossible : Missing;
    *claimedPath = target;
    return Claimed;
}

bool OutboxFolder::restore(const QString &claimedPath, const Entry &entry)
{
    // QFile::rename never replaces an existing file.
    return QFile::rename(claimedPath, QDir(m_path).filePath(entry.name));
}

bool OutboxFolder::removeIfSame(const Entry &entry, quint64 device, quint64 inode)
{
    Q_UNUSED(device);
    Q_UNUSED(inode);
    return QFile::remove(QDir(m_path).filePath(entry.name));
}

bool OutboxFolder::makePrivateFolder(const QString &path)
{
    return QDir().mkpath(path);
}
