/*
 * Flushes an open file's written data to disk through fdatasync.
 */
#include "DurableAppend.h"

#include <QFile>

#include <unistd.h>

bool DurableAppend::syncFile(QFile &file)
{
    return ::fdatasync(file.handle()) == 0;
}
