/*
 * Remembers which letters were handled, as ids and as fingerprints, in memory and in one JSON
 * file. A change rewrites the file whole from memory, so load has to succeed before anything is
 * added, or the earlier entries are overwritten. Ids go once their letter has left the folder;
 * fingerprints stay until the cap pushes out the oldest.
 */
#include "HandledLetters.h"

#include "DurableWrite.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

HandledLetters::HandledLetters(const QString &fileName, int maxLetters)
    : m_fileName(fileName)
    , m_maxLetters(maxLetters)
{
}

QString HandledLetters::id(quint32 uidValidity, quint32 uid)
{
    return QStringLiteral("mail-%1-%2").arg(uidValidity).arg(uid);
}

bool HandledLetters::load()
{
    m_ids.clear();
    m_letters.clear();
    m_letterOrder.clear();
    m_error.clear();
    QFile file(m_fileName);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = file.errorString();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!doc.isObject()) {
        m_error = QStringLiteral("%1: %2").arg(m_fileName, parseError.errorString());
        return false;
    }
    for (const QJsonValue &v : doc.object().value(QStringLiteral("handled")).toArray()) {
        if (v.isString())
            m_ids.insert(v.toString());
    }
    for (const QJsonValue &v : doc.object().value(QStringLiteral("letters")).toArray()) {
        const QString fingerprint = v.toString();
        if (!fingerprint.isEmpty() && !m_letters.contains(fingerprint)) {
            m_letters.insert(fingerprint);
            m_letterOrder.append(fingerprint);
        }
    }
    // The list runs from oldest to newest: with a cap of 3, a file holding a, b, c, d loses a.
    while (m_letterOrder.size() > m_maxLetters)
        m_letters.remove(m_letterOrder.takeFirst());
    return true;
}

bool HandledLetters::add(const QString &id, const QString &fingerprint)
{
    // A known id with a new fingerprint is still written; an empty fingerprint is never stored.
    const bool newLetter = !fingerprint.isEmpty() && !m_letters.contains(fingerprint);
    if (m_ids.contains(id) && !newLetter)
        return true;
    m_ids.insert(id);
    if (newLetter) {
        m_letters.insert(fingerprint);
        m_letterOrder.append(fingerprint);
        while (m_letterOrder.size() > m_maxLetters)
            m_letters.remove(m_letterOrder.takeFirst());
    }
    return write();
}

bool HandledLetters::forgetAbsent(quint32 uidValidity, const QList<quint32> &present)
{
    QSet<QString> keep;
    for (const quint32 uid : present)
        keep.insert(id(uidValidity, uid));
    // Ids of another uidValidity are left alone. The closing dash keeps 7 from matching 70: with
    // uids 3 and 5 present, mail-7-4 goes while mail-7-3 and mail-70-4 stay.
    const QString prefix = QStringLiteral("mail-%1-").arg(uidValidity);
    const qsizetype before = m_ids.size();
    m_ids.removeIf([&](const QString &i) { return i.startsWith(prefix) && !keep.contains(i); });
    return m_ids.size() == before || write();
}

bool HandledLetters::write()
{
    // A QSet has no fixed order, so sorting gives equal contents an equal file; the letters keep
    // theirs, which is their age.
    QStringList sorted(m_ids.begin(), m_ids.end());
    std::sort(sorted.begin(), sorted.end());
    const QJsonObject root{{QStringLiteral("handled"), QJsonArray::fromStringList(sorted)},
                           {QStringLiteral("letters"), QJsonArray::fromStringList(m_letterOrder)}};
    return DurableWrite::writeFile(m_fileName, QJsonDocument(root).toJson(QJsonDocument::Indented), &m_error);
}
