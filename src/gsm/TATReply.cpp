#include "TATReply.h"

#include "TmdCustomATProcessor.h"

TATReply::TATReply(TmdCustomATProcessor *aOwner)
    : fOwner(aOwner)
{
}

void TATReply::Clear()
{
    sData.clear();
    sDataUseful.clear();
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
