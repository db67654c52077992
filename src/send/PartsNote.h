#pragma once

#include "Validity.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// What is known of a long message some of whose parts the modem confirmed:
// the concatenation reference of its parts (TS 23.040 9.2.3.24.1), their
// count, the numbers of the confirmed ones, when the first of them went, and
// a digest of the number and text it was sent with. Kept with a queued row
// and a journal entry, so that a later try sends only the missing parts
// under the same reference, which the recipient's phone joins with the
// parts it has.
struct PartsNote
{
    // After the validity period the service centre has dropped what it
    // still held of the message, so a later try sends it whole.
    static constexpr qint64 kValiditySeconds = Validity::Seconds;

    int reference = -1;
    int total = 0;
    QList<int> confirmed; // ascending
    QDateTime firstSent;  // UTC
    QString digest;

    static QString digestOf(const QString &nomer, const QString &text);

    bool isEmpty() const { return confirmed.isEmpty(); }
    // One line, e.g. "ref=12;total=3;parts=1,3;sent=2026-12-14T04:40:00Z;sum=1a2b3c4d5e6f7a8b".
    QString toText() const;
    // None for an empty or malformed text.
    static std::optional<PartsNote> fromText(const QString &text);

    // True when a try at now of this number and text may send only the
    // parts missing here: the same message, still within its validity.
    bool resumes(const QString &nomer, const QString &text, const QDateTime &now) const;
};
