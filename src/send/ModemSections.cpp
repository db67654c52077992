/*
 * Turns the modem sections of an IniFile into a ModemSections value and writes a modem's section
 * back. read() takes section 1 whether or not it is present, adds the numbered sections found in
 * the file in ascending order, and fills one Modem from each through a SectionReader. Names are
 * settled in a second pass, because whether a name is free depends on the other modems. A refused
 * value never stops the reading: a line goes to the caller's list, if there is one, and a fallback
 * takes the value's place.
 */
#include "ModemSections.h"

#include "IniFile.h"
#include "RecipientNumber.h"
#include "Settings.h"
#include "UssdReply.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QString modemsSection = QStringLiteral("Modems");

// Reads the keys of one section, as Settings reads its rows: a missing key
// is the initial value; a value that cannot be read, or a number outside
// its bounds, is refused with a line naming the key.
class SectionReader
{
public:
    // The reader keeps a reference to ini and the bare pointer refused, so both must outlive it. A
    // null refused is allowed: values are still checked and replaced, only the lines are dropped.
    SectionReader(const IniFile &ini, const QString &section, QStringList *refused)
        : m_ini(ini)
        , m_section(section)
        , m_refused(refused)
    {
    }

    // Values of keys Settings reports on itself are read without a word.
    void setQuiet(bool quiet) { m_quiet = quiet; }

    bool has(const QString &key) const { return m_ini.contains(m_section, key); }
    QString text(const QString &key, const QString &initial) const
    {
        return has(key) ? m_ini.readString(m_section, key) : initial;
    }

