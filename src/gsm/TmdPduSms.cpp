#include "TmdPduSms.h"

#include <QtCore/QLocale>
#include <QtCore/QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>

using namespace MdGsmPdu;

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Octet value of a hex character; -1 for anything else. The decoder accepts
// both cases (it upper-cases its input first).
constexpr std::array<signed char, 256> makeHexTable(bool lowerToo)
{
    std::array<signed char, 256> table {};
    for (auto &v : table)
        v = -1;
    for (int i = 0; i < 10; ++i)
        table['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
        table['A' + i] = static_cast<signed char>(10 + i);
        if (lowerToo)
            table['a' + i] = static_cast<signed char>(10 + i);
    }
    return table;
}
constexpr std::array<signed char, 256> kUpperHex = makeHexTable(false);
constexpr std::array<signed char, 256> kAnyCaseHex = makeHexTable(true);

int hexValue(QChar ch, const std::array<signed char, 256> &table)
{
    const char16_t u = ch.unicode();
    return u < 256 ? table[u] : -1;
}

// The octets of a hex string, pair by pair; a pair with a non-hex character
// and a lone trailing digit read as 0. (The decoder's hot path: one table
// lookup per character.)
template <bool AnyCase>
void hexToOctetsInto(QStringView hex, char *out)
{
    const std::array<signed char, 256> &table = AnyCase ? kAnyCaseHex : kUpperHex;
    const char16_t *in = hex.utf16();
    const qsizetype full = hex.size() / 2;
    for (qsizetype i = 0; i < full; ++i) {
        const char16_t a = in[2 * i];
        const char16_t b = in[2 * i + 1];
        const int hi = a < 256 ? table[a] : -1;
        const int lo = b < 256 ? table[b] : -1;
        out[i] = (hi | lo) < 0 ? char(0) : static_cast<char>(hi << 4 | lo);
    }
    if (hex.size() % 2)
        out[full] = 0;
}

template <bool AnyCase>
QByteArray hexToOctets(QStringView hex)
{
    QByteArray octets((hex.size() + 1) / 2, Qt::Uninitialized);
    hexToOctetsInto<AnyCase>(hex, octets.data());
    return octets;
}

void appendHex(QString &out, unsigned octet)
{
    out.append(QLatin1Char(kHexDigits[(octet >> 4) & 0xF]));
    out.append(QLatin1Char(kHexDigits[octet & 0xF]));
}

void appendHex(QString &out, QByteArrayView octets)
{
    for (const char c : octets)
        appendHex(out, static_cast<unsigned char>(c));
}

quint8 octetAt(QByteArrayView octets, qsizetype i)
{
    return i >= 0 && i < octets.size() ? static_cast<quint8>(octets[i]) : quint8(0);
}

QString decodeAddressOctets(QByteArrayView octets, qsizetype start, int length, quint8 type)
{
    if (length <= 0 || start >= octets.size())
        return {};
    const QByteArrayView value = octets.sliced(start, qMin<qsizetype>((length + 1) / 2, octets.size() - start));
    if ((type & 0xD0) == 0xD0) {
        // Alphanumeric (TON 101): GSM 7-bit packed, TS 23.040 9.1.2.5.
        return GsmToText(UnpackSeptetsFromOctets(value, 4 * length / 7, 0));
    }
    QString digits;
    digits.reserve(value.size() * 2);
    for (const char c : value) {
        const unsigned octet = static_cast<unsigned char>(c);
        digits.append(QLatin1Char(kHexDigits[octet & 0xF]));
        if ((octet >> 4) == 0xF)
            break;
        digits.append(QLatin1Char(kHexDigits[octet >> 4]));
    }
    return digits;
}

