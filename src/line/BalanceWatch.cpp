/*
 * Turns the network's replies into one remembered balance per line, decides when a low balance or
 * an unreadable reply is worth a log line, and mirrors the result to a JSON file. load() restores
 * the figures at the start, setCheck() supplies the threshold and pattern, which are not in the
 * file, and take() handles each reply and saves. The public methods that touch the table of lines
 * or the error text hold m_lock; write() relies on take() holding it.
 */
#include "BalanceWatch.h"

#include "BalanceReading.h"
#include "DurableWrite.h"
#include "SetAside.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMutexLocker>

#include <cmath>

namespace {

const QString kLines = QStringLiteral("lines");
const QString kBalance = QStringLiteral("balance");
const QString kChecked = QStringLiteral("checked");
const QString kBelow = QStringLiteral("below");
const QString kUnread = QStringLiteral("unread");

// A reply as one line of the activity log: line breaks and other control
// characters as blanks, cut to a readable length.
QString shownReply(const QString &reply)
{
    QString shown = reply.left(BalanceWatch::MaxShownReply + 1);
    // simplified() folds only whitespace, so other control characters must become blanks first.
    for (QChar &c : shown) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    shown = shown.simplified();
    // The test is on the reply's own length: 250 characters whose head shrinks to 120 still get
    // the ellipsis, because text is missing.
    if (reply.size() > BalanceWatch::MaxShownReply)
        shown = shown.left(BalanceWatch::MaxShownReply) + QStringLiteral("…");
    return shown;
}

} // namespace

BalanceWatch::BalanceWatch(const QString &fileName)
    : m_fileName(fileName)
{
}

QString BalanceWatch::figureText(double figure)
{
    // The Russian locale gives the decimal comma, and the shortest form adds no padding zeros:
    // 1234.5 becomes "1234,5".
    QLocale russian(QLocale::Russian, QLocale::Russia);
    russian.setNumberOptions(QLocale::OmitGroupSeparator);
    return russian.toString(figure, 'f', QLocale::FloatingPointShortest);
}

QString BalanceWatch::errorString() const
{
    QMutexLocker lock(&m_lock);
    return m_error;
}

bool BalanceWatch::load()
{
    QMutexLocker lock(&m_lock);
    // Lines are reset in place, not removed: their threshold and pattern came from setCheck() and
    // would be lost. Doing it before the read means a failed load leaves no old figure.
    for (Line &l : m_lines) {
        l.balance.reset();
        l.checked = QDateTime();
        l.below = l.hasUnread = false;
        l.unread.clear();
    }
    m_error.clear();
    QJsonObject root;
    if (!SetAside::readJsonObject(m_fileName, &root, &m_error))
        return false;
    const QJsonObject lines = root.value(kLines).toObject();
    for (auto it = lines.constBegin(); it != lines.constEnd(); ++it) {
        const QJsonObject o = it.value().toObject();
        Line &l = m_lines[it.key()];
        const QJsonValue balance = o.value(kBalance);
        const QDateTime checked = QDateTime::fromString(o.value(kChecked).toString(), Qt::ISODateWithMs);
        // A figure is only worth its time: one without it is dropped.
        if (balance.isDouble() && std::isfinite(balance.toDouble()) && checked.isValid()) {
            l.balance = balance.toDouble();
            l.checked = checked;
            l.below = o.value(kBelow).toBool();
        }
        const QJsonValue unread = o.value(kUnread);
        if (unread.isString()) {
            // Cut to the length take() keeps; a longer text could never equal a new reply and
            // would be reported again.
            l.unread = unread.toString().left(BalanceReading::MaxTextLength);
            // A flag of its own, because an empty reply is also an unread text.
            l.hasUnread = true;
        }
    }
    return true;
}

