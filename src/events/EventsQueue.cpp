#include "EventsQueue.h"

#include "CrossThread.h"

#include "DurableAppend.h"
#include "DurableWrite.h"
#include "SetAside.h"
#include "EventsQueueFile.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QCoreApplication>
#include <QSemaphore>

#include <algorithm>

namespace {
const QString kInfo = QStringLiteral("Info");
const QString kWarning = QStringLiteral("Warning");
const QString kError = QStringLiteral("Error");
} // namespace

EventsQueue::EventsQueue(const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_diskThread(new QThread(this))
    , m_disk(new QObject)
{
    m_disk->moveToThread(m_diskThread);
    connect(m_diskThread, &QThread::finished, m_disk, &QObject::deleteLater);
    m_diskThread->start();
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
    connect(&m_settleWrite, &QTimer::timeout, this, &EventsQueue::write);
}

EventsQueue::~EventsQueue()
{
    ++m_generation;
    flush();
    m_diskThread->quit();
    m_diskThread->wait();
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
    waitForWrites();
    m_events.clear();
    m_inFlight.clear();
    m_settled.clear();
    m_unwritten = 0;
    m_deadLines = 0;
    m_compact = true;
    QFile file(m_fileName);
    if (file.exists() && !file.open(QIODevice::ReadOnly)) {
        emit logLine(QStringLiteral("События (%1): ошибка чтения %2: %3").arg(m_name, m_fileName, file.errorString()),
                     kError);
        return false;
    }
    file.close();
    EventsQueueFile::Content content;
    QString why;
    if (!EventsQueueFile::read(m_fileName, &content, &why)) {
        // Kept for a person to look at; a fresh queue starts.
        const QString aside = SetAside::moveAside(m_fileName);
        const bool moved = !aside.isEmpty();
        emit logLine(moved ? QStringLiteral("События (%1): файл %2 не читается, сохранен как %3")
                                 .arg(m_name, m_fileName, aside)
                           : QStringLiteral("События (%1): файл %2 не читается и не переименован")
                                 .arg(m_name, m_fileName),
                     kError);
        return false;
    }
    if (content.brokenLines > 0)
        emit logLine(QStringLiteral("События (%1): в файле %2 пропущено испорченных записей: %3")
                         .arg(m_name, m_fileName)
                         .arg(content.brokenLines),
                     kWarning);
    m_events.reserve(content.events.size());
    for (const Event &e : std::as_const(content.events))
        m_events.append({e, 0});
    // What is read is on the disk already.
    m_lastWrite = m_doneWrite = m_lastWrite + 1;
    for (Entry &e : m_events)
        e.write = m_doneWrite;
    m_deadLines = content.deadLines;
    // A line cut by a crash, broken lines or the old format: written afresh
    // before anything is added after them.
    m_compact = !content.current || content.cutTail || content.brokenLines > 0;
    if (!m_events.isEmpty())
        schedule();
    return true;
}

bool EventsQueue::flush()
{
    write();
    waitForWrites();
    // The answers of the writes just done, now rather than from the event loop.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return !m_writeFailed;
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
                                         [this](const Entry &e) { return !m_inFlight.contains(e.event.id); });
        if (oldest == m_events.end())
            break;
        if (!m_dropping) {
            emit logLine(QStringLiteral("События (%1): в очереди %2 событий, самые старые удаляются недоставленными.")
                             .arg(m_name)
                             .arg(m_limit),
                         kWarning);
            m_dropping = true;
        }
        erase(oldest);
        ++m_dropped;
    }
    m_events.append({event, 0});
    ++m_unwritten;
    schedule();
}

int EventsQueue::pending() const
{
    return int(m_events.size());
}

QList<EventsQueue::Event> EventsQueue::events() const
{
    QList<Event> events;
    events.reserve(m_events.size());
    for (const Entry &e : m_events)
        events.append(e.event);
    return events;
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
    if (m_unwritten > 0)
        write();
    pump();
}