// Message class 0 ("flash", displayed at once) as TS 23.038 4 defines it: the
// general data coding groups with their class bits meaningful, or group F.
bool isClassZero(quint8 dcs)
{
    if ((dcs & 0xC0) == 0x00 || (dcs & 0xC0) == 0x40)
        return (dcs & 0x10) && (dcs & 0x03) == 0;
    if ((dcs & 0xF0) == 0xF0)
        return (dcs & 0x03) == 0;
    return false;
}

// The alphabet of the user data by the coding group of TS 23.038 4.
TmdPduCoding codingOfDcs(quint8 dcs)
{
    switch (dcs >> 4) {
    case 0xC: // message waiting, discard message
    case 0xD: // message waiting, store message, default alphabet
        return pc7bit;
    case 0xE: // message waiting, store message, UCS2
        return pc16bit;
    case 0xF: // data coding / message class: bit 2 chooses 8-bit data
        return (dcs & 0x04) ? pc8bit : pc7bit;
    default:
        switch ((dcs >> 2) & 0x03) {
        case 1:
            return pc8bit;
        case 2:
            return pc16bit;
        default:
            return pc7bit;
        }
    }
}

// TS 23.040 9.2.3.12.1, relative validity period.
double relativeValidityDays(quint8 v)
{
    if (v <= 143)
        return (v + 1) / 288.0;
    if (v <= 167)
        return (v - 143) / 48.0 + 0.5;
    if (v <= 196)
        return v - 166;
    return (v - 192) * 7.0;
}

quint8 relativeValidityOctet(double days)
{
    // Whole seconds, so that a duration such as one hour (1/24 day) is not
    // cut below its step by the binary fraction.
    if (!(days > 0))
        return 0;
    const double seconds = std::round(std::min(days, 1e6) * 86400.0);
    const long long s = static_cast<long long>(seconds);
    long long v;
    if (s < 43200)
        v = s < 300 ? 0 : s / 300 - 1;
    else if (s < 86400)
        v = (s - 43200) / 1800 + 143;
    else if (s < 31 * 86400)
        v = s / 86400 + 166;
    else
        v = s / (7 * 86400) + 192;
    return static_cast<quint8>(qBound(0LL, v, 255LL));
}

const QDate kDaysEpoch(1899, 12, 30);

} // namespace

// ---------------------------------------------------------------------------
// Conversion routines

