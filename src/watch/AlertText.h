#pragma once

#include <QString>

#include <functional>

// An administrator alert held to the part limit of one SMS: the database
// descriptions it joins have no bound of their own, so a long list is cut,
// ending in "…", at the longest length the send still takes.
class AlertText
{
public:
    using Fits = std::function<bool(const QString &text)>;

    // No coding puts fewer than 66 characters into a part of a long
    // message: a text this long fits 255 parts whatever its coding. The
    // measure of the modem's codec, where it is at hand, lets more through.
    static constexpr int SafeLength = 255 * 66;

    // text when fits says it fits; else its longest beginning (never
    // splitting a surrogate pair) that fits with "…" after it. Without a
    // measure, SafeLength characters fit.
    static QString fitted(const QString &text, const Fits &fits, bool *wasCut = nullptr);
};
