#pragma once

#include "TmdCustomATProcessor.h"
#include "TmdPhoneRecord.h"

#include <QList>
#include <QPair>
#include <QString>

#include <array>

class TATCommand;
class TmdCustomATDriver;
class TmdPhoneBook;

// The phone-book side of the GSM session. Reads a phone book (TS 27.007
// 8.12 +CPBS, 8.13 +CPBR) into a TmdPhoneBook, one location at a time: the
// size and the field lengths first, then each record line until every used
// location was read or the last one passed. The fields of a reply are those
// the driver line's parameters name. Holds which book is in hand and what
// the driver calls its memory, and the values the phone-book placeholders
// of a command line stand for.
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
    // The entry <PhBkPhone> and <PhBkName> (and their UCS2 forms) name.
    void setEntry(const QString &aPhone, const QString &aName);
    TMacroValues MacroValues() const;
    // Digits, "+", "*", "#" and the pause characters p, w and ",": what a
    // phone-book entry (or a number to call) may hold; the empty number too.
    static bool IsNumber(const QString &aPhone);

    // The book in hand, and the memory names the driver's settings give
    // each book type ("??" for the book in hand when it names none).
    TmdPhoneBookType Type() const { return fType; }
    void setType(TmdPhoneBookType aType) { fType = aType; }
    void LoadTypes(const TmdCustomATDriver *aDriver);
    QString MemName() const;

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
    // One answered line of a read, kept where its command says. True for a
    // record line: aOver then says whether the read is over.
    bool ReadReply(const TATCommand &aLine, const QString &aUseful, const TmdCustomATDriver *aDriver, bool &aOver);

private:
    void ReadEntry(const QString &aText, const std::array<quint8, 8> &aFields, TmdPhoneBookType aType);

    TmdPhoneBook *fBook;
    int fRecordNo = 0;
    TmdPhoneBookType fType = pltMem;
    QList<QPair<QString, TmdPhoneBookType>> fTypeNames;
    QString fPhone, fName;
};
