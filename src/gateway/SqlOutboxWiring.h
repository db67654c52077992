#pragma once

#include "MessageDispatch.h"
#include "SqlOutbox.h"

#include <QHash>
#include <QObject>

class SmsGateway;

// The shared SQL outbox sends its rows through the dispatch, as many at once
// as its modem lines can start, and hears each row's outcome (with the line
// that sent it) and delivery by the row's id (unique among the outbox's
// messages). A row naming a modem goes through that line only; one naming
// a modem the gateway does not have fails.
class SqlOutboxWiring : public QObject
{
    Q_OBJECT
public:
    explicit SqlOutboxWiring(SmsGateway &gateway);

    // What a dispatch failure means for the row.
    static SqlOutbox::SendResult outcomeOf(MessageDispatch::Failure failure, const QString &reason);

private:
    void send(const SqlOutboxWorker::Message &row, const QString &id, SqlOutbox::SendDone done);
    // The line a row names (letter case aside); empty when it names none,
    // and why when the gateway has no such line.
    QString lineFor(const QString &modem, QString *why) const;

    SmsGateway &m_gateway;
    // The rows handed to the dispatch, by id, until their outcome.
    QHash<QString, SqlOutbox::SendDone> m_sends;
};
