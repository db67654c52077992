#pragma once

#include "SmsSender.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class QTimer;

// A modem line as the dispatch sees it: a name, the number prefixes it may
// send to, and the sender behind it. The line lives on its sender's thread
// (each modem's session has a thread of its own); the dispatch, on its own
// thread, hands it one message at a time with start() and hears back by
// signals, which a queued connection brings over.
//
// A message's course on one line, in run(): a try; when it ended without
// every part confirmed, a second try, unless the program is ending or
// another line may take the message and the first try's PDU never left
// (failover: then the message ends NotLeft at once, so that it goes
// elsewhere without a second wait here).
//
// How it ended:
// - Sent: every part is confirmed;
// - NotLeft: no PDU of its tries went to the modem without an answer (the
//   port was closed or gone, the modem not ready, the command answered
//   ERROR or +CMS ERROR): the message did not leave, and another line may
//   send it now;
// - Failed: a PDU went and got no answer in time: the message may have left,
//   so it is not sent elsewhere at once.
//
// The readings (open, usable, ready to send) are the sender's when asked on
// the line's own thread, and otherwise the line's last look at them, taken
// on its thread whenever refresh() runs (the line's owner calls it when the
// modem's state changes; a timer of the line also does, every 200 ms while
// the port is open, as a session says nothing when it becomes free).
class SendLine : public QObject
{
    Q_OBJECT
public:
    enum class End { Sent, NotLeft, Failed };
    Q_ENUM(End)

    struct Job
    {
        quint64 serial = 0; // the dispatch's serial of the message
        SendTry tryState;
        // Another line may take the message if this one cannot send it.
        bool failover = false;
    };

    SendLine(const QString &name, SmsSender *sender, QObject *parent = nullptr);
    ~SendLine() override;

    QString name() const { return m_name; }
    SmsSender *sender() const { return m_sender; }

    // The number prefixes the line may send to (empty: any number); set on
    // the dispatch's thread, read there.
    void setNumbers(const QStringList &prefixes) { m_numbers = prefixes; }
    QStringList numbers() const { return m_numbers; }

    // From any thread.
    bool isPortOpen() const;
    bool isUsable() const;
    bool readyToSend() const;
    bool isSending() const { return m_sending.load(); }

    // Hands the line a message: on the line's own thread it is sent now
    // (the call returns when it ended); from another thread it is sent from
    // the line's event loop.
    void start(const Job &job);
    // The program is ending: a send that waits gives up now (from any
    // thread).
    void abort();

    // Looks at the sender again (on the line's thread); changed() when a
    // reading is new.
    void refresh();

    // What the line tells of a message, called on the line's thread (the
    // dispatch hands it over to its own with CrossThread):
    // - numbered: the line's session numbered the message (its serial of the
    //   message, SendTry::message, and the concatenation reference and part
    //   count): the confirmations that follow name it so. Before any part
    //   goes;
    // - finished: how the message ended.
    struct Reporter
    {
        std::function<void(quint64 serial, quint32 lineMessage, int reference, int total)> numbered;
        std::function<void(const SendLine::Job &job, SendLine::End end)> finished;
    };
    // Set on the line's thread (from any thread).
    void setReporter(const Reporter &reporter);

signals:
    // A reading changed: the dispatch looks at its queue again.
    void changed();

private:
    void run(Job job);
    bool onLineThread() const;
    Reporter m_reporter;

    QString m_name;
    SmsSender *m_sender;
    QStringList m_numbers;
    QTimer *m_poll;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_usable{false};
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_sending{false};
    std::atomic<bool> m_aborted{false};
};

Q_DECLARE_METATYPE(SendLine::Job)
