#pragma once

#include <QObject>
#include <QString>

class NewestRecord;

// The digests of the newest received messages kept, so that a message read
// again from the modem's storage (the gateway stopped between keeping it and
// deleting it there, or the delete never reached the SIM) is not kept twice.
// On the disk beside the inbox, a NewestRecord of the newest Kept digests.
class ReceivedDigests : public QObject
{
    Q_OBJECT
public:
    static constexpr int Kept = 10000;

    explicit ReceivedDigests(QObject *parent = nullptr);

    // The digest of a part as the inbox keeps it: sender, TP-SCTS and text,
    // and its place in a concatenated message (reference, total, seq), so
    // that two parts of one message that read alike stay two; and the modem
    // that received it when given (empty: the digest is the one kept before
    // there were several modems).
    static QString digestOf(const QString &number, const QString &scTime, const QString &text, int reference,
                            int total, int seq, const QString &modem = QString());

    // Reads the file; a missing file is an empty record (false with
    // errorString() when it cannot be read).
    bool load(const QString &fileName);
    bool contains(const QString &digest) const;
    int count() const;
    // Adds a digest and writes it (false with errorString() when that
    // failed; it is kept in memory all the same).
    bool add(const QString &digest);
    QString errorString() const;

private:
    NewestRecord *m_record;
};
