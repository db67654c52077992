/*
 * Loads a pattern and restarts its matching at the first byte.
 */
#include "TCommEventNew.h"

TCommEventNew::TCommEventNew(const QByteArray &sEvent)
{
    SetStr(sEvent);
}

void TCommEventNew::SetStr(const QByteArray &Value)
{
    fStr = Value;
    fLen = int(Value.size());
    Reset();
}
