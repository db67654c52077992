#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>

// One letter of the mailbox read as a message: who sent it, the number it
// is for and the text to send, or why it cannot be one.
//
// The number is the first word of the subject that is a number in the form
// an outgoing file accepts (digits, an optional leading "+"), else the local
// part of a To: address "<number>@...". The text is the first text/plain
// part that is not an attachment (else the text of the first text/html
// part), decoded from its transfer encoding and charset, its lines joined by
// a blank (the message is one line), and cut to maxParts with a final
// ellipsis. GMime parses the letter (RFC 5322, MIME), libxml2's HTML parser
// reads an HTML body.
class Letter
{
public:
    // The largest letter read at all; the server's copy is left as it is.
    static constexpr qsizetype MaxSize = 10 * 1024 * 1024;

    static Letter parse(const QByteArray &raw, int maxParts);

    // An entry of allowed is a whole address or "@domain"; case does not
    // matter. Entries are separated by commas, semicolons or blanks. No
    // entry: nobody is allowed.
    static bool senderAllowed(const QString &sender, const QString &allowed);
    // The first word of text that is a number, or empty.
    static QString numberIn(const QString &text);
    // The text as one line cut to maxParts parts, with "…" (or "..." where
    // the text fits the GSM alphabet, so that the mark does not change its
    // coding) at the end when cut.
    static QString messageText(const QString &body, int maxParts);

    QString sender;    // the From: address
    QString messageId; // the Message-ID: header, for the log
    QString number;
    QString text;
    // Why the letter is no message (no number, no text, not a letter); empty
    // when it is one.
    QString refusal;
};

Q_DECLARE_METATYPE(Letter)
