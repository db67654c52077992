/*
 * Keeps the settings as one list of values that runs parallel to settingsTable, so a row number
 * finds both a value and its description. Text from utils.ini is checked in read() by the row's
 * kind and bounds, then stored silently; the caller passes the returned rows to announce().
 * Changes made while running go through setValue(), which stores and signals in one step. write()
 * turns the values back into text, and saveSection() does this for one section of the file in the
 * program folder, whose path must be set beforehand.
 */
#include "Settings.h"

#include "IniFile.h"
#include "ProgramFolder.h"

#include <QRegularExpression>

#include <algorithm>
#include <string_view>

namespace {

// Boolean values: any number other than zero and the word "True" read as
// true, zero and "False" as false (words in any letter case); anything else
// cannot be read.
bool readBoolean(const QString &text, bool *value)
{
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        *value = true;
        return true;
    }
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        *value = false;
        return true;
    }
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!number.match(text).hasMatch())
        return false;
    bool ok = false;
    const double parsed = text.toDouble(&ok);
    if (!ok)
        return false;
    *value = parsed != 0.0;
    return true;
}

// A stored integer against its row's bounds: no number at all, one the row
// takes, or one outside its bounds (a number too long for an int is outside
// any bounds).
enum class Reading { Unreadable, Within, Outside };

Reading readBounded(const QString &text, const Settings::Row &row, int *value)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?\\d+$"));
    if (!number.match(text).hasMatch())
        return Reading::Unreadable;
    bool ok = false;
    const qlonglong parsed = text.toLongLong(&ok);
    // The text is known to be digits with an optional sign, so a failed conversion can only mean
    // overflow of 64 bits. Comparing before narrowing to int keeps a number such as 4294967297
    // from wrapping round to 1.
    if (!ok || parsed < row.minimum || parsed > row.maximum)
        return Reading::Outside;
    *value = int(parsed);
    return Reading::Within;
}

// A spin editor's text as its number.
int spinValue(const QString &text, int minimum, int maximum)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // Text that is empty, not a number or too long for an int gives the lower bound. With bounds
    // 1..100, "" gives 1 and "250" gives 100.
    if (!ok)
        return minimum;
    return std::clamp(value, minimum, maximum);
}

QVariant initialValue(const Settings::Row &row)
{
    switch (row.kind) {
    case Settings::Kind::Flag:
        return row.initialFlag;
    case Settings::Kind::Number:
        return row.initialNumber;
    case Settings::Kind::Text:
    case Settings::Kind::NumberText:
        return QString::fromUtf8(row.initialText);
    case Settings::Kind::List:
        return QStringList();
    }
    return {};
}

// A value made of the row's kind, within its bounds.
QVariant normalised(const Settings::Row &row, const QVariant &value)
{
    switch (row.kind) {
    case Settings::Kind::Flag:
        return value.toBool();
    case Settings::Kind::Number:
        // Clamps where read() falls back on the initial value: 70000 set for httpApiPort becomes
        // 65535, but the same number in the file gives 8089. A value that does not convert counts
        // as 0 before clamping.
        return std::clamp(value.toInt(), row.minimum, row.maximum);
    case Settings::Kind::Text:
    case Settings::Kind::NumberText:
        return value.toString();
    case Settings::Kind::List:
        return value.toStringList();
    }
    return {};
}

} // namespace

std::span<const Settings::Row> Settings::table()
{
    return settingsTable;
}

int Settings::rowOf(QStringView name)
{
    for (size_t i = 0; i < std::size(settingsTable); ++i) {
        if (name == QLatin1StringView(settingsTable[i].name))
            return int(i);
    }
    return -1;
}

QList<int> Settings::loadOrder()
{
    QList<int> rows;
    for (size_t i = 0; i < std::size(settingsTable); ++i) {
        if (settingsTable[i].stored())
            rows << int(i);
    }
    // Sorts by the load number, not the table position: maxKolSimSms (101) comes first, and
    // spamSmsTimer (301) precedes spamSmsStartAvto (302), which stands above it in the table.
    std::stable_sort(rows.begin(), rows.end(),
                     [](int a, int b) { return settingsTable[a].place.load < settingsTable[b].place.load; });
    return rows;
}

