#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class QFile;

// The outgoing folder as other programs, often other users, fill it. An
// entry is looked at without following a symbolic link and without waiting
// on it (a FIFO or a device opened for reading would block for ever); only a
// regular file is ever read. A file is claimed, moved into a private folder
// on the same file system, before it is read for sending, so that nobody can
// replace it between its reading and its deletion.
//
// Names are kept as the bytes the system lists, since a name that is not
// valid UTF-8 cannot be opened again through its decoded text.
class OutboxFolder
{
public:
    enum Kind { Regular, SymLink, Other, Gone };

    struct Entry
    {
        QByteArray rawName;
        QString name;          // decoded; invalid bytes shown as U+FFFD
        bool nameValid = true; // rawName is valid UTF-8
        Kind kind = Gone;
        qint64 size = 0;
        qint64 mtimeNs = 0;
        quint64 device = 0;
        quint64 inode = 0;

        // Changes whenever the file is rewritten, grows or is replaced.
        QByteArray stamp() const;
    };

    enum ClaimResult {
        Claimed,
        Impossible, // no rename here (another file system, no rights): fall back
        Busy,       // a file of that name waits in the claim folder already
        Missing     // gone meanwhile
    };

    OutboxFolder();
    ~OutboxFolder();
    OutboxFolder(const OutboxFolder &) = delete;
    OutboxFolder &operator=(const OutboxFolder &) = delete;

    // Opens the folder itself; a link standing for the folder's last name
    // is not followed (the caller resolves the setting once beforehand).
    bool open(const QString &path);
    void close();
    QString path() const { return m_path; }
    QString errorString() const { return m_errorString; }

    // The entries matching "*.sms" (case ignored) with their state as the
    // folder lists them, oldest first and by name within the same time, so
    // that a burst leaves in the order it arrived.
    QList<Entry> list();

    // Opens an entry for reading. Null unless it is a regular file; *kind
    // says what it was and device/inode identify what was opened.
    std::unique_ptr<QFile> openRegular(const Entry &entry, Kind *kind, quint64 *device, quint64 *inode);

    // Moves the entry into claimFolder under its own name, never over a file.
    ClaimResult claim(const Entry &entry, const QString &claimFolder, QString *claimedPath);
    // Puts a claimed file back under its name, never over a newer file.
    bool restore(const QString &claimedPath, const Entry &entry);
    // The fallback of a claim: deletes the entry only while it still is the
    // file that was read (same device and inode).
    bool removeIfSame(const Entry &entry, quint64 device, quint64 inode);

    // A regular file opened by its path as above (a file in the claim folder).
    static std::unique_ptr<QFile> openRegularPath(const QString &path, Kind *kind);
    // Creates a folder for the owner alone (0700), or tightens an existing one.
    static bool makePrivateFolder(const QString &path);

private:
    QString m_path;
    QString m_errorString;
    int m_fd = -1;
};
