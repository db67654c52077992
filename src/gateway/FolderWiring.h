#pragma once

class SmsGateway;

// The outgoing folder: its folder, timer and watch from the settings, the
// folder check of the shell, and the modem's stored messages read with
// every folder check.
class FolderWiring
{
public:
    static void wire(SmsGateway &gateway);
};
