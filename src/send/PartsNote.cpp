/*
 * Converts a PartsNote to and from its one-line text and decides whether a later try may continue
 * the message it describes. digestOf() ties a note to one number and text, toText() and fromText()
 * carry it through storage, and resumes() compares the digest and the age. fromText() accepts only
 * a complete, consistent note, so its callers need no checks of their own.
 */
#include "PartsNote.h"

#include <QCryptographicHash>
#include <QStringList>

QString PartsNote::digestOf(const QString &nomer, const QString &text)
{
    // Trimmed as a retry from the queue sends them.
    const QByteArray bytes = (nomer.trimmed() + QLatin1Char('\n') + text.trimmed()).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16));
}

QString PartsNote::toText() const
{
    if (confirmed.isEmpty())
        return QString();
    QStringList parts;
    for (int n : confirmed)
        parts << QString::number(n);
    // The last three values go in through one arg() call, which replaces them in a single pass, so
    // a percent sign in the digest is not taken for a placeholder.
    return QStringLiteral("ref=%1;total=%2;parts=%3;sent=%4;sum=%5")
        .arg(reference)
        .arg(total)
        .arg(parts.join(QLatin1Char(',')), firstSent.toUTC().toString(Qt::ISODate), digest);
}

// Items may come in any order, and an unknown key is ignored if it has the form key=value.
std::optional<PartsNote> PartsNote::fromText(const QString &text)
{
    PartsNote note;
    bool haveRef = false, haveTotal = false;
    for (const QString &item : text.trimmed().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return std::nullopt;
        const QString key = item.left(eq).trimmed();
        const QString value = item.mid(eq + 1).trimmed();
        bool ok = true;
        if (key == QLatin1String("ref")) {
            note.reference = value.toInt(&ok);
            haveRef = ok && note.reference >= 0;
        } else if (key == QLatin1String("total")) {
            note.total = value.toInt(&ok);
            haveTotal = ok && note.total > 0;
        } else if (key == QLatin1String("parts")) {
            for (const QString &n : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const int number = n.toInt(&ok);
                if (!ok || number < 1)
                    return std::nullopt;
                // A repeated number is kept once, so the size of confirmed is the count of
                // distinct parts.
                if (!note.confirmed.contains(number))
                    note.confirmed << number;
            }
        } else if (key == QLatin1String("sent")) {
            note.firstSent = QDateTime::fromString(value, Qt::ISODate);
            ok = note.firstSent.isValid();
        } else if (key == QLatin1String("sum")) {
            note.digest = value;
        }
        if (!ok)
            return std::nullopt;
    }
    // Sorting makes last() the highest number, which the next check needs: "total=3;parts=4,1" is
    // refused because 4 exceeds 3.
    std::sort(note.confirmed.begin(), note.confirmed.end());
    if (!haveRef || !haveTotal || note.confirmed.isEmpty() || note.confirmed.last() > note.total
        || !note.firstSent.isValid() || note.digest.isEmpty())
        return std::nullopt;
    return note;
}

bool PartsNote::resumes(const QString &nomer, const QString &text, const QDateTime &now) const
{
    if (confirmed.isEmpty() || digest != digestOf(nomer, text))
        return false;
    const qint64 age = firstSent.secsTo(now);
    // A negative age means the clock now stands before the first sending, so the age cannot be
    // relied on and the message is not resumed.
    return age >= 0 && age < kValiditySeconds;
}
