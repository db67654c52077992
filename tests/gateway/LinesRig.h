#pragma once

// The gateway with two modems, each a virtual modem on its own real
// pseudo-terminal: the first as every gateway test has it ([GSMModem]), the
// second a section [GSMModem2] on a thread of its own; the HTTP API on a
// free port of 127.0.0.1.

#include "ApiRig.h"
#include "ModemLine.h"
#include "ModemLines.h"
#include "ModemSections.h"

#include <QTemporaryDir>

#include <memory>

struct LinesRig
{
    // more: settings a test adds; openSecond: the second modem's port is
    // opened at start.
    explicit LinesRig(const std::function<void(UtilsIni &)> &more = {}, bool openSecond = true)
    {
        ModemSim::Options options;
        options.linkPath = dir.filePath(QStringLiteral("modem2"));
        secondStarted = second.start(options);
        rig = std::make_unique<ApiRig>([&](UtilsIni &ini) {
            ini.setFlag(QStringLiteral("GSMModem2"), QStringLiteral("AutoOpenPortGSM"), openSecond)
                .setText(QStringLiteral("GSMModem2"), QStringLiteral("GSMDevicePath"), options.linkPath)
                .setFlag(QStringLiteral("GSMModem2"), QStringLiteral("AutoGSMDriver"), true);
            if (more)
                more(ini);
        });
    }

    bool started() const { return secondStarted && rig->started; }

    // The API listens and ready lines of the gateway are initialised.
    bool ready(int lines = 2)
    {
        return QTest::qWaitFor(
            [&] {
                return rig->api->isListening() && rig->gateway->modemLines()->readyCount() == qMakePair(2, lines);
            },
            30000);
    }

    // The second modem's port opens (its line's own settings, as the modem
    // page would change them).
    void openSecond()
    {
        ModemLines *lines = rig->gateway->modemLines();
        ModemSections::Modem config = lines->sections().modems.at(1);
        config.autoOpenPort = true;
        lines->lines().at(1)->setConfig(config);
    }

    static QStringList texts(const ModemSim &sim)
    {
        QStringList out;
        for (const auto &e : sim.record())
            out << e.submission.text;
        return out;
    }

    QString state(const QString &id)
    {
        const ApiAnswer a = rig->call("GET", QStringLiteral("/api/v1/messages/") + id);
        return a.body.value(QStringLiteral("state")).toString();
    }

    QTemporaryDir dir;
    ModemSim second;
    bool secondStarted = false;
    std::unique_ptr<ApiRig> rig;
};
