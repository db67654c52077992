#pragma once

#include <QObject>
#include <QString>

#include <atomic>

// Whether the disk under the program's files takes its writes. The durable
// writes report here; the first write refused for want of space is told
// once (diskFull), and so is the first whole file written after it
// (writableAgain): a disk that stays full says so once, not for every file
// each message touches. Safe to call from any thread; the signals reach
// receivers of other threads queued.
class DiskWriteState : public QObject
{
    Q_OBJECT
public:
    static DiskWriteState *instance();

    // A write was refused for want of space.
    void noteDiskFull(const QString &fileName, const QString &errorString);
    // A whole file reached the disk. An append into room a file already has
    // proves nothing about free space, so only new blocks count here.
    void noteWritten();
    bool isFull() const;

signals:
    void diskFull(const QString &fileName, const QString &errorString);
    void writableAgain();

private:
    std::atomic<bool> m_full{false};
};
