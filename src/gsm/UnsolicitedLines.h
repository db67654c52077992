#pragma once

#include <QString>

// Collects the text of an unsolicited result code after its pattern has
// matched: to the end of the line (+CMGS, +CMS ERROR, +CMTI, +CLIP, ...), or
// two lines with their line ends kept, the header and the PDU (+CMT, +CMGL).
// At most a given number of characters is kept; the rest of a longer text is
// discarded (its line ends still count).
class UnsolicitedLines
{
public:
    enum Extent { ToLineEnd, TwoLines };

    explicit UnsolicitedLines(qsizetype aLimit) : fLimit(aLimit) {}

    void begin(Extent aExtent);
    // Feeds one received character; true when the text is complete.
    bool add(QChar aChar, bool aCr);
    QString text() const { return fText; }
    // Lets the text and its buffer go.
    void clear();
    // Characters discarded from the text since begin().
    qsizetype discarded() const { return fDiscarded; }
    // Characters the buffer holds room for.
    qsizetype capacity() const { return fText.capacity(); }

private:
    void append(QChar aChar);

    QString fText;
    Extent fExtent = ToLineEnd;
    int fLinesLeft = 0;
    qsizetype fLimit;
    qsizetype fDiscarded = 0;
};
