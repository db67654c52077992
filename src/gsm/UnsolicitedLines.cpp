/*
 * Gathers a result text one character at a time; begin() must come first, as it sets which line
 * end completes it.
 */
#include "UnsolicitedLines.h"

void UnsolicitedLines::begin(Extent aExtent)
{
    fExtent = aExtent;
    fLinesLeft = aExtent == TwoLines ? 2 : 1;
    clear();
}

void UnsolicitedLines::clear()
{
    // Qt 6 frees the buffer of a cleared string.
    fText.clear();
    fDiscarded = 0;
}

void UnsolicitedLines::append(QChar aChar)
{
    if (fText.size() < fLimit)
        fText += aChar;
    else
        ++fDiscarded;
}

bool UnsolicitedLines::add(QChar aChar, bool aCr)
{
    if (fExtent == ToLineEnd) {
        if (aCr)
            return true;
        append(aChar);
        return false;
    }
    append(aChar);
    // For TwoLines the first CR lowers the count from 2 to 1, the second to 0, completing the
    // text.
    return aCr && --fLinesLeft <= 0;
}
