#include "ReceivedDigests.h"

#include "LocalTable.h"

#include <QCryptographicHash>

ReceivedDigests::ReceivedDigests(QObject *parent)
    : QObject(parent)
    , m_table(new LocalTable(this))
{
    m_table->setFields({{QStringLiteral("Digest"), LocalField::String, 64}});
    m_table->setTailAppend(true);
}

QString ReceivedDigests::digestOf(const QString &number, const QString &scTime, const QString &text, int reference,
                                  int total, int seq)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QChar separator(0x1F);
    hash.addData((number + separator + scTime + separator + QString::number(reference) + separator
                  + QString::number(total) + separator + QString::number(seq) + separator + text)
                     .toUtf8());
    return QString::fromLatin1(hash.result().toBase64(QByteArray::OmitTrailingEquals));
}

bool ReceivedDigests::load(const QString &fileName)
{
    m_table->close();
    m_order.clear();
    m_index.clear();
    m_table->setFileName(fileName);
    if (!m_table->open())
        return false;
    for (int i = 0; i < m_table->rowCount(); ++i) {
        const QString digest = m_table->valueAt(i, 0).toString();
        m_order.append(digest);
        ++m_index[digest];
    }
    if (m_order.size() > Kept)
        forgetOldest(m_order.size() - Kept);
    return true;
}

void ReceivedDigests::forgetOldest(qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i) {
        const QString &digest = m_order.at(i);
        if (--m_index[digest] <= 0)
            m_index.remove(digest);
    }
    m_order.remove(0, n);
}

bool ReceivedDigests::add(const QString &digest)
{
    m_order.append(digest);
    ++m_index[digest];
    if (!m_table->isOpen() && !m_table->open())
        return false;
    if (m_table->rowCount() + 1 < 2 * Kept) {
        m_table->appendRow({digest});
        return m_table->flush();
    }
    // Grown to twice what is kept: written anew with the newest only.
    forgetOldest(m_order.size() - Kept);
    m_table->clear();
    for (const QString &d : std::as_const(m_order))
        m_table->appendRow({d});
    return m_table->flush();
}

QString ReceivedDigests::errorString() const
{
    return m_table->errorString();
}