namespace MdGsmPdu {

quint8 HexToByte(QStringView hex, qsizetype pos)
{
    if (pos < 0 || pos + 1 >= hex.size())
        return 0;
    const int hi = hexValue(hex[pos], kUpperHex);
    const int lo = hexValue(hex[pos + 1], kUpperHex);
    return (hi < 0 || lo < 0) ? 0 : static_cast<quint8>(hi << 4 | lo);
}

int SwappedBcdToInt(quint8 octet)
{
    return (octet & 0x0F) * 10 + (octet >> 4);
}

QString HexToLatin1Text(QStringView hex, qsizetype start)
{
    if (start < 0)
        start = 0;
    if (start >= hex.size())
        return {};
    const QByteArray octets = hexToOctets<false>(hex.sliced(start));
    return QString::fromLatin1(octets.constData(), (hex.size() - start) / 2);
}

QString HexToUcs2Text(QStringView hex, qsizetype start)
{
    if (hex.size() < 2)
        return {};
    if (start < 0)
        start = 0;
    if (HexToByte(hex, start) == 0x80)
        start += 2;
    QString text;
    if (start < hex.size())
        text.reserve((hex.size() - start) / 4);
    for (qsizetype i = start; i + 3 < hex.size(); i += 4)
        text.append(QChar(char16_t(HexToByte(hex, i) << 8 | HexToByte(hex, i + 2))));
    return text;
}

QString Latin1TextToHex(QStringView text)
{
    QString hex;
    hex.reserve(text.size() * 2);
    for (const QChar ch : text)
        appendHex(hex, ch.unicode() & 0xFF);
    return hex;
}

QString Ucs2TextToHex(QStringView text)
{
    QString hex;
    hex.reserve(text.size() * 4);
    for (const QChar ch : text) {
        appendHex(hex, ch.unicode() >> 8);
        appendHex(hex, ch.unicode() & 0xFF);
    }
    return hex;
}

bool IsPhoneNumber(QStringView address)
{
    for (qsizetype i = 0; i < address.size(); ++i) {
        const QChar ch = address[i];
        if (ch >= u'0' && ch <= u'9')
            continue;
        if (i == 0 && ch == u'+')
            continue;
        return false;
    }
    return true;
}

TmdPduCoding DetectCoding(QStringView text)
{
    TmdPduCoding coding = pc7bit;
    for (const QChar ch : text) {
        if (ch.unicode() >= 0x100)
            return pc16bit;
        if (ch.unicode() >= 0x80)
            coding = pc8bit;
    }
    return coding;
}

QString EncodeAddress(const QString &address, bool isServiceCentre)
{
    QString field;
    if (IsPhoneNumber(address)) {
        const QStringView digits = address.startsWith(u'+') ? QStringView(address).sliced(1) : QStringView(address);
        if (digits.isEmpty())
            return isServiceCentre ? QStringLiteral("00") : QStringLiteral("0081");
        const qsizetype octets = (digits.size() + 1) / 2;
        field.reserve(4 + octets * 2);
        appendHex(field, static_cast<unsigned>(isServiceCentre ? octets + 1 : digits.size()) & 0xFF);
        field.append(QLatin1String("91")); // international, ISDN/telephone numbering plan
        for (qsizetype i = 0; i < digits.size(); i += 2) {
            field.append(i + 1 < digits.size() ? digits[i + 1] : QChar(u'F'));
            field.append(digits[i]);
        }
        return field;
    }
    const QByteArray codes = TextToGsm(address);
    const QByteArray packed = PackSeptetsToOctets(codes, 0);
    const qsizetype length = isServiceCentre ? packed.size() + 1 : (7 * codes.size() + 3) / 4;
    appendHex(field, static_cast<unsigned>(length) & 0xFF);
    field.append(QLatin1String("D0")); // alphanumeric, TS 23.038 7-bit
    appendHex(field, packed);
    return field;
}

QString DecodeAddress(QStringView hex, qsizetype start, int length, quint8 type)
{
    if (start < 0)
        start = 0;
    if (start >= hex.size())
        return {};
    return decodeAddressOctets(hexToOctets<false>(hex.sliced(start)), 0, length, type);
}

QDateTime ParseModemDateTime(const QString &text)
{
    const QString s = text.trimmed();
    bool allOk = true;
    auto number = [&](qsizetype from, qsizetype len) {
        const QStringView piece = QStringView(s).mid(from, len);
        if (piece.isEmpty()) {
            allOk = false;
            return 0;
        }
        int v = 0;
        for (const QChar ch : piece) {
            if (ch < u'0' || ch > u'9') {
                allOk = false;
                return 0;
            }
            v = v * 10 + (ch.unicode() - u'0');
        }
        return v;
    };
    const int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    if (!allOk)
        return {};
    const QDate date(year, month, day);
    const QTime time(hour, minute, 0);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

double DateTimeToDays(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return 0.0;
    return double(kDaysEpoch.daysTo(dateTime.date())) + dateTime.time().msecsSinceStartOfDay() / 86400000.0;
}

QDateTime DaysToDateTime(double days)
{
    if (days == 0.0 || !std::isfinite(days) || std::fabs(days) > 3.0e6)
        return {};
    double whole = std::floor(days);
    long long msecs = std::llround((days - whole) * 86400000.0);
    if (msecs >= 86400000) {
        whole += 1;
        msecs = 0;
    }
    return QDateTime(kDaysEpoch.addDays(static_cast<qint64>(whole)),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)));
}

} // namespace MdGsmPdu

// ---------------------------------------------------------------------------
// TmdPduSms

