#include "MessageStates.h"

#include "DurableWrite.h"
#include "SetAside.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {
const char *const kNames[] = {"queued", "sending", "sent", "delivered", "not_delivered", "failed"};

std::optional<MessageStates::State> stateOf(const QString &name)
{
    for (int i = 0; i < int(std::size(kNames)); ++i) {
        if (name == QLatin1String(kNames[i]))
            return MessageStates::State(i);
    }
    return std::nullopt;
}

bool finished(MessageStates::State s)
{
    return s != MessageStates::State::Queued && s != MessageStates::State::Sending;
}
} // namespace

MessageStates::MessageStates(QObject *parent)
    : QObject(parent)
{
    m_writeTimer.setSingleShot(true);
    m_writeTimer.setInterval(WriteDelayMs);
    connect(&m_writeTimer, &QTimer::timeout, this, [this] {
        if (!flush())
            emit writeFailed(m_errorString);
    });
}

MessageStates::~MessageStates()
{
    flush();
}

void MessageStates::setFileName(const QString &fileName)
{
    m_fileName = fileName;
}

QString MessageStates::fileName() const
{
    return m_fileName;
}

QString MessageStates::errorString() const
{
    return m_errorString;
}

QString MessageStates::stateName(State state)
{
    return QString::fromLatin1(kNames[int(state)]);
}

bool MessageStates::load()
{
    m_messages.clear();
    std::fill(std::begin(m_counts), std::end(m_counts), 0);
    QFile file(m_fileName);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        m_errorString = file.errorString();
        return false;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    file.close();
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        m_errorString = parseError.errorString();
        // Never overwritten: kept aside for whoever wants to look at it.
        SetAside::moveAside(m_fileName);
        return false;
    }
    bool changed = false;
    for (const QJsonValue &v : doc.object().value(QStringLiteral("messages")).toArray()) {
        const QJsonObject o = v.toObject();
        Message m;
        m.id = o.value(QStringLiteral("id")).toString();
        const auto state = stateOf(o.value(QStringLiteral("state")).toString());
        if (m.id.isEmpty() || !state)
            continue;
        m.state = *state;
        m.number = o.value(QStringLiteral("number")).toString();
        if (o.value(QStringLiteral("reference")).isDouble())
            m.reference = o.value(QStringLiteral("reference")).toInt();
        m.modem = o.value(QStringLiteral("modem")).toString();
        m.updated = QDateTime::fromString(o.value(QStringLiteral("updated")).toString(), Qt::ISODateWithMs);
        if (!finished(m.state)) {
            // The run that had it ended first: the send journal filed it
            // in the unsent queue at this start.
            m.state = State::Failed;
            changed = true;
        }
        insert(m);
    }
    if (m_messages.size() > MaxMessages) {
        prune();
        changed = true;
    }
    if (changed)
        scheduleWrite();
    return true;
}

bool MessageStates::flush()
{
    m_writeTimer.stop();
    if (!m_dirty || m_fileName.isEmpty())
        return true;
    QList<const Message *> ordered;
    ordered.reserve(m_messages.size());
    for (const Message &m : std::as_const(m_messages))
        ordered.append(&m);
    std::sort(ordered.begin(), ordered.end(), [](const Message *a, const Message *b) {
        return a->updated < b->updated || (a->updated == b->updated && a->id < b->id);
    });
    QJsonArray list;
    for (const Message *m : std::as_const(ordered)) {
        QJsonObject o{{QStringLiteral("id"), m->id},
                      {QStringLiteral("state"), stateName(m->state)},
                      {QStringLiteral("number"), m->number},
                      {QStringLiteral("updated"), m->updated.toString(Qt::ISODateWithMs)}};
        if (m->reference)
            o.insert(QStringLiteral("reference"), *m->reference);
        if (!m->modem.isEmpty())
            o.insert(QStringLiteral("modem"), m->modem);
        list.append(o);
    }
    const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("messages"), list}}).toJson(QJsonDocument::Compact);
    if (!DurableWrite::writeFile(m_fileName, bytes, &m_errorString)) {
        // Kept dirty: the next change tries again.
        return false;
    }
    m_dirty = false;
    return true;
}

