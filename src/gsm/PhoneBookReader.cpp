#include "PhoneBookReader.h"

#include "GsmDeviceState.h"
#include "TATCommand.h"
#include "TmdCustomATDriver.h"
#include "TmdPduSms.h"
#include "TmdPhoneBook.h"

namespace {

int ToIntOr(const QString &text, int fallback)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

} // namespace

void PhoneBookReader::Start()
{
    fBook->Clear();
    fRecordNo = 1;
}

void PhoneBookReader::ReadState(const QString &aText, const TATCommand *aLine)
{
    fBook->setUsed(-1);
    fBook->setTotal(-1);
    if (!aLine)
        return;
    const int p1 = aLine->Data[0], p2 = aLine->Data[1];
    if (p1 != 0)
        fBook->setUsed(ToIntOr(GetField(aText, p1), -1));
    if (p2 != 0) {
        QString total = GetField(aText, p2);
        // A range such as (1-250) gives its upper end.
        const qsizetype dash = total.indexOf(QLatin1Char('-'));
        if (dash >= 0)
            total = total.mid(dash + 1);
        fBook->setTotal(ToIntOr(total, -1));
    }
}

void PhoneBookReader::ReadRange(const QString &aText, const TATCommand *aLine)
{
    fBook->setMaxNumberLength(-1);
    fBook->setMaxCaptionLength(-1);
    if (!aLine)
        return;
    const int p1 = aLine->Data[0], p2 = aLine->Data[1];
    if (p1 != 0)
        fBook->setMaxNumberLength(ToIntOr(GetField(aText, p1), -1));
    if (p2 != 0)
        fBook->setMaxCaptionLength(ToIntOr(GetField(aText, p2), -1));
}

void PhoneBookReader::ReadEntry(const QString &aText, const std::array<quint8, 8> &aFields, TmdPhoneBookType aType)
{
    const QString text = GsmDeviceState::ReplyStripPrefix(aText);
    if (text.isEmpty())
        return;
    const auto &p = aFields;
    // A field number above 100 marks a field written as UCS2 hex.
    const auto field = [&text](int n) {
        if (n == 0)
            return QString();
        const QString v = GetField(text, n % 100);
        return n > 100 ? MdGsmPdu::HexToUcs2Text(v) : v;
    };
    const QString dateTime = field(p[3]);
    const QString phone = field(p[1]);
    const QString name = field(p[2]);
    if (phone.isEmpty() && name.isEmpty())
        return;
    const int index = p[0] != 0 ? ToIntOr(GetField(text, p[0]), 1) : 1;
    TmdPhoneRecord *rec = fBook->AddRecord(index, phone, name);
    rec->setItemType(aType);
    if (!dateTime.isEmpty())
        rec->setDateTime(MdGsmPdu::ParseModemDateTime(dateTime));
}

bool PhoneBookReader::ReadRecord(const QString &aText, const std::array<quint8, 8> &aFields, TmdPhoneBookType aType)
{
    ++fRecordNo;
    ReadEntry(aText, aFields, aType);
    const int used = fBook->Used();
    return fRecordNo > fBook->Total() || (used != -1 && fBook->count() >= used);
}

void PhoneBookReader::Finish()
{
    if (fBook->Used() == -1)
        fBook->setUsed(fBook->count());
}
