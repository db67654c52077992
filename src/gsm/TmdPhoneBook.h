#ifndef TMDPHONEBOOK_H
#define TMDPHONEBOOK_H

#include "TmdPhoneRecord.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

// An ordered list of owned phone-book records, with a small text file form:
// one line per record, Index,ItemType,"Phone","Caption" and CR LF, in the
// ANSI code page. The phone type is not stored in the file.
class TmdPhoneBook
{
public:
    TmdPhoneBook() = default;
    virtual ~TmdPhoneBook();

    TmdPhoneBook(const TmdPhoneBook &) = delete;
    TmdPhoneBook &operator=(const TmdPhoneBook &) = delete;

    int count() const { return int(fItems.size()); }
    TmdPhoneRecord *at(int aPosition) const;
    TmdPhoneRecord *operator[](int aPosition) const { return at(aPosition); }
    int indexOf(const TmdPhoneRecord *aRec) const;

    // Frees every record; the counts and lengths stay as they are.
    virtual void Clear();
    void Delete(int aPosition);
    void DeleteRecord(TmdPhoneRecord *aRec);
    void Assign(const TmdPhoneBook *aSource);

    // Adds a record. aIndex -1 takes the first free location and inserts the
    // record in index order (Used grows by one); any other index appends it.
    // A caption ending in "/H", "/W", "/M", "/F" or "/O" sets the phone type
    // and loses the suffix.
    TmdPhoneRecord *AddRecord(int aIndex, const QString &aPhone, const QString &aCaption);

    // First unused location of a list kept in rising index order; aListIndex
    // gets the list position where a record for it belongs.
    int GetFirstAvailableIndex(int &aListIndex) const;

    // Both answer false with errorString() set when the file cannot be
    // written or read; a failed save leaves an existing file as it was.
    virtual bool SaveToFile(const QString &aFileName);
    virtual bool LoadFromFile(const QString &aFileName);
    QString errorString() const { return fErrorString; }

    int Used() const { return fUsed; }
    void setUsed(int aUsed) { fUsed = aUsed; }
    int Total() const { return fTotal; }
    void setTotal(int aTotal) { fTotal = aTotal; }
    int MaxNumberLength() const { return fMaxNumLen; }
    void setMaxNumberLength(int aLen) { fMaxNumLen = aLen; }
    int MaxCaptionLength() const { return fMaxTxtLen; }
    void setMaxCaptionLength(int aLen) { fMaxTxtLen = aLen; }
    bool Valid() const { return fValid; }
    void setValid(bool aValid) { fValid = aValid; }
    TmdPhoneBookType TypeList() const { return fType; }
    void setTypeList(TmdPhoneBookType aType) { fType = aType; }

private:
    std::vector<std::unique_ptr<TmdPhoneRecord>> fItems;
    int fUsed = 0;
    int fTotal = 0;
    int fMaxNumLen = 0;
    int fMaxTxtLen = 0;
    bool fValid = false;
    TmdPhoneBookType fType = pltMem;
    QString fErrorString;
};

#endif // TMDPHONEBOOK_H
