#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The letters handled (journalled as a message, or refused) and not yet
// seen gone from the mailbox's folder, by their id "mail-<UIDVALIDITY>-<UID>".
// An id is on the disk before its letter is moved, so a letter whose move
// a crash prevented is moved at the next start without being sent again.
//
// Beside them the fingerprints (Letter::fingerprint) of the newest
// MaxLetters letters handled, kept when the letters are gone: the same
// letter again under another UID (moved back, delivered twice, a done
// folder that is the folder itself) is known by it.
class HandledLetters
{
public:
    static constexpr int MaxLetters = 100000;

    explicit HandledLetters(const QString &fileName, int maxLetters = MaxLetters);

    static QString id(quint32 uidValidity, quint32 uid);

    // Reads the file; a missing file is an empty record. A file that cannot
    // be read is kept as it is (false, errorString()): letters are then not
    // handled until it is repaired, rather than sent twice.
    bool load();
    bool contains(const QString &id) const { return m_ids.contains(id); }
    QSet<QString> ids() const { return m_ids; }
    bool seen(const QString &fingerprint) const { return m_letters.contains(fingerprint); }
    // Adds the id and the letter's fingerprint (when it has one; the oldest
    // beyond the limit forgotten) and writes the file durably.
    bool add(const QString &id, const QString &fingerprint = QString());
    // Forgets the letters of this UIDVALIDITY that are no longer in the
    // folder (moved away); writes only when something was forgotten.
    bool forgetAbsent(quint32 uidValidity, const QList<quint32> &present);

    QString fileName() const { return m_fileName; }
    QString errorString() const { return m_error; }

private:
    bool write();

    QString m_fileName;
    int m_maxLetters;
    QSet<QString> m_ids;
    QSet<QString> m_letters;
    QStringList m_letterOrder; // oldest first
    QString m_error;
};
