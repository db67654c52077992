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
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("управляющий символ U+%1 в позиции %2")
                .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0'))
                .arg(i);
    }
    return {};
}
