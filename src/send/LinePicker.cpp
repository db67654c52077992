/*
 * Picks a modem line for a message from the line states the caller hands in, and rests lines that
 * keep failing. setLines cleans the prefixes ahead of time, pick narrows the lines to the allowed
 * ones and chooses among them, and sendSucceeded and sendFailed leave the counts and rests that
 * the next pick reads. Counts and rests are keyed by line name, while pick works with positions in
 * m_lines.
 */
#include "LinePicker.h"

#include "RecipientNumber.h"

#include <algorithm>

namespace {

QStringList cleanedPrefixes(const QStringList &prefixes)
{
    QStringList out;
    for (const QString &prefix : prefixes) {
        // A prefix that is no number is kept as a text that matches nothing.
        out << RecipientNumber::normalised(prefix).value_or(QStringLiteral("\n"));
    }
    return out;
}

bool matches(const QStringList &cleanPrefixes, const QString &cleanNumber)
{
    if (cleanPrefixes.isEmpty())
        return true;
    if (cleanNumber.isEmpty())
        return false;
    return std::any_of(cleanPrefixes.cbegin(), cleanPrefixes.cend(),
                       [&](const QString &prefix) { return cleanNumber.startsWith(prefix); });
}

} // namespace

LinePicker::LinePicker(std::function<QDateTime()> clock)
    : m_clock(std::move(clock))
{
}

QDateTime LinePicker::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

void LinePicker::setRestSeconds(int seconds)
{
    // A running rest is measured against this value too: one with more time left than the new
    // value ends at once.
    m_restSeconds = std::max(0, seconds);
}

void LinePicker::setLines(const QList<Line> &lines)
{
    m_lines = lines;
    m_prefixes.clear();
    QStringList names;
    for (const Line &line : lines) {
        // Built in step with m_lines, as allowedFor reads both lists at the same position.
        m_prefixes << cleanedPrefixes(line.numbers);
        names << line.name;
    }
    m_failures.removeIf([&](const auto &it) { return !names.contains(it.key()); });
    m_restUntil.removeIf([&](const auto &it) { return !names.contains(it.key()); });
}

bool LinePicker::allows(const QStringList &prefixes, const QString &number)
{
    return matches(cleanedPrefixes(prefixes), RecipientNumber::normalised(number).value_or(QString()));
}

bool LinePicker::allowedFor(int line, const QString &cleanNumber, const QStringList &excluded) const
{
    return !excluded.contains(m_lines.at(line).name) && matches(m_prefixes.at(line), cleanNumber);
}

bool LinePicker::usable(int line) const
{
    const Line &l = m_lines.at(line);
    return l.ready && l.underQuota && restingUntil(l.name).isNull();
}

QDateTime LinePicker::restingUntil(const QString &line) const
{
    const QDateTime until = m_restUntil.value(line);
    if (until.isNull())
        return {};
    const qint64 left = now().secsTo(until);
    // More left than a whole rest means the clock went back: with 300 seconds, a rest set at 12:00
    // until 12:05 is over when the clock reads 11:59, as 360 are left.
    return left > 0 && left <= m_restSeconds ? until : QDateTime();
}

LinePicker::Choice LinePicker::pick(const Request &message, const QStringList &excluded)
{
    const QString number = RecipientNumber::normalised(message.number).value_or(QString());
    Choice choice;
    const auto picked = [&](int line) {
        // Pinned and sticky picks come through here as well, so they also move the round-robin
        // turn.
        m_lastPicked = m_lines.at(line).name;
        choice.outcome = Outcome::Picked;
        choice.line = m_lastPicked;
        return choice;
    };
    const auto waiting = [&](const QList<int> &allowed) {
        choice.outcome = Outcome::Waiting;
        for (int line : allowed) {
            const QDateTime until = restingUntil(m_lines.at(line).name);
            if (!until.isNull() && (choice.restEnds.isNull() || until < choice.restEnds))
                choice.restEnds = until;
        }
        return choice;
    };

    QList<int> allowed;
    for (int i = 0; i < m_lines.size(); ++i) {
        if (allowedFor(i, number, excluded))
            allowed << i;
    }

    if (!message.pinned.isEmpty()) {
        const auto it = std::find_if(allowed.cbegin(), allowed.cend(),
                                     [&](int line) { return m_lines.at(line).name == message.pinned; });
        if (it == allowed.cend())
            return choice;
        // Waiting gets the pinned line alone, so restEnds is never the rest of a line this message
        // cannot use.
        return usable(*it) ? picked(*it) : waiting({ *it });
    }
    if (allowed.isEmpty())
        return choice;

    if (!message.sticky.isEmpty()) {
        for (int line : std::as_const(allowed)) {
            if (m_lines.at(line).name == message.sticky && usable(line))
                return picked(line);
        }
    }

    // The least busy; among equals the first after the line picked last.
    int last = -1;
    for (int i = 0; i < m_lines.size(); ++i) {
        if (m_lines.at(i).name == m_lastPicked)
            last = i;
    }
    const int count = int(m_lines.size());
    const auto turn = [&](int line) { return (line - last - 1 + count) % count; };
    int best = -1;
    for (int line : std::as_const(allowed)) {
        if (!usable(line))
            continue;
        if (best < 0 || m_lines.at(line).busy < m_lines.at(best).busy
            || (m_lines.at(line).busy == m_lines.at(best).busy && turn(line) < turn(best)))
            best = line;
    }
    return best >= 0 ? picked(best) : waiting(allowed);
}

void LinePicker::sendSucceeded(const QString &line)
{
    m_failures.remove(line);
}

bool LinePicker::sendFailed(const QString &line)
{
    int &failures = m_failures[line];
    ++failures;
    // The count runs on past the limit while a sole line or a zero rest time prevents resting, so
    // once neither holds, the next failure starts a rest at once.
    if (failures < FailuresBeforeRest || m_lines.size() < 2 || m_restSeconds == 0)
        return false;
    failures = 0;
    m_restUntil.insert(line, now().addSecs(m_restSeconds));
    return true;
}