TmdPduSms::TmdPduSms(bool aIncoming)
{
    Clear();
    fIncoming = aIncoming;
    fCoding = pcAuto;
    if (!aIncoming) {
        fTTLType = ttlOffset;
        fTTLValue = 4.0;
    }
}

void TmdPduSms::Clear()
{
    fPhone.clear();
    fServiceCenter.clear();
    fText.clear();
    // Derived from the text: a stale copy would be encoded in place of the
    // (now empty) text.
    fText7bit.clear();
    fDateTime = QDateTime();
    fReportDateTime = QDateTime();
    fPartCount = 1;
    fPartNumber = 1;
    fPartId = 0;
    fIsEmpty = true;
    fAutoCutText = false;
    fReport = false;
    fAlert = false;
    fReportStatus = 0;
    fRefId = 0;
    fPhoneType = 0;
    fUserDataHeader.clear();
    fConcatenated = false;
    fParameterIndicator = 0;
}

void TmdPduSms::Assign(const TmdPduSms *aSrc)
{
    if (!aSrc)
        return;
    fPhone = aSrc->fPhone;
    fServiceCenter = aSrc->fServiceCenter;
    fDateTime = aSrc->fDateTime;
    setText(QString(aSrc->fText));
}

int TmdPduSms::MaxLenForCoding(TmdPduCoding aCoding)
{
    switch (aCoding) {
    case pc7bit:
        return 160;
    case pc8bit:
        return 140;
    default:
        return 70;
    }
}

void TmdPduSms::setText(const QString &aText)
{
    fText = aText;
    if (fText.isEmpty()) {
        fText7bit.clear();
        // An empty text is one empty part, not the parts of the previous text.
        if (fAutoCutText)
            fPartCount = 1;
        return;
    }
    measureText();
}

void TmdPduSms::setCoding(TmdPduCoding aCoding)
{
    if (aCoding == fCoding)
        return;
    fCoding = aCoding;
    if (!fText.isEmpty())
        measureText();
}

void TmdPduSms::measureText()
{
    if (fCoding == pcAuto)
        fCoding = DetectCoding(fText);
    const int capacity = MaxLenForCoding(fCoding);
    // Room of the concatenation header (TS 23.040 9.2.3.24.1, 6 octets):
    // 7 septets with the fill bit, 6 octets, 3 UCS2 characters.
    const int reserve = fCoding == pc7bit ? 7 : fCoding == pc8bit ? 6 : 3;
    qsizetype measured;
    if (fCoding == pc7bit) {
        fText7bit = TextToGsm(fText);
        measured = fText7bit.size();
    } else {
        fText7bit.clear();
        measured = fText.size();
    }
    fPartMaxLen = measured > capacity ? capacity - reserve : capacity;
    if (fAutoCutText) {
        int parts = 1;
        for (qsizetype end = partEnd(0); end < measured; end = partEnd(end))
            ++parts;
        fPartCount = parts;
    }
    fIsEmpty = false;
}

// Where a part that begins at aStart ends, in the units the coding counts
// (GSM codes for pc7bit, UTF-16 units otherwise). A part never ends between
// the escape and the code it escapes, nor between the halves of a surrogate
// pair: the recipient would see neither character. It then ends one unit
// early.
qsizetype TmdPduSms::partEnd(qsizetype aStart) const
{
    const bool septets = fCoding == pc7bit;
    const qsizetype size = septets ? fText7bit.size() : fText.size();
    qsizetype end = qMin(size, aStart + qMax(1, fPartMaxLen));
    if (end >= size || end <= aStart)
        return end;
    if (septets) {
        // Escape pairs are found from the part's start, which is never the
        // second code of a pair.
        qsizetype i = aStart;
        while (i < end) {
            const qsizetype step = fText7bit[i] == GsmEscape ? 2 : 1;
            if (i + step > end)
                break;
            i += step;
        }
        if (i > aStart)
            end = i;
    } else if (fCoding == pc16bit && fText[end - 1].isHighSurrogate() && fText[end].isLowSurrogate()
               && end - 1 > aStart) {
        --end;
    }
    return end;
}

