/*
 * Turns a modem's text replies into device state: identity, battery, signal and message storage.
 * read() picks the member or reader by the id of the driver's command line, and the battery and
 * signal readers let that line's Data numbers tell them how to read the reply. The Parse functions
 * work on the reply text alone and hand their result back, leaving it to the caller to store it.
 */
#include "GsmDeviceState.h"

#include <QRegularExpression>

#include "TATCommand.h"
#include "TmdCustomATDriver.h"

namespace {

// Blanks around the number are accepted; empty text, other text and a number too large for int
// give the fallback.
int ToIntOr(const QString &text, int fallback)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= 0x20;
}

} // namespace

void GsmDeviceState::read(const TATCommand &aLine, const QString &aUseful)
{
    switch (aLine.idCmd) {
    case gsmGetModel:
        name = aUseful;
        break;
    case gsmGetIMEI:
        imei = aUseful;
        break;
    case gsmGetVersion:
        version = aUseful;
        break;
    case gsmGetManufacturer:
        manufacturer = aUseful;
        break;
    case gsmGetBatteryStatus:
        readBattery(aUseful, &aLine);
        break;
    case gsmGetSignalStatus:
        readSignal(aUseful, &aLine);
        break;
    case gsmGetSMSMem:
        readMemories(aUseful, true);
        break;
    case gsmGetIMSI:
        imsi = aUseful;
        break;
    default:
        break;
    }
}

void GsmDeviceState::loadMemoryTypes(const TmdCustomATDriver *aDriver)
{
    // Cleared before the driver is looked at, so a null driver leaves three empty lists and not
    // the types of the previous one.
    memTypesWrite.clear();
    memTypesRead.clear();
    memTypesSpecial.clear();
    if (!aDriver)
        return;
    const auto fill = [aDriver](int id, QStringList &list) {
        // Asks for occurrence 1, 2, 3 and so on; the first negative index ends the list.
        for (int i = 1;; ++i) {
            const int at = aDriver->IndexOfSetting(id, i);
            if (at < 0)
                break;
            list.append(aDriver->Settings(at)->fCommand);
        }
    };
    fill(gsmSMSMemWrite, memTypesWrite);
    fill(gsmSMSMemRead, memTypesRead);
    fill(gsmSMSMemSpec, memTypesSpecial);
}

// Takes three groups in a fixed order: read, write, special. With names a group is three fields (1
// to 3, 4 to 6, 7 to 9), without names two (1 and 2, 3 and 4, 5 and 6), so a wrong aWithNames
// shifts every later value.
void GsmDeviceState::readMemories(const QString &aText, bool aWithNames)
{
    const QString text = ReplyStripPrefix(aText);
    int field = 1;
    const auto readOne = [&](QString &memory, int &used, int &total) {
        if (aWithNames) {
            const QString n = GetField(text, field++);
            // An empty name keeps the one known before, while a count that is not a number becomes
            // -1, distinct from a real zero.
            if (!n.isEmpty())
                memory = n;
        }
        used = ToIntOr(GetField(text, field++), -1);
        total = ToIntOr(GetField(text, field++), -1);
    };
    readOne(memoryRead, memReadUsed, memReadTotal);
    readOne(memoryWrite, memWriteUsed, memWriteTotal);
    readOne(memorySpecial, memSpecUsed, memSpecTotal);
}

void GsmDeviceState::readBattery(const QString &aText, const TATCommand *aLine)
{
    if (!aLine || aLine->idCmd != gsmGetBatteryStatus)
        return;
    const QString text = ReplyStripPrefix(aText);
    // The driver line gives the field numbers of the charging flag and the level, counted from 1.
    // A 0 means there is no such field, and the member keeps its value.
    const int p1 = aLine->Data[0], p2 = aLine->Data[1];
    if (p1 != 0)
        batteryIsCharging = GetField(text, p1) == QLatin1String("1");
    if (p2 != 0)
        batteryLevel = ToIntOr(GetField(text, p2), 0);
}

void GsmDeviceState::readSignal(const QString &aText, const TATCommand *aLine)
{
    if (!aLine || aLine->idCmd != gsmGetSignalStatus)
        return;
    const QString text = ReplyStripPrefix(aText);
    const int p1 = aLine->Data[0], p2 = aLine->Data[1];
    if (p1 != 0)
        signalQuality = ToIntOr(GetField(text, p1), 0);
    // Unlike the battery's, this second number is the top of the scale and not a field; 0 selects
    // 31. On that scale a reply of 99 is above the maximum and is stored as 0.
    signalQualityMax = p2 != 0 ? p2 : 31;
    // TS 27.007 +CSQ: 99 means "not known".
    if (signalQuality > signalQualityMax)
        signalQuality = 0;
}

void GsmDeviceState::forgetIdentity()
{
    manufacturer.clear();
    imei.clear();
    version.clear();
    name.clear();
    iccid.clear();
    charset.clear();
}

TGsmPinStatus GsmDeviceState::ParsePinStatus(const QByteArray &aText)
{
    // The closing \r keeps ": SIM PIN\r" from matching a "SIM PIN2" reply, so the text must come
    // here with its line ends. The first match wins, which puts an error ahead of any status.
    static const struct { const char *fragment; TGsmPinStatus status; } fragments[] = {
        { " ERROR:", pinError },
        { ": READY\r", pinReady },
        { ": SIM PIN\r", pinPIN },
        { ": SIM PUK\r", pinPUK },
        { ": SIM PIN2\r", pinPIN2 },
        { ": SIM PUK2\r", pinPUK2 },
        { ": PH-SIM PIN\r", pinPhSimPIN },
        { ": PH-NET PIN\r", pinPhNetPIN },
    };
    for (const auto &f : fragments) {
        if (aText.contains(f.fragment))
            return f.status;
    }
    return pinUnknown;
}

