#include "AlertText.h"

QString AlertText::fitted(const QString &text, const Fits &fits, bool *wasCut)
{
    const Fits measure = fits ? fits : [](const QString &t) { return t.size() <= SafeLength; };
    if (wasCut)
        *wasCut = false;
    if (measure(text))
        return text;
    if (wasCut)
        *wasCut = true;
    const QString ellipsis(QChar(0x2026));
    auto candidate = [&](qsizetype n) {
        if (n > 0 && n < text.size() && text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate())
            --n;
        return text.left(n) + ellipsis;
    };
    // The parts a text needs grow with its length: the longest beginning
    // that fits is found by halving.
    qsizetype low = 0;
    qsizetype high = text.size() - 1;
    while (low < high) {
        const qsizetype mid = low + (high - low + 1) / 2;
        if (measure(candidate(mid)))
            low = mid;
        else
            high = mid - 1;
    }
    return candidate(low);
}
