#include "EventsQueue.h"

#include "DurableWrite.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPointer>

#include <algorithm>

namespace {
constexpr int kFormatVersion = 1;
const QString kInfo = QStringLiteral("Info");
const QString kWarning = QStringLiteral("Warning");
const QString kError = QStringLiteral("Error");
} // namespace

EventsQueue::EventsQueue(const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(name)
{
    // Everything made or settled in one turn of the event loop is written
    // once, then tried.
    m_turn.setSingleShot(true);
    m_turn.setInterval(0);
    connect(&m_turn, &QTimer::timeout, this, &EventsQueue::turn);
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &EventsQueue::turn);
    // A write for each settled event would cost a flush to the disk per
    // answer of the receiver.
    m_settleWrite.setSingleShot(true);
    m_settleWrite.setInterval(SettleWriteMs);
    connect(&m_settleWrite, &QTimer::timeout, this, [this] {
        if (m_settled)
            write();
    });
}

EventsQueue::~EventsQueue()
{
    ++m_generation;
    flush();
}

void EventsQueue::setFileName(const QString &fileName)
{
    m_fileName = fileName;
}

QString EventsQueue::fileName() const
{
    return m_fileName;
}

bool EventsQueue::load()
{
    m_events.clear();
    m_inFlight.clear();
    QFile file(m_fileName);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        emit logLine(QStringLiteral("События (%1): ошибка чтения %2: %3").arg(m_name, m_fileName, file.errorString()),
                     kError);
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    const QJsonValue list = doc.object().value(QLatin1String("events"));
    if (parseError.error != QJsonParseError::NoError || !list.isArray()) {
        // Kept for a person to look at; a fresh queue starts.
        QString aside;
        for (int n = 1;; ++n) {
            aside = m_fileName + QStringLiteral(".bad") + QString::number(n);
            if (!QFileInfo::exists(aside))
                break;
        }
        const bool moved = QFile::rename(m_fileName, aside);
        emit logLine(moved ? QStringLiteral("События (%1): файл %2 не читается, сохранен как %3")
                                 .arg(m_name, m_fileName, aside)
                           : QStringLiteral("События (%1): файл %2 не читается и не переименован")
                                 .arg(m_name, m_fileName),
                     kError);
        return false;
    }
    for (const QJsonValue &value : list.toArray()) {
        const QJsonObject o = value.toObject();
        Event e{o.value(QLatin1String("id")).toString(), o.value(QLatin1String("key")).toString(),
                o.value(QLatin1String("body")).toString().toUtf8()};
        if (!e.id.isEmpty() && !e.body.isEmpty())
            m_events.append(e);
    }
    if (!m_events.isEmpty())
        schedule();
    return true;
}

bool EventsQueue::flush()
{
    return !(m_dirty || m_settled) || write();
}

void EventsQueue::setDeliver(Deliver deliver)
{
    // Tries in flight finish unheard; their events are tried again.
    ++m_generation;
    m_inFlight.clear();
    m_deliver = std::move(deliver);
    m_pause.stop();
    m_delayMs = 0;
    schedule();
}

bool EventsQueue::isDelivering() const
{
    return bool(m_deliver);
}

void EventsQueue::setLimit(int maxEvents)
{
    m_limit = std::max(1, maxEvents);
}

void EventsQueue::add(const Event &event)
{
    while (m_events.size() >= m_limit) {
        const auto oldest = std::find_if(m_events.begin(), m_events.end(),
                                         [this](const Event &e) { return !m_inFlight.contains(e.id); });
        if (oldest == m_events.end())
            break;
        if (!m_dropping) {
            emit logLine(QStringLiteral("События (%1): в очереди %2 событий, самые старые удаляются недоставленными.")
                             .arg(m_name)
                             .arg(m_limit),
                         kWarning);
            m_dropping = true;
        }
        m_events.erase(oldest);
        ++m_dropped;
    }
    m_events.append(event);
    m_dirty = true;
    schedule();
}

int EventsQueue::pending() const
{
    return int(m_events.size());
}

QList<EventsQueue::Event> EventsQueue::events() const
{
    return m_events;
}

qint64 EventsQueue::delivered() const
{
    return m_delivered;
}

qint64 EventsQueue::givenUp() const
{
    return m_givenUp;
}

qint64 EventsQueue::dropped() const
{
    return m_dropped;
}

int EventsQueue::delayMs() const
{
    return m_delayMs;
}

