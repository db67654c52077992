#ifndef TMDPHONERECORD_H
#define TMDPHONERECORD_H

#include <QDateTime>
#include <QString>

// Phone books a modem keeps (TS 27.007 +CPBS storages); the ordinal is the
// index of the driver's gsmPhoneBookMem settings line for that book.
enum TmdPhoneBookType {
    pltMem,
    pltSim,
    pltDialed,
    pltReceived,
    pltMissed,
    pltFixedSim,
    pltUnknown
};

// Kind of number, carried in a name suffix ("/H", "/W", "/M", "/F", "/O").
enum TmdPhoneRecordType {
    prtUnknown,
    prtHome,
    prtWork,
    prtMobile,
    prtFax,
    prtOther
};

class TmdPhoneBook;

// One entry of a phone book.
class TmdPhoneRecord
{
public:
    TmdPhoneRecord() = default;

    int Index() const { return fIndex; }
    QString Caption() const { return fCaption; }
    void setCaption(const QString &aCaption) { fCaption = aCaption; }
    QString Phone() const { return fPhone; }
    void setPhone(const QString &aPhone) { fPhone = aPhone; }
    TmdPhoneBookType ItemType() const { return fType; }
    void setItemType(TmdPhoneBookType aType) { fType = aType; }
    // Time stamp of a call-list entry; invalid when the entry has none.
    QDateTime DateTime() const { return fDateTime; }
    void setDateTime(const QDateTime &aDateTime) { fDateTime = aDateTime; }
    TmdPhoneRecordType PhoneType() const { return fPhoneType; }

    // Copies everything but the index; nothing happens for a null source.
    void Assign(const TmdPhoneRecord *aSource);

    // Whole-text wildcard match ('*' any run, '?' any one character) of the
    // phone and, failing that, of the caption.
    bool IsMatchPattern(const QString &aPattern, bool flCaseSens, bool flPhone,
                        bool flCaption) const;

    // The wildcard matcher used by IsMatchPattern.
    static bool WildcardMatch(const QString &aText, const QString &aPattern);

private:
    friend class TmdPhoneBook;

    int fIndex = 0;
    QString fCaption;
    QString fPhone;
    TmdPhoneBookType fType = pltMem;
    QDateTime fDateTime;
    TmdPhoneRecordType fPhoneType = prtUnknown;
};

#endif // TMDPHONERECORD_H
