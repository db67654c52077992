#include "SmsGateway.h"

#include "ActivityLog.h"
#include "BalanceWiring.h"
#include "LocalTable.h"
#include "DbWatch.h"
#include "DeliveryReports.h"
#include "EmailToSms.h"
#include "Events.h"
#include "Inbox.h"
#include "LinePartCounts.h"
#include "LineSummary.h"
#include "MessageDispatch.h"
#include "ModemLine.h"
#include "ModemControl.h"
#include "ModemLines.h"
#include "ModemSections.h"
#include "ModemStatus.h"
#include "OutboxMonitor.h"
#include "PartLimit.h"
#include "PartQuota.h"
#include "ProgramFolder.h"
#include "SchedulerCommands.h"
#include "SchedulerReminders.h"
#include "SendJournal.h"
#include "Settings.h"
#include "Shell.h"
#include "DiskFullWiring.h"
#include "EventsWiring.h"
#include "FolderWiring.h"
#include "SchedulerWiring.h"
#include "VersionCheckWiring.h"
#include "SqlOutboxWiring.h"
#include "SqlStatusWiring.h"
#include "SqlOutbox.h"
#include "SqlStatusMirror.h"
#include "TDataModule2.h"
#include "TimeText.h"
#include "TmdComm.h"
#include "TmdPduSms.h"
#include "UnsentQueue.h"
#include "VersionCheck.h"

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
    , m_events(new Events(shell->settings(), shell->activityLog(), this))
    , m_mail(new EmailToSms(shell->settings(), shell->activityLog(), EmailToSms::recordFileName(), this))
    , m_commands(std::make_unique<SchedulerCommands>(m_dbWatch, [log = shell->activityLog()](const QString &text,
                                                                                           const QString &status) {
        log->AddTocxMemo_Log(text, true, QString(), status);
    }))
{
    Settings *settings = shell->settings();
    ActivityLog *log = shell->activityLog();

    DiskFullWiring::wire(this, log);
    m_journal->setFileName(journalFileName());
    if (!m_journal->load())
        log->AddTocxMemo_Log(QStringLiteral("Ошибка чтения журнала отправки: ") + m_journal->errorString(), true,
                             QString(), QStringLiteral("Error"));

    m_dispatch->setConfirm(settings->flag("confirm"));
    settings->onChange("confirm", m_dispatch, [this, settings] { m_dispatch->setConfirm(settings->flag("confirm")); });
    SqlStatusWiring::wire(*this);
    new SqlOutboxWiring(*this);
    m_dbWatch->setPartLimitCheck(&PartLimit::fits);
    m_dbWatch->setSettingsSource([settings] {
        DbWatch::Settings s;
        s.comDebug = settings->flag("comDebug");
        s.connectTimeoutSeconds = settings->number("connectDbTimeout");
        return s;
    });

    VersionCheckWiring::wire(*this);

    m_delivery->setLog(log);
    connect(m_dispatch, &MessageDispatch::partSentForReport, m_delivery,
            [this](const OutgoingMessage &m, const QString &key, int reference, int part, int total) {
                m_delivery->messagePartSent(m, key, reference, part, total,
                                            m.line.isEmpty() ? ModemSections::defaultName(1) : m.line);
            });
    if (!m_delivery->load(deliveryFileName()))
        log->AddTocxMemo_Log(QStringLiteral("Ошибка чтения таблицы отчетов о доставке: ") + m_delivery->errorString(),
                             true, QString(), QStringLiteral("Error"));

    m_inbox->setLog(log);
    EventsWiring::wire(*this);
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

    // The first line's notices reach the dispatch at once, on its thread
    // (the received message is handed over by the dispatch itself); its
    // confirmations are wired with the lines (ModemLines).
    connect(m_modem, &ModemControl::smsReceived, m_dispatch, &MessageDispatch::postSmsReceived, Qt::DirectConnection);
    connect(m_modem, &ModemControl::ring, m_dispatch, &MessageDispatch::mdGsm1Ring, Qt::DirectConnection);
    connect(m_modem, &ModemControl::gsmError, m_dispatch, &MessageDispatch::mdGsm1GsmError, Qt::DirectConnection);
    connect(m_modem, &ModemControl::backAfterOutage, m_dispatch, &MessageDispatch::CheckUnsentSms,
            Qt::DirectConnection);
    m_modem->setProgramFolder(ProgramFolder::path());
    m_modem->setErrorDisplay([shell](const QString &text, bool logged) { shell->showError(text, logged); });
    settings->onChange("autoOpenPortGsm", m_modem, [this] { m_modem->CheckBox_AutoOpenPortGSMClick(); });

    FolderWiring::wire(*this);

    // The program ends: no new send starts; what waits stays in the journal
    // and goes after the restart.
    connect(shell, &Shell::quitRequested, m_dispatch, &MessageDispatch::stop);

    m_lineParts = new LinePartCounts(m_dispatch, this);
    m_modemStatus = new ModemStatus(m_modem, m_queue, this);
    m_modemLines = new ModemLines(*this);
    m_modemStatus->setLinesSource([this] { return m_modemLines ? m_modemLines->readyCount() : QPair<int, int>(1, 0); });
    m_mail->setJournal(m_journal);
    m_mail->setSink([this](const QList<OutgoingMessage> &batch) { return m_dispatch->submit(batch); });
    m_monitor->dropJournalledClaims();
    SchedulerWiring::wire(*this);
    // From the event loop, once the window's creation handler (or the
    // headless start) has loaded the settings and opened the port.
    QTimer::singleShot(0, this, &SmsGateway::startUp);
}

