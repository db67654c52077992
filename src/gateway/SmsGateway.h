#pragma once

#include "HttpApi.h"
#include "Metrics.h"
#include "SqlOutbox.h"

#include <QObject>

#include <memory>

class DbWatch;
class EmailToSms;
class DeliveryReports;
class Events;
class Inbox;
class LinePartCounts;
class MessageDispatch;
class ModemControl;
class ModemLines;
class ModemStatus;
class OutboxMonitor;
class SchedulerCommands;
class SchedulerReminders;
class SendJournal;
class Shell;
class SqlStatusMirror;
class UnsentQueue;
class VersionCheck;

// The sending side of the application put together and bound to the shell:
// the modem control, message dispatch with its unsent queue and send
// journal, and the outgoing folder monitor. Created after the data module
// and before the window's creation handler, so that loading the settings
// opens the port and switches the folder timer through the same handlers as
// a click. It first files every message left in the send journal by an
// earlier run in the unsent queue.
//
// It also holds the database watch (the check of connectDB.xml with its
// alerts) and the SQL status table, whose connection is made once the
// settings are loaded when the option is on, and the new-version check,
// whose lines go to the activity log (a window shows its notice).
//
// The shared SQL outbox (section SQLOutbox) sends its rows through the same
// dispatch, one at a time, while the modem is ready and the dispatch free.
//
// The scheduler's reminders (scheduler.xml) run the database check by their
// command words, headless as well as in the window; they start once the
// settings are loaded.
class SmsGateway : public QObject
{
    Q_OBJECT
public:
    explicit SmsGateway(Shell *shell, QObject *parent = nullptr);
    ~SmsGateway() override;

    Shell *shell() const;
    // The first modem (the window's).
    ModemControl *modem() const;
    // Every modem, the first among them, once the start-up step ran.
    ModemLines *modemLines() const;
    MessageDispatch *dispatch() const;
    OutboxMonitor *monitor() const;
    UnsentQueue *unsentQueue() const;
    SendJournal *journal() const;
    // The delivery of messages sent with a status-report request; its
    // messageDelivered signal tells when one is known delivered or not.
    DeliveryReports *deliveryReports() const;
    // The received messages (inbox.xml).
    Inbox *inbox() const;
    // The events told to other programs (section Events) and the counts of
    // messages by origin and state.
    Events *events() const;
    DbWatch *dbWatch() const;
    SqlStatusMirror *sqlStatus() const;
    SqlOutbox *sqlOutbox() const;
    // The modem's state, signal and unsent count for whoever shows them (the
    // status bar, the HTTP API): one for all; its readings start when one of
    // them asks (ModemStatus::startReadings).
    ModemStatus *modemStatus() const;
    VersionCheck *versionCheck() const;
    // "EMail to SMS": its letters enter the dispatch as any message.
    EmailToSms *mail() const;
    SchedulerReminders *schedulerReminders() const;
    const SchedulerCommands &schedulerCommands() const;

    // What the HTTP API and the metrics read of the gateway.
    HttpApi::Face apiFace();
    Metrics::Sources metricsSources() const;

    static QString journalFileName();
    static QString deliveryFileName();
    static QString inboxFileName();
    static QString inboxPartsFileName();
    static QString sqlStatusQueueFileName();
    static QString schedulerStateFileName();

private:
    // The start-up steps that follow the settings' loading, in this order:
    // the journal's messages, the scheduler's reminders, the SQL outbox and
    // the SQL status table's connection.
    void startUp();

    Shell *m_shell;
    SendJournal *m_journal;
    UnsentQueue *m_queue;
    MessageDispatch *m_dispatch;
    ModemControl *m_modem;
    OutboxMonitor *m_monitor;
    SqlStatusMirror *m_sqlStatus;
    SqlOutbox *m_sqlOutbox;
    DbWatch *m_dbWatch;
    VersionCheck *m_versionCheck;
    SchedulerReminders *m_reminders;
    DeliveryReports *m_delivery;
    Inbox *m_inbox;
    Events *m_events;
    EmailToSms *m_mail;
    ModemStatus *m_modemStatus = nullptr;
    ModemLines *m_modemLines = nullptr;
    std::unique_ptr<SchedulerCommands> m_commands;
    // The metrics' parts sent and failed by each line.
    LinePartCounts *m_lineParts = nullptr;
};
