#include "UssdReply.h"

#include "GsmAlphabet.h"
#include "SeptetPacking.h"

#include <QStringDecoder>

namespace {

// The longest code TS 22.090 MMI strings need here; longer is refused.
constexpr qsizetype kMaxCodeLength = 32;

enum class Alphabet { Gsm7, Octets, Ucs2 };

// The alphabet of a data coding scheme (TS 23.038 clause 5) and the language
// indication in front of the message.
struct Scheme
{
    Alphabet alphabet = Alphabet::Gsm7;
    bool languageCharacters = false; // 0001 0000: two characters and CR first
    bool languageOctets = false;     // 0001 0001: two packed characters first
    bool compressed = false;
};

Scheme SchemeOf(int aDcs)
{
    // Bits 3 and 2 of the general data coding groups; 11 is reserved.
    const auto byBits = [](int bits) {
        return bits == 1 ? Alphabet::Octets : bits == 2 ? Alphabet::Ucs2 : Alphabet::Gsm7;
    };
    Scheme s;
    switch (aDcs >> 4) {
    case 0x1:
        if (aDcs == 0x10)
            s.languageCharacters = true;
        if (aDcs == 0x11) {
            s.alphabet = Alphabet::Ucs2;
            s.languageOctets = true;
        }
        break;
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7:
        s.compressed = aDcs & 0x20;
        s.alphabet = byBits((aDcs >> 2) & 3);
        break;
    case 0x9:
        s.alphabet = byBits((aDcs >> 2) & 3);
        break;
    case 0xE: // defined by the WAP Forum: data, not text
        s.alphabet = Alphabet::Octets;
        break;
    case 0xF:
        s.alphabet = (aDcs & 0x04) ? Alphabet::Octets : Alphabet::Gsm7;
        break;
    default:
        // Languages in the default alphabet; a reserved coding is taken as
        // the default alphabet too, as clause 5 asks.
        break;
    }
    return s;
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool IsHex(QByteArrayView aText, int aUnit)
{
    if (aText.isEmpty() || aText.size() % aUnit != 0)
        return false;
    for (char c : aText) {
        if (!IsHexDigit(c))
            return false;
    }
    return true;
}

// Packed septets in hex, as many modems give a default-alphabet string
// whatever +CSCS says. A string of decimal digits alone is taken as the
// text it reads as: a real packed answer has a letter among its digits.
bool LooksPacked(QByteArrayView aText)
{
    if (!IsHex(aText, 2))
        return false;
    for (char c : aText) {
        if (c > '9')
            return true;
    }
    return false;
}

QString Ucs2FromHex(QByteArrayView aHex)
{
    const QByteArray raw = QByteArray::fromHex(aHex.toByteArray());
    QString text;
    text.reserve(raw.size() / 2);
    for (qsizetype i = 0; i + 1 < raw.size(); i += 2)
        text += QChar(char16_t((quint8(raw[i]) << 8) | quint8(raw[i + 1])));
    return text;
}

QString UnpackedText(QByteArrayView aHex)
{
    const QByteArray octets = QByteArray::fromHex(aHex.toByteArray());
    QByteArray codes = MdGsmPdu::UnpackSeptetsFromOctets(octets, int(octets.size() * 8 / 7));
    // Seven spare bits in the last octet hold CR (TS 23.038 6.1.2.3.1), or
    // zero bits from senders that leave them empty: neither is text.
    if (octets.size() % 7 == 0 && !codes.isEmpty() && (codes.back() == '\r' || codes.back() == '\0'))
        codes.chop(1);
    return MdGsmPdu::GsmToText(codes);
}

QByteArray CharsetName(QByteArrayView aCharset)
{
    QByteArray name = aCharset.toByteArray().trimmed().toUpper();
    if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
        name = name.mid(1, name.size() - 2).trimmed();
    return name.isEmpty() ? QByteArray("IRA") : name;
}

// Text in a TE character set of TS 27.007 5.5 as the modem puts it on the line.
QString PlainText(QByteArrayView aBytes, const QByteArray &aCharset)
{
    if (aCharset == "GSM")
        return MdGsmPdu::GsmToText(aBytes); // one code a byte (TS 27.005 annex A)
    if (aCharset == "UTF-8" || aCharset == "UTF8")
        return QString::fromUtf8(aBytes);
    QByteArray decoderName;
    if (aCharset.startsWith("8859-"))
        decoderName = "ISO-" + aCharset;
    else if (aCharset == "PCCP437")
        decoderName = "IBM437";
    if (!decoderName.isEmpty()) {
        QStringDecoder decoder(decoderName.constData());
        if (decoder.isValid())
            return decoder.decode(aBytes);
    }
    // IRA (ITU-T T.50) and anything unknown: the bytes as Latin-1, which
    // reads every IRA text right and loses no byte of another.
    return QString::fromLatin1(aBytes);
}

QByteArrayView Trimmed(QByteArrayView aText)
{
    qsizetype b = 0, e = aText.size();
    while (b < e && quint8(aText[b]) <= ' ')
        ++b;
    while (e > b && quint8(aText[e - 1]) <= ' ')
        --e;
    return aText.sliced(b, e - b);
}

// A decimal number of at most aDigits digits filling aText; -1 otherwise.
int SmallNumber(QByteArrayView aText, int aDigits)
{
    if (aText.isEmpty() || aText.size() > aDigits)
        return -1;
    int n = 0;
    for (char c : aText) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

} // namespace

QString UssdReply::ModeText(int aMode)
{
    switch (aMode) {
    case NoFurtherAction:
        return QStringLiteral("дальнейших действий не требуется");
    case FurtherActionRequired:
        return QStringLiteral("сеть ждет ответа");
    case TerminatedByNetwork:
        return QStringLiteral("сеанс USSD завершен сетью");
    case OtherLocalClient:
        return QStringLiteral("ответил другой локальный клиент");
    case OperationNotSupported:
        return QStringLiteral("операция не поддерживается");
    case NetworkTimeOut:
        return QStringLiteral("истекло время ожидания сети");
    default:
        return QStringLiteral("неизвестное значение");
    }
}

void UssdReply::fail(Failure aFailure, const QString &aText)
{
    fFailure = aFailure;
    fError = aText;
}

bool UssdReply::parse(QByteArrayView aLine, QByteArrayView aCharset)
{
    *this = UssdReply();
    const auto bad = [this](const QString &why) {
        fail(BadReply, QStringLiteral("Ответ на запрос USSD не разобран: %1").arg(why));
        return false;
    };
    QByteArrayView s = Trimmed(aLine);
    if (s.startsWith("+CUSD:"))
        s = Trimmed(s.sliced(6));
    qsizetype digits = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9')
        ++digits;
    const int mode = SmallNumber(s.first(digits), 2);
    if (mode < 0)
        return bad(QStringLiteral("нет значения <m>"));
    if (mode > NetworkTimeOut)
        return bad(QStringLiteral("неизвестное значение <m> = %1").arg(mode));
    QByteArrayView rest = Trimmed(s.sliced(digits));
    QByteArrayView str;
    bool hasStr = false;
    int dcs = -1;
    if (!rest.isEmpty()) {
        if (rest[0] != ',')
            return bad(QStringLiteral("после <m> нет запятой"));
        rest = Trimmed(rest.sliced(1));
        hasStr = true;
        if (rest.startsWith('"')) {
            // The closing quote is the last one: only ",<dcs>" follows it,
            // and the default alphabet has a quote character of its own.
            const qsizetype close = rest.lastIndexOf('"');
            if (close <= 0)
                return bad(QStringLiteral("строка <str> не закрыта"));
            str = rest.sliced(1, close - 1);
            rest = Trimmed(rest.sliced(close + 1));
        } else {
            const qsizetype comma = rest.lastIndexOf(',');
            str = Trimmed(comma < 0 ? rest : rest.first(comma));
            rest = comma < 0 ? QByteArrayView() : rest.sliced(comma);
        }
        if (!rest.isEmpty()) {
            if (rest[0] != ',')
                return bad(QStringLiteral("после <str> нет запятой"));
            dcs = SmallNumber(Trimmed(rest.sliced(1)), 3);
            if (dcs < 0 || dcs > 255)
                return bad(QStringLiteral("<dcs> не число от 0 до 255"));
        }
    }
    fMode = mode;
    fDcs = dcs;
    QString decodeError;
    if (hasStr && !DecodeString(str, dcs, aCharset, &fText, &decodeError))
        return bad(decodeError);
    if (mode == NetworkTimeOut)
        fail(NetworkTimedOut, QStringLiteral("Запрос USSD без ответа: %1 (<m> = %2)").arg(ModeText(mode)).arg(mode));
    else if (mode >= TerminatedByNetwork)
        fail(NetworkEnded, QStringLiteral("Запрос USSD без ответа: %1 (<m> = %2)").arg(ModeText(mode)).arg(mode));
    return true;
}

bool UssdReply::CheckCode(const QString &aCode, QString *aReason)
{
    const auto refuse = [aReason](const QString &why) {
        if (aReason)
            *aReason = QStringLiteral("Код USSD отклонен: %1").arg(why);
        return false;
    };
    if (aCode.isEmpty())
        return refuse(QStringLiteral("код пуст"));
    if (aCode.size() > kMaxCodeLength)
        return refuse(QStringLiteral("длина %1 символов, допустимо не больше %2").arg(aCode.size()).arg(kMaxCodeLength));
    for (qsizetype i = 0; i < aCode.size(); ++i) {
        const char16_t c = aCode.at(i).unicode();
        if ((c >= u'0' && c <= u'9') || c == u'*' || c == u'#')
            continue;
        // A control character is named by its code, never written out.
        const QString shown = c > 0x20 && c != 0x7F
            ? QStringLiteral("«%1»").arg(aCode.at(i))
            : QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        return refuse(QStringLiteral("символ %1 на позиции %2; допустимы только цифры, * и #").arg(shown).arg(i + 1));
    }
    if (aReason)
        aReason->clear();
    return true;
}

QByteArray UssdReply::EncodeCode(const QString &aCode, QByteArrayView aCharset)
{
    const QByteArray charset = CharsetName(aCharset);
    if (charset == "UCS2") {
        QByteArray hex;
        for (QChar c : aCode)
            hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
        return hex.toUpper();
    }
    if (charset == "HEX")
        return MdGsmPdu::TextToGsm(aCode).toHex().toUpper();
    // Digits, '*' and '#' are the same bytes in every other set.
    return aCode.toLatin1();
}

bool UssdReply::DecodeString(QByteArrayView aStr, int aDcs, QByteArrayView aCharset, QString *aText,
                             QString *aError)
{
    const QByteArray charset = CharsetName(aCharset);
    const Scheme scheme = SchemeOf(aDcs < 0 ? 0 : aDcs);
    QString text;
    if (scheme.compressed) {
        if (aError)
            *aError = QStringLiteral("сжатый текст (<dcs> = %1) не поддерживается").arg(aDcs);
        return false;
    }
    switch (scheme.alphabet) {
    case Alphabet::Gsm7:
        if (charset == "UCS2" && IsHex(aStr, 4))
            text = Ucs2FromHex(aStr);
        else if (charset == "HEX" && IsHex(aStr, 2))
            text = MdGsmPdu::GsmToText(QByteArray::fromHex(aStr.toByteArray()));
        else if (LooksPacked(aStr))
            text = UnpackedText(aStr);
        else
            text = PlainText(aStr, charset);
        if (scheme.languageCharacters && text.size() >= 3 && text.at(2) == QLatin1Char('\r'))
            text.remove(0, 3);
        break;
    case Alphabet::Ucs2:
        // With a language indication its two packed characters fill the
        // first two octets.
        if (IsHex(aStr, 4))
            text = Ucs2FromHex(scheme.languageOctets ? aStr.sliced(4) : aStr);
        else
            text = PlainText(aStr, charset);
        break;
    case Alphabet::Octets:
        text = IsHex(aStr, 2) ? QString::fromLatin1(QByteArray::fromHex(aStr.toByteArray())) : PlainText(aStr, charset);
        break;
    }
    if (aText)
        *aText = text;
    if (aError)
        aError->clear();
    return true;
}
