/*
 * Keeps one line of salt and hex digest in a file: remember() writes it, matches() recomputes the
 * digest from the stored salt and compares, and forget() removes the file; with no file name set,
 * all three do nothing.
 */
#include "RejectedPin.h"

#include "DurableWrite.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

RejectedPin::RejectedPin(const QString &fileName)
    : m_fileName(fileName)
{
}

void RejectedPin::setFileName(const QString &fileName)
{
    m_fileName = fileName;
}

QByteArray RejectedPin::digest(const QByteArray &salt, const QString &pin)
{
    return QCryptographicHash::hash(salt + pin.toUtf8(), QCryptographicHash::Sha256).toHex();
}

bool RejectedPin::matches(const QString &pin) const
{
    if (pin.isEmpty() || m_fileName.isEmpty())
        return false;
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // One line: salt and digest in hexadecimal, separated by a colon.
    const QList<QByteArray> parts = file.readLine().trimmed().split(':');
    if (parts.size() != 2)
        return false;
    return digest(QByteArray::fromHex(parts.at(0)), pin) == parts.at(1);
}

bool RejectedPin::remember(const QString &pin)
{
    if (pin.isEmpty() || m_fileName.isEmpty())
        return false;
    QByteArray salt(16, Qt::Uninitialized);
    // The 16 uninitialised bytes are filled as four 32-bit words, so the size must stay a multiple
    // of 4 or the last bytes would stay unset.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), int(salt.size() / 4));
    return DurableWrite::writeFile(m_fileName, salt.toHex() + ':' + digest(salt, pin) + '\n');
}

void RejectedPin::forget()
{
    if (!m_fileName.isEmpty())
        QFile::remove(m_fileName);
}
