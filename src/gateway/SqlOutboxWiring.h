#pragma once

#include "MessageDispatch.h"
#include "SqlOutbox.h"

#include <QHash>
#include <QObject>

class SmsGateway;

// The shared SQL outbox sends its rows through the dispatch while the modem
// is ready and the dispatch free, and hears each row's outcome and delivery
// by the row's id (unique among the outbox's messages).
class SqlOutboxWiring : public QObject
{
    Q_OBJECT
public:
    explicit SqlOutboxWiring(SmsGateway &gateway);

    // What a dispatch failure means for the row.
    static SqlOutbox::SendResult outcomeOf(MessageDispatch::Failure failure, const QString &reason);

private:
    void send(const QString &nomer, const QString &text, const QString &id, SqlOutbox::SendDone done);

    SmsGateway &m_gateway;
    // The rows handed to the dispatch, by id, until their outcome.
    QHash<QString, SqlOutbox::SendDone> m_sends;
};
