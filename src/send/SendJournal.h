#pragma once

#include <QList>
#include <QObject>
#include <QString>

// The send journal holds every message that has been taken out of its .sms
// file and is not yet confirmed sent or filed in the unsent queue. An entry
// is on the disk before the file is deleted, so a crash or a power cut at any
// moment leaves each message in its file, in the journal, in the modem's
// hands or in the unsent queue.
class SendJournal : public QObject
{
    Q_OBJECT
public:
    enum JournalError { NoError, ReadError, FormatError, WriteError };
    Q_ENUM(JournalError)

    struct Entry
    {
        qint64 id = 0;
        QString nomer;
        QString text;
        QString nameFile;
        QString parts; // the parts of it the modem confirmed (PartsNote text)
        QString origin; // what brought it (OutgoingMessage::originName); empty in older journals
        // Its send was handed to the modem: after a stop it may have gone,
        // so it is not sent again by itself.
        bool started = false;
        bool high = false; // asked to go before the messages of normal priority
        QString modem = {}; // the modem it must go through; empty: any
    };

    explicit SendJournal(QObject *parent = nullptr);

    void setFileName(const QString &fileName);
    QString fileName() const;

    // Reads the journal. A missing file is an empty journal. A file that
    // cannot be parsed is moved aside (suffix ".bad" and a number) so that it
    // is never overwritten, and the call fails with FormatError.
    bool load();

    // Adds a message and writes the journal durably. Returns its id, or 0 when
    // the journal could not be written (the message must then stay where it is).
    qint64 add(const QString &nomer, const QString &text, const QString &nameFile);
    // Adds several messages with one durable write (their nomer, text and
    // nameFile; id and parts are given here). Returns their ids in order, or
    // nothing when the journal could not be written.
    QList<qint64> add(const QList<Entry> &messages);
    bool remove(qint64 id);
    // Notes durably which parts of a message the modem confirmed, so that a
    // restart after a crash between parts sends only the rest.
    bool setParts(qint64 id, const QString &parts);
    // Notes durably that the message's send is starting.
    bool setStarted(qint64 id);
    bool contains(qint64 id) const;

    QList<Entry> entries() const;
    bool isEmpty() const;

    JournalError error() const;
    QString errorString() const;

signals:
    void errorOccurred(SendJournal::JournalError error);

private:
    bool write(const QList<Entry> &entries);
    void setError(JournalError error, const QString &text);

    QString m_fileName;
    QList<Entry> m_entries;
    qint64 m_nextId = 1;
    JournalError m_error = NoError;
    QString m_errorString;
};
