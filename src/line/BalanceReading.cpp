#include "BalanceReading.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// The blanks that group whole units by threes: the space (the only one GSM
// 7-bit text has), the no-break, thin and narrow no-break spaces.
bool isGroupBlank(QChar c)
{
    return c == u' ' || c == QChar(0x00A0) || c == QChar(0x2009) || c == QChar(0x202F);
}

// A character a number may hold: a digit, a decimal separator, a group blank.
bool inNumber(QChar c)
{
    return (c >= u'0' && c <= u'9') || c == u'.' || c == u',' || isGroupBlank(c);
}

// The first MaxTextLength characters of text, less the head of a number the
// bound would cut: a figure read from it would be a wrong one.
QStringView bounded(QStringView text)
{
    qsizetype end = BalanceReading::MaxTextLength;
    if (text.size() <= end)
        return text;
    // A number goes on at i with a digit, or with a separator or group blank
    // that a digit follows.
    const auto digitAt = [&](qsizetype i) { return i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; };
    const auto goesOn = [&](qsizetype i) { return digitAt(i) || (inNumber(text.at(i)) && digitAt(i + 1)); };
    while (end > 0 && goesOn(end) && inNumber(text.at(end - 1)))
        --end;
    return text.left(end);
}

} // namespace

std::optional<double> BalanceReading::firstNumber(QStringView aText)
{
    // 1: the minus; 2: the whole units, grouped by threes (the blanks of
    // isGroupBlank) or not; 3: the decimals.
    static const QRegularExpression number(QStringLiteral(
        "(?:(?<![\\p{L}\\p{N}])([-\\x{2212}\\x{2012}\\x{2013}]))?"
        "(\\d{1,3}(?:[ \\x{00A0}\\x{2009}\\x{202F}]\\d{3})+(?!\\d)|\\d+)"
        "(?:[.,](\\d+))?"));
    QRegularExpressionMatchIterator it = number.globalMatch(bounded(aText));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString whole = m.captured(2);
        whole.removeIf(isGroupBlank);
        if (whole.size() > MaxWholeDigits)
            continue;
        QString text = whole;
        if (m.hasCaptured(3))
            text += QLatin1Char('.') + m.captured(3);
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (!ok || !std::isfinite(value))
            continue;
        if (value == 0.0)
            return 0.0;
        return m.hasCaptured(1) ? -value : value;
    }
    return std::nullopt;
}

std::optional<double> BalanceReading::read(const QString &aText, const QString &aPattern)
{
    if (aPattern.isEmpty())
        return firstNumber(aText);
    const QStringView text = bounded(aText);
    const QRegularExpression pattern(aPattern);
    if (!pattern.isValid() || pattern.captureCount() != 1)
        return std::nullopt;
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch() || !m.hasCaptured(1))
        return std::nullopt;
    return firstNumber(m.capturedView(1));
}
