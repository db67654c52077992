#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// Says one kind of event in the activity log at a limited rate, however
// fast the events come (a client hammering the HTTP API, a flood of
// incoming messages): the first event of a quiet spell is written at once,
// the ones after it within the interval are counted, and when the interval
// is over one line says how many there were and what the last was.
class LogRateLimit : public QObject
{
    Q_OBJECT
public:
    using Write = std::function<void(const QString &line)>;
    static constexpr int DefaultIntervalMs = 60 * 1000;

    // summary has %1 for the count and %2 for the last event's line.
    LogRateLimit(Write write, QString summary, QObject *parent = nullptr);
    // Events still counted are not said: the owner flushes while the log is
    // still there.
    ~LogRateLimit() override;

    void setInterval(int ms);

    // One event: written now, or counted for the summary.
    void add(const QString &line);
    // Writes the summary of the events counted so far (none: nothing), and
    // starts afresh: the next event is written at once.
    void flush();
    // Events counted and not yet said.
    int pending() const { return m_count; }

private:
    void intervalOver();

    Write m_write;
    QString m_summary;
    QTimer m_timer;
    int m_count = 0;
    QString m_last;
};