QString GsmDeviceState::PinStatusName(TGsmPinStatus aStatus)
{
    // Indexed by the enum's value, so the order here must follow TGsmPinStatus; a value outside 0
    // to 8 reads as "Unknown".
    static const char *const names[] = { "Unknown",  "Error",    "Ready",      "SIM PIN",   "SIM PUK",
                                         "SIM PIN2", "SIM PUK2", "PH-SIM PIN", "PH-NET PIN" };
    const int i = int(aStatus);
    return QString::fromLatin1(i >= 0 && i < 9 ? names[i] : names[0]);
}

// Trims both ends, then cuts through the first colon if the text starts with "+": "+CSQ: 17,99"
// gives " 17,99", its leading space kept. Other text is only trimmed.
QString GsmDeviceState::ReplyStripPrefix(const QString &aText)
{
    qsizetype b = 0, e = aText.size();
    while (b < e && IsBlankOrControl(aText.at(b)))
        ++b;
    while (e > b && IsBlankOrControl(aText.at(e - 1)))
        --e;
    QString s = aText.mid(b, e - b);
    const qsizetype colon = s.indexOf(QLatin1Char(':'));
    if (s.startsWith(QLatin1Char('+')) && colon >= 0)
        s.remove(0, colon + 1);
    return s;
}

QString GsmDeviceState::ParseOperator(const QString &aReply)
{
    // +COPS: <mode>[,<format>,<oper>[,<AcT>]]
    static const QRegularExpression cops(QStringLiteral("\\+COPS:\\s*\\d+\\s*,\\s*\\d+\\s*,\\s*\"([^\"]*)\""));
    // Without a match the capture is empty, so "+COPS: 0", which names no operator, gives an empty
    // string.
    return cops.match(aReply).captured(1).trimmed();
}

// Answers the second number: "+CREG: 0,5" gives 5. A line with the status alone, "+CREG: 5", does
// not match and gives -1.
int GsmDeviceState::ParseRegistration(const QString &aReply)
{
    // +CREG: <n>,<stat>[,<lac>,<ci>[,<AcT>]]
    static const QRegularExpression creg(QStringLiteral("\\+CREG:\\s*\\d+\\s*,\\s*(\\d+)"));
    const QRegularExpressionMatch m = creg.match(aReply);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

namespace {

// 18 to 22 digits once the F filler of an odd count is off; empty otherwise.
QString IccidDigits(QString aText)
{
    while (aText.endsWith(QLatin1Char('F'), Qt::CaseInsensitive))
        aText.chop(1);
    static const QRegularExpression digits(QStringLiteral("^[0-9]{18,22}$"));
    return digits.match(aText).hasMatch() ? aText : QString();
}

} // namespace

QString GsmDeviceState::ParseIccid(const QString &aReply)
{
    QString s = aReply.trimmed();
    // "+CCID:", "+ICCID:", "^SCID:", "^ICCID:" and the like.
    static const QRegularExpression prefix(QStringLiteral("^[+^$%][A-Za-z]+:\\s*"));
    // The prefix goes first, since the quotes are looked for at the very ends of what is left.
    // Anything else around the digits, such as a following OK line, fails the digit check and
    // gives an empty string.
    s.remove(prefix);
    s = s.trimmed();
    if (s.size() >= 2 && s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"')))
        s = s.mid(1, s.size() - 2).trimmed();
    return IccidDigits(s);
}

QString GsmDeviceState::ParseSimIccid(const QString &aReply)
{
    static const QRegularExpression crsm(
        QStringLiteral("\\+CRSM:\\s*(\\d+)\\s*,\\s*(\\d+)\\s*,\\s*\"?([0-9A-Fa-f]+)\"?"));
    const QRegularExpressionMatch m = crsm.match(aReply);
    if (!m.hasMatch())
        return QString();
    // 90 00 normal ending; 91 xx normal ending with a proactive command waiting.
    const int sw1 = m.captured(1).toInt();
    // The reply writes the status words in decimal: 144 is 0x90 and 145 is 0x91.
    if (sw1 != 0x90 && sw1 != 0x91)
        return QString();
    const QString bcd = m.captured(3);
    if (bcd.size() % 2 != 0)
        return QString();
    QString digits;
    // Each byte holds two digits, the low half first, so every pair is swapped: "9810" becomes
    // "8901". A last byte "F3" becomes "3F", and IccidDigits drops the F.
    for (qsizetype i = 0; i + 1 < bcd.size(); i += 2) {
        digits += bcd.at(i + 1);
        digits += bcd.at(i);
    }
    return IccidDigits(digits);
}

QByteArray GsmDeviceState::ParseCharset(const QString &aReply)
{
    static const QRegularExpression cscs(QStringLiteral("\\+CSCS:\\s*\"([^\"]*)\""));
    const QString name = cscs.match(aReply).captured(1).trimmed();
    // A modem working in UCS2 may give the set's name in that coding too: "0055004300530032" is
    // decoded four hex digits at a time to "UCS2". Any other name, an empty one included, is only
    // put in upper case.
    static const QRegularExpression ucs2Hex(QStringLiteral("^([0-9A-Fa-f]{4})+$"));
    if (!ucs2Hex.match(name).hasMatch())
        return name.toLatin1().toUpper();
    QString decoded;
    for (qsizetype i = 0; i + 3 < name.size(); i += 4)
        decoded += QChar(char16_t(name.mid(i, 4).toUShort(nullptr, 16)));
    return decoded.toLatin1().toUpper();
}
