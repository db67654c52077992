#include "TATReply.h"

#include "TmdCustomATProcessor.h"

TATReply::TATReply(TmdCustomATProcessor *aOwner)
    : fOwner(aOwner)
{
}

void TATReply::Clear()
{
    // Keeps the buffers: a reply is collected byte by byte, over and over.
    sData.truncate(0);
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
