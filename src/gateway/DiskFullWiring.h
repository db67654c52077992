#pragma once

class ActivityLog;
class QObject;

// A full disk is said once in the activity log when a write first meets
// it, and once when a file can be written again.
class DiskFullWiring
{
public:
    static void wire(QObject *context, ActivityLog *log);
};
