#pragma once

#include "Inbox.h"
#include "OutgoingMessage.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

class EventsCommand;
class EventsQueue;
class EventsWebhook;
class ActivityLog;
class Settings;

// Events told to other programs (section Events): one JSON object for each
// state a message reaches and for each received message, handed to the
// webhook and to the command, each with its own queue (EventsQueue). Both
// are off while their setting is empty; events are then not kept for them.
// The counts of messages by origin and state and of received messages are
// kept whatever the switches (the metrics read them).
//
// A state event: {"event": "state", "id", "origin", "number", "state",
// "reference", "error", "updated"}, and "modem" once a line took the message;
// a received one: {"event": "received", "id", "number", "text", "parts",
// "complete", "received", "sc_time", "modem"}; a low balance:
// {"event": "balance", "modem", "balance", "threshold", "reply", "checked"}.
// Times are ISO 8601 in local time with the offset.
class Events : public QObject
{
    Q_OBJECT
public:
    enum class State { Sending, Sent, Delivered, NotDelivered, Failed };

    Events(Settings *settings, ActivityLog *log, QObject *parent = nullptr);
    ~Events() override;

    static QString webhookFileName();
    static QString commandFileName();

    static QString stateName(State state);
    // "2026-12-14T08:15:00+03:00".
    static QString timeText(const QDateTime &time);
    static QJsonObject stateEvent(const OutgoingMessage &m, State state, std::optional<int> reference,
                                  const QString &error, const QDateTime &updated);
    static QJsonObject receivedEvent(const QString &id, const Inbox::Message &m);
    static QJsonObject balanceEvent(const QString &modem, double balance, double threshold, const QString &reply,
                                    const QDateTime &checked);

    EventsQueue *webhookQueue() const;
    EventsQueue *commandQueue() const;

    // Messages by (origin, state) and received messages, since start-up.
    QHash<QPair<QString, QString>, qint64> messageCounts() const;
    qint64 receivedCount() const;

public slots:
    // Switches the webhook and the command after the settings (also run
    // at each change of them).
    void apply();

    // The course of a sent message.
    void messageSending(const OutgoingMessage &m);
    void messageSent(const OutgoingMessage &m, int reference);
    void messageFailed(const OutgoingMessage &m, const QString &reason);
    // A status report settled it (TS 23.040 9.2.3.15).
    void messageDelivered(const OutgoingMessage &m, bool delivered, int tpStatus);
    // A received message was stored.
    void messageReceived(const Inbox::Message &m);
    // A line's balance dropped below its threshold.
    void balanceLow(const QString &modem, double balance, double threshold, const QString &reply,
                    const QDateTime &checked);

private:
    void state(const OutgoingMessage &m, State state, std::optional<int> reference, const QString &error);
    void emitEvent(const QString &eventId, const QString &key, const QJsonObject &event);
    bool saveSecret();
    void log(const QString &text, const QString &status);

    Settings *m_settings;
    ActivityLog *m_log;
    EventsQueue *m_webhookQueue;
    EventsQueue *m_commandQueue;
    EventsWebhook *m_webhook;
    EventsCommand *m_command;
    QHash<QPair<QString, QString>, qint64> m_counts;
    qint64 m_received = 0;
    QString m_webhookInForce;
    QStringList m_commandInForce;
    QStringList m_problems; // said in the log while they last
    bool m_applying = false;
};
