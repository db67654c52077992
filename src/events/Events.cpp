#include "Events.h"

#include "ActivityLog.h"
#include "ApiToken.h"
#include "DeliveryReports.h"
#include "EventsCommand.h"
#include "EventsQueue.h"
#include "EventsWebhook.h"
#include "IniFile.h"
#include "ProgramFolder.h"
#include "Settings.h"

#include <QJsonDocument>
#include <QUuid>

Events::Events(Settings *settings, ActivityLog *log, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_log(log)
    , m_webhookQueue(new EventsQueue(QStringLiteral("webhook"), this))
    , m_commandQueue(new EventsQueue(QStringLiteral("команда"), this))
    , m_webhook(new EventsWebhook(this))
    , m_command(new EventsCommand(this))
{
    for (EventsQueue *queue : {m_webhookQueue, m_commandQueue})
        connect(queue, &EventsQueue::logLine, this, &Events::log);
    m_webhookQueue->setFileName(webhookFileName());
    m_commandQueue->setFileName(commandFileName());
    m_webhookQueue->load();
    m_commandQueue->load();

    // At once, not from the event loop: an event made right after the
    // settings are loaded (a message recovered at start-up) finds its
    // receivers switched on.
    for (const Settings::Key key : {Settings::Key("eventsWebhookUrl"), Settings::Key("eventsWebhookSecret"),
                                    Settings::Key("eventsCommand")}) {
        m_settings->onChange(key, this, [this] {
            if (!m_applying)
                apply();
        });
    }
    apply();
}

Events::~Events() = default;

QString Events::webhookFileName()
{
    return ProgramFolder::path() + QStringLiteral("events-webhook.json");
}

QString Events::commandFileName()
{
    return ProgramFolder::path() + QStringLiteral("events-command.json");
}

QString Events::stateName(State state)
{
    switch (state) {
    case State::Sending:
        return QStringLiteral("sending");
    case State::Sent:
        return QStringLiteral("sent");
    case State::Delivered:
        return QStringLiteral("delivered");
    case State::NotDelivered:
        return QStringLiteral("not_delivered");
    case State::Failed:
        return QStringLiteral("failed");
    }
    return {};
}

QString Events::timeText(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QJsonObject Events::stateEvent(const OutgoingMessage &m, State state, std::optional<int> reference,
                               const QString &error, const QDateTime &updated)
{
    QJsonObject event{{QStringLiteral("event"), QStringLiteral("state")},
                      {QStringLiteral("id"), m.id.isEmpty() ? QJsonValue() : QJsonValue(m.id)},
                      {QStringLiteral("origin"), m.originName()},
                      {QStringLiteral("number"), m.number},
                      {QStringLiteral("state"), stateName(state)},
                      {QStringLiteral("reference"), reference ? QJsonValue(*reference) : QJsonValue()},
                      {QStringLiteral("error"), error.isEmpty() ? QJsonValue() : QJsonValue(error)},
                      {QStringLiteral("updated"), timeText(updated)}};
    // The modem once a line took the message; before that the event is as
    // it always was.
    if (!m.line.isEmpty())
        event.insert(QStringLiteral("modem"), m.line);
    return event;
}

QJsonObject Events::receivedEvent(const QString &id, const Inbox::Message &m)
{
    return {{QStringLiteral("event"), QStringLiteral("received")},
            {QStringLiteral("id"), id},
            {QStringLiteral("number"), m.number},
            {QStringLiteral("text"), m.text},
            {QStringLiteral("parts"), m.complete ? m.total : 1},
            {QStringLiteral("complete"), m.complete},
            {QStringLiteral("received"), timeText(m.received)},
            {QStringLiteral("sc_time"), timeText(m.scTime)},
            {QStringLiteral("modem"), m.modem}};
}

QJsonObject Events::balanceEvent(const QString &modem, double balance, double threshold, const QString &reply,
                                 const QDateTime &checked)
{
    return {{QStringLiteral("event"), QStringLiteral("balance")},
            {QStringLiteral("modem"), modem},
            {QStringLiteral("balance"), balance},
            {QStringLiteral("threshold"), threshold},
            {QStringLiteral("reply"), reply},
            {QStringLiteral("checked"), timeText(checked)}};
}

EventsQueue *Events::webhookQueue() const
{
    return m_webhookQueue;
}

EventsQueue *Events::commandQueue() const
{
    return m_commandQueue;
}

QHash<QPair<QString, QString>, qint64> Events::messageCounts() const
{
    return m_counts;
}

qint64 Events::receivedCount() const
{
    return m_received;
}

void Events::apply()
{
    Settings *settings = m_settings;
    QStringList problems;

    const QString url = settings->text("eventsWebhookUrl").trimmed();
    QString webhook; // the URL and secret in force; empty: off
    if (!url.isEmpty()) {
        const QString problem = EventsWebhook::urlProblem(QUrl(url, QUrl::StrictMode));
        QString secret = settings->text("eventsWebhookSecret");
        if (!problem.isEmpty()) {
            problems << QStringLiteral("События: webhook выключен: ") + problem + QLatin1Char('.');
        } else if (secret.isEmpty()) {
            secret = ApiToken::generate();
            m_applying = true;
            settings->setText("eventsWebhookSecret", secret);
            m_applying = false;
            if (saveSecret()) {
                log(QStringLiteral("События: создан секрет подписи webhook (его можно скопировать на вкладке "
                                   "«События»)."),
                    QStringLiteral("Info"));
                webhook = url + QLatin1Char('\n') + secret;
            }
        } else if (!ApiToken::isAcceptable(secret)) {
            problems << QStringLiteral("События: webhook выключен: секрет в utils.ini короче %1 символов.")
                            .arg(ApiToken::MinimumLength);
        } else {
            webhook = url + QLatin1Char('\n') + secret;
        }
    }
    // Unchanged receivers go on undisturbed (a try under way is not made again).
    if (webhook != m_webhookInForce) {
        m_webhookInForce = webhook;
        if (webhook.isEmpty()) {
            m_webhookQueue->setDeliver({});
        } else {
            m_webhook->setTarget(QUrl(url), settings->text("eventsWebhookSecret").toUtf8());
            m_webhookQueue->setDeliver([this](const EventsQueue::Event &e, EventsQueue::Done done) {
                m_webhook->deliver(e, std::move(done));
            });
        }
    }

    const QStringList command = EventsCommand::split(settings->text("eventsCommand"));
    if (command.isEmpty() && !settings->text("eventsCommand").trimmed().isEmpty())
        problems << QStringLiteral("События: команда не запускается: в строке нет имени программы.");
    if (command != m_commandInForce) {
        m_commandInForce = command;
        m_command->setCommand(command);
        if (command.isEmpty()) {
            m_commandQueue->setDeliver({});
        } else {
            m_commandQueue->setDeliver([this](const EventsQueue::Event &e, EventsQueue::Done done) {
                m_command->deliver(e, std::move(done));
            });
        }
    }

    // Said once, not again at each key typed while it stays.
    for (const QString &problem : std::as_const(problems)) {
        if (!m_problems.contains(problem))
            log(problem, QStringLiteral("Error"));
    }
    m_problems = problems;
}

bool Events::saveSecret()
{
    QString error;
    if (m_settings->saveSection("Events", &error))
        return true;
    log(QStringLiteral("События: webhook выключен: секрет не записан в ") + error, QStringLiteral("Error"));
    return false;
}

void Events::messageSending(const OutgoingMessage &m)
{
    state(m, State::Sending, std::nullopt, {});
}

void Events::messageSent(const OutgoingMessage &m, int reference)
{
    state(m, State::Sent, reference, {});
}

void Events::messageFailed(const OutgoingMessage &m, const QString &reason)
{
    state(m, State::Failed, std::nullopt, reason);
}

void Events::messageDelivered(const OutgoingMessage &m, bool delivered, int tpStatus)
{
    state(m, delivered ? State::Delivered : State::NotDelivered, std::nullopt,
          delivered ? QString() : DeliveryReports::failureText(tpStatus));
}

void Events::messageReceived(const Inbox::Message &m)
{
    ++m_received;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Its own event's id names it: it goes nowhere else.
    emitEvent(id, id, receivedEvent(id, m));
}

void Events::balanceLow(const QString &modem, double balance, double threshold, const QString &reply,
                        const QDateTime &checked)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    emitEvent(id, QStringLiteral("balance:") + modem, balanceEvent(modem, balance, threshold, reply, checked));
}

void Events::state(const OutgoingMessage &m, State state, std::optional<int> reference, const QString &error)
{
    ++m_counts[{m.originName(), stateName(state)}];
    // The events of one message go out in order; a message without an id
    // is told apart by its serial.
    const QString key = m.originName() + QLatin1Char(':')
        + (m.id.isEmpty() ? QStringLiteral("#") + QString::number(m.serial) : m.id);
    emitEvent(QUuid::createUuid().toString(QUuid::WithoutBraces), key, stateEvent(m, state, reference, error, QDateTime::currentDateTime()));
}

void Events::emitEvent(const QString &eventId, const QString &key, const QJsonObject &event)
{
    const bool webhook = m_webhookQueue->isDelivering();
    const bool command = m_commandQueue->isDelivering();
    if (!webhook && !command)
        return;
    // One id for the event wherever it goes: a receiver drops a repeat by it.
    const EventsQueue::Event e{eventId, key, QJsonDocument(event).toJson(QJsonDocument::Compact)};
    if (webhook)
        m_webhookQueue->add(e);
    if (command)
        m_commandQueue->add(e);
}

void Events::log(const QString &text, const QString &status)
{
    if (m_log)
        m_log->AddTocxMemo_Log(text, true, QString(), status);
}
