#pragma once

#include "TmdPhoneRecord.h"

#include <QString>

#include <array>

class TATCommand;
class TmdPhoneBook;

// Reads a phone book (TS 27.007 8.12 +CPBS, 8.13 +CPBR) into a TmdPhoneBook,
// one location at a time: the size and the field lengths first, then each
// record line until every used location was read or the last one passed.
// The fields of a reply are those the driver line's parameters name.
class PhoneBookReader
{
public:
    explicit PhoneBookReader(TmdPhoneBook *aBook) : fBook(aBook) {}

    // Queue positions of the read's closing lines (the drivers put the
    // character set back there), whose error does not end the read.
    static constexpr int kClosingLineFirst = 6;
    static constexpr int kClosingLineLast = 7;
    static bool MayFailAt(int aPosition) { return aPosition == kClosingLineFirst || aPosition == kClosingLineLast; }

    // The location the placeholder <PhBkRecNo> names.
    int RecordNo() const { return fRecordNo; }
    void setRecordNo(int aNo) { fRecordNo = aNo; }

    // A new read: the book emptied, location 1 first.
    void Start();
    // Used and total locations (p1, p2 of the line; a range gives its end).
    void ReadState(const QString &aText, const TATCommand *aLine);
    // Longest number and text (p1, p2 of the line).
    void ReadRange(const QString &aText, const TATCommand *aLine);
    // One record line answered: the next location is asked for, the entry
    // (p1..p4: index, number, text, date-time; +100 for UCS2 hex) is added.
    // True when the read is over.
    bool ReadRecord(const QString &aText, const std::array<quint8, 8> &aFields, TmdPhoneBookType aType);
    // The read ended: a book that did not say how many are used has the
    // number read.
    void Finish();

private:
    void ReadEntry(const QString &aText, const std::array<quint8, 8> &aFields, TmdPhoneBookType aType);

    TmdPhoneBook *fBook;
    int fRecordNo = 0;
};
