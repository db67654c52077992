#pragma once

#include <QByteArray>
#include <QString>

// Collects the text of an unsolicited result code after its pattern has
// matched: to the end of the line (+CMGS, +CMS ERROR, +CMTI, +CLIP, ...), two
// lines with their line ends kept, the header and the PDU (+CMT, +CMGL), or
// to the end of the line outside double quotes, a quoted string's own line
// ends kept (+CUSD, whose text may run over lines). The bytes are kept as
// received; at most a given number, the rest of a longer text is discarded
// (its line ends still count).
class UnsolicitedLines
{
public:
    enum Extent { ToLineEnd, TwoLines, QuotedLine };

    explicit UnsolicitedLines(qsizetype aLimit) : fLimit(aLimit) {}

    void begin(Extent aExtent);
    // Feeds one received byte; true when the text is complete.
    bool add(char aByte);
    // The text in the code page of the modem traffic (AnsiCodePage).
    QString text() const;
    // The bytes as received, for a text in a character set of its own.
    QByteArray bytes() const { return fBytes; }
    // Lets the text and its buffer go.
    void clear();
    // Bytes discarded from the text since begin().
    qsizetype discarded() const { return fDiscarded; }
    // Bytes the buffer holds room for.
    qsizetype capacity() const { return fBytes.capacity(); }

private:
    void append(char aByte);

    QByteArray fBytes;
    Extent fExtent = ToLineEnd;
    int fLinesLeft = 0;
    bool fInQuotes = false;
    qsizetype fLimit;
    qsizetype fDiscarded = 0;
};