void SmsGateway::startUp()
{
    // The modems of the settings, each a line of the dispatch.
    m_modemLines->start();
    // What the journal holds goes now, without a click.
    m_dispatch->recoverJournal();
    // Missed reminders are raised now (the start-up lines are written).
    m_reminders->start();
    m_sqlOutbox->start();
    // The folder scan at start-up may have queued statuses and connected
    // already.
    if (m_shell->settings()->flag("smsStatusToSql") && !m_sqlStatus->connectionAttempted())
        m_sqlStatus->ConnectToSQL();
}

SmsGateway::~SmsGateway()
{
    // The lines end first: they hand what they receive to the inbox. The
    // status stops asking for them (the first modem's port closes later,
    // when this object is no longer a gateway).
    m_modemStatus->setLinesSource({});
    delete m_modemLines;
    m_modemLines = nullptr;
    m_shell->setSpamSmsHandler({});
}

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

QString SmsGateway::inboxPartsFileName()
{
    return ProgramFolder::path() + QStringLiteral("inboxparts.xml");
}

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

const SchedulerCommands &SmsGateway::schedulerCommands() const
{
    return *m_commands;
}

QString SmsGateway::sqlStatusQueueFileName()
{
    return ProgramFolder::path() + QStringLiteral("sqlstatusqueue.xml");
}

DbWatch *SmsGateway::dbWatch() const
{
    return m_dbWatch;
}

SqlOutbox *SmsGateway::sqlOutbox() const
{
    return m_sqlOutbox;
}

ModemStatus *SmsGateway::modemStatus() const
{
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

Shell *SmsGateway::shell() const
{
    return m_shell;
}

ModemControl *SmsGateway::modem() const
{
    return m_modem;
}

ModemLines *SmsGateway::modemLines() const
{
    return m_modemLines;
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

namespace {
// The lines as the API's status and the metrics show them.
QList<LineSummary> lineSummaries(const ModemLines *lines, const MessageDispatch *dispatch)
{
    QList<LineSummary> out;
    if (!lines)
        return out;
    const PartQuota *quota = lines->quota();
    for (const ModemLine *line : lines->lines()) {
        LineSummary s;
        s.facts = line->facts();
        // The first line's control is on this thread: as it is now.
        if (!line->ownThread()) {
            s.facts.state = line->control()->state();
            s.facts.port = line->control()->mdComm1()->PortName();
        }
        if (quota) {
            s.partsToday = quota->partsToday(line->name());
            s.dailyLimit = quota->dailyLimit(line->name());
        }
        s.restingUntil = dispatch->restingUntil(line->name());
        out << s;
    }
    return out;
}
} // namespace

HttpApi::Face SmsGateway::apiFace()
{
    HttpApi::Face face;
    face.settings = m_shell->settings();
    face.log = m_shell->activityLog();
    face.dispatch = m_dispatch;
    face.reports = m_delivery;
    face.unsent = m_queue;
    face.journal = m_journal;
    face.modem = m_modem;
    face.modemStatus = m_modemStatus;
    face.lines = [this] { return lineSummaries(m_modemLines, m_dispatch); };
    face.version = [this] { return m_shell->ProgramFileVersion(); };
    face.lastFolderScan = [this] { return m_monitor->lastCheck(); };
    face.lastDatabaseCheck = [this] { return m_dbWatch->lastCheck(); };
    face.metrics = [this](const ModemStatus::Facts &facts) {
        HttpApi::Reply reply;
        reply.raw = Metrics::text(metricsSources(), facts);
        reply.contentType = Metrics::ContentType;
        return reply;
    };
    face.startFolderCheck = [this] { m_monitor->cxButton_SpamSMSClick(); };
    face.startDatabaseCheck = [this] { m_dbWatch->cxButton1Click(); };
    face.showError = [this](const QString &text) { m_shell->showError(text, true); };
    face.simFields = [this](const QString &name) {
        return m_modemLines ? m_modemLines->balance()->simFields(name) : QJsonObject();
    };
    face.ussd = [this](const QString &name, const QString &code, std::function<void(const UssdReply &)> done) {
        return m_modemLines && m_modemLines->balance()->ussd(name, code, std::move(done));
    };
    return face;
}

Metrics::Sources SmsGateway::metricsSources() const
{
    Metrics::Sources sources;
    sources.events = m_events;
    sources.unsent = m_queue;
    sources.sqlOutbox = m_sqlOutbox;
    sources.monitor = m_monitor;
    sources.dbWatch = m_dbWatch;
    sources.connectDb = m_shell->dataModule()->ClientDataSet_ConnectDB;
    sources.lines = [this] { return lineSummaries(m_modemLines, m_dispatch); };
    sources.lineParts = m_lineParts;
    if (m_modemLines)
        sources.balance = &m_modemLines->balance()->watch();
    return sources;
}

EmailToSms *SmsGateway::mail() const
{
    return m_mail;
}
