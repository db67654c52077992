/*
 * Builds the number in one pass, dropping separators and giving up at the first character that
 * does not fit.
 */
#include "RecipientNumber.h"

std::optional<QString> RecipientNumber::normalised(const QString &text)
{
    QString out;
    out.reserve(text.size());
    int digits = 0;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u' ':
        case 0x00A0: // no-break space
        case u'-':
        case u'.':
        case u'(':
        case u')':
            continue;
        case u'+':
            // Tests the output, not the position, so "(+7" gets past this point while "7+" and
            // "++" are refused.
            if (!out.isEmpty())
                return std::nullopt;
            out += c;
            continue;
        default:
            if (c < u'0' || c > u'9')
                return std::nullopt;
            if (++digits > MaxDigits)
                return std::nullopt;
            out += c;
        }
    }
    if (digits == 0)
        return std::nullopt;
    return out;
}
