#include "BalanceReading.h"

#include <QRegularExpression>

#include <cmath>

std::optional<double> BalanceReading::firstNumber(QStringView aText)
{
    // 1: the minus; 2: the whole units, grouped by threes or not; 3: the decimals.
    static const QRegularExpression number(QStringLiteral(
        "(?:(?<![\\p{L}\\p{N}])([-\\x{2212}\\x{2012}\\x{2013}]))?"
        "(\\d{1,3}(?:[ \\x{00A0}\\x{2009}\\x{202F}]\\d{3})+(?!\\d)|\\d+)"
        "(?:[.,](\\d+))?"));
    static const QRegularExpression groupBlank(QStringLiteral("[ \\x{00A0}\\x{2009}\\x{202F}]"));
    const QStringView text = aText.left(MaxTextLength);
    QRegularExpressionMatchIterator it = number.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // A number the bound cuts may go on past it: its head is no figure.
        if (aText.size() > text.size() && m.capturedEnd(0) == text.size())
            break;
        QString whole = m.captured(2);
        whole.remove(groupBlank);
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
    const QStringView text = QStringView(aText).left(MaxTextLength);
    const QRegularExpression pattern(aPattern);
    if (!pattern.isValid() || pattern.captureCount() != 1)
        return std::nullopt;
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch() || !m.hasCaptured(1))
        return std::nullopt;
    return firstNumber(m.capturedView(1));
}
