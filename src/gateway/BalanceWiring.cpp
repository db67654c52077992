#include "BalanceWiring.h"

#include "ActivityLog.h"
#include "DbWatch.h"
#include "Events.h"
#include "ModemControl.h"
#include "ModemLine.h"
#include "ModemLines.h"
#include "ProgramFolder.h"
#include "Shell.h"
#include "SmsGateway.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>

BalanceWiring::BalanceWiring(SmsGateway &gateway, ModemLines &lines)
    : QObject(&lines)
    , m_gateway(gateway)
    , m_lines(lines)
    , m_watch(fileName())
{
    if (!m_watch.load())
        log(m_watch.errorString(), QStringLiteral("Error"));
    connect(&m_lines, &ModemLines::linesChanged, this, &BalanceWiring::rewire);
}

BalanceWiring::~BalanceWiring() = default;

QString BalanceWiring::fileName()
{
    return ProgramFolder::path() + QStringLiteral("balance.json");
}

namespace {

bool isReady(const ModemLine *line)
{
    // The first modem's control is on this thread; its facts may not have
    // been published yet.
    const ModemControl::State state = line->ownThread() ? line->facts().state : line->control()->state();
    return state == ModemControl::State::Ready;
}

} // namespace

ModemSections::Modem BalanceWiring::configOf(const QString &name) const
{
    for (const ModemSections::Modem &m : m_lines.sections().modems) {
        if ((m.name.isEmpty() ? ModemSections::defaultName(m.index) : m.name) == name)
            return m;
    }
    ModemSections::Modem none;
    none.name = name;
    return none;
}

void BalanceWiring::rewire()
{
    QHash<QString, Watched> kept;
    for (ModemLine *line : m_lines.lines()) {
        const QString name = line->name();
        auto it = m_watched.find(name);
        if (it != m_watched.end() && it->line == line) {
            kept.insert(name, *it);
            m_watched.erase(it);
            continue;
        }
        Watched w;
        w.line = line;
        w.config = configOf(name);
        m_watch.setCheck(name, w.config.balanceLow, w.config.balancePattern);
        w.timer = new QTimer(this);
        // A timer counts at most INT_MAX ms (24 days); a longer BalanceMinutes
        // asks that often.
        w.timer->setInterval(int(std::min<qint64>(qint64(w.config.balanceMinutes) * 60000, INT_MAX)));
        connect(w.timer, &QTimer::timeout, this, [this, name] {
            const auto found = m_watched.constFind(name);
            if (found != m_watched.cend() && found->line && isReady(found->line))
                ask(name);
        });
        // The control may live on the line's thread: its signal is queued
        // here.
        connect(line->control(), &ModemControl::initialised, this, [this, name] { onInitialised(name); },
                Qt::QueuedConnection);
        kept.insert(name, w);
        // The first modem may be up before the lines are set up.
        if (isReady(line))
            QMetaObject::invokeMethod(this, [this, name] { onInitialised(name); }, Qt::QueuedConnection);
    }
    // The lines gone.
    for (const Watched &w : std::as_const(m_watched))
        delete w.timer;
    m_watched = kept;
}

void BalanceWiring::onInitialised(const QString &name)
{
    const auto it = m_watched.find(name);
    if (it == m_watched.end() || it->config.balanceUssd.isEmpty())
        return;
    // Once the line is up, then every BalanceMinutes from now.
    it->timer->start();
    ask(name);
}

void BalanceWiring::ask(const QString &name)
{
    const auto it = m_watched.find(name);
    if (it == m_watched.end() || !it->line || it->asking || it->config.balanceUssd.isEmpty())
        return;
    it->asking = true;
    const QString code = it->config.balanceUssd;
    UssdRequest::run(it->line->control(), code, std::chrono::seconds(it->config.ussdTimeoutSeconds), this,
                     [this, name, code](const UssdReply &reply) { onBalance(name, code, reply); });
}

bool BalanceWiring::checkBalance(const QString &line)
{
    if (!asksBalance(line))
        return false;
    ask(line);
    return true;
}

bool BalanceWiring::asksBalance(const QString &line) const
{
    const auto it = m_watched.constFind(line);
    return it != m_watched.cend() && !it->config.balanceUssd.isEmpty();
}

void BalanceWiring::onBalance(const QString &name, const QString &code, const UssdReply &reply)
{
    const auto it = m_watched.find(name);
    if (it != m_watched.end())
        it->asking = false;
    if (!reply.ok()) {
        log(QStringLiteral("Запрос баланса модема %1 (%2) не выполнен: %3").arg(name, code, reply.errorString()),
            QStringLiteral("Error"));
        emit balanceAnswered(name);
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const BalanceWatch::Outcome outcome = m_watch.take(name, reply.text(), now);
    if (!outcome.logLine.isEmpty())
        log(outcome.logLine, QStringLiteral("Warning"));
    if (!outcome.saved)
        log(QStringLiteral("Баланс модема %1 не записан: %2").arg(name, m_watch.errorString()), QStringLiteral("Error"));
    if (outcome.alert) {
        const double threshold = m_watch.threshold(name).value_or(0.0);
        m_gateway.dbWatch()->alertAdministrators(outcome.logLine);
        m_gateway.events()->balanceLow(name, outcome.balance, threshold, reply.text(), now);
    }
    emit balanceAnswered(name);
}

bool BalanceWiring::ussd(const QString &line, const QString &code, UssdRequest::Done done)
{
    const auto it = m_watched.constFind(line);
    if (it == m_watched.cend() || !it->line)
        return false;
    UssdRequest::run(it->line->control(), code, std::chrono::seconds(it->config.ussdTimeoutSeconds), this,
                     std::move(done));
    return true;
}

QJsonObject BalanceWiring::simFields(const QString &line) const
{
    const std::optional<double> balance = m_watch.balance(line);
    const QDateTime checked = m_watch.checked(line);
    const auto it = m_watched.constFind(line);
    const ModemControl::Identity identity = it != m_watched.cend() && it->line ? it->line->facts().identity
                                                                               : ModemControl::Identity{};
    return {{QStringLiteral("balance"), balance ? QJsonValue(*balance) : QJsonValue()},
            {QStringLiteral("balance_checked"),
             balance && checked.isValid() ? QJsonValue(Events::timeText(checked)) : QJsonValue()},
            {QStringLiteral("imei"), identity.imei},
            {QStringLiteral("iccid"), identity.iccid}};
}

void BalanceWiring::log(const QString &text, const QString &status) const
{
    if (ActivityLog *activityLog = m_gateway.shell()->activityLog())
        activityLog->AddTocxMemo_Log(text, true, QString(), status);
}