void EventsQueue::pump()
{
    if (!m_deliver || m_pause.isActive())
        return;
    // The first pending event of each key may go once it is on the disk;
    // later ones of the key wait.
    QSet<QString> seen;
    for (qsizetype i = 0; i < m_events.size() && m_inFlight.size() < MaxParallel; ++i) {
        const Entry &e = m_events.at(i);
        if (e.write == 0 || e.write > m_doneWrite)
            break; // it and every later one are still on the way to the disk
        if (seen.contains(e.event.key))
            continue;
        seen.insert(e.event.key);
        if (!m_inFlight.contains(e.event.id))
            start(e.event);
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
        CrossThread::post(self.data(), [self, id, generation, outcome, reason] {
            if (self)
                self->finished(id, generation, outcome, reason);
        });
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
    const auto it = std::find_if(m_events.begin(), m_events.end(), [&id](const Entry &e) { return e.event.id == id; });
    if (it == m_events.end())
        return;
    erase(it);
    if (!m_settleWrite.isActive())
        m_settleWrite.start();
    if (m_events.size() < m_limit)
        m_dropping = false;
}

void EventsQueue::erase(QList<Entry>::iterator it)
{
    if (it->write == 0)
        --m_unwritten; // never reached the file
    else
        m_settled.append(it->event.id);
    m_events.erase(it);
}

void EventsQueue::write()
{
    m_settleWrite.stop();
    // A file to mend (m_compact) waits for the next change: nothing is
    // added to it before.
    if (m_unwritten == 0 && m_settled.isEmpty())
        return;
    const quint64 write = ++m_lastWrite;
    const qsizetype fresh = m_unwritten;
    for (qsizetype i = m_events.size() - fresh; i < m_events.size(); ++i)
        m_events[i].write = write;
    m_unwritten = 0;
    m_deadLines += int(m_settled.size()) * 2; // the event's line and its settling
    // Once the lines of events gone outnumber those waiting, the file is
    // written afresh: its size stays within twice what waits.
    if (m_deadLines >= std::max<qsizetype>(CompactAfterLines, m_events.size()))
        m_compact = true;
    QPointer<EventsQueue> self(this);
    const QString fileName = m_fileName;
    const auto done = [self, write](bool ok, const QString &why) {
        CrossThread::post(self.data(), [self, write, ok, why] {
            if (self)
                self->written(write, ok, why);
        });
    };
    if (m_compact) {
        // Settled ones are already out of the list.
        m_compact = false;
        m_settled.clear();
        m_deadLines = 0;
        CrossThread::post(m_disk, [fileName, events = events(), done] {
            QString why;
            const bool ok = DurableWrite::writeFile(fileName, EventsQueueFile::fileFor(events), &why);
            done(ok, why);
        });
        return;
    }
    QByteArray lines;
    for (const QString &id : std::as_const(m_settled))
        lines += EventsQueueFile::settledLine(id);
    m_settled.clear();
    for (qsizetype i = m_events.size() - fresh; i < m_events.size(); ++i)
        lines += EventsQueueFile::eventLine(m_events.at(i).event);
    CrossThread::post(m_disk, [fileName, lines, done] {
        QString why;
        const bool ok = DurableAppend::append(fileName, lines, &why);
        done(ok, why);
    });
}

void EventsQueue::written(quint64 write, bool ok, const QString &why)
{
    m_doneWrite = std::max(m_doneWrite, write);
    if (!ok) {
        // The events stay in memory and go out; the next change writes the
        // whole file again (a failed line at the end may be cut).
        if (!m_writeFailed)
            emit logLine(QStringLiteral("События (%1): ошибка записи %2: %3").arg(m_name, m_fileName, why), kError);
        m_writeFailed = true;
        m_compact = true;
    } else if (m_writeFailed && write == m_lastWrite) {
        emit logLine(QStringLiteral("События (%1): файл %2 снова записывается.").arg(m_name, m_fileName), kInfo);
        m_writeFailed = false;
    }
    schedule();
}

void EventsQueue::waitForWrites()
{
    // Every write handed to the disk's thread before this is done.
    CrossThread::callAndWait(m_disk, [] {});
}
