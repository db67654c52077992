#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

class TmdCustomLogFile;

// Finds the serial port of the modem with a given IMEI, for a line whose
// port name changed (a USB modem re-plugged, its ttyUSB number moved on):
// each candidate port is opened, asked AT+CGSN once with a short time-out,
// as the GSM session asks it (TmdGsm::ReadIMEI, the useful text of the
// reply), and closed again. The first port whose modem answers with the
// IMEI is the one.
//
// The candidates are the ports that name one device for good first
// (/dev/serial/by-id/*), then /dev/ttyUSB* and /dev/ttyACM* by their number;
// a port already named (two names of one device) is asked once, under its
// first name. Ports held by other lines are never opened: a modem busy
// sending must not get a stray command, and a SIM must never be used from
// another line's slot.
//
// Runs on the thread that calls find(), driven by that thread's events (the
// session's waits run them): a line calls it on its own thread.
class PortSearch
{
public:
    static constexpr std::chrono::milliseconds DefaultTimeout { 2000 };

    // The candidates in the order they are asked (see above); devRoot is
    // the folder of the device nodes.
    static QStringList systemCandidates(const QString &devRoot = QStringLiteral("/dev"));

    // Ports to ask in place of systemCandidates(), in this order.
    void setCandidates(const QStringList &paths) { m_candidates = paths; m_ownCandidates = true; }
    // Ports other lines hold; compared with the candidates by the device
    // they name (symbolic links resolved).
    void setHeld(const QStringList &paths) { m_held = paths; }
    // How long each port has to answer one command.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    // Where the modem traffic of the search is logged; none by default.
    void setLog(TmdCustomLogFile *log) { m_log = log; }

    // The port of the modem with the IMEI, as its candidate is named; empty,
    // with errorString() saying what each port gave, when none answers with
    // it.
    QString find(const QString &imei);

    // The candidates find() asked, in order (held ports and second names of
    // one device are not asked).
    QStringList asked() const { return m_asked; }
    QString errorString() const { return m_error; }

private:
    QStringList m_candidates;
    bool m_ownCandidates = false;
    QStringList m_held;
    std::chrono::milliseconds m_timeout = DefaultTimeout;
    TmdCustomLogFile *m_log = nullptr;
    QStringList m_asked;
    QString m_error;
};
