#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>

// The SMS parts each line sent this calendar day and this calendar month,
// against its DailyLimit and MonthlyLimit (0: no limit), kept in one file for
// every line, by line name, so that a restart does not start the counts
// afresh. The file is written durably (DurableWrite, readable by its owner
// only) after every count.
//
// Days and months are those of local time: the period of an instant is the
// QDate of that instant in the system's time zone (QDateTime::toLocalTime()),
// its day, and its month from that day's year and month. A count belongs to
// the day and month it was made in; once the date is another, the line's
// count for the new day (month) starts at 0, also when the clock went back.
//
// A line is under its limits while the parts of the day and of the month are
// below the limits; a message that starts under them goes whole (all its
// parts through one line), so a limit may be passed by the rest of one
// message.
class PartQuota
{
public:
    explicit PartQuota(const QString &fileName, std::function<QDateTime()> clock = {});

    // Reads the file; a missing file is no count. A file that cannot be read
    // is set aside ("<name>.badN") and the counts start at 0: false, with
    // errorString() naming both files.
    bool load();

    void setLimits(const QString &line, int daily, int monthly);
    int dailyLimit(const QString &line) const { return m_lines.value(line).dailyLimit; }
    int monthlyLimit(const QString &line) const { return m_lines.value(line).monthlyLimit; }

    int partsToday(const QString &line) const;
    int partsThisMonth(const QString &line) const;
    bool underLimits(const QString &line) const;

    // Counts parts sent through line now and writes the file; false with
    // errorString() when the write failed (the count stands in memory).
    bool count(const QString &line, int parts);

    QString fileName() const { return m_fileName; }
    QString errorString() const { return m_error; }

private:
    struct Counts
    {
        int dailyLimit = 0;
        int monthlyLimit = 0;
        QDate day;   // the day of dayParts
        int dayParts = 0;
        QDate month; // the first day of the month of monthParts
        int monthParts = 0;
    };

    QDate today() const;
    bool write();

    QString m_fileName;
    std::function<QDateTime()> m_clock;
    QHash<QString, Counts> m_lines;
    QString m_error;
};