    // Takes True and False in any letter case, then any decimal number, where only zero means no:
    // "-1" and "0.5" are yes, "0" and "0.0" are no.
    bool flag(const QString &key, bool initial)
    {
        if (!has(key))
            return initial;
        const QString value = m_ini.readString(m_section, key);
        if (value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (value.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
        static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
        bool ok = false;
        const double parsed = number.match(value).hasMatch() ? value.toDouble(&ok) : 0.0;
        if (ok)
            return parsed != 0.0;
        // An empty value ends here too, since it is neither of the words nor a number; only a
        // missing key takes the initial value without a line.
        refuse(QStringLiteral("Настройка [%1] %2=%3 не читается как да (-1) или нет (0), используется значение по "
                              "умолчанию %4.")
                   .arg(m_section, key, value, initial ? QStringLiteral("-1") : QStringLiteral("0")));
        return initial;
    }

    // Returns a value within minimum..maximum, or initial. An out-of-range value is replaced by
    // initial, not moved to the nearest bound: with bounds 1..600 and initial 30, "900" gives 30.
    int number(const QString &key, int initial, int minimum, int maximum)
    {
        if (!has(key))
            return initial;
        const QString value = m_ini.readString(m_section, key);
        static const QRegularExpression digits(QStringLiteral("^[+-]?\\d+$"));
        if (!digits.match(value).hasMatch()) {
            refuse(QStringLiteral("Настройка [%1] %2=%3 не число, используется значение по умолчанию %4.")
                       .arg(m_section, key, value)
                       .arg(initial));
            return initial;
        }
        bool ok = false;
        // Parsed as 64 bits so that a number too large for int is compared with the bounds instead
        // of failing to parse: "3000000000" is read whole and then found too large. Digits beyond
        // even 64 bits clear ok and get the same out-of-bounds line.
        const qlonglong parsed = value.toLongLong(&ok);
        if (ok && parsed >= minimum && parsed <= maximum)
            return int(parsed);
        refuse(QStringLiteral("Настройка [%1] %2=%3 вне пределов %4..%5, используется значение по умолчанию %6.")
                   .arg(m_section, key, value)
                   .arg(minimum)
                   .arg(maximum)
                   .arg(initial));
        return initial;
    }

    // A number with the initial value and bounds of a Settings row.
    int number(const Settings::Row &row)
    {
        return number(QString::fromLatin1(row.place.key), row.initialNumber, row.minimum, row.maximum);
    }
    bool flag(const Settings::Row &row) { return flag(QString::fromLatin1(row.place.key), row.initialFlag); }
    QString text(const Settings::Row &row)
    {
        return text(QString::fromLatin1(row.place.key), QString::fromUtf8(row.initialText));
    }

    // Quiet mode drops only the line. The caller still falls back to its initial value, so the
    // result is the same whether or not the refusal is reported.
    void refuse(const QString &line)
    {
        if (m_refused && !m_quiet)
            *m_refused << line;
    }

    const QString &section() const { return m_section; }

private:
    const IniFile &m_ini;
    QString m_section;
    QStringList *m_refused;
    bool m_quiet = false;
};

// The further modem sections present, by number; a section that looks like
// one and is not is said.
QList<int> furtherSections(const IniFile &ini, QStringList *refused)
{
    // At least one digit is required, so the plain [GSMModem] does not match and is passed over
    // without a line.
    static const QRegularExpression modemSection(QStringLiteral("^GSMModem(\\d+)$"),
                                                 QRegularExpression::CaseInsensitiveOption);
    QList<int> found;
    for (const QString &section : ini.sections()) {
        const QRegularExpressionMatch m = modemSection.match(section);
        if (!m.hasMatch())
            continue;
        bool ok = false;
        const int n = m.captured(1).toInt(&ok);
        // The number must be in its plain form, because the section is later read under the name
        // sectionName() builds from it. "GSMModem02" gives 2, which is not the text "02", so it is
        // refused, as are "GSMModem1" and a number that overflows int.
        if (ok && n >= 2 && n <= ModemSections::MaxModems && m.captured(1) == QString::number(n)) {
            // Section names that differ only in letter case, such as [GSMModem2] and [gsmmodem2],
            // give one modem, not two.
            if (!found.contains(n))
                found << n;
        } else if (refused) {
            *refused << QStringLiteral("Раздел [%1] не читается: модемы описываются разделами [GSMModem] и "
                                       "[GSMModem2]…[GSMModem%2].")
                            .arg(section)
                            .arg(ModemSections::MaxModems);
        }
    }
    // read() relies on ascending numbers: when it checks a modem's name, the names of all
    // lower-numbered modems must already be final.
    std::sort(found.begin(), found.end());
    return found;
}

// The keys of the balance check and of the modem's identity.
void readBalance(SectionReader &in, ModemSections::Modem &modem)
{
    const QString code = in.text(QStringLiteral("BalanceUssd"), QString()).trimmed();
    QString why;
    if (code.isEmpty() || UssdReply::CheckCode(code, &why))
        modem.balanceUssd = code;
    else
        in.refuse(QStringLiteral("Настройка [%1] BalanceUssd=%2: %3%4, баланс не проверяется.")
                      .arg(in.section(), code, why.left(1).toLower(), why.mid(1)));
    modem.balanceMinutes = in.number(QStringLiteral("BalanceMinutes"), 360, 1, ModemSections::MaxBalanceMinutes);

    // Whole units of at most 15 digits, so that the figure is exact as a double.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?\\d{1,15}([.,]\\d+)?$"));
    const QString low = in.text(QStringLiteral("BalanceLow"), QString()).trimmed();
    if (!low.isEmpty()) {
        bool ok = false;
        const double value = decimal.match(low).hasMatch() ? QString(low).replace(u',', u'.').toDouble(&ok) : 0.0;
        if (ok)
            modem.balanceLow = value;
        else
            in.refuse(QStringLiteral("Настройка [%1] BalanceLow=%2 не число (например 50 или 10,5), порог баланса не "
                                     "задан.")
                          .arg(in.section(), low));
    }

    // Unlike the other texts here, the pattern is not trimmed, because spaces at its ends are
    // significant in a regular expression.
    const QString pattern = in.text(QStringLiteral("BalancePattern"), QString());
    if (pattern.isEmpty() || ModemSections::validBalancePattern(pattern, &why))
        modem.balancePattern = pattern;
    else
        in.refuse(QStringLiteral("Настройка [%1] BalancePattern=%2: %3, баланс читается как первое число ответа.")
                      .arg(in.section(), pattern, why));

    modem.ussdTimeoutSeconds
        = in.number(QStringLiteral("UssdTimeoutSeconds"), 30, 1, ModemSections::MaxUssdTimeoutSeconds);

    static const QRegularExpression imei(QStringLiteral("^\\d{14,16}$"));
    const QString given = in.text(QStringLiteral("Imei"), QString()).trimmed();
    if (given.isEmpty() || imei.match(given).hasMatch())
        modem.imei = given;
    else
        in.refuse(QStringLiteral("Настройка [%1] Imei=%2: IMEI — это от 14 до 16 цифр, модем не сверяется по IMEI.")
                      .arg(in.section(), given));
}

// The caller must have made the reader for the section that belongs to index, since the section
// name is taken from the reader and the number from index. The name is stored here as given;
// read() checks it afterwards.
ModemSections::Modem readModem(SectionReader &in, int index)
{
    ModemSections::Modem modem;
    modem.index = index;
    modem.section = in.section();
    // The keys the first modem always had: Settings says what it refuses.
    in.setQuiet(index == 1);
    // Key, initial value and bounds come from the Settings rows even for further modems, so
    // [GSMModem2] follows a change to a row without an edit here.
    modem.autoOpenPort = in.flag(Settings::row("autoOpenPortGsm"));
    modem.device = in.number(Settings::row("gsmDevice"));
    modem.comPort = in.number(Settings::row("gsmDeviceComPort"));
    modem.devicePath = in.text(Settings::row("gsmDevicePath"));
    modem.autoDriver = in.flag(Settings::row("autoGsmDriver"));
    modem.testNumber = in.text(Settings::row("nomerTestSms"));
    modem.pin = in.text(Settings::row("pin"));
    modem.reconnectSeconds = in.number(Settings::row("reconnectSeconds"));
    modem.confirm = in.flag(Settings::row("confirm"));
    // From here on refusals are reported for the first modem as well, so this must come before the
    // first key read below.
    in.setQuiet(false);

    modem.name = in.text(QStringLiteral("Name"), QString());
    const QString numbers = in.text(QStringLiteral("Numbers"), QString());
    for (const QString &item : numbers.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Blank items are skipped, so "+7903, ,+7905" gives two prefixes and no refusal.
        if (item.trimmed().isEmpty())
            continue;
        const std::optional<QString> prefix = RecipientNumber::normalised(item);
        if (!prefix) {
            in.refuse(QStringLiteral("Настройка [%1] Numbers=%2: «%3» не начало номера, модем отправляет на любые "
                                     "номера.")
                          .arg(in.section(), numbers, item.trimmed()));
            // One bad prefix drops the whole list, including those already accepted, and ends the
            // loop. The empty list means any number, so the modem is then not restricted at all.
            modem.numbers.clear();
            break;
        }
        modem.numbers << *prefix;
    }
    modem.dailyLimit = in.number(QStringLiteral("DailyLimit"), 0, 0, ModemSections::MaxLimit);
    modem.monthlyLimit = in.number(QStringLiteral("MonthlyLimit"), 0, 0, ModemSections::MaxLimit);
    readBalance(in, modem);
    return modem;
}

} // namespace

// The first section carries no digit: 1 gives "GSMModem", 2 gives "GSMModem2". This agrees with
// furtherSections(), which refuses "GSMModem1".
QString ModemSections::sectionName(int index)
{
    return index == 1 ? QStringLiteral("GSMModem") : QStringLiteral("GSMModem%1").arg(index);
}

QString ModemSections::defaultName(int index)
{
    return QStringLiteral("GSM%1").arg(index);
}

bool ModemSections::validName(const QString &text)
{
    if (text.isEmpty() || text.size() > MaxNameLength)
        return false;
    // Letters of any alphabet pass, but digits are compared as 0 to 9, because QChar's own digit
    // test would let in the digits of other scripts.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.isLetter() || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
    });
}

