/*
 * Holds one process-wide disk-full flag and signals only when it flips.
 */
#include "DiskWriteState.h"

DiskWriteState *DiskWriteState::instance()
{
    static DiskWriteState state;
    return &state;
}

void DiskWriteState::noteDiskFull(const QString &fileName, const QString &errorString)
{
    // exchange() returns the old value, so only one of several racing threads emits.
    if (!m_full.exchange(true))
        emit diskFull(fileName, errorString);
}

void DiskWriteState::noteWritten()
{
    if (m_full.exchange(false))
        emit writableAgain();
}

bool DiskWriteState::isFull() const
{
    return m_full.load();
}
