#include "DurableWrite.h"

bool DurableWrite::syncDirectory(const QString &directory)
{
    // NTFS journals the rename that QSaveFile does with write-through; a
    // folder has no handle of its own to flush.
    Q_UNUSED(directory);
    return true;
}
