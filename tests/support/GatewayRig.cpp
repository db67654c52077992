/*
 * Sets up one run of the gateway at a time over folders inside a temporary directory and takes it
 * down again. build() points the environment at the program folder, creates the shell and the
 * gateway and starts collecting log lines; startUp() then sets them going. ready() and idle() run
 * the event loop while they poll, so the gateway works in the test's own thread during the wait.
 * Settings and a started modem belong before startUp().
 */
#include "GatewayRig.h"

#include "ActivityLog.h"
#include "LocalTable.h"
#include "MemoLines.h"
#include "MessageDispatch.h"

#include <QDir>
#include <QtTest>

// Compared as a whole line by ready(), so the trailing space is part of the match.
const QString GatewayRig::Initialised = QStringLiteral("GSM модем инициализирован. ");

// dir is declared before m_home, so it exists when the path is formed.
GatewayRig::GatewayRig() : m_home(dir.filePath(QStringLiteral("home")))
{
    QDir(dir.path()).mkpath(QStringLiteral("home"));
    QDir(dir.path()).mkpath(QStringLiteral("out"));
    QDir(dir.path()).mkpath(QStringLiteral("config"));
}

GatewayRig::~GatewayRig()
{
    stop();
}

QString GatewayRig::homeFile(const QString &name) const
{
    return QDir(m_home).filePath(name);
}

bool GatewayRig::startSim(ModemSim::Options options)
{
    // Overrides any path in the caller's options, so that the modem sits where settings() points
    // the gateway.
    options.linkPath = link();
    return sim.start(options);
}

UtilsIni GatewayRig::settings(bool openPort) const
{
    UtilsIni ini;
    ini.setFlag(QStringLiteral("SpamSMS"), QStringLiteral("StartAvto"), false)
        .setFlag(QStringLiteral("SpamSMS"), QStringLiteral("Timer"), false)
        .setText(QStringLiteral("SpamSMS"), QStringLiteral("PapkaMonitoringa"), out())
        .setFlag(QStringLiteral("GSMModem"), QStringLiteral("AutoOpenPortGSM"), openPort)
        .setText(QStringLiteral("GSMModem"), QStringLiteral("GSMDevicePath"), link())
        .setFlag(QStringLiteral("GSMModem"), QStringLiteral("AutoGSMDriver"), true);
    return ini;
}

bool GatewayRig::writeSettings(UtilsIni ini)
{
    // setHome() may have named a folder that does not exist yet.
    QDir().mkpath(m_home);
    const bool ok = ini.write(m_home);
    if (!ok)
        qWarning().noquote() << ini.errorString();
    return ok;
}

void GatewayRig::build()
{
    // Ends an earlier run before its lines are cleared, so nothing it logs while closing can count
    // for the new one.
    stop();
    lines.clear();
    shown.clear();
    qputenv("PELICAR_HOME", m_home.toLocal8Bit());
    // The window keeps its placement here, away from the user's own.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    shell = std::make_unique<Shell>();
    shell->createDataModule();
    // Connected before startUp(), so the start-up's own lines are caught as well.
    collectMemoLines(shell->activityLog(), &lines);
    QObject::connect(shell.get(), &Shell::errorShown, shell.get(), [this](const QString &text) { shown << text; });
    gateway = std::make_unique<SmsGateway>(shell.get());
}

void GatewayRig::addApi()
{
    api = std::make_unique<HttpApi>(gateway->apiFace());
}

void GatewayRig::startUp()
{
    shell->FormCreate();
}

void GatewayRig::stop()
{
    // Each object was built on the one below it, so they go in reverse. Resetting an empty pointer
    // does nothing, which lets build() and the destructor call this at any time.
    api.reset();
    gateway.reset();
    shell.reset();
    qunsetenv("PELICAR_HOME");
}

bool GatewayRig::ready(int ms) const
{
    return QTest::qWaitFor([&] { return lines.contains(Initialised); }, ms);
}

bool GatewayRig::idle(int ms) const
{
    // Needs a built gateway; false means the time ran out first.
    return QTest::qWaitFor([this] { return !gateway->dispatch()->isBusy(); }, ms);
}

void GatewayRig::writeSms(const QString &name, const QByteArray &bytes) const
{
    QFile f(QDir(out()).filePath(name));
    // A failed check returns from this function only: the test is marked failed but its caller
    // goes on.
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.errorString()));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Reads through a table of its own, so rows held only in the gateway's memory do not show. A table
// that does not open gives an empty list, the same as an empty queue.
QList<UnsentQueue::Row> GatewayRig::queueIn(const QString &home)
{
    LocalTable t;
    t.setFileName(QDir(home).filePath(QStringLiteral("unsentsms.xml")));
    t.setFields(UnsentQueue::fields());
    QList<UnsentQueue::Row> rows;
    if (t.open()) {
        for (int i = 0; i < t.rowCount(); ++i)
            rows.append({t.valueAt(i, 0).toString(), t.valueAt(i, 1).toString(), t.valueAt(i, 2).toString(),
                         t.valueAt(i, 3).toString()});
    }
    return rows;
}
