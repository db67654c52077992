/*
 * Keeps phone-book records in a vector that owns them, and turns them into text lines and back.
 * Assign() and LoadFromFile() build their records through AddRecord(), so its caption suffix
 * handling also touches copied and loaded entries. Record pointers handed out stay valid while the
 * vector grows, but die with their record on Clear() or Delete().
 */
#include "TmdPhoneBook.h"

#include "AnsiCodePage.h"
#include "TmdCustomATDriver.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

TmdPhoneBook::~TmdPhoneBook() = default;

TmdPhoneRecord *TmdPhoneBook::at(int aPosition) const
{
    if (aPosition < 0 || aPosition >= count())
        return nullptr;
    return fItems[size_t(aPosition)].get();
}

int TmdPhoneBook::indexOf(const TmdPhoneRecord *aRec) const
{
    for (size_t i = 0; i < fItems.size(); ++i) {
        // Compares addresses, not contents: an equal record in another book gives -1.
        if (fItems[i].get() == aRec)
            return int(i);
    }
    return -1;
}

void TmdPhoneBook::Clear()
{
    fItems.clear();
}

void TmdPhoneBook::Delete(int aPosition)
{
    if (aPosition < 0 || aPosition >= count())
        return;
    fItems.erase(fItems.begin() + aPosition);
}

void TmdPhoneBook::DeleteRecord(TmdPhoneRecord *aRec)
{
    // A null or foreign record gives -1 from indexOf(), which Delete() ignores. After a hit, aRec
    // points to a destroyed record.
    Delete(indexOf(aRec));
}

void TmdPhoneBook::Assign(const TmdPhoneBook *aSource)
{
    if (!aSource || aSource == this)
        return;
    Clear();
    for (const auto &src : aSource->fItems) {
        TmdPhoneRecord *rec = AddRecord(src->Index(), src->Phone(), src->Caption());
        // AddRecord() may have cut a suffix that setCaption() put into the source, and it set this
        // book's type; this copy brings back the source's caption and both types.
        rec->Assign(src.get());
    }
    fTotal = aSource->fTotal;
    fUsed = aSource->fUsed;
    fType = aSource->fType;
    fMaxNumLen = aSource->fMaxNumLen;
    fMaxTxtLen = aSource->fMaxTxtLen;
}

TmdPhoneRecord *TmdPhoneBook::AddRecord(int aIndex, const QString &aPhone, const QString &aCaption)
{
    auto rec = std::make_unique<TmdPhoneRecord>();
    rec->fPhone = aPhone;
    rec->fType = fType;

    QString caption = aCaption;
    // At least one character must stand before the suffix: "A/H" becomes "A" with prtHome, while
    // "/H" alone, "Ann/h" and "Ann/X" stay whole with prtUnknown.
    if (caption.size() > 2 && caption.at(caption.size() - 2) == QLatin1Char('/')) {
        static const struct { QChar letter; TmdPhoneRecordType type; } suffixes[] = {
            { QLatin1Char('H'), prtHome },  { QLatin1Char('W'), prtWork },
            { QLatin1Char('M'), prtMobile }, { QLatin1Char('F'), prtFax },
            { QLatin1Char('O'), prtOther },
        };
        const QChar last = caption.back();
        for (const auto &s : suffixes) {
            if (last == s.letter) {
                rec->fPhoneType = s.type;
                caption.chop(2);
                break;
            }
        }
    }
    rec->fCaption = caption;

    TmdPhoneRecord *result = rec.get();
    if (aIndex == -1) {
        int position = 0;
        // Must run before the insert: it also sets position, the place that keeps the list in
        // index order.
        rec->fIndex = GetFirstAvailableIndex(position);
        ++fUsed;
        fItems.insert(fItems.begin() + position, std::move(rec));
    } else {
        rec->fIndex = aIndex;
        fItems.push_back(std::move(rec));
    }
    return result;
}

int TmdPhoneBook::GetFirstAvailableIndex(int &aListIndex) const
{
    // Starting from 0 makes a gap before the first record count: with 2 and 3 taken, 2 - 0 exceeds
    // 1, so location 1 at list position 0 is given.
    int previous = 0;
    for (size_t i = 0; i < fItems.size(); ++i) {
        const int index = fItems[i]->Index();
        if (index - previous > 1) {
            aListIndex = int(i);
            return index - 1;
        }
        previous = index;
    }
    // Without a gap the record goes to the end, numbered one above the last, or 1 in an empty
    // book.
    aListIndex = count();
    return fItems.empty() ? 1 : fItems.back()->Index() + 1;
}

bool TmdPhoneBook::SaveToFile(const QString &aFileName)
{
    fErrorString.clear();
    QByteArray data;
    for (const auto &rec : fItems) {
        const QString line = QStringLiteral("%1,%2,\"%3\",\"%4\"\r\n")
                                 .arg(uint(rec->Index()))
                                 .arg(uint(rec->ItemType()))
                                 .arg(rec->Phone(), rec->Caption());
        data += AnsiCodePage::fromUnicode(line);
    }
    // Written through a temporary file so that a failed write never leaves
    // a half book in place of the previous one.
    QSaveFile file(aFileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        fErrorString = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

bool TmdPhoneBook::LoadFromFile(const QString &aFileName)
{
    fErrorString.clear();
    QFile file(aFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        fErrorString = file.errorString();
        return false;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        fErrorString = file.errorString();
        return false;
    }
    // The old records are dropped only now that the whole file is read; a failed open or read
    // leaves them.
    Clear();
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = AnsiCodePage::toUnicode(data).split(lineEnd, Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        bool ok = false;
        int index = GetField(line, 1).toInt(&ok);
        if (!ok)
            index = 1;
        int type = GetField(line, 2).toInt(&ok);
        // The range check keeps the cast below inside the enum: 6 is the highest type taken, and 7
        // becomes pltUnknown.
        if (!ok || type < pltMem || type > pltUnknown)
            type = pltUnknown;
        TmdPhoneRecord *rec = AddRecord(index, GetField(line, 3), GetField(line, 4));
        rec->setItemType(TmdPhoneBookType(type));
    }
    return true;
}
