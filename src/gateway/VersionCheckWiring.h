#pragma once

class SmsGateway;

// The new-version check: its settings at the moment of each check, its
// lines in the activity log, and its box.
class VersionCheckWiring
{
public:
    static void wire(SmsGateway &gateway);
};