// Only capturing groups count: "(\d+)(?:,\d+)?" has one and passes, while "\d+" has none and
// "(\d+)(,\d+)?" has two, so both are refused.
bool ModemSections::validBalancePattern(const QString &pattern, QString *why)
{
    const QRegularExpression expression(pattern);
    QString reason;
    // Validity is tested first because captureCount() is -1 for an expression that does not
    // compile, which would give a misleading reason.
    if (!expression.isValid())
        reason = QStringLiteral("выражение не разбирается (%1, позиция %2)")
                     .arg(expression.errorString())
                     .arg(expression.patternErrorOffset() + 1);
    else if (expression.captureCount() != 1)
        reason = QStringLiteral("в выражении должна быть ровно одна группа в скобках, а их %1")
                     .arg(expression.captureCount());
    // Written on success too, as an empty string, so a reason left from an earlier check does not
    // survive the call.
    if (why)
        *why = reason;
    return reason.isEmpty();
}

ModemSections ModemSections::read(const IniFile &ini, QStringList *refused)
{
    ModemSections out;
    // The first modem is listed without looking for its section, so modems is never empty after
    // read(), even for an empty file.
    QList<int> indexes{ 1 };
    indexes << furtherSections(ini, refused);
    for (int index : std::as_const(indexes)) {
        SectionReader in(ini, sectionName(index), refused);
        out.modems << readModem(in, index);
    }

    // Names, in the order of the sections: each section keeps its default
    // for itself, so a name already taken by an earlier modem, or the
    // default of a later one, is refused.
    for (Modem &modem : out.modems) {
        const QString given = modem.name;
        // The default goes in before any check, so every refusal below leaves the modem with a
        // usable name.
        modem.name = defaultName(modem.index);
        if (given.isEmpty())
            continue;
        QString why;
        if (!validName(given))
            why = QStringLiteral("имя модема — это буквы, цифры, «-» и «_», не больше %1 знаков").arg(MaxNameLength);
        for (const Modem &other : std::as_const(out.modems)) {
            if (!why.isEmpty())
                break;
            // Names of earlier modems are final by now, so the name itself is compared. A later
            // modem's name is still unchecked and may fall back, so its default is compared
            // instead. With [GSMModem2] present, Name=GSM2 in [GSMModem] is refused; without that
            // section it is accepted.
            if (other.index < modem.index && other.name.compare(given, Qt::CaseInsensitive) == 0)
                why = QStringLiteral("это имя уже у модема [%1]").arg(other.section);
            else if (other.index > modem.index && defaultName(other.index).compare(given, Qt::CaseInsensitive) == 0)
                why = QStringLiteral("это имя по умолчанию модема [%1]").arg(other.section);
        }
        if (why.isEmpty())
            modem.name = given;
        else if (refused)
            *refused << QStringLiteral("Настройка [%1] Name=%2: %3, используется имя %4.")
                            .arg(modem.section, given, why, modem.name);
    }

    SectionReader modems(ini, modemsSection, refused);
    out.sticky = modems.flag(QStringLiteral("Sticky"), false);
    out.restSeconds = modems.number(QStringLiteral("RestSeconds"), 300, 0, MaxRestSeconds);
    return out;
}

