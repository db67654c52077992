/*
 * Walks a text by UTF-16 units, taking a surrogate pair as one step; problem() reports the first
 * unit that cannot be sent, while clean() replaces or drops such units for its two public
 * wrappers, whose results therefore pass problem().
 */
#include "MessageText.h"

QString MessageText::problem(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return QStringLiteral("неверный UTF-16 (одиночный суррогат в позиции %1)").arg(i);
        if (c == u'\n' || c == u'\r' || c == u'\t')
            continue;
        // Positions count UTF-16 units from 0: an ESC after one letter is reported as U+001B at
        // position 1.
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("управляющий символ U+%1 в позиции %2")
                .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0'))
                .arg(i);
    }
    return {};
}

QString MessageText::cleanText(const QString &text)
{
    return clean(text, true);
}

QString MessageText::cleanSender(const QString &sender)
{
    return clean(sender, false);
}

QString MessageText::clean(const QString &text, bool keepLineBreaks)
{
    constexpr QChar replacement(QChar::ReplacementCharacter);
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (c.isSurrogate()) {
            out += replacement;
        } else if (c.isNull()) {
            // Tested before the control category, to which NUL also belongs; in the other order it
            // would be replaced and not dropped.
            continue;
        } else if (c == u'\n' || c == u'\r' || c == u'\t') {
            out += keepLineBreaks ? c : replacement;
        } else if (c.category() == QChar::Other_Control
                   || (!keepLineBreaks
                       && (c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph))) {
            out += replacement;
        } else {
            out += c;
        }
    }
    return out;
}
