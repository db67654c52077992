#pragma once

#include <QList>
#include <QSet>
#include <QString>

// The letters handled (journalled as a message, or refused) and not yet
// seen gone from the mailbox's folder, by their id "mail-<UIDVALIDITY>-<UID>".
// An id is on the disk before its letter is moved, so a letter whose move
// a crash prevented is moved at the next start without being sent again.
class HandledLetters
{
public:
    explicit HandledLetters(const QString &fileName);

    static QString id(quint32 uidValidity, quint32 uid);

    // Reads the file; a missing file is an empty record. A file that cannot
    // be read is kept as it is (false, errorString()): letters are then not
    // handled until it is repaired, rather than sent twice.
    bool load();
    bool contains(const QString &id) const { return m_ids.contains(id); }
    QSet<QString> ids() const { return m_ids; }
    // Adds the id and writes the file durably.
    bool add(const QString &id);
    // Forgets the letters of this UIDVALIDITY that are no longer in the
    // folder (moved away); writes only when something was forgotten.
    bool forgetAbsent(quint32 uidValidity, const QList<quint32> &present);

    QString fileName() const { return m_fileName; }
    QString errorString() const { return m_error; }

private:
    bool write();

    QString m_fileName;
    QSet<QString> m_ids;
    QString m_error;
};