void TmdPduSms::partBounds(int aPart, qsizetype &aStart, qsizetype &aLength) const
{
    const qsizetype size = fCoding == pc7bit ? fText7bit.size() : fText.size();
    qsizetype start = 0;
    qsizetype end = partEnd(0);
    for (int p = 2; p <= aPart; ++p) {
        start = end;
        if (start >= size)
            break; // past the last part: empty
        end = partEnd(start);
    }
    aStart = start;
    aLength = end - start;
}

QString TmdPduSms::GetUserDataHeader() const
{
    if (!fIsHeader)
        return {};
    // UDHL 05; IE 00 (concatenated short messages, 8-bit reference), IEDL 03.
    QString header = QStringLiteral("050003");
    appendHex(header, static_cast<unsigned>(fPartId) & 0xFF);
    appendHex(header, static_cast<unsigned>(fPartCount) & 0xFF);
    appendHex(header, static_cast<unsigned>(fPartNumber) & 0xFF);
    return header;
}

quint8 TmdPduSms::GetFirstOctet()
{
    quint8 fo = 0;
    if (fIncoming) {
        if (fReport)
            fo = 0x02; // TP-MTI SMS-STATUS-REPORT
        if (!fNotLast)
            fo |= 0x04; // TP-MMS: no more messages waiting
    } else {
        fo = 0x01; // TP-MTI SMS-SUBMIT
        switch (fTTLType) {
        case ttlOffset:
            fo |= 0x10;
            break;
        case ttlExt:
            fo |= 0x08;
            break;
        case ttlAbs:
            fo |= 0x18;
            break;
        case ttlNone:
            break;
        }
    }
    if (fConfirm)
        fo |= 0x20; // TP-SRR / TP-SRI
    if (!fIsHeader)
        fIsHeader = fPartCount > 1;
    if (fIsHeader)
        fo |= 0x40; // TP-UDHI
    return fo;
}

void TmdPduSms::SetFirstOctet(quint8 fo)
{
    fIncoming = (fo & 0x03) == 0x03 ? true : (fo & 0x01) == 0;
    fIsHeader = fo & 0x40;
    fReport = fo & 0x02;
    fConfirm = fo & 0x20;
    fNotLast = !(fo & 0x04);
    if ((fo & 0x18) == 0x18)
        fTTLType = ttlAbs;
    else if (fo & 0x08)
        fTTLType = ttlExt;
    else if (fo & 0x10)
        fTTLType = ttlOffset;
    else
        fTTLType = ttlNone;
}

// TS 23.040 9.2.3.11: year, month, day, hour, minute, second and time zone in
// quarter hours, each as swapped semi-octets; bit 3 of the zone octet is the
// sign (set west of Greenwich).
QDateTime TmdPduSms::DecodeTimeStamp(QByteArrayView octets, qsizetype &pos)
{
    int v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = SwappedBcdToInt(octetAt(octets, pos + i));
    const quint8 zone = octetAt(octets, pos + 6);
    pos += 7;
    int quarters = (zone & 0x07) * 10 + (zone >> 4);
    if (zone & 0x08)
        quarters = -quarters;
    fGmt = quarters / 4;
    const int year = v[0] <= 90 ? 2000 + v[0] : 1900 + v[0];
    const QDate date(year, v[1], v[2]);
    const QTime time(v[3], v[4], v[5]);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::OffsetFromUTC, quarters * 15 * 60);
}

