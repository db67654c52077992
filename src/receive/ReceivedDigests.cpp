/*
 * Hashes what identifies a received part with SHA-256 and passes loading, lookup and adding on to
 * a NewestRecord. digestOf touches no state, so a caller computes the digest first and then hands
 * it to contains or add.
 */
#include "ReceivedDigests.h"

#include "NewestRecord.h"

#include <QCryptographicHash>

ReceivedDigests::ReceivedDigests(QObject *parent)
    : QObject(parent)
    , m_record(new NewestRecord({{QStringLiteral("Digest"), LocalField::String, 64}}, Kept, this))
{
}

QString ReceivedDigests::digestOf(const QString &number, const QString &scTime, const QString &text, int reference,
                                  int total, int seq, const QString &modem)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QChar separator(0x1F);
    // The separator keeps neighbouring fields apart: total 1 with seq 12 and total 11 with seq 2
    // would otherwise both read "112". Changing the order here stops digests already on disk from
    // matching.
    QString kept = number + separator + scTime + separator + QString::number(reference) + separator
        + QString::number(total) + separator + QString::number(seq) + separator + text;
    if (!modem.isEmpty())
        kept += separator + modem;
    hash.addData(kept.toUtf8());
    return QString::fromLatin1(hash.result().toBase64(QByteArray::OmitTrailingEquals));
}

bool ReceivedDigests::load(const QString &fileName)
{
    return m_record->load(fileName);
}

bool ReceivedDigests::contains(const QString &digest) const
{
    return m_record->contains(digest);
}

int ReceivedDigests::count() const
{
    return m_record->count();
}

bool ReceivedDigests::add(const QString &digest)
{
    return m_record->add({digest});
}

QString ReceivedDigests::errorString() const
{
    return m_record->errorString();
}
