#include "UnsolicitedLines.h"

#include "AnsiCodePage.h"

namespace {

// A USSD string holds at most 182 characters (TS 23.038 6.1.2.3); a quote
// left open by a faulty modem ends the text after this many line ends
// rather than hold every later line.
constexpr int kQuotedLineEnds = 16;

} // namespace

void UnsolicitedLines::begin(Extent aExtent)
{
    fExtent = aExtent;
    fLinesLeft = aExtent == TwoLines ? 2 : aExtent == QuotedLine ? kQuotedLineEnds + 1 : 1;
    fInQuotes = false;
    clear();
}

void UnsolicitedLines::clear()
{
    // Qt 6 frees the buffer of a cleared array.
    fBytes.clear();
    fDiscarded = 0;
}

QString UnsolicitedLines::text() const
{
    return AnsiCodePage::toUnicode(fBytes);
}

void UnsolicitedLines::append(char aByte)
{
    if (fBytes.size() < fLimit)
        fBytes += aByte;
    else
        ++fDiscarded;
}

bool UnsolicitedLines::add(char aByte)
{
    const bool cr = aByte == '\r';
    switch (fExtent) {
    case ToLineEnd:
        if (cr)
            return true;
        append(aByte);
        return false;
    case TwoLines:
        append(aByte);
        return cr && --fLinesLeft <= 0;
    case QuotedLine:
        if (aByte == '"')
            fInQuotes = !fInQuotes;
        if (cr && (!fInQuotes || --fLinesLeft <= 0))
            return true;
        append(aByte);
        return false;
    }
    return false;
}
