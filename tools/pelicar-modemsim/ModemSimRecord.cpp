/*
 * Keeps accepted submissions in memory and mirrors them to a file as JSON lines. append stores the
 * entry first and then writes what toJson makes of it, so a file error does not lose the entry for
 * findByReference.
 */
#include "ModemSimRecord.h"

#include <QFile>
#include <QJsonDocument>

bool ModemSimRecord::append(const ModemSimSubmission &submission, const QDateTime &time)
{
    m_entries.append(Entry{time, submission});
    if (m_fileName.isEmpty())
        return true;
    QFile file(m_fileName);
    // The file is opened anew for each entry, so one that was moved away or deleted meanwhile is
    // created again by the next message.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        m_errorString = file.errorString();
        return false;
    }
    // One write per line keeps each line whole for a reader that follows the file.
    const QByteArray line = QJsonDocument(toJson(m_entries.last())).toJson(QJsonDocument::Compact) + '\n';
    // QFile buffers writes, so a full disk may show only at flush; both results have to be
    // checked.
    if (file.write(line) != line.size() || !file.flush()) {
        m_errorString = file.errorString();
        return false;
    }
    return true;
}

// References can repeat, so the search runs backwards to find the latest use. The pointer leads
// into m_entries and must not be kept across append or clear.
const ModemSimRecord::Entry *ModemSimRecord::findByReference(int reference) const
{
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it) {
        if (it->submission.reference == reference)
            return &*it;
    }
    return nullptr;
}

QJsonObject ModemSimRecord::toJson(const Entry &entry)
{
    const ModemSimSubmission &s = entry.submission;
    QJsonObject o;
    o.insert(QStringLiteral("time"), entry.time.toUTC().toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("pdu"), QString::fromLatin1(s.pdu));
    o.insert(QStringLiteral("number"), s.number);
    o.insert(QStringLiteral("text"), s.text);
    o.insert(QStringLiteral("coding"), s.coding);
    // Zero is a valid concatenation reference; a negative one marks a message that is not part of
    // a series.
    if (s.concatRef >= 0) {
        QJsonObject concat;
        concat.insert(QStringLiteral("ref"), s.concatRef);
        concat.insert(QStringLiteral("total"), s.concatTotal);
        concat.insert(QStringLiteral("seq"), s.concatSeq);
        o.insert(QStringLiteral("concat"), concat);
    } else {
        o.insert(QStringLiteral("concat"), QJsonValue::Null);
    }
    o.insert(QStringLiteral("mr"), s.reference);
    return o;
}
