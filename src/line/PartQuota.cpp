/*
 * Keeps limits and part counts by line name in one hash and mirrors the counts to a JSON file.
 * count() moves a line to the current day and month, adds the parts and writes the file, while the
 * reading methods treat a count of another period as 0 without changing it. Limits are not
 * written, so setLimits() is needed in each run, before or after load().
 */
#include "PartQuota.h"

#include "DurableWrite.h"
#include "SetAside.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <climits>

namespace {

// Makes a month comparable by one date, year included: 17 March becomes 1 March.
QDate firstOfMonth(const QDate &day)
{
    return QDate(day.year(), day.month(), 1);
}

} // namespace

PartQuota::PartQuota(const QString &fileName, std::function<QDateTime()> clock)
    : m_fileName(fileName)
    , m_clock(std::move(clock))
{
}

QDate PartQuota::today() const
{
    return (m_clock ? m_clock() : QDateTime::currentDateTime()).toLocalTime().date();
}

bool PartQuota::load()
{
    // Clears the counts only, so limits set earlier survive a load.
    for (Counts &c : m_lines) {
        c.day = c.month = QDate();
        c.dayParts = c.monthParts = 0;
    }
    m_error.clear();
    QJsonObject root;
    if (!SetAside::readJsonObject(m_fileName, &root, &m_error))
        return false;
    const QJsonObject lines = root.value(QStringLiteral("lines")).toObject();
    for (auto it = lines.constBegin(); it != lines.constEnd(); ++it) {
        const QJsonObject o = it.value().toObject();
        Counts &c = m_lines[it.key()];
        c.day = QDate::fromString(o.value(QStringLiteral("day")).toString(), Qt::ISODate);
        // A count without a valid date belongs to no period and is dropped; a negative one becomes
        // 0.
        c.dayParts = c.day.isValid() ? std::max(0, o.value(QStringLiteral("dayParts")).toInt()) : 0;
        c.month = QDate::fromString(o.value(QStringLiteral("month")).toString() + QStringLiteral("-01"), Qt::ISODate);
        c.monthParts = c.month.isValid() ? std::max(0, o.value(QStringLiteral("monthParts")).toInt()) : 0;
    }
    return true;
}

void PartQuota::setLimits(const QString &line, int daily, int monthly)
{
    Counts &c = m_lines[line];
    // A negative limit becomes 0, which means no limit.
    c.dailyLimit = std::max(0, daily);
    c.monthlyLimit = std::max(0, monthly);
}

int PartQuota::partsToday(const QString &line) const
{
    // value() gives an unknown line empty Counts without adding it to the hash.
    const Counts c = m_lines.value(line);
    return c.day == today() ? c.dayParts : 0;
}

int PartQuota::partsThisMonth(const QString &line) const
{
    const Counts c = m_lines.value(line);
    return c.month == firstOfMonth(today()) ? c.monthParts : 0;
}

bool PartQuota::underLimits(const QString &line) const
{
    const Counts c = m_lines.value(line);
    // With a limit of 100, 99 parts still pass and 100 do not.
    return (c.dailyLimit == 0 || partsToday(line) < c.dailyLimit)
        && (c.monthlyLimit == 0 || partsThisMonth(line) < c.monthlyLimit);
}

bool PartQuota::count(const QString &line, int parts)
{
    if (parts <= 0)
        return true;
    // Read once, so that midnight cannot fall between the day and the month.
    const QDate day = today();
    Counts &c = m_lines[line];
    if (c.day != day) {
        c.day = day;
        c.dayParts = 0;
    }
    if (c.month != firstOfMonth(day)) {
        c.month = firstOfMonth(day);
        c.monthParts = 0;
    }
    // Added in 64 bits and held at INT_MAX, so the sum cannot overflow to a negative count.
    c.dayParts = int(std::min<qint64>(INT_MAX, qint64(c.dayParts) + parts));
    c.monthParts = int(std::min<qint64>(INT_MAX, qint64(c.monthParts) + parts));
    return write();
}

bool PartQuota::write()
{
    QJsonObject lines;
    for (auto it = m_lines.cbegin(); it != m_lines.cend(); ++it) {
        const Counts &c = it.value();
        // A line that has limits but was never counted is left out.
        if (!c.day.isValid() && !c.month.isValid())
            continue;
        QJsonObject o;
        if (c.day.isValid()) {
            o.insert(QStringLiteral("day"), c.day.toString(Qt::ISODate));
            o.insert(QStringLiteral("dayParts"), c.dayParts);
        }
        if (c.month.isValid()) {
            // Year and month only; load() appends the day.
            o.insert(QStringLiteral("month"), c.month.toString(QStringLiteral("yyyy-MM")));
            o.insert(QStringLiteral("monthParts"), c.monthParts);
        }
        lines.insert(it.key(), o);
    }
    const QJsonObject root{ { QStringLiteral("lines"), lines } };
    return DurableWrite::writeFile(m_fileName, QJsonDocument(root).toJson(QJsonDocument::Indented), &m_error);
}
