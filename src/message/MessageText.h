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

    // A received text as every store keeps it (the inbox table, its file,
    // the events, the SQL inbox, the log): NUL removed (PostgreSQL refuses
    // it in text, other readers end the string there), a lone surrogate
    // (invalid UCS-2 from the network) and any other control character than
    // a line break or a tab replaced by U+FFFD.
    static QString cleanText(const QString &text);
    // A sender (TP-OA; alphanumeric ones are any GSM text) the same way, and
    // line breaks and tabs replaced as well: it is one line of the received
    // message's file and a field of its own everywhere else.
    static QString cleanSender(const QString &sender);

private:
    static QString clean(const QString &text, bool keepLineBreaks);
};
