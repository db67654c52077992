#include "EventsWiring.h"

#include "DeliveryReports.h"
#include "Events.h"
#include "Inbox.h"
#include "MessageDispatch.h"
#include "SmsGateway.h"

void EventsWiring::wire(SmsGateway &gateway)
{
    Events *events = gateway.events();
    QObject::connect(gateway.inbox(), &Inbox::messageStored, events, &Events::messageReceived);
    QObject::connect(gateway.dispatch(), &MessageDispatch::messageSending, events, &Events::messageSending);
    QObject::connect(gateway.dispatch(), &MessageDispatch::messageSent, events, &Events::messageSent);
    QObject::connect(gateway.dispatch(), &MessageDispatch::messageFailed, events,
            [events](const OutgoingMessage &m, MessageDispatch::Failure, const QString &reason) {
                events->messageFailed(m, reason);
            });
    QObject::connect(gateway.deliveryReports(), &DeliveryReports::messageDelivered, events, &Events::messageDelivered);
}