QString TmdPduSms::EncodeTimeStamp(const QDateTime &aDateTime) const
{
    QString stamp;
    if (!aDateTime.isValid()) {
        // No time: all-zero fields, which decode back to "no time".
        stamp.fill(u'0', 14);
        return stamp;
    }
    stamp.reserve(14);
    const QDate d = aDateTime.date();
    const QTime t = aDateTime.time();
    const int fields[6] = {d.year() % 100, d.month(), d.day(), t.hour(), t.minute(), t.second()};
    for (const int f : fields) {
        stamp.append(QLatin1Char(char('0' + f % 10)));
        stamp.append(QLatin1Char(char('0' + f / 10)));
    }
    int quarters = aDateTime.offsetFromUtc() / (15 * 60);
    const bool west = quarters < 0;
    quarters = qMin(qAbs(quarters), 79);
    stamp.append(QLatin1Char(char('0' + quarters % 10)));
    stamp.append(QLatin1Char(kHexDigits[quarters / 10 | (west ? 0x08 : 0)]));
    return stamp;
}

QStringList TmdPduSms::SubmitPdus(int aPartId)
{
    setServiceCenter(QString());
    setIncoming(false);
    setPartId(aPartId);
    if (!fAutoCutText)
        return { AsPDU() };
    QStringList pdus;
    for (int n = 1; n <= fPartCount; ++n) {
        setPartNumber(n);
        pdus.append(AsPDU());
    }
    return pdus;
}

QStringList TmdPduSms::SubmitPdus(const QString &aPhone, const QString &aText, bool aConfirm, int aPartId)
{
    TmdPduSms sms(false);
    sms.setPhone(aPhone);
    sms.setAutoCutText(true);
    sms.setText(aText);
    sms.setDateTime(QDateTime::currentDateTime());
    sms.setConfirm(aConfirm);
    return sms.SubmitPdus(aPartId);
}

QString TmdPduSms::AsPDU()
{
    QString pdu;
    pdu.reserve(64 + 2 * 160);
    pdu.append(EncodeAddress(fServiceCenter, true));
    appendHex(pdu, GetFirstOctet());
    if (!fIncoming || fReport)
        appendHex(pdu, fRefId);
    pdu.append(EncodeAddress(fPhone, false));
    if (fReport) {
        pdu.append(EncodeTimeStamp(fDateTime));
        pdu.append(EncodeTimeStamp(fReportDateTime));
        appendHex(pdu, fReportStatus);
        fIsEmpty = false;
        return pdu;
    }
    pdu.append(QLatin1String("00")); // TP-PID: default

    if (fPartMaxLen < 1)
        fPartMaxLen = MaxLenForCoding(fCoding);
    qsizetype start = 0;
    qsizetype length = 0;
    partBounds(fAutoCutText ? qMax(1, fPartNumber) : 1, start, length);

    const QString header = GetUserDataHeader();
    const qsizetype headerOctets = header.size() / 2;

    // TP-DCS: general data coding, class 0 when a flash message.
    const char alphabet = fCoding == pc7bit ? '0' : fCoding == pc8bit ? '4' : '8';
    pdu.append(QLatin1Char(fAlert ? '1' : '0'));
    pdu.append(QLatin1Char(alphabet));

    if (fIncoming) {
        pdu.append(EncodeTimeStamp(fDateTime));
    } else if (fTTLType == ttlOffset) {
        appendHex(pdu, relativeValidityOctet(fTTLValue));
    } else if (fTTLType != ttlNone) {
        pdu.append(EncodeTimeStamp(DaysToDateTime(fTTLValue)));
    }

    qsizetype udl;
    if (fCoding == pc7bit)
        udl = headerOctets + length + (headerOctets > 0 ? 1 : 0);
    else if (fCoding == pc8bit)
        udl = headerOctets + length;
    else
        udl = headerOctets + 2 * length;
    appendHex(pdu, static_cast<unsigned>(udl) & 0xFF);
    pdu.append(header);

    if (fCoding == pc7bit) {
        const QByteArrayView part = QByteArrayView(fText7bit).sliced(start, length);
        if (headerOctets > 0) {
            // One 0 fill bit after the header brings the first septet to a
            // septet boundary: a space code packed in front at the header's
            // phase contributes exactly that bit.
            QByteArray codes;
            codes.reserve(length + 1);
            codes.append(' ');
            codes.append(part.data(), part.size());
            appendHex(pdu, PackSeptetsToOctets(codes, static_cast<int>(headerOctets % 7)));
        } else {
            appendHex(pdu, PackSeptetsToOctets(part, 0));
        }
    } else if (fCoding == pc8bit) {
        pdu.append(Latin1TextToHex(QStringView(fText).sliced(start, length)));
    } else {
        pdu.append(Ucs2TextToHex(QStringView(fText).sliced(start, length)));
    }
    fIsEmpty = false;
    return pdu;
}