Settings::Settings(QObject *parent)
    : QObject(parent)
{
    // One value for each row, in table order; the other methods index m_values by row number and
    // rely on this.
    m_values.reserve(qsizetype(std::size(settingsTable)));
    for (const Row &row : settingsTable)
        m_values << initialValue(row);
}

int Settings::number(NumberKey key) const
{
    const Row &r = row(key);
    if (r.kind == Kind::NumberText)
        return spinValue(m_values.at(key.row).toString(), r.minimum, r.maximum);
    return m_values.at(key.row).toInt();
}

void Settings::setValue(int row, const QVariant &value)
{
    const QVariant v = normalised(settingsTable[row], value);
    // An equal value ends here without a signal, which also stops a widget and its setting from
    // answering each other endlessly.
    if (m_values.at(row) == v)
        return;
    // Stored before the signal, so a handler that reads the setting gets the new value.
    m_values[row] = v;
    emit changed(row);
}

QList<int> Settings::read(const IniFile &ini, QStringList *refused)
{
    QList<int> changedRows;
    for (int row : loadOrder()) {
        const Row &r = settingsTable[row];
        const QString section = QString::fromLatin1(r.place.section);
        const QString key = QString::fromLatin1(r.place.key);
        if ((r.options & KeepIfMissing) && !ini.contains(section, key))
            continue;
        const QString text = ini.readString(section, key);
        QVariant value;
        switch (r.kind) {
        case Kind::Flag: {
            bool b = false;
            if (readBoolean(text, &b))
                value = b;
            break;
        }
        case Kind::Number:
        case Kind::NumberText: {
            int n = 0;
            // Only a NumberText is trimmed for the check, as spinValue() trims it too; the text
            // itself is kept with its spaces. A Number with spaces round it is unreadable and
            // keeps its present value.
            const Reading reading = readBounded(r.kind == Kind::Number ? text : text.trimmed(), r, &n);
            if (reading == Reading::Outside) {
                value = initialValue(r);
                if (refused) {
                    *refused << QStringLiteral("Настройка [%1] %2=%3 вне пределов %4..%5, используется значение по "
                                               "умолчанию %6.")
                                    .arg(section, key, text)
                                    .arg(r.minimum)
                                    .arg(r.maximum)
                                    .arg(value.toString());
                }
            } else if (r.kind == Kind::NumberText) {
                // An empty or unreadable text stays, as the editor shows it.
                value = text;
            } else if (reading == Reading::Within) {
                value = n;
            }
            break;
        }
        case Kind::Text:
            value = text;
            break;
        case Kind::List:
            break;
        }
        // Still invalid means an unreadable Flag or Number, or a List: the present value stays.
        if (!value.isValid())
            continue;
        // Gives the value the same type as the stored one, so that the comparison below is between
        // like types.
        value = normalised(r, value);
        if (m_values.at(row) == value)
            continue;
        m_values[row] = value;
        changedRows << row;
    }
    return changedRows;
}

void Settings::announce(int row)
{
    emit changed(row);
}

bool Settings::write(IniFile &ini, const char *section) const
{
    for (size_t row = 0; row < std::size(settingsTable); ++row) {
        const Row &r = settingsTable[row];
        // The string_view makes this a comparison of characters, not of pointers; a null section
        // selects all stored rows.
        if (!r.stored() || (section && std::string_view(r.place.section) != section))
            continue;
        const QVariant &value = m_values.at(qsizetype(row));
        QString text;
        switch (r.kind) {
        case Kind::Flag:
            text = value.toBool() ? QStringLiteral("-1") : QStringLiteral("0");
            break;
        case Kind::Number:
            text = QString::number(value.toInt());
            break;
        case Kind::Text:
        case Kind::NumberText:
            text = value.toString();
            break;
        case Kind::List:
            continue;
        }
        if (!ini.writeString(QString::fromLatin1(r.place.section), QString::fromLatin1(r.place.key), text))
            return false;
    }
    return true;
}

bool Settings::saveSection(const char *section, QString *error) const
{
    IniFile ini(iniFileName());
    ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (write(ini, section))
        return true;
    if (error)
        *error = iniFileName() + QStringLiteral(": ") + ini.errorString();
    return false;
}

QString Settings::iniFileName()
{
    return ProgramFolder::path() + QStringLiteral("utils.ini");
}
