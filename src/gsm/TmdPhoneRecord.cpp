/*
 * Copies entry data and searches entries by wildcard. IsMatchPattern() folds case if asked, then
 * hands the phone and the caption in turn to WildcardMatch(), which compares exactly.
 */
#include "TmdPhoneRecord.h"

void TmdPhoneRecord::Assign(const TmdPhoneRecord *aSource)
{
    if (!aSource)
        return;
    fCaption = aSource->fCaption;
    fPhone = aSource->fPhone;
    fType = aSource->fType;
    fDateTime = aSource->fDateTime;
    fPhoneType = aSource->fPhoneType;
}

bool TmdPhoneRecord::WildcardMatch(const QString &aText, const QString &aPattern)
{
    // Iterative glob match with one back-tracking point (the last '*'), so
    // the cost stays linear-ish and a hostile pattern cannot recurse deeply.
    qsizetype t = 0, p = 0;
    qsizetype starP = -1, starT = 0;
    while (t < aText.size()) {
        if (p < aPattern.size() && aPattern.at(p) == QLatin1Char('*')) {
            starP = p++;
            starT = t;
        } else if (p < aPattern.size()
                   && (aPattern.at(p) == QLatin1Char('?') || aPattern.at(p) == aText.at(t))) {
            ++p;
            ++t;
        } else if (starP >= 0) {
            // Lets the last '*' take one more character and tries again behind it: for "abcbd" and
            // "a*bd", "b" fits at 1 but "d" fails at 2, so the star grows until "bd" fits at 3.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Stars left over match an empty run, so "ab*" fits "ab".
    while (p < aPattern.size() && aPattern.at(p) == QLatin1Char('*'))
        ++p;
    return p == aPattern.size();
}

bool TmdPhoneRecord::IsMatchPattern(const QString &aPattern, bool flCaseSens, bool flPhone,
                                    bool flCaption) const
{
    // An empty pattern finds no entry, even one whose texts are empty.
    if (aPattern.isEmpty())
        return false;
    const QString pattern = flCaseSens ? aPattern : aPattern.toLower();
    bool matched = false;
    if (flPhone && !fPhone.isEmpty())
        matched = WildcardMatch(flCaseSens ? fPhone : fPhone.toLower(), pattern);
    if (!matched && flCaption && !fCaption.isEmpty())
        matched = WildcardMatch(flCaseSens ? fCaption : fCaption.toLower(), pattern);
    return matched;
}
