/*
 * Flushes an open file's data through its underlying Windows handle.
 */
#include "DurableAppend.h"

#include <QFile>

#include <io.h>
#include <windows.h>

bool DurableAppend::syncFile(QFile &file)
{
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()))) != 0;
}
