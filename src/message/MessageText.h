#pragma once

#include <QString>

// Whether a text can go out as an SMS as it was meant. A control character
// other than a line break or a tab has no faithful form: the GSM alphabet
// turns NUL into "@" and takes ESC as the escape to its extension table,
// which swallows the next letter (TS 23.038 6.2.1). A lone surrogate is no
// UTF-16 and would reach the modem as invalid UCS-2.
class MessageText
{
public:
    // Why text cannot be sent, or an empty string when it can.
    static QString problem(const QString &text);
};
