#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

// What became of each message handed over through the HTTP API, by its id:
// queued (journalled, waiting for the modem), sending, sent (with the
// modem's reference), delivered or not delivered (by a status report), or
// failed (filed in the unsent queue, whose retry may still send it); and
// the modem (line) that took it last.
//
// The states are kept in a file of the program folder, written shortly
// after a change (changes close together are written once) and when the
// store goes away; a message left queued or sending by an earlier run was
// filed in the unsent queue by the send journal then, and reads as failed.
class MessageStates : public QObject
{
    Q_OBJECT
public:
    enum class State { Queued, Sending, Sent, Delivered, NotDelivered, Failed };
    Q_ENUM(State)

    struct Message
    {
        QString id;
        State state = State::Queued;
        QString number;
        std::optional<int> reference;
        // The line that took it last; empty until one did.
        QString modem;
        QDateTime updated;
        quint64 order = 0; // of the last change, within this run: ties of updated
    };

    // The most messages kept; the oldest finished ones go first, PruneBatch
    // at a time, so that a store at its cap costs no more per message than
    // one below it. The whole store is one file written after changes:
    // the cap keeps that write small.
    static constexpr int MaxMessages = 10000;
    static constexpr int PruneBatch = MaxMessages / 100;
    static constexpr int WriteDelayMs = 200;

    explicit MessageStates(QObject *parent = nullptr);
    ~MessageStates() override;

    void setFileName(const QString &fileName);
    QString fileName() const;
    // A missing file is an empty store; one that cannot be parsed is moved
    // aside (suffix ".bad") and reported by the false result.
    bool load();
    // Writes pending changes now.
    bool flush();
    QString errorString() const;

    bool contains(const QString &id) const;
    std::optional<Message> message(const QString &id) const;
    int count(State state) const;
    int size() const;

    // A new message, queued.
    void add(const QString &id, const QString &number);
    // A message that was not taken after all.
    void withdraw(const QString &id);

    static QString stateName(State state);

public slots:
    // The dispatch's notices, for ids this store holds (others are ignored);
    // modem: the line that took the message (empty: not known, the one
    // kept stays).
    void setSending(const QString &id, const QString &modem = QString());
    void setSent(const QString &id, int reference, const QString &modem = QString());
    void setFailed(const QString &id, const QString &modem = QString());
    // A status report for a sent message (TS 23.040 9.2.3.15: delivered or not).
    void setDelivered(const QString &id, bool delivered);

signals:
    // A message was added (queued) or changed state.
    void stateChanged(const QString &id, MessageStates::State state);
    void writeFailed(const QString &errorString);

private:
    void change(const QString &id, State state, std::optional<int> reference = std::nullopt,
                const QString &modem = QString());
    void scheduleWrite();
    void prune();
    void insert(const Message &m);
    void remove(const QString &id);

    QString m_fileName;
    QHash<QString, Message> m_messages;
    int m_counts[6] = {}; // messages by state
    quint64 m_order = 0;
    QTimer m_writeTimer;
    bool m_dirty = false;
    QString m_errorString;
};