bool MessageStates::contains(const QString &id) const
{
    return m_messages.contains(id);
}

std::optional<MessageStates::Message> MessageStates::message(const QString &id) const
{
    const auto it = m_messages.constFind(id);
    if (it == m_messages.cend())
        return std::nullopt;
    return *it;
}

int MessageStates::count(State state) const
{
    return m_counts[int(state)];
}

void MessageStates::insert(const Message &message)
{
    const auto it = m_messages.constFind(message.id);
    if (it != m_messages.cend())
        --m_counts[int(it->state)];
    Message m = message;
    m.order = ++m_order;
    m_messages.insert(m.id, m);
    ++m_counts[int(m.state)];
}

void MessageStates::remove(const QString &id)
{
    const auto it = m_messages.constFind(id);
    if (it == m_messages.cend())
        return;
    --m_counts[int(it->state)];
    m_messages.erase(it);
}

int MessageStates::size() const
{
    return int(m_messages.size());
}

void MessageStates::add(const QString &id, const QString &number)
{
    Message m;
    m.id = id;
    m.number = number;
    m.state = State::Queued;
    m.updated = QDateTime::currentDateTimeUtc();
    insert(m);
    if (m_messages.size() > MaxMessages)
        prune();
    scheduleWrite();
    emit stateChanged(id, State::Queued);
}

void MessageStates::withdraw(const QString &id)
{
    if (!m_messages.contains(id))
        return;
    remove(id);
    scheduleWrite();
}

void MessageStates::setSending(const QString &id, const QString &modem)
{
    const auto it = m_messages.constFind(id);
    // A late retry of a message already confirmed does not take it back.
    if (it != m_messages.cend() && it->state != State::Sent && it->state != State::Delivered
        && it->state != State::NotDelivered)
        change(id, State::Sending, std::nullopt, modem);
}

void MessageStates::setSent(const QString &id, int reference, const QString &modem)
{
    // -1: the modem's answer named no reference.
    change(id, State::Sent, reference >= 0 ? std::optional<int>(reference) : std::nullopt, modem);
}

void MessageStates::setFailed(const QString &id, const QString &modem)
{
    const auto it = m_messages.constFind(id);
    if (it != m_messages.cend() && !(it->state == State::Sent || it->state == State::Delivered
                                     || it->state == State::NotDelivered))
        change(id, State::Failed, std::nullopt, modem);
}

void MessageStates::setDelivered(const QString &id, bool delivered)
{
    change(id, delivered ? State::Delivered : State::NotDelivered);
}

void MessageStates::change(const QString &id, State state, std::optional<int> reference, const QString &modem)
{
    const auto it = m_messages.find(id);
    if (it == m_messages.end())
        return;
    --m_counts[int(it->state)];
    ++m_counts[int(state)];
    it->state = state;
    if (reference)
        it->reference = reference;
    if (!modem.isEmpty())
        it->modem = modem;
    it->updated = QDateTime::currentDateTimeUtc();
    it->order = ++m_order;
    scheduleWrite();
    emit stateChanged(id, state);
}

void MessageStates::scheduleWrite()
{
    m_dirty = true;
    if (!m_writeTimer.isActive())
        m_writeTimer.start();
}

void MessageStates::prune()
{
    QList<const Message *> done;
    for (const Message &m : std::as_const(m_messages)) {
        if (finished(m.state))
            done.append(&m);
    }
    std::sort(done.begin(), done.end(), [](const Message *a, const Message *b) {
        return a->updated < b->updated || (a->updated == b->updated && a->order < b->order);
    });
    QStringList gone;
    // Down to a batch below the cap: the next PruneBatch messages come in
    // without another sort.
    const qsizetype excess = m_messages.size() - MaxMessages + PruneBatch;
    for (qsizetype i = 0; i < excess && i < done.size(); ++i)
        gone << done.at(i)->id;
    for (const QString &id : std::as_const(gone))
        remove(id);
}
