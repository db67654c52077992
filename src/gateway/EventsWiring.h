#pragma once

class SmsGateway;

// The events told to other programs follow the messages: sending, sent,
// failed, delivered, and every received message.
class EventsWiring
{
public:
    static void wire(SmsGateway &gateway);
};
