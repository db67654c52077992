#pragma once

#include "EventsQueue.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The file an events queue is kept in: a journal of JSON lines, so that a
// new event costs one line added at the end, not a rewrite of all those
// waiting. The first line names the format ({"version":2}); each next line
// is an event made ({"id","key","body"}) or one that left the queue
// ({"settled":id}). A line is whole only with its newline: a last line
// without one is what a crash cut, and is left out. Compacting writes the
// waiting events afresh, as one durable replacement of the file.
// The file of earlier versions, one JSON object {"version":1,"events":[...]},
// is read too; it is compacted into the journal on its first write.
class EventsQueueFile
{
public:
    static constexpr int Version = 2;

    struct Content
    {
        QList<EventsQueue::Event> events; // waiting, in order
        int deadLines = 0;    // lines of events that left, and their settling
        int brokenLines = 0;  // lines that are not a record, left out
        bool cutTail = false; // the last line had no newline
        bool current = false; // in the journal format: it can be added to
    };

    // False (with errorString) when the file cannot be read or is not of
    // any known format; a missing file is empty content.
    static bool read(const QString &fileName, Content *content, QString *errorString);

    static QByteArray eventLine(const EventsQueue::Event &event);
    static QByteArray settledLine(const QString &id);
    // The whole file holding events.
    static QByteArray fileFor(const QList<EventsQueue::Event> &events);
};
