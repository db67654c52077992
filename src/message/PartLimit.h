#pragma once

#include <QString>

// The most parts one message may have, and whether a text fits in them. A
// concatenated message numbers its parts in one octet (TS 23.040
// 9.2.3.24.1), so a longer text cannot be sent at all: every way in and the
// dispatch ask here.
class PartLimit
{
public:
    static constexpr int MaxParts = 255;

    // Whether text fits in MaxParts parts in the coding it would be sent in.
    static bool fits(const QString &text);
    // The parts text is sent in (TS 23.040 9.2.3.24.1), in the coding it
    // would be sent in.
    static int partCount(const QString &text);
};
