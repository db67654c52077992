#include "PortSearch.h"

#include "TmdComm.h"
#include "TmdGsm.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

// The device a path names; the path itself when it does not resolve (a
// name already gone is still compared as written).
QString deviceOf(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// The entries of folder whose name starts with prefix, in natural order
// (ttyUSB2 before ttyUSB10).
QStringList entries(const QString &folder, const QString &prefix)
{
    QStringList names = QDir(folder).entryList({ prefix + QLatin1Char('*') },
                                               QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    QCollator natural;
    natural.setNumericMode(true);
    std::sort(names.begin(), names.end(), natural);
    QStringList paths;
    for (const QString &name : std::as_const(names))
        paths << QDir(folder).filePath(name);
    return paths;
}

// A modem's answer as a log shows it: printable characters only, no more
// than an IMEI and some.
QString shown(const QString &answer)
{
    QString out;
    for (const QChar c : answer.left(64)) {
        if (c.isPrint())
            out += c;
    }
    return out.size() > 32 ? out.left(32) + QStringLiteral("…") : out;
}

} // namespace

QStringList PortSearch::systemCandidates(const QString &devRoot)
{
    QStringList found;
    QSet<QString> devices;
    const QString byId = QDir(devRoot).filePath(QStringLiteral("serial/by-id"));
    QStringList all = entries(byId, QString());
    all << entries(devRoot, QStringLiteral("ttyUSB")) << entries(devRoot, QStringLiteral("ttyACM"));
    for (const QString &path : std::as_const(all)) {
        // A by-id name left behind by a device gone names nothing.
        const QString device = QFileInfo(path).canonicalFilePath();
        if (device.isEmpty() || devices.contains(device))
            continue;
        devices.insert(device);
        found << path;
    }
    return found;
}

QString PortSearch::find(const QString &imei)
{
    m_asked.clear();
    m_error.clear();
    const QStringList candidates = m_ownCandidates ? m_candidates : systemCandidates();
    QSet<QString> held;
    for (const QString &path : std::as_const(m_held))
        held.insert(deviceOf(path));

    TmdGsm session;
    session.setLog(m_log);
    session.setTimeOut(quint32(std::max<qint64>(1, m_timeout.count())));
    TmdComm comm;
    comm.setLog(m_log);
    comm.setDataProcessor(&session);
    // A port that does not open is one answer among others, not a fault of
    // the program.
    comm.setOnFatalError([](QObject *, quint32, quint32, const QString &, bool &raise) { raise = false; });

    QStringList said;
    QSet<QString> seen;
    for (const QString &path : candidates) {
        const QString device = deviceOf(path);
        if (seen.contains(device))
            continue;
        seen.insert(device);
        if (held.contains(device)) {
            said << QStringLiteral("%1 занят другой линией").arg(path);
            continue;
        }
        m_asked << path;
        comm.setDevicePath(path);
        // Opened with the session at rest, so that the opening starts no
        // detection and no start-up sequence; it takes the answers after.
        session.setActive(false);
        if (!comm.setActive(true)) {
            said << QStringLiteral("%1 не открывается (%2)").arg(path, comm.systemErrorString());
            continue;
        }
        session.setActive(true);
        // The modem may echo what it is sent (V.250 E1, the state after a
        // reset); its IMEI is read with the echo off, as the start-up reads it.
        QString answer;
        if (session.CmdSendAndWaitResult(QByteArrayLiteral("ATE0\r")).isEmpty()) {
            said << QStringLiteral("%1 не отвечает").arg(path);
        } else {
            answer = session.ReadIMEI().trimmed();
            said << (answer.isEmpty() ? QStringLiteral("%1 не назвал IMEI").arg(path)
                                      : QStringLiteral("%1 — IMEI %2").arg(path, shown(answer)));
        }
        comm.setActive(false);
        if (!answer.isEmpty() && answer == imei)
            return path;
    }
    m_error = candidates.isEmpty()
        ? QStringLiteral("Модем с IMEI %1 не найден: последовательных портов нет.").arg(imei)
        : QStringLiteral("Модем с IMEI %1 не найден: %2.").arg(imei, said.join(QStringLiteral("; ")));
    return QString();
}
