#pragma once

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>

#include <optional>

// The balance of each line's SIM as the network last gave it (a USSD reply
// read by BalanceReading), when it was read, and whether it was below the
// line's threshold (BalanceLow), kept in one file for every line, by line
// name, so that a restart neither forgets the figure nor says a low balance
// again. The file is written durably (DurableWrite, readable by its owner
// only) whenever what it holds changes.
//
// A balance is low when it is below the threshold; the first low reading
// raises the alert, and the next alert needs a reading at or above the
// threshold first. A reply without a number keeps the figure and its time;
// it is said once, and again only when a reply of another text (or one with
// a number) came in between.
//
// Any thread: the lines take their replies on their own threads.
class BalanceWatch
{
public:
    // The most of a reply's text a log line shows.
    static constexpr qsizetype MaxShownReply = 200;

    struct Outcome
    {
        enum Result {
            Read,         // a figure read: balance
            NoNumber,     // no figure in a reply not said before: logLine says it
            NoNumberAgain // no figure, the same reply as last time: nothing to say
        };
        Result result = NoNumber;
        double balance = 0.0;
        // The figure is below the threshold and was not the last time: the
        // alert goes out now, once.
        bool alert = false;
        // The line for the activity log (the alert, a reply without a
        // number); empty: nothing to say.
        QString logLine;
        // False: the file could not be written (errorString()); what was
        // read stands in memory.
        bool saved = true;
    };

    explicit BalanceWatch(const QString &fileName);

    // Reads the file; a missing file is no balance. A file that cannot be
    // read is set aside ("<name>.badN") and every line starts without a
    // balance: false, with errorString() naming both files.
    bool load();

    // The threshold (none: no alert) and the BalancePattern of a line
    // (empty: the first number of the reply).
    void setCheck(const QString &line, std::optional<double> threshold, const QString &pattern = {});

    // The network's reply to the line's balance request, received at now.
    Outcome take(const QString &line, const QString &reply, const QDateTime &now);

    // The figure last read; none when none was ever read.
    std::optional<double> balance(const QString &line) const;
    // When it was read; invalid when none was.
    QDateTime checked(const QString &line) const;
    // The figure last read was below the threshold of that time.
    bool below(const QString &line) const;
    std::optional<double> threshold(const QString &line) const;

    // The figure as the texts of the program show it ("123,45", "-5,1").
    static QString figureText(double figure);

    QString fileName() const { return m_fileName; }
    QString errorString() const;

private:
    struct Line
    {
        std::optional<double> threshold;
        QString pattern;
        std::optional<double> balance;
        QDateTime checked;
        bool below = false;
        QString unread; // the last reply without a number, said already
        bool hasUnread = false;
    };

    bool write();

    const QString m_fileName;
    mutable QMutex m_lock;
    QHash<QString, Line> m_lines;
    QString m_error;
};
