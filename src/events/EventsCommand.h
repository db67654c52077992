#pragma once

#include "EventsQueue.h"

#include <QObject>
#include <QString>
#include <QStringList>

// The command: a program run for each event, without a shell. The setting
// is split into the program and its arguments by the quoting rules of
// QProcess::splitCommand (double quotes group, nothing is expanded); no text
// of a message ever reaches the command line. The event's JSON comes on the
// standard input as one line, its id and kind in the environment (PELICAR_EVENT_ID,
// PELICAR_EVENT). Exit code 0 means handled; any other end, a program that
// does not start, or one still running after 30 s (killed) is tried again.
class EventsCommand : public QObject
{
    Q_OBJECT
public:
    static constexpr int TimeoutMs = 30000;

    explicit EventsCommand(QObject *parent = nullptr);

    // The program and its arguments; empty when the setting names none.
    static QStringList split(const QString &command);

    void setCommand(const QStringList &programAndArguments);
    // One try (EventsQueue::Deliver).
    void deliver(const EventsQueue::Event &event, EventsQueue::Done done);

private:
    QStringList m_command;
};
