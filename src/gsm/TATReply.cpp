#include "TATReply.h"

#include "TmdCustomATProcessor.h"

TATReply::TATReply(TmdCustomATProcessor *aOwner)
    : fOwner(aOwner)
{
}

void TATReply::Clear()
{
    // Keeps a buffer of the usual size (a reply is collected byte by byte,
    // over and over) but lets a large one go.
    constexpr qsizetype kKept = 4096;
    if (sData.capacity() > kKept)
        sData = QByteArray();
    else
        sData.truncate(0);
    if (sDataUseful.capacity() > kKept)
        sDataUseful = QByteArray();
    else
        sDataUseful.truncate(0);
    idResponse = -1;
    idDriverCmd = -1;
    flReady = false;
}

void TATReply::Assign(const TATReply *aSrc)
{
    if (!aSrc)
        return;
    sData = aSrc->sData;
    sDataUseful = aSrc->sDataUseful;
    idResponse = aSrc->idResponse;
    idDriverCmd = aSrc->idDriverCmd;
    flReady = aSrc->flReady;
}

bool TATReply::IsError() const
{
    if (!fOwner || idResponse < 0)
        return false;
    const TmdCustomATDriver *driver = fOwner->Driver();
    if (!driver || idResponse >= driver->ResponseCount())
        return false;
    return driver->Responses(idResponse)->Tag == 3;
}
