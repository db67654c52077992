#pragma once

class SmsGateway;

// The scheduler's reminders run the database check by their command words.
class SchedulerWiring
{
public:
    static void wire(SmsGateway &gateway);
};
