#pragma once

#include <QObject>

class MessageDispatch;
class ModemControl;
class OutboxMonitor;
class SendJournal;
class Shell;
class UnsentQueue;

// The sending side of the application put together and bound to the shell:
// the modem control, message dispatch with its unsent queue and send
// journal, and the outgoing folder monitor. Created after the data module
// and before the window's creation handler, so that loading the settings
// opens the port and switches the folder timer through the same handlers as
// a click. It first files every message left in the send journal by an
// earlier run in the unsent queue.
class SmsGateway : public QObject
{
    Q_OBJECT
public:
    explicit SmsGateway(Shell *shell, QObject *parent = nullptr);
    ~SmsGateway() override;

    Shell *shell() const;
    ModemControl *modem() const;
    MessageDispatch *dispatch() const;
    OutboxMonitor *monitor() const;
    UnsentQueue *unsentQueue() const;
    SendJournal *journal() const;

    static QString journalFileName();

private:
    Shell *m_shell;
    SendJournal *m_journal;
    UnsentQueue *m_queue;
    MessageDispatch *m_dispatch;
    ModemControl *m_modem;
    OutboxMonitor *m_monitor;
};