void BalanceWatch::setCheck(const QString &line, std::optional<double> threshold, const QString &pattern)
{
    QMutexLocker lock(&m_lock);
    Line &l = m_lines[line];
    // The figure already held is not judged again: below stays as it was until the next figure is
    // taken.
    l.threshold = threshold;
    l.pattern = pattern;
}

BalanceWatch::Outcome BalanceWatch::take(const QString &line, const QString &reply, const QDateTime &now)
{
    QMutexLocker lock(&m_lock);
    Line &l = m_lines[line];
    Outcome out;
    const std::optional<double> figure = BalanceReading::read(reply, l.pattern);
    if (!figure) {
        // Only what is read of a reply tells two replies apart.
        const QString kept = reply.left(BalanceReading::MaxTextLength);
        if (l.hasUnread && l.unread == kept) {
            out.result = Outcome::NoNumberAgain;
            return out;
        }
        out.result = Outcome::NoNumber;
        // balance, checked and below stay untouched, so an unreadable reply between two low
        // figures does not cause a second alert.
        l.unread = kept;
        l.hasUnread = true;
        out.logLine = QStringLiteral("В ответе на запрос баланса модема %1 нет числа, баланс не обновлен: «%2».")
                          .arg(line, shownReply(reply));
        out.saved = write();
        return out;
    }
    out.result = Outcome::Read;
    out.balance = *figure;
    const bool below = l.threshold && *figure < *l.threshold;
    // Compared before l.below is overwritten. With a threshold of 100, the figures 120, 90, 80,
    // 100, 99 raise the alert at 90 and at 99; 100 is not below and arms it again.
    out.alert = below && !l.below;
    if (out.alert)
        out.logLine = QStringLiteral("Баланс SIM-карты модема %1 ниже порога: %2 (порог %3).")
                          .arg(line, figureText(*figure), figureText(*l.threshold));
    l.balance = figure;
    l.checked = now;
    l.below = below;
    // Forgetting the unread text lets the same reply be reported again if it returns after this
    // figure.
    l.unread.clear();
    l.hasUnread = false;
    out.saved = write();
    return out;
}

std::optional<double> BalanceWatch::balance(const QString &line) const
{
    QMutexLocker lock(&m_lock);
    // value() gives a default Line for an unknown name and adds nothing to the table, so the
    // getters answer none, invalid or false.
    return m_lines.value(line).balance;
}

QDateTime BalanceWatch::checked(const QString &line) const
{
    QMutexLocker lock(&m_lock);
    return m_lines.value(line).checked;
}

bool BalanceWatch::below(const QString &line) const
{
    QMutexLocker lock(&m_lock);
    return m_lines.value(line).below;
}

std::optional<double> BalanceWatch::threshold(const QString &line) const
{
    QMutexLocker lock(&m_lock);
    return m_lines.value(line).threshold;
}

// Writes the whole table, so a later success also stores what an earlier failure left in memory
// only. The caller must hold m_lock; the mutex is not recursive, and locking here would deadlock.
bool BalanceWatch::write()
{
    QJsonObject lines;
    for (auto it = m_lines.cbegin(); it != m_lines.cend(); ++it) {
        const Line &l = it.value();
        // A line known only from setCheck() has nothing to restore.
        if (!l.balance && !l.hasUnread)
            continue;
        QJsonObject o;
        if (l.balance) {
            o.insert(kBalance, *l.balance);
            // In UTC, so the stored time does not depend on the machine's time zone.
            o.insert(kChecked, l.checked.toUTC().toString(Qt::ISODateWithMs));
            o.insert(kBelow, l.below);
        }
        if (l.hasUnread)
            o.insert(kUnread, l.unread);
        lines.insert(it.key(), o);
    }
    const QJsonObject root{ { kLines, lines } };
    QString error;
    if (DurableWrite::writeFile(m_fileName, QJsonDocument(root).toJson(QJsonDocument::Indented), &error))
        return true;
    // A later successful write does not clear this text; Outcome::saved tells whether a given
    // write failed.
    m_error = error;
    return false;
}