void TmdPduSms::setAsPDU(const QString &aPdu)
{
    fError = true;
    Clear();
    QStringView s = QStringView(aPdu).trimmed();
    // Some modems put "000000FF" in front of a listed PDU.
    if (s.startsWith(QLatin1String("000000FF"), Qt::CaseInsensitive))
        s = s.sliced(8);
    if (s.size() < 4)
        return;
    // A modem's PDU fits the stack buffer; only a longer line allocates.
    QVarLengthArray<char, 256> buffer((s.size() + 1) / 2);
    hexToOctetsInto<true>(s, buffer.data());
    const QByteArrayView octets(buffer.data(), buffer.size());
    qsizetype pos = 0;

    // Service-centre address: its length counts the octets that follow.
    const quint8 scaLength = octetAt(octets, 0);
    if (scaLength == 0 || scaLength >= s.size()) {
        pos = 1;
    } else {
        fServiceCenter = decodeAddressOctets(octets, 2, (scaLength - 1) * 2, octetAt(octets, 1));
        pos = 1 + scaLength;
    }

    fFo = octetAt(octets, pos++);
    SetFirstOctet(fFo);
    if (!fIncoming || fReport)
        fRefId = octetAt(octets, pos++);

    // TP-OA / TP-DA / TP-RA: the length counts useful semi-octets.
    const quint8 addressLength = octetAt(octets, pos++);
    if (addressLength == 0) {
        // An empty address still carries its type octet.
        fPhoneType = octetAt(octets, pos++);
    } else if (addressLength < s.size()) {
        fPhoneType = octetAt(octets, pos++);
        fPhone = decodeAddressOctets(octets, pos, addressLength, fPhoneType);
        pos += (addressLength + 1) / 2;
    }

    if (!fReport) {
        fPID = octetAt(octets, pos++);
        fDCS = octetAt(octets, pos++);
        fAlert = isClassZero(fDCS);
    }

    if (fIncoming || fTTLType == ttlExt || fTTLType == ttlAbs) {
        const QDateTime stamp = DecodeTimeStamp(octets, pos);
        if (fIncoming)
            fDateTime = stamp;
        else
            fTTLValue = DateTimeToDays(stamp);
    } else if (fTTLType == ttlOffset) {
        fTTLValue = relativeValidityDays(octetAt(octets, pos++));
    } else {
        fTTLValue = 0.0;
    }

    if (fIncoming && fReport) {
        fReportDateTime = DecodeTimeStamp(octets, pos);
        fReportStatus = octetAt(octets, pos++);
        if (pos < octets.size()) {
            // TS 23.040 9.2.3.27: TP-PI announces the optional TP-PID, TP-DCS
            // and TP-UDL (with the user data); bit 7 chains further PI octets.
            fParameterIndicator = octetAt(octets, pos++);
            quint8 more = fParameterIndicator;
            while ((more & 0x80) && pos < octets.size())
                more = octetAt(octets, pos++);
            if (fParameterIndicator & 0x01)
                fPID = octetAt(octets, pos++);
            quint8 dcs = 0; // default alphabet when TP-DCS is absent
            if (fParameterIndicator & 0x02) {
                fDCS = dcs = octetAt(octets, pos++);
                fAlert = isClassZero(fDCS);
            }
            if (fParameterIndicator & 0x04)
                decodeUserData(octets, pos, dcs, s.size());
        }
        fError = false;
        fIsEmpty = false;
        return;
    }

    decodeUserData(octets, pos, fDCS, s.size());
    fError = false;
    fIsEmpty = false;
}

