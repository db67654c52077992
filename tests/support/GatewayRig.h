#pragma once

#include "HttpApi.h"
#include "ModemSim.h"
#include "Shell.h"
#include "SmsGateway.h"
#include "UnsentQueue.h"
#include "UtilsIni.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The whole gateway in-process, as main() assembles it without a window:
// the shell and the gateway over a temporary program folder (PELICAR_HOME),
// against the virtual modem on a real pseudo-terminal, the HTTP API over the
// gateway's face when a test asks for it. The temporary folder holds the
// program folder home/, the outgoing folder out/, the modem's link and the
// window placement's configuration folder; start() and stop() are one run
// of the program over the program folder, so a test may run it again.
class GatewayRig
{
public:
    GatewayRig();
    ~GatewayRig();
    GatewayRig(const GatewayRig &) = delete;
    GatewayRig &operator=(const GatewayRig &) = delete;

    QString home() const { return m_home; }
    QString homeFile(const QString &name) const;
    // Another program folder for the runs that follow (made at start-up).
    void setHome(const QString &home) { m_home = home; }
    QString out() const { return dir.filePath(QStringLiteral("out")); }
    QString link() const { return dir.filePath(QStringLiteral("modem")); }

    // The virtual modem on link().
    bool startSim(ModemSim::Options options = {});

    // What every gateway test starts from: the outgoing folder neither
    // scanned at start nor on its timer, the modem's link with the driver
    // detected, its port opened at start when openPort.
    UtilsIni settings(bool openPort = true) const;
    // utils.ini of the program folder.
    bool writeSettings(UtilsIni ini);

    // The shell and the gateway built, their start-up still to come: the
    // moment to connect to them, to add the API, or to build the window
    // (whose construction starts them up).
    void build();
    void addApi();
    // The start-up without a window.
    void startUp();
    void start()
    {
        build();
        startUp();
    }
    // The run is over: the API, the gateway and the shell in that order
    // (a window bound to the gateway goes before).
    void stop();

    // The start-up initialised the modem.
    bool ready(int ms = 20000) const;
    int count(const QString &line) const { return int(lines.count(line)); }
    // The dispatch has sent what it was handed (from the event loop).
    bool idle(int ms = 60000) const;

    // A message file in the outgoing folder.
    void writeSms(const QString &name, const QByteArray &bytes) const;
    // What another reader finds in unsentsms.xml now.
    QList<UnsentQueue::Row> queueOnDisk() const { return queueIn(m_home); }
    static QList<UnsentQueue::Row> queueIn(const QString &home);

    QTemporaryDir dir;
    ModemSim sim;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<SmsGateway> gateway;
    std::unique_ptr<HttpApi> api;
    // The activity log's lines of this run, without their time stamp, and
    // the errors shown.
    QStringList lines;
    QStringList shown;

    static const QString Initialised;

private:
    QString m_home;
};
