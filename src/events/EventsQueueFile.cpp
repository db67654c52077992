/*
 * Turns events into journal bytes and a stored file back into the events still waiting. Reading
 * accepts both formats and also counts the lines that no longer matter, which tells the caller
 * when the file is worth compacting. The writing functions only build bytes and leave the disk to
 * their caller. Both directions share the key names below, so changing one makes files already
 * written unreadable.
 */
#include "EventsQueueFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>

namespace {
const QLatin1String kVersion("version");
const QLatin1String kEvents("events");
const QLatin1String kId("id");
const QLatin1String kKey("key");
const QLatin1String kBody("body");
const QLatin1String kSettled("settled");

// A field that is missing or not a string becomes empty, so one check rejects both cases. The id
// and the body are required; an empty key is accepted.
std::optional<EventsQueue::Event> eventOf(const QJsonObject &o)
{
    EventsQueue::Event e{o.value(kId).toString(), o.value(kKey).toString(), o.value(kBody).toString().toUtf8()};
    if (e.id.isEmpty() || e.body.isEmpty())
        return std::nullopt;
    return e;
}

QByteArray headerLine()
{
    return QJsonDocument(QJsonObject{{kVersion, EventsQueueFile::Version}}).toJson(QJsonDocument::Compact) + '\n';
}
} // namespace

bool EventsQueueFile::read(const QString &fileName, Content *content, QString *errorString)
{
    *content = {};
    QFile file(fileName);
    if (!file.exists()) {
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *errorString = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    const qsizetype firstEnd = bytes.indexOf('\n');
    const QJsonObject header = QJsonDocument::fromJson(bytes.left(firstEnd < 0 ? bytes.size() : firstEnd)).object();
    // The newline is required: a journal header cut short falls through to the whole-object
    // parser, which finds no list of events and fails.
    if (header.value(kVersion).toInt() == Version && firstEnd >= 0 && !header.contains(kEvents)) {
        content->current = true;
        // Events and settlings are gathered first and matched after the loop, since an event's
        // settling stands on a later line. With events a, b, c and a settling of b, the result is
        // a and c, and deadLines is 2: the line of b and its settling.
        QList<EventsQueue::Event> made;
        QSet<QString> settled;
        qsizetype start = firstEnd + 1;
        while (start < bytes.size()) {
            const qsizetype end = bytes.indexOf('\n', start);
            if (end < 0) {
                content->cutTail = true;
                break;
            }
            const QByteArrayView line(bytes.constData() + start, end - start);
            // Moved on before parsing, so a broken line costs only itself.
            start = end + 1;
            QJsonParseError error{};
            const QJsonObject o = QJsonDocument::fromJson(line.toByteArray(), &error).object();
            if (error.error != QJsonParseError::NoError) {
                ++content->brokenLines;
            } else if (o.contains(kSettled)) {
                // Tested before eventOf, which would find no id here and have the line counted as
                // broken.
                settled.insert(o.value(kSettled).toString());
                ++content->deadLines;
            } else if (const auto e = eventOf(o)) {
                made.append(*e);
            } else {
                ++content->brokenLines;
            }
        }
        for (const EventsQueue::Event &e : std::as_const(made)) {
            if (settled.contains(e.id))
                ++content->deadLines;
            else
                content->events.append(e);
        }
        return true;
    }
    // The whole-object file of version 1.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    const QJsonValue list = doc.object().value(kEvents);
    if (error.error != QJsonParseError::NoError || !list.isArray()) {
        *errorString = error.error != QJsonParseError::NoError ? error.errorString()
                                                               : QStringLiteral("no list of events");
        return false;
    }
    for (const QJsonValue &value : list.toArray()) {
        if (const auto e = eventOf(value.toObject()))
            content->events.append(*e);
    }
    return true;
}

// The body is stored as a JSON string, not as a nested object, so its text comes back unchanged,
// with its keys in the same order.
QByteArray EventsQueueFile::eventLine(const EventsQueue::Event &event)
{
    // Compact JSON escapes every control character: a record is one line.
    return QJsonDocument(QJsonObject{{kId, event.id}, {kKey, event.key}, {kBody, QString::fromUtf8(event.body)}})
               .toJson(QJsonDocument::Compact)
        + '\n';
}

QByteArray EventsQueueFile::settledLine(const QString &id)
{
    return QJsonDocument(QJsonObject{{kSettled, id}}).toJson(QJsonDocument::Compact) + '\n';
}

// With no events this is the header alone, which read takes as an empty journal.
QByteArray EventsQueueFile::fileFor(const QList<EventsQueue::Event> &events)
{
    QByteArray bytes = headerLine();
    for (const EventsQueue::Event &e : events)
        bytes += eventLine(e);
    return bytes;
}
