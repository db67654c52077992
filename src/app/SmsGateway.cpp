#include "SmsGateway.h"

#include "ActivityLog.h"
#include "LocalTable.h"
#include "DbWatch.h"
#include "DeliveryReports.h"
#include "DiskWriteState.h"
#include "Events.h"
#include "Inbox.h"
#include "MessageDispatch.h"
#include "ModemControl.h"
#include "ModemStatus.h"
#include "OutboxMonitor.h"
#include "ProgramFolder.h"
#include "SchedulerCommands.h"
#include "SchedulerReminders.h"
#include "SendJournal.h"
#include "Settings.h"
#include "Shell.h"
#include "SmsFile.h"
#include "SqlOutbox.h"
#include "SqlStatusMirror.h"
#include "TDataModule2.h"
#include "TimeText.h"
#include "TmdPduSms.h"
#include "UnsentQueue.h"
#include "VersionCheck.h"

#include <QDir>
#include <QTimer>

SmsGateway::SmsGateway(Shell *shell, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
    , m_journal(new SendJournal(this))
    , m_queue(new UnsentQueue(shell->dataModule()->ClientDataSet_UnsentSms, this))
    , m_dispatch(new MessageDispatch(shell->activityLog(), m_queue, m_journal, this))
    , m_modem(new ModemControl(shell->settings(), shell->activityLog(), this))
    , m_monitor(new OutboxMonitor(shell->activityLog(), m_dispatch, m_journal, this))
    , m_sqlStatus(new SqlStatusMirror(sqlStatusQueueFileName(),
                                      [log = shell->activityLog()](const QString &text, const QString &status) {
                                          log->AddTocxMemo_Log(text, true, QString(), status);
                                      },
                                      this))
    , m_sqlOutbox(new SqlOutbox(
          [log = shell->activityLog()](const QString &text, const QString &status) {
              log->AddTocxMemo_Log(text, true, QString(), status);
          },
          this))
    , m_dbWatch(new DbWatch(shell->dataModule()->ClientDataSet_ConnectDB, shell->dataModule()->ClientDataSet_AdminDB,
                            DbWatch::Hooks{
                                [log = shell->activityLog()](const QString &text, const QString &status) {
                                    log->AddTocxMemo_Log(text, true, QString(), status);
                                },
                                [this](const QString &nomer, const QString &text) {
                                    OutgoingMessage m;
                                    m.origin = OutgoingMessage::Origin::Alert;
                                    m.number = nomer;
                                    m.text = text;
                                    m_dispatch->submit({m});
                                },
                                [this] { m_dispatch->CheckUnsentSms(); },
                                [shell](const QString &text) { shell->showError(text); },
                                [] { return TimeText::now(); },
                            },
                            this))
    , m_versionCheck(new VersionCheck(this))
    , m_reminders(new SchedulerReminders(shell->dataModule()->ClientDataSet_Scheduler, this))
    , m_delivery(new DeliveryReports(this))
    , m_inbox(new Inbox(this))
    , m_events(new Events(shell, this))
    , m_commands(std::make_unique<SchedulerCommands>(m_dbWatch, [log = shell->activityLog()](const QString &text,
                                                                                           const QString &status) {
        log->AddTocxMemo_Log(text, true, QString(), status);
    }))
{
    Settings *settings = shell->settings();
    ActivityLog *log = shell->activityLog();

    // Said once when a write first meets a full disk, and once when a file
    // can be written again (queued: the lines are written to the log file,
    // which may be the very write that reported).
    connect(DiskWriteState::instance(), &DiskWriteState::diskFull, this,
            [log](const QString &fileName, const QString &errorString) {
                log->AddTocxMemo_Log(QStringLiteral("Диск заполнен: не удалось записать %1 (%2). Сообщения не "
                                                    "принимаются, пока запись невозможна.")
                                         .arg(QDir::toNativeSeparators(fileName), errorString),
                                     true, QString(), QStringLiteral("Error"));
            }, Qt::QueuedConnection);
    connect(DiskWriteState::instance(), &DiskWriteState::writableAgain, this, [log] {
        log->AddTocxMemo_Log(QStringLiteral("Запись на диск снова возможна."), true, QString(), QStringLiteral("Info"));
    }, Qt::QueuedConnection);

    m_journal->setFileName(journalFileName());
    if (!m_journal->load())
        log->AddTocxMemo_Log(QStringLiteral("Ошибка чтения журнала отправки: ") + m_journal->errorString(), true,
                             QString(), QStringLiteral("Error"));

    m_dispatch->setSender(m_modem);
    m_dispatch->setConfirm(settings->flag("confirm"));
    settings->onChange("confirm", m_dispatch, [this, settings] { m_dispatch->setConfirm(settings->flag("confirm")); });
    const auto statusSettings = [settings] {
        SqlStatusSettings s;
        s.enabled = settings->flag("smsStatusToSql");
        s.name = settings->text("edtName");
        s.driverId = settings->text("edtDriverID");
        s.server = settings->text("edtServer");
        s.port = settings->text("edtPort");
        s.database = settings->text("edtDatabase");
        s.tableName = settings->text("edtTableName");
        s.userName = settings->text("edtUserName");
        s.password = settings->text("edtPassword");
        s.connectTimeoutSeconds = settings->number("sqlConnectTimeout");
        s.retrySeconds = settings->number("sqlRetryInterval");
        return s;
    };
    m_sqlStatus->setSettingsSource(statusSettings);
    // Each message's statuses under its own id; a message without one (an
    // alert, a test message) has no row.
    const auto sqlStatus = [this, settings](const OutgoingMessage &m, const QString &status, const QString &number) {
        if (settings->flag("smsStatusToSql") && !number.isEmpty() && !m.id.isEmpty())
            m_sqlStatus->SetSMSStatusToSQL(number, m.id, status, m.text);
    };
    connect(m_dispatch, &MessageDispatch::messageSending, m_sqlStatus, [sqlStatus](const OutgoingMessage &m) {
        sqlStatus(m, QStringLiteral("Отправка сообщения"), m.number);
    });
    connect(m_dispatch, &MessageDispatch::messageSent, m_sqlStatus, [sqlStatus](const OutgoingMessage &m, int) {
        sqlStatus(m, QStringLiteral("Сообщение отправлено"), m.number);
    });
    connect(m_dispatch, &MessageDispatch::messageFailed, m_sqlStatus,
            [sqlStatus](const OutgoingMessage &m, MessageDispatch::Failure failure, const QString &) {
                // As before: only the message that is filed after both tries.
                if (failure == MessageDispatch::Failure::Failed && m.queuedWhenUnsent())
                    sqlStatus(m, QStringLiteral("Ошибка повторной отправки SMS"), m.number);
            });
    m_sqlOutbox->setEndsFileName(ProgramFolder::path() + QStringLiteral("sqloutbox.json"));
    m_sqlOutbox->setSettingsSource([settings, statusSettings] {
        SqlOutboxSettings s;
        s.enabled = settings->flag("sqlOutboxEnabled");
        s.connection = statusSettings();
        s.connection.tableName.clear();
        if (!settings->flag("sqlOutboxSameConnection")) {
            s.connection.driverId = settings->text("sqlOutboxDriverID");
            s.connection.server = settings->text("sqlOutboxServer");
            s.connection.port = settings->text("sqlOutboxPort");
            s.connection.database = settings->text("sqlOutboxDatabase");
            s.connection.userName = settings->text("sqlOutboxUserName");
            s.connection.password = settings->text("sqlOutboxPassword");
        }
        s.tablePrefix = settings->text("sqlOutboxTablePrefix").trimmed();
        s.gatewayName = settings->text("sqlOutboxGatewayName");
        s.batchSize = settings->number("sqlOutboxBatchSize");
        s.leaseSeconds = settings->number("sqlOutboxLeaseSeconds");
        s.pollSeconds = settings->number("sqlOutboxPollSeconds");
        s.maxAttempts = settings->number("sqlOutboxMaxAttempts");
        return s;
    });
    // Rows are taken only when they can go now: a gateway whose modem is
    // away, or busy with the folder, leaves them to the others.
    m_sqlOutbox->setModemReadySource(
        [this] { return m_modem->state() == ModemControl::State::Ready && !m_dispatch->isBusy(); });
    m_sqlOutbox->setSendHook([this](const SqlOutboxWorker::Message &m, const QString &id, SqlOutbox::SendDone done) {
        sendOutboxRow(m.number, m.text, id, std::move(done));
    });
    // A row's outcome, by its id (unique among the outbox's messages).
    connect(m_dispatch, &MessageDispatch::messageSent, m_sqlOutbox, [this](const OutgoingMessage &m, int reference) {
        if (m.origin != OutgoingMessage::Origin::Sql)
            return;
        if (SqlOutbox::SendDone done = m_outboxSends.take(m.id))
            done({SqlOutbox::SendResult::Outcome::Sent, reference >= 0 ? QString::number(reference) : QString(), {}});
    });
    connect(m_dispatch, &MessageDispatch::messageFailed, m_sqlOutbox,
            [this](const OutgoingMessage &m, MessageDispatch::Failure failure, const QString &reason) {
                if (m.origin != OutgoingMessage::Origin::Sql)
                    return;
                SqlOutbox::SendDone done = m_outboxSends.take(m.id);
                if (!done)
                    return;
                using Outcome = SqlOutbox::SendResult::Outcome;
                switch (failure) {
                case MessageDispatch::Failure::Refused:
                    done({Outcome::Refused, {}, reason});
                    break;
                case MessageDispatch::Failure::NotTried:
                    done({Outcome::NotTried, {}, {}});
                    break;
                case MessageDispatch::Failure::Failed:
                    done({Outcome::Failed, {}, reason});
                    break;
                }
            });
    connect(m_modem, &ModemControl::stateChanged, m_sqlOutbox, &SqlOutbox::wake);
    connect(m_dispatch, &MessageDispatch::idle, m_sqlOutbox, &SqlOutbox::wake, Qt::QueuedConnection);
    settings->onChange("sqlOutboxEnabled", m_sqlOutbox, [this] { m_sqlOutbox->wake(); });
    m_dbWatch->setPartLimitCheck(&SmsFile::fitsPartLimit);
    m_dbWatch->setSettingsSource([settings] {
        DbWatch::Settings s;
        s.comDebug = settings->flag("comDebug");
        s.connectTimeoutSeconds = settings->number("connectDbTimeout");
        return s;
    });

    m_versionCheck->setSettingsSource([settings] {
        VersionCheckSettings s;
        s.updateUrl = settings->text("updateUrl");
        s.timeoutSeconds = settings->number("updateTimeoutSeconds");
        s.intenetBaseAutent = settings->flag("intenetBaseAutent");
        s.intenetProxyServer = settings->text("intenetProxyServer");
        s.intenetProxyPort = settings->text("intenetProxyPort");
        s.intenetProxyUser = settings->text("intenetProxyUser");
        s.intenetProxyParol = settings->text("intenetProxyParol");
        return s;
    });
    connect(m_versionCheck, &VersionCheck::logLine, log, [log](const QString &text, const QString &status) {
        log->AddTocxMemo_Log(text, true, QString(), status);
    });
    // Runs while the stored settings are applied too: every key is loaded by
    // then, so the first check already has the stored proxy. The program's
    // version is read by the window's creation handler before the settings.
    settings->onChange("checkNewWer", m_versionCheck, [this, shell, settings] {
        m_versionCheck->setProgramFileVersion(shell->ProgramFileVersion());
        m_versionCheck->cxCheckBox_CheckNewWerClick(settings->flag("checkNewWer"));
    });

    m_delivery->setLog(log);
    connect(m_dispatch, &MessageDispatch::partSentForReport, m_delivery, &DeliveryReports::messagePartSent);
    connect(m_delivery, &DeliveryReports::messageDelivered, m_sqlStatus,
            [sqlStatus](const OutgoingMessage &m, bool delivered, int) {
                sqlStatus(m, delivered ? QStringLiteral("Сообщение доставлено") : QStringLiteral("Сообщение не доставлено"),
                          m.number);
            });
    if (!m_delivery->load(deliveryFileName()))
        log->AddTocxMemo_Log(QStringLiteral("Ошибка чтения таблицы отчетов о доставке: ") + m_delivery->errorString(),
                             true, QString(), QStringLiteral("Error"));
    connect(m_delivery, &DeliveryReports::messageDelivered, m_sqlOutbox,
            [this](const OutgoingMessage &m, bool delivered, int tpStatus) {
                if (m.origin != OutgoingMessage::Origin::Sql)
                    return;
                m_sqlOutbox->reportDelivery(m.id, delivered,
                                            delivered ? QString()
                                                      : QStringLiteral("Сообщение не доставлено (")
                                                            + DeliveryReports::failureText(tpStatus)
                                                            + QStringLiteral(")"));
            });

    m_inbox->setLog(log);
    connect(m_inbox, &Inbox::messageStored, m_dispatch, [this](const Inbox::Message &m) {
        // The log's number column has the digits the modem gave, as on every
        // other line of the log; the "+" an international sender gets is for
        // the stored message and its file.
        const QString digits = m.number.startsWith(QLatin1Char('+')) ? m.number.mid(1) : m.number;
        m_dispatch->mdGsm1SmsReceived(QString(), 0, SmsContent{digits, m.text});
    });
    connect(m_inbox, &Inbox::messageStored, m_sqlOutbox, [this](const Inbox::Message &m) {
        m_sqlOutbox->storeReceived({m.number, m.text,
                                    m.scTime.isValid() ? m.scTime.toString(Qt::ISODate) : QString(),
                                    Inbox::partsText(m), m.received});
    });
    connect(m_inbox, &Inbox::messageStored, m_events, &Events::messageReceived);
    connect(m_dispatch, &MessageDispatch::messageSending, m_events, &Events::messageSending);
    connect(m_dispatch, &MessageDispatch::messageSent, m_events, &Events::messageSent);
    connect(m_dispatch, &MessageDispatch::messageFailed, m_events,
            [this](const OutgoingMessage &m, MessageDispatch::Failure, const QString &reason) {
                m_events->messageFailed(m, reason);
            });
    connect(m_delivery, &DeliveryReports::messageDelivered, m_events, &Events::messageDelivered);
    m_inbox->setFolderSource([settings] {
        return settings->flag("receiveSaveToFolder") ? settings->text("receiveFolder") : QString();
    });
    m_inbox->setOutgoingFolderSource([settings] { return settings->text("papkaMonitoringa"); });
    m_inbox->setGroupReadableSource([settings] { return settings->flag("receiveFolderGroupReadable"); });
    if (!m_inbox->load(inboxFileName(), inboxPartsFileName()))
        log->AddTocxMemo_Log(QStringLiteral("Ошибка чтения таблицы принятых SMS: ") + m_inbox->table()->errorString(),
                             true, QString(), QStringLiteral("Error"));
    m_modem->setReceivedHandler([this](const TmdPduSms &sms) {
        if (sms.Report()) {
            m_delivery->reportReceived(sms.RefId(), sms.Phone(), sms.DateTime(), sms.ReportStatus());
            return true;
        }
        return m_inbox->take(Inbox::partOf(sms, QDateTime::currentDateTimeUtc()));
    });

    m_modem->setDispatch(m_dispatch);
    m_modem->setProgramFolder(ProgramFolder::path());
    m_modem->setErrorDisplay([shell](const QString &text, bool logged) { shell->showError(text, logged); });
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
    // The modem's storages are read with every folder check, by the timer or
    // by hand, so that a message whose notice was lost does not wait there.
    connect(m_monitor, &OutboxMonitor::scanFinished, m_modem, &ModemControl::readStoredMessages);
    connect(shell->dataModule()->Timer_OutboxScan, &QTimer::timeout, m_modem, &ModemControl::readStoredMessages);

    // Before the settings are loaded, as the window's creation handler does.
    m_modem->ReloadDriveList();

    // The program ends: no new send starts; what waits stays in the journal
    // and goes after the restart.
    connect(shell, &Shell::quitRequested, m_dispatch, &MessageDispatch::stop);

    m_monitor->dropJournalledClaims();
    // After the window's creation handler has opened the port: what the
    // journal holds goes then, without a click.
    QTimer::singleShot(0, m_dispatch, [this] { m_dispatch->recoverJournal(); });

    m_reminders->setStateFileName(schedulerStateFileName());
    m_reminders->setBusySource([this] { return m_dbWatch->isRunning(); });
    connect(m_reminders, &SchedulerReminders::reminderDue, this, [this](const SchedulerOccurrence &o) {
        m_commands->alertReminder(o.start, o.finish, o.caption, m_reminders->now());
    });
    connect(m_reminders, &SchedulerReminders::problem, log, [log](const QString &text) {
        log->AddTocxMemo_Log(QStringLiteral("Scheduler. Ошибка: ") + text, true, QString(), QStringLiteral("Error"));
    });
    // A reminder that came due during a check runs after it.
    connect(m_dbWatch, &DbWatch::finished, m_reminders, &SchedulerReminders::resume, Qt::QueuedConnection);
    // After the window's creation handler (settings loaded, the start-up
    // lines written): missed reminders are raised then.
    QTimer::singleShot(0, m_reminders, [this] { m_reminders->start(); });

    QTimer::singleShot(0, m_sqlOutbox, [this] { m_sqlOutbox->start(); });

    // Once the window's creation handler has loaded the settings (the
    // folder scan at start-up may have queued statuses and connected
    // already).
    QTimer::singleShot(0, m_sqlStatus, [this, settings] {
        if (settings->flag("smsStatusToSql") && !m_sqlStatus->connectionAttempted())
            m_sqlStatus->ConnectToSQL();
    });
}

// The shell outlives the gateway and would otherwise keep a lambda that points to a deleted
// object; with an empty handler it skips the scan. m_commands, which uses m_dbWatch, is destroyed
// as a member, before QObject deletes the children, so its pointer stays valid to the end.
SmsGateway::~SmsGateway()
{
    m_shell->setSpamSmsHandler({});
}

// The name is appended directly, so ProgramFolder::path() has to end with a separator. The folder
// is set when the data module is created, another reason for that step to come before the gateway.
// The other file names here are built in the same way.
QString SmsGateway::journalFileName()
{
    return ProgramFolder::path() + QStringLiteral("sendjournal.json");
}

QString SmsGateway::deliveryFileName()
{
    return ProgramFolder::path() + QStringLiteral("deliveryreports.xml");
}

QString SmsGateway::inboxFileName()
{
    return ProgramFolder::path() + QStringLiteral("inbox.xml");
}

// Kept apart from inbox.xml, but both names are given to one Inbox::load() call, and a failure of
// it gives a single log line.
QString SmsGateway::inboxPartsFileName()
{
    return ProgramFolder::path() + QStringLiteral("inboxparts.xml");
}

// The object stays owned by the gateway, as with the other pointers returned below: a caller must
// not delete it or use it after the gateway is gone.
DeliveryReports *SmsGateway::deliveryReports() const
{
    return m_delivery;
}

Inbox *SmsGateway::inbox() const
{
    return m_inbox;
}

Events *SmsGateway::events() const
{
    return m_events;
}

QString SmsGateway::schedulerStateFileName()
{
    return ProgramFolder::path() + QStringLiteral("schedulerfired.json");
}

SchedulerReminders *SmsGateway::schedulerReminders() const
{
    return m_reminders;
}

// The reference is valid as long as the gateway lives, since m_commands is set in the constructor
// and not replaced here.
const SchedulerCommands &SmsGateway::schedulerCommands() const
{
    return *m_commands;
}

// Called from the constructor's initialiser list, before the later members exist, so it must not
// come to depend on any of them.
QString SmsGateway::sqlStatusQueueFileName()
{
    return ProgramFolder::path() + QStringLiteral("sqlstatusqueue.xml");
}

DbWatch *SmsGateway::dbWatch() const
{
    return m_dbWatch;
}

// Sends one row of the SQL outbox and makes sure its outcome comes back through done. The origin
// and the id set here are what the dispatcher's result handlers in the constructor use to find the
// callback again.
void SmsGateway::sendOutboxRow(const QString &nomer, const QString &text, const QString &id,
                               SqlOutbox::SendDone done)
{
    // With the port closed the answer is given within this call, and nothing is put into
    // m_outboxSends.
    if (!m_modem->isPortOpen()) {
        done({SqlOutbox::SendResult::Outcome::NotTried, {}, {}});
        return;
    }
    // The row stays the message's durable record (a crash leaves its lease
    // to run out), so it is neither journalled nor filed in the unsent
    // queue: a failed try goes back to the table.
    OutgoingMessage m;
    m.origin = OutgoingMessage::Origin::Sql;
    m.id = id;
    m.number = nomer;
    m.text = text;
    // The callback must be stored before submit(): an outcome reported during that call would
    // otherwise find no entry, and the row would get no answer.
    m_outboxSends.insert(id, std::move(done));
    m_dispatch->submit({m});
}

SqlOutbox *SmsGateway::sqlOutbox() const
{
    return m_sqlOutbox;
}

ModemStatus *SmsGateway::modemStatus()
{
    // Created at the first request and returned again afterwards, so a run that does not ask for
    // it never builds one. That is why this accessor is not const.
    if (!m_modemStatus)
        m_modemStatus = new ModemStatus(m_modem, m_queue, this);
    return m_modemStatus;
}

SqlStatusMirror *SmsGateway::sqlStatus() const
{
    return m_sqlStatus;
}

VersionCheck *SmsGateway::versionCheck() const
{
    return m_versionCheck;
}

// The shell is borrowed, not owned, and must outlive the gateway, whose destructor still calls it.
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