void EventsQueue::schedule()
{
    if (!m_turn.isActive())
        m_turn.start();
}

void EventsQueue::turn()
{
    if (m_dirty)
        write();
    pump();
}

void EventsQueue::pump()
{
    if (!m_deliver || m_pause.isActive() || m_dirty)
        return;
    // The first pending event of each key may go; later ones of the key wait.
    QSet<QString> seen;
    for (qsizetype i = 0; i < m_events.size() && m_inFlight.size() < MaxParallel; ++i) {
        const Event &e = m_events.at(i);
        if (seen.contains(e.key))
            continue;
        seen.insert(e.key);
        if (!m_inFlight.contains(e.id))
            start(e);
    }
}

void EventsQueue::start(const Event &event)
{
    m_inFlight.insert(event.id);
    QPointer<EventsQueue> self(this);
    const quint64 generation = m_generation;
    auto called = std::make_shared<bool>(false);
    const Deliver deliver = m_deliver;
    deliver(event, [self, id = event.id, generation, called](Outcome outcome, const QString &reason) {
        if (*called || !self)
            return;
        *called = true;
        // Never inside the receiver's own call: the queue moves on from the
        // event loop.
        QMetaObject::invokeMethod(
            self, [self, id, generation, outcome, reason] {
                if (self)
                    self->finished(id, generation, outcome, reason);
            },
            Qt::QueuedConnection);
    });
}

void EventsQueue::finished(const QString &id, quint64 generation, Outcome outcome, const QString &reason)
{
    if (generation != m_generation)
        return;
    m_inFlight.remove(id);
    switch (outcome) {
    case Outcome::Delivered:
        if (m_delayMs > 0)
            emit logLine(QStringLiteral("События (%1): доставка возобновлена.").arg(m_name), kInfo);
        m_delayMs = 0;
        ++m_delivered;
        remove(id);
        emit eventDelivered(id);
        break;
    case Outcome::GiveUp:
        // The receiver answered: it is up, only this event is refused.
        m_delayMs = 0;
        ++m_givenUp;
        remove(id);
        emit logLine(QStringLiteral("События (%1): событие %2 отклонено получателем (%3) и не будет повторено.")
                         .arg(m_name, id, reason),
                     kWarning);
        break;
    case Outcome::Retry:
        // The tries already under way when the receiver failed do not
        // lengthen the pause again.
        if (!m_pause.isActive()) {
            m_delayMs = m_delayMs == 0 ? FirstDelayMs : std::min(m_delayMs * 2, MaxDelayMs);
            m_pause.start(m_delayMs);
            emit logLine(QStringLiteral("События (%1): событие %2 не доставлено (%3), повтор через %4 с.")
                             .arg(m_name, id, reason)
                             .arg(m_delayMs / 1000),
                         kWarning);
        }
        break;
    }
    schedule();
}

void EventsQueue::remove(const QString &id)
{
    const auto it = std::find_if(m_events.begin(), m_events.end(), [&id](const Event &e) { return e.id == id; });
    if (it == m_events.end())
        return;
    m_events.erase(it);
    m_settled = true;
    if (!m_settleWrite.isActive())
        m_settleWrite.start();
    if (m_events.size() < m_limit)
        m_dropping = false;
}

bool EventsQueue::write()
{
    QJsonArray list;
    for (const Event &e : std::as_const(m_events))
        list.append(QJsonObject{{QStringLiteral("id"), e.id},
                                {QStringLiteral("key"), e.key},
                                {QStringLiteral("body"), QString::fromUtf8(e.body)}});
    const QJsonObject root{{QStringLiteral("version"), kFormatVersion}, {QStringLiteral("events"), list}};
    QString why;
    if (!DurableWrite::writeFile(m_fileName, QJsonDocument(root).toJson(QJsonDocument::Compact), &why)) {
        // The events stay in memory and go out; the next change writes again.
        if (!m_writeFailed)
            emit logLine(QStringLiteral("События (%1): ошибка записи %2: %3").arg(m_name, m_fileName, why), kError);
        m_writeFailed = true;
        m_dirty = false;
        m_settled = false;
        return false;
    }
    if (m_writeFailed)
        emit logLine(QStringLiteral("События (%1): файл %2 снова записывается.").arg(m_name, m_fileName), kInfo);
    m_writeFailed = false;
    m_dirty = false;
    m_settled = false;
    return true;
}
