#ifndef MODEMSIMRECORD_H
#define MODEMSIMRECORD_H

#include "ModemSimCommands.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

// The record of every message the modem accepted with +CMGS: kept in memory
// and, when a file is named, appended to it as one JSON object per line.
class ModemSimRecord
{
public:
    struct Entry
    {
        QDateTime time;
        ModemSimSubmission submission;
    };

    void setFileName(const QString &fileName) { m_fileName = fileName; }
    QString fileName() const { return m_fileName; }

    // Adds the entry; false (with errorString) when the file cannot be written.
    // The entry is kept in memory in any case.
    bool append(const ModemSimSubmission &submission, const QDateTime &time = QDateTime::currentDateTimeUtc());
    QList<Entry> entries() const { return m_entries; }
    // The submission that was answered with this reference, most recent first.
    const Entry *findByReference(int reference) const;
    void clear() { m_entries.clear(); }
    QString errorString() const { return m_errorString; }

    // {"time", "pdu", "number", "text", "coding", "concat": {"ref", "total", "seq"} | null, "mr"}
    static QJsonObject toJson(const Entry &entry);

private:
    QString m_fileName;
    QList<Entry> m_entries;
    QString m_errorString;
};

#endif // MODEMSIMRECORD_H
