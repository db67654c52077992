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

// The text between the quotes of a V.250 string constant (5.4.2.2): a quote,
// a backslash and control characters go as a backslash and two hex digits,
// so that the value cannot end the string or the command line.
QString QuotedStringContent(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += u'\\' + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        else
            out += c;
    }
    return out;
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

bool PhoneBookReader::ReadReply(const TATCommand &aLine, const QString &aUseful, const TmdCustomATDriver *aDriver,
                                bool &aOver)
{
    switch (aLine.idCmd) {
    case gsmGetPhoneBookMem:
        ReadState(aUseful, &aLine);
        return false;
    case gsmGetPhoneBookMemRange:
        ReadRange(aUseful, &aLine);
        return false;
    case gsmPhoneBookRead: {
        if (aLine.Data[0] == 0)
            return false;
        // The fields of a record line: the driver's settings line of the
        // book in hand, else the line's own.
        const int setting = aDriver ? aDriver->IndexOfSetting(gsmPhoneBookMem, int(fType)) : -1;
        aOver = ReadRecord(aUseful, setting >= 0 ? aDriver->Settings(setting)->Data : aLine.Data, fType);
        return true;
    }
    default:
        return false;
    }
}

void PhoneBookReader::LoadTypes(const TmdCustomATDriver *aDriver)
{
    fTypeNames.clear();
    if (!aDriver)
        return;
    for (int t = pltMem; t <= pltUnknown; ++t) {
        const int at = aDriver->IndexOfSetting(gsmPhoneBookMem, t);
        if (at >= 0)
            fTypeNames.append({ aDriver->Settings(at)->fCommand, TmdPhoneBookType(t) });
    }
}

QString PhoneBookReader::MemName() const
{
    for (const auto &entry : fTypeNames) {
        if (entry.second == fType)
            return entry.first;
    }
    return QStringLiteral("??");
}

void PhoneBookReader::setEntry(const QString &aPhone, const QString &aName)
{
    fPhone = aPhone;
    fName = aName;
}

TMacroValues PhoneBookReader::MacroValues() const
{
    return {
        { QLatin1String("<PhBkMem>"), MemName() },
        { QLatin1String("<PhBkRecNo>"), QString::number(fRecordNo) },
        { QLatin1String("<PhBkPhone>"), fPhone },
        { QLatin1String("<PhBkName>"), QuotedStringContent(fName) },
        { QLatin1String("<PhBkPhoneU>"), MdGsmPdu::Ucs2TextToHex(fPhone) },
        { QLatin1String("<PhBkNameU>"), MdGsmPdu::Ucs2TextToHex(fName) },
    };
}

bool PhoneBookReader::IsNumber(const QString &aPhone)
{
    // TS 27.007 +CPBW <number>: the dialling digits a phone book holds
    // (TS 24.008 10.5.4.7, TS 31.102 EF ADN), "+" for the international
    // form, and the pause and wait characters of a DTMF suffix.
    for (const QChar c : aPhone) {
        if (!(c >= u'0' && c <= u'9') && !QStringView(u"+*#pPwW,").contains(c))
            return false;
    }
    return true;
}
