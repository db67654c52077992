#include "SmsGateway.h"

#include "ActivityLog.h"
#include "MessageDispatch.h"
#include "ModemControl.h"
#include "OutboxMonitor.h"
#include "ProgramFolder.h"
#include "SendJournal.h"
#include "Settings.h"
#include "Shell.h"
#include "TDataModule2.h"
#include "UnsentQueue.h"

SmsGateway::SmsGateway(Shell *shell, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
    , m_journal(new SendJournal(this))
    , m_queue(new UnsentQueue(shell->dataModule()->ClientDataSet_UnsentSms, this))
    , m_dispatch(new MessageDispatch(shell->activityLog(), m_queue, m_journal, this))
    , m_modem(new ModemControl(shell->settings(), shell->activityLog(), this))
    , m_monitor(new OutboxMonitor(shell->activityLog(), m_dispatch, m_journal, this))
{
    Settings *settings = shell->settings();
    ActivityLog *log = shell->activityLog();

    m_journal->setFileName(journalFileName());
    if (!m_journal->load())
        log->AddTocxMemo_Log(QStringLiteral("Ошибка чтения журнала отправки: ") + m_journal->errorString(), true,
                             QString(), QStringLiteral("Error"));

    m_dispatch->setSender(m_modem);
    m_dispatch->setConfirm(settings->flag("confirm"));
    settings->onChange("confirm", m_dispatch, [this, settings] { m_dispatch->setConfirm(settings->flag("confirm")); });
    m_dispatch->setSqlStatusEnabledSource([settings] { return settings->flag("smsStatusToSql"); });

    m_modem->setDispatch(m_dispatch);
    m_modem->setProgramFolder(ProgramFolder::path());
    m_modem->setErrorDisplay([shell](const QString &text) { shell->showError(text); });
    settings->onChange("autoOpenPortGsm", m_modem, [this] { m_modem->OpenPortGSMModem(); });

    m_monitor->setTimer(shell->dataModule()->Timer_OutboxScan);
    m_monitor->setFolderSource([settings] { return settings->text("papkaMonitoringa"); });
    m_monitor->setTimerCheckedSource([settings] { return settings->flag("spamSmsTimer"); });
    m_monitor->setTimerMinutesSource([settings] { return settings->number("spamSmsTimerValue"); });
    m_monitor->setClaimFolder(ProgramFolder::path() + QStringLiteral("claimed"));
    settings->onChange("spamSmsTimer", m_monitor,
                       [this, settings] { m_monitor->cxCheckBox_SpamSMS_TimerClick(settings->flag("spamSmsTimer")); });
    m_monitor->setWatchSource([settings] { return settings->flag("spamSmsWatch"); });
    settings->onChange("spamSmsWatch", m_monitor, [this] { m_monitor->updateWatch(); });
    settings->onChange("papkaMonitoringa", m_monitor, [this] { m_monitor->updateWatch(); });
    shell->setSpamSmsHandler([this] { m_monitor->SpamSMS(); });

    // Before the settings are loaded, as the window's creation handler does.
    m_modem->ReloadDriveList();

    m_monitor->dropJournalledClaims();
    m_dispatch->recoverJournal();
}

SmsGateway::~SmsGateway()
{
    m_shell->setSpamSmsHandler({});
}

QString SmsGateway::journalFileName()
{
    return ProgramFolder::path() + QStringLiteral("sendjournal.json");
}

Shell *SmsGateway::shell() const
{
    return m_shell;
}

ModemControl *SmsGateway::modem() const
{
    return m_modem;
}

MessageDispatch *SmsGateway::dispatch() const
{
    return m_dispatch;
}

OutboxMonitor *SmsGateway::monitor() const
{
    return m_monitor;
}

UnsentQueue *SmsGateway::unsentQueue() const
{
    return m_queue;
}

SendJournal *SmsGateway::journal() const
{
    return m_journal;
}
