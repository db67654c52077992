#include "UnsolicitedLines.h"

void UnsolicitedLines::begin(Extent aExtent)
{
    fExtent = aExtent;
    fLinesLeft = aExtent == TwoLines ? 2 : 1;
    fText.clear();
}

bool UnsolicitedLines::add(QChar aChar, bool aCr)
{
    if (fExtent == ToLineEnd) {
        if (aCr)
            return true;
        fText += aChar;
        return false;
    }
    fText += aChar;
    return aCr && --fLinesLeft <= 0;
}
