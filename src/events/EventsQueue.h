#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThread>
#include <QTimer>

#include <functional>

// The events not yet handed to one receiver (the webhook, or the command),
// in the order they were made. They are kept in an owner-only file of the
// program folder (EventsQueueFile), added to it durably from the turn of
// the event loop that made them, and none is tried before it is on the
// disk, so a receiver that is down or a restart loses none. Settled events
// leave the file at most a second later (a crash meanwhile sends them again:
// at least once). The disk is written on a thread of the queue's own, in the
// order of the changes: a new event costs one line at the end of the file,
// and the file is compacted (written afresh with the waiting events) once
// the lines of events gone outnumber them, so the user interface never
// waits for the disk however many events wait.
//
// Delivery is at least once and in order for each key (one message): an
// event waits while an earlier one of its key is still pending. Events of
// different keys go out side by side, a few at a time, so a slow receiver
// holds up only itself. A failure worth retrying (the receiver is down or
// busy) pauses the whole receiver, 1 s at first, doubling up to 10 minutes;
// a delivery resets the pause. A refusal for good drops the event with one
// log line. At most MaxEvents wait; beyond that the oldest is dropped, with
// one log line for each run of drops.
class EventsQueue : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxEvents = 100000;
    static constexpr int MaxParallel = 4;
    static constexpr int FirstDelayMs = 1000;
    static constexpr int MaxDelayMs = 10 * 60 * 1000;
    static constexpr int SettleWriteMs = 1000;
    // Lines of settled events the file may hold before it is compacted
    // (and at least as many as the events waiting).
    static constexpr int CompactAfterLines = 1000;

    struct Event
    {
        QString id;      // unique; the same in every try
        QString key;     // events of one key are delivered in order
        QByteArray body; // the JSON object, UTF-8
    };

    enum class Outcome { Delivered, Retry, GiveUp };
    // A try's end; reason says why it was not delivered (Russian, for the log).
    using Done = std::function<void(Outcome outcome, const QString &reason)>;
    // Starts one try; done is called once, later or at once.
    using Deliver = std::function<void(const Event &event, Done done)>;

    // name: the receiver in the log lines ("webhook", "команда").
    explicit EventsQueue(const QString &name, QObject *parent = nullptr);
    ~EventsQueue() override;

    void setFileName(const QString &fileName);
    QString fileName() const;
    // Reads the file; a missing one is an empty queue. One that cannot be
    // parsed is moved aside (suffix ".bad" and a number) and reported in the
    // log.
    bool load();
    // Writes pending changes now.
    bool flush();

    // How events are tried; none holds them (the receiver is switched off).
    // A new one starts at once, without the pause of the old one.
    void setDeliver(Deliver deliver);
    bool isDelivering() const;
    void setLimit(int maxEvents);

    void add(const Event &event);

    int pending() const;
    QList<Event> events() const;
    qint64 delivered() const;
    qint64 givenUp() const;
    qint64 dropped() const;
    // The pause before the next try after a failure, 0 when none.
    int delayMs() const;

signals:
    void logLine(const QString &text, const QString &status);
    // For whoever waits for the queue to empty (tests, benchmarks).
    void eventDelivered(const QString &id);

private:
    struct Entry
    {
        Event event;
        quint64 write = 0; // the disk write that holds it; 0 before it is handed to one
    };

    void schedule();
    void turn();
    void pump();
    void start(const Event &event);
    void finished(const QString &id, quint64 generation, Outcome outcome, const QString &reason);
    void remove(const QString &id);
    void erase(QList<Entry>::iterator it);
    // Hands the changes not yet written to the disk's thread.
    void write();
    void written(quint64 write, bool ok, const QString &why);
    // Waits until the disk's thread has done every write handed to it.
    void waitForWrites();

    QString m_name;
    QString m_fileName;
    QList<Entry> m_events;
    QSet<QString> m_inFlight;
    Deliver m_deliver;
    quint64 m_generation = 0; // tries of an earlier Deliver no longer count
    int m_limit = MaxEvents;
    int m_delayMs = 0;
    qsizetype m_unwritten = 0;  // the last events, not yet handed to a write
    QList<QString> m_settled;   // events gone and still in the file: tried again after a crash
    quint64 m_lastWrite = 0;    // the last write handed to the disk's thread
    quint64 m_doneWrite = 0;    // the last write the disk's thread has done
    int m_deadLines = 0;        // lines of the file for events gone
    bool m_compact = true;      // the next write replaces the file
    bool m_writeFailed = false;
    bool m_dropping = false;
    qint64 m_delivered = 0;
    qint64 m_givenUp = 0;
    qint64 m_dropped = 0;
    QTimer m_turn;
    QTimer m_pause;
    QTimer m_settleWrite;
    QThread *m_diskThread;
    QObject *m_disk; // lives on m_diskThread: the writes are run in its events
};
