#pragma once

#include <QString>

#include <optional>

// A recipient's number as a program hands it over: "+" and digits, written
// the way people write them ("+7 (916) 123-45-68"). The blanks, dashes, dots
// and brackets are dropped; what is left must be an optional "+" and 1 to
// MaxDigits digits, a number the modem can address (TS 23.040 9.1.2.5).
// Anything else ("HELLO", "+", an AT command) is no number.
class RecipientNumber
{
public:
    static constexpr int MaxDigits = 20;

    // The number without its separators, or nullopt when it is none.
    static std::optional<QString> normalised(const QString &text);
};
