#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// Writes a small file so that, once the call returns true, its new content
// survives a crash or a power cut: the bytes go to a temporary file in the
// same folder, are flushed to the disk, replace the old file in one rename,
// and the folder entry itself is flushed too. By default the file is
// readable and writable by its owner only (what this program keeps so holds
// messages).
//
// A write the disk refuses (full, a quota, an I/O error) fails, with the
// system's words in errorString, and leaves the old file as it was: no byte
// is trusted to a buffer whose later flush could fail unseen. Every outcome
// is told to DiskWriteState, which says once that the disk is full.
class DurableWrite
{
public:
    static constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    static bool writeFile(const QString &fileName, const QByteArray &content, QString *errorString = nullptr,
                          QFileDevice::Permissions permissions = OwnerOnly);

    // Writes all of bytes at the open file's position straight to the
    // system, past any buffer of the device's own (the device should be
    // open Unbuffered, or flushed before). diskFull tells a refusal for want
    // of space (ENOSPC, EDQUOT) from other errors.
    static bool writeAll(QFileDevice &file, const QByteArray &bytes, QString *errorString = nullptr,
                         bool *diskFull = nullptr);
    // Flushes the open file's data to the disk (fsync): a file system that
    // allocates late reports a full disk only here.
    static bool syncFile(QFileDevice &file, QString *errorString = nullptr, bool *diskFull = nullptr);

    // Flushes the folder's own entries (a rename or a deletion inside it) to the disk.
    static bool syncDirectory(const QString &directory);
};
