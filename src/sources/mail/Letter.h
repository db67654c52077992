#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>

// One letter of the mailbox read as a message: who sent it, the number it
// is for and the text to send, or why it cannot be one.
//
// The number is the first number of the subject (see numberIn()), else the
// local part of a To: address "<number>@..." when it is one. The text is the first text/plain
// part that is not an attachment (else the text of the first text/html
// part), decoded from its transfer encoding and charset, its lines joined by
// a blank (the message is one line), and cut to maxParts with a final
// ellipsis. GMime parses the letter (RFC 5322, MIME), libxml2's HTML parser
// reads an HTML body, once the raw letter was found within the bounds below:
// GMime builds every part and header in memory, so a letter of a few
// megabytes with a million empty parts, or one header of megabytes, would
// take a thousand times its size.
class Letter
{
public:
    // The largest letter read at all; the server's copy is left as it is.
    static constexpr qsizetype MaxSize = 10 * 1024 * 1024;
    // The most MIME parts (RFC 2046) of a letter, and the largest header
    // block of the letter or of one of its parts.
    static constexpr int MaxMimeParts = 1000;
    static constexpr qsizetype MaxHeaderSize = 64 * 1024;
    // A recipient's number without "+" has at least this many digits, so
    // that a count, a load or a sum in the subject is no number.
    static constexpr int MinDigits = 10;

    static Letter parse(const QByteArray &raw, int maxParts);

    // An entry of allowed is a whole address or "@domain"; case does not
    // matter. Entries are separated by commas, semicolons or blanks. No
    // entry: nobody is allowed.
    static bool senderAllowed(const QString &sender, const QString &allowed);
    // The first number of the text, cleaned as RecipientNumber cleans it, or
    // empty: "+" and digits, or at least MinDigits digits, with blanks,
    // dashes, dots and brackets between them ("+7 (916) 000-00-05"), at most
    // RecipientNumber::MaxDigits digits, not part of a word ("db1").
    static QString numberIn(const QString &text);
    // The refusal of a letter of this many bytes, beyond MaxSize.
    static QString sizeRefusal(qint64 size);
    // The text as one line cut to maxParts parts, with "…" (or "..." where
    // the text fits the GSM alphabet, so that the mark does not change its
    // coding) at the end when cut.
    static QString messageText(const QString &body, int maxParts);

    QString sender;    // the From: address
    QString messageId; // the Message-ID: header, for the log
    // The same for every copy of the letter, whatever its UID: a digest of
    // its Message-ID, or without one of its sender, date, subject,
    // recipients and body. Empty when the letter was not read.
    QString fingerprint;
    QString number;
    QString text;
    // Why the letter is no message (no number, no text, not a letter); empty
    // when it is one.
    QString refusal;
};

Q_DECLARE_METATYPE(Letter)
