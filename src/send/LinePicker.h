#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Chooses the modem line a message goes through. The picker knows the lines
// only by what it is told of them (Line: a plain value, set again whenever
// a line's state changes), and keeps only its own state: the round-robin
// turn, each line's failed sends in a row, and the rests they started.
//
// Choosing, for a message to a number:
// - a line is allowed for the number when its Numbers prefixes are empty or
//   one of them begins the number (below), and it is not among the lines
//   the message was already tried on (excluded: each line at most once);
// - an allowed line is usable when it is ready, under its quotas and not
//   resting;
// - a pinned message (one that asks for a line by name) goes through that
//   line only: usable, it is picked; allowed but not usable, the message
//   waits for it; unknown, not allowed or excluded, there is no line for it;
// - else the sticky line (the one the number last went through, as the
//   caller looks it up) when it is allowed and usable;
// - else the usable allowed line with the fewest messages in hand, ties
//   taken in turn: the first after the line picked last, in the order of the
//   lines;
// - no usable allowed line: the message waits while some allowed line is
//   left, and there is no line for it when none is.
// With one line and no prefixes or limits this is that line whenever it is
// ready: a sole line never rests, as there is nowhere else to send.
//
// Numbers and prefixes compared: both are cleaned as RecipientNumber cleans
// a number (blanks, dashes, dots and brackets dropped), then a prefix
// matches when the cleaned number begins with it, character for character.
// No form is turned into another: "+7903" matches "+7 903 123-45-67" and not
// "89031234567" nor "79031234567"; a national form matches only a prefix
// written in that form ("8903"). A text that is no number matches no prefix
// (a line without prefixes still allows it). A prefix that cleans to no
// number matches nothing.
//
// Rests: a line whose sends failed FailuresBeforeRest times in a row (as
// the caller counts a failure: sendFailed) rests for the rest time and is
// tried again after it, with a fresh count; a sent message (sendSucceeded)
// ends the count. sendFailed says when a rest starts, so that the caller
// writes its one line. A rest ends early when the clock went back past its
// start (it never lasts longer than the rest time from now).
class LinePicker
{
public:
    static constexpr int FailuresBeforeRest = 3;
    static constexpr int DefaultRestSeconds = 300;

    // What the picker is told of a line.
    struct Line
    {
        QString name;
        bool ready = false;      // open, registered, SIM unlocked: it could send now
        int busy = 0;            // messages in hand or queued for it
        QStringList numbers;     // prefixes it may send to; empty: any number
        bool underQuota = true;  // under its daily and monthly limits
    };

    // The message as the picker sees it.
    struct Request
    {
        QString number;
        QString pinned; // the line it asks for by name; empty: any
        QString sticky; // the line the number last went through; empty: none
    };

    enum class Outcome {
        Picked,  // line names the line
        Waiting, // an allowed line is left, none usable now: try again when a line changes or a rest ends
        NoLine,  // no allowed line is left for the message
    };

    struct Choice
    {
        Outcome outcome = Outcome::NoLine;
        QString line;       // Picked: the line
        QDateTime restEnds; // Waiting: the earliest end of a rest holding back an allowed line; null: none
    };

    // clock: the time now (UTC); unset, the system's.
    explicit LinePicker(std::function<QDateTime()> clock = {});

    // Seconds a line rests; 0: never.
    void setRestSeconds(int seconds);
    int restSeconds() const { return m_restSeconds; }

    // The lines in their order (the order of their sections). A line no
    // longer there is forgotten with its count and its rest.
    void setLines(const QList<Line> &lines);
    QList<Line> lines() const { return m_lines; }

    // The line for message, none of excluded (the lines it was tried on).
    Choice pick(const Request &message, const QStringList &excluded = {});

    // The outcome of a send through line.
    void sendSucceeded(const QString &line);
    // True when this failure started the line's rest (restingUntil() says
    // until when).
    bool sendFailed(const QString &line);

    // Until when line rests; null when it does not.
    QDateTime restingUntil(const QString &line) const;
    int failuresInRow(const QString &line) const { return m_failures.value(line); }

    // Whether a line with these prefixes may send to number (above).
    static bool allows(const QStringList &prefixes, const QString &number);

private:
    QDateTime now() const;
    bool allowedFor(int line, const QString &cleanNumber, const QStringList &excluded) const;
    bool usable(int line) const;

    std::function<QDateTime()> m_clock;
    int m_restSeconds = DefaultRestSeconds;
    QList<Line> m_lines;
    QList<QStringList> m_prefixes; // each line's cleaned prefixes
    QString m_lastPicked;
    QHash<QString, int> m_failures;
    QHash<QString, QDateTime> m_restUntil;
};
