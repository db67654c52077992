/*
 * Finds the port whose modem answers with the wanted IMEI, passing the ports of other lines to the
 * search as held. HeldPorts is the locked table the lines share; ImeiPort has no lock of its own
 * and keeps the messages already said. portFor() tries the named port, then the remaining
 * candidates, and accepts() checks the IMEI again once the modem is initialised.
 */
#include "ImeiPort.h"

#include "PortSearch.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

void HeldPorts::set(const QString &line, const QString &port)
{
    QMutexLocker lock(&m_lock);
    m_ports.insert(line, port);
}

void HeldPorts::clear(const QString &line)
{
    QMutexLocker lock(&m_lock);
    m_ports.remove(line);
}

// The list is a copy: a port taken by another line after the return is not in it.
QStringList HeldPorts::others(const QString &line) const
{
    QMutexLocker lock(&m_lock);
    QStringList out;
    for (auto it = m_ports.cbegin(); it != m_ports.cend(); ++it) {
        if (it.key() != line && !it.value().isEmpty())
            out << it.value();
    }
    return out;
}

void ImeiPort::setHeld(std::shared_ptr<HeldPorts> held, const QString &line)
{
    m_held = std::move(held);
    m_line = line;
}

void ImeiPort::markHeld(const QString &port, bool open)
{
    // A closed port is stored as an empty name, which others() skips. Before setHeld() this does
    // nothing.
    if (m_held)
        m_held->set(m_line, open ? port : QString());
}

void ImeiPort::say(const QString &text, QStringList *said)
{
    if (m_said.contains(text))
        return;
    // Remembered even when said is null, so the text is not given to a later caller either.
    m_said << text;
    if (said)
        *said << text;
}

QString ImeiPort::portFor(const QString &named, const QString &imei, QStringList *said)
{
    const QStringList held = m_held ? m_held->others(m_line) : QStringList();
    PortSearch search;
    search.setLog(m_log);
    search.setHeld(held);
    if (QFileInfo::exists(named)) {
        search.setCandidates({named});
        if (!search.find(imei).isEmpty()) {
            m_said.clear();
            return named;
        }
        // What the named port gave, as the search says it.
        static const QRegularExpression gave(QStringLiteral(":\\s*(.*)\\.$"));
        // Takes what stands between the first colon and the final point, so "port: no answer."
        // gives "no answer"; without a match it is empty.
        const QString answer = gave.match(search.errorString()).captured(1);
        say(QStringLiteral("Модем на порту %1 не тот, что в настройках (IMEI %2): %3. Порт не используется.")
                .arg(named, imei, answer),
            said);
    }
    QStringList candidates = m_candidates.isEmpty() ? PortSearch::systemCandidates() : m_candidates;
    candidates.removeAll(named);
    // Resolves symbolic links, so the named port is not asked twice under another name. The path
    // is empty when the port does not exist, and comparing with that would drop every candidate
    // that does not exist either.
    const QString canonical = QFileInfo(named).canonicalFilePath();
    if (!canonical.isEmpty())
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                        [&](const QString &p) { return QFileInfo(p).canonicalFilePath() == canonical; }),
                         candidates.end());
    search.setCandidates(candidates);
    const QString found = search.find(imei);
    if (found.isEmpty()) {
        // m_said is kept here, so repeated retries with the same result stay silent.
        say(search.errorString(), said);
        return QString();
    }
    m_said.clear();
    // Bypasses say(): each successful search away from the named port is reported.
    if (said)
        *said << QStringLiteral("Модем с IMEI %1 найден на порту %2 (в настройках %3).").arg(imei, found, named);
    return found;
}

bool ImeiPort::accepts(const QString &port, const QString &imei, const QString &answered, QStringList *said)
{
    // Without a configured IMEI, whatever modem answered is accepted.
    if (imei.isEmpty() || answered.trimmed() == imei)
        return true;
    say(QStringLiteral("Модем на порту %1 ответил IMEI %2, а в настройках %3: модем не используется.")
            .arg(port, answered.trimmed().isEmpty() ? QStringLiteral("(нет)") : answered.trimmed(), imei),
        said);
    return false;
}
