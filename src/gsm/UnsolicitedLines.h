#pragma once

#include <QString>

// Collects the text of an unsolicited result code after its pattern has
// matched: to the end of the line (+CMGS, +CMS ERROR, +CMTI, +CLIP, ...), or
// two lines with their line ends kept, the header and the PDU (+CMT, +CMGL).
class UnsolicitedLines
{
public:
    enum Extent { ToLineEnd, TwoLines };

    void begin(Extent aExtent);
    // Feeds one received character; true when the text is complete.
    bool add(QChar aChar, bool aCr);
    QString text() const { return fText; }

private:
    QString fText;
    Extent fExtent = ToLineEnd;
    int fLinesLeft = 0;
};
