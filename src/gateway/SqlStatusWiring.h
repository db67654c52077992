#pragma once

#include "MessageDispatch.h"
#include "SqlStatusSettings.h"

#include <QString>

class Settings;
class SmsGateway;

// The SQL status table follows the messages: each message's statuses under
// its own id, as the dispatch and the delivery reports tell them.
class SqlStatusWiring
{
public:
    static void wire(SmsGateway &gateway);
    // The connection fields of the settings (section SMSStatusToSQL), read
    // at the moment of use; the shared outbox starts from them too.
    static SqlStatusSettings settingsOf(const Settings &settings);
    // The status a failure leaves in the table; empty for none. Only a
    // message that is filed has one: after both tries ("Ошибка повторной
    // отправки SMS", the reason then), or at once when the closed port kept
    // it from the modem (the reason). A refused one leaves the table as it was.
    static QString failureStatus(const OutgoingMessage &m, MessageDispatch::Failure failure, const QString &reason);
};