// The section is chosen by modem.index; modem.section is not looked at. Keys are written one by
// one and the first failure ends the work, so the keys after it are not attempted.
bool ModemSections::write(IniFile &ini, const Modem &modem)
{
    const QString section = sectionName(modem.index);
    // The forms SectionReader::flag() reads back: any nonzero number is yes, and -1 is the one
    // written.
    const auto flag = [](bool on) { return on ? QStringLiteral("-1") : QStringLiteral("0"); };
    const QList<QPair<QString, QString>> keys{
        {QStringLiteral("Name"), modem.name},
        {QStringLiteral("AutoOpenPortGSM"), flag(modem.autoOpenPort)},
        {QStringLiteral("GSMDevice"), QString::number(modem.device)},
        {QStringLiteral("GSMDeviceComPort"), QString::number(modem.comPort)},
        {QStringLiteral("GSMDevicePath"), modem.devicePath},
        {QStringLiteral("AutoGSMDriver"), flag(modem.autoDriver)},
        {QStringLiteral("NomerTestSMS"), modem.testNumber},
        {QStringLiteral("PIN"), modem.pin},
        {QStringLiteral("ReconnectSeconds"), QString::number(modem.reconnectSeconds)},
        {QStringLiteral("Confirm"), flag(modem.confirm)},
        {QStringLiteral("Numbers"), modem.numbers.join(QLatin1Char(','))},
        {QStringLiteral("DailyLimit"), QString::number(modem.dailyLimit)},
        {QStringLiteral("MonthlyLimit"), QString::number(modem.monthlyLimit)},
    };
    for (const auto &[key, value] : keys) {
        if (!ini.writeString(section, key, value))
            return false;
    }
    return true;
}

// Starts at 2 because read() always gives number 1 to the first modem. Gaps are filled first: with
// modems 1, 2 and 4 the result is 3.
int ModemSections::freeIndex() const
{
    for (int n = 2; n <= MaxModems; ++n) {
        if (std::none_of(modems.cbegin(), modems.cend(), [n](const Modem &m) { return m.index == n; }))
            return n;
    }
    return 0;
}