// TP-UDL, the optional user data header and the text. aHexLength is the
// number of hex characters of the PDU: 8-bit and UCS2 text runs to the end
// of the string, counted in whole octets.
void TmdPduSms::decodeUserData(QByteArrayView octets, qsizetype pos, quint8 dcs, qsizetype aHexLength)
{
    const int udl = octetAt(octets, pos++);
    fCoding = codingOfDcs(dcs);
    const qsizetype wholeOctets = aHexLength / 2;
    int headerLength = 0;
    qsizetype textStart = pos;
    if (fIsHeader) {
        headerLength = octetAt(octets, pos);
        textStart = pos + 1 + headerLength;
        if (pos < octets.size())
            fUserDataHeader = octets.sliced(pos, qMin<qsizetype>(headerLength + 1, octets.size() - pos)).toByteArray();
        // Information elements (TS 23.040 9.2.3.24): the first concatenation
        // element gives reference, total and sequence.
        qsizetype ie = pos + 1;
        while (ie + 1 < textStart && ie + 1 < octets.size()) {
            const quint8 iei = octetAt(octets, ie);
            const quint8 iedl = octetAt(octets, ie + 1);
            if (iei == 0x00 && iedl == 3) {
                fPartId = octetAt(octets, ie + 2);
                fPartCount = octetAt(octets, ie + 3);
                fPartNumber = octetAt(octets, ie + 4);
                fConcatenated = true;
                break;
            }
            if (iei == 0x08 && iedl == 4) {
                fPartId = octetAt(octets, ie + 2) << 8 | octetAt(octets, ie + 3);
                fPartCount = octetAt(octets, ie + 4);
                fPartNumber = octetAt(octets, ie + 5);
                fConcatenated = true;
                break;
            }
            ie += 2 + iedl;
        }
    }

    const QByteArrayView rest = textStart < wholeOctets ? octets.sliced(textStart, wholeOctets - textStart)
                                                        : QByteArrayView();
    switch (fCoding) {
    case pc8bit:
        fText = QString::fromLatin1(rest.data(), rest.size());
        break;
    case pc16bit: {
        // No 80 marker here: that belongs to SIM phone-book names, and a
        // message may well start with a character U+80xx.
        const qsizetype n = rest.size() / 2;
        fText.resize(n);
        char16_t *out = reinterpret_cast<char16_t *>(fText.data());
        for (qsizetype i = 0; i < n; ++i)
            out[i] = char16_t(static_cast<quint8>(rest[2 * i]) << 8 | static_cast<quint8>(rest[2 * i + 1]));
        break;
    }
    default: {
        int phase = 0;
        int count = udl;
        if (fIsHeader) {
            phase = (headerLength + 1) % 7;
            count = udl - (8 * (headerLength + 1) + 6) / 7;
        }
        const QByteArrayView septets = textStart < octets.size() ? octets.sliced(textStart) : QByteArrayView();
        fText7bit = UnpackSeptetsFromOctets(septets, qMax(0, count), phase);
        fText = GsmToText(fText7bit);
        break;
    }
    }
}

QString TmdPduSms::ReportText() const
{
    if (!fReport)
        return {};
    const QLocale locale = QLocale::system();
    const QString when = fReportDateTime.isValid()
        ? locale.toString(fReportDateTime, locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ')
                                               + locale.timeFormat(QLocale::LongFormat))
        : QString();
    return QStringLiteral("REPORT: Sms is Delivered to ") + fPhone + QStringLiteral(" at ") + when;
}
