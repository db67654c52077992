#pragma once

#include "ModemSim.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

// What a benchmark's gateway runs in: a program folder, an outgoing folder
// and a started virtual modem, with a utils.ini that opens the modem with
// driver autodetection and names the outgoing folder, after the SpamSMS keys
// the benchmark gives (CR LF separated, as the Windows program wrote them).
struct BenchGatewayFolder
{
    QTemporaryDir dir;
    QString home = dir.filePath(QStringLiteral("home"));
    QString out = dir.filePath(QStringLiteral("out"));
    ModemSim sim;

    // False, with the reason on standard error, when the modem or the
    // settings file could not be set up.
    bool setUp(const QString &spamSmsKeys = {})
    {
        QDir(dir.path()).mkpath(QStringLiteral("home"));
        QDir(dir.path()).mkpath(QStringLiteral("out"));
        ModemSim::Options options;
        options.linkPath = dir.filePath(QStringLiteral("modem"));
        if (!sim.start(options)) {
            std::fprintf(stderr, "modem: %s\n", qPrintable(sim.errorString()));
            return false;
        }
        QFile ini(QDir(home).filePath(QStringLiteral("utils.ini")));
        if (!ini.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "utils.ini: %s\n", qPrintable(ini.errorString()));
            return false;
        }
        ini.write(QStringLiteral("[SpamSMS]\r\n%1PapkaMonitoringa=%2\r\n[GSMModem]\r\nAutoOpenPortGSM=-1\r\n"
                                 "GSMDevicePath=%3\r\nAutoGSMDriver=-1\r\n")
                      .arg(spamSmsKeys, out, options.linkPath)
                      .toUtf8());
        return true;
    }
};
