#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TmdCustomLogFile;

// The ports the gateway's lines hold open, by line, for the port search of
// a line that looks for its modem: another line's port is never asked.
// Any thread: each line says its own port on its thread.
class HeldPorts
{
public:
    void set(const QString &line, const QString &port);
    void clear(const QString &line);
    QStringList others(const QString &line) const;

private:
    mutable QMutex m_lock;
    QHash<QString, QString> m_ports;
};

// The port of a line whose modem section names its modem by IMEI (Imei=):
// before the port opens, the modem at GSMDevicePath is asked its IMEI
// (PortSearch); when the port is missing or its modem answers with another
// IMEI, the modem is looked for among the serial ports no other line holds,
// so a SIM is never used from another modem's slot. Runs on the line's
// thread.
class ImeiPort
{
public:
    void setHeld(std::shared_ptr<HeldPorts> held, const QString &line);
    // The ports a search asks, in place of PortSearch::systemCandidates().
    void setCandidates(const QStringList &paths) { m_candidates = paths; }
    void setLog(TmdCustomLogFile *log) { m_log = log; }
    // The line's port as it now stands (open or not), for the other lines'
    // searches.
    void markHeld(const QString &port, bool open);

    // The port to open for the modem with imei, the section naming named;
    // empty when it is on none. said: the lines for the activity log (the
    // named port refused, where the modem was found, why it was not), each
    // said once until what it says changes.
    QString portFor(const QString &named, const QString &imei, QStringList *said);
    // The initialised modem on port answered with answered: false when it
    // is not the one, with the line to say (once for a port and IMEI).
    bool accepts(const QString &port, const QString &imei, const QString &answered, QStringList *said);

private:
    void say(const QString &text, QStringList *said);

    std::shared_ptr<HeldPorts> m_held;
    QString m_line;
    QStringList m_candidates;
    TmdCustomLogFile *m_log = nullptr;
    QStringList m_said; // said since the modem was last found
};
