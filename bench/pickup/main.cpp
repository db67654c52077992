// How soon files dropped into the outgoing folder of a running gateway leave,
// against the virtual modem with the latency of a real one: local commands
// answer after LATENCY ms, a submit after the network's round trip on top.
// The gateway runs with the settings the README writes (timer every minute)
// and its arrival watch on, so the timer never fires during a run.
//
// Targets: the first message on the modem within 1 s of the drop; all of
// them within 5% of the modem-bound time (each message's final results,
// the submit's round trip and the line time of its bytes at 115200 baud).
//
// Usage: bench_pickup [--files N] [--latency MS] [--submit-delay MS] [--direct]
//   --direct writes the files in place instead of under a temporary name
//   that is then renamed (what the README asks of other programs).

#include "BenchWaitFor.h"
#include "ActivityLog.h"
#include "BenchGatewayFolder.h"
#include "ModemSim.h"
#include "OutboxMonitor.h"
#include "Shell.h"
#include "SmsGateway.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

bool waitFor(const std::function<bool()> &done, int ms)
{
    return benchWaitFor(done, ms);
}

struct Result
{
    bool ok = false;
    double firstOnModem = 0;
    double allSent = 0;
    double modemBound = 0;
    int sent = 0;
    double commandsPerMessage = 0;
};

Result run(int files, int latencyMs, int submitDelayMs, bool direct)
{
    Result result;
    BenchGatewayFolder folder;
    if (!folder.setUp(QStringLiteral("StartAvto=-1\r\nTimer=-1\r\nTimerValue=1\r\n")))
        return result;
    const QString &home = folder.home;
    const QString &out = folder.out;
    ModemSim &sim = folder.sim;

    qputenv("PELICAR_HOME", home.toLocal8Bit());
    auto shell = std::make_unique<Shell>();
    shell->createDataModule();
    bool initialised = false;
    int sentLines = 0;
    QElapsedTimer clock;
    QObject::connect(shell->activityLog(), &ActivityLog::memoLine, [&](const QString &line) {
        if (line.endsWith(QStringLiteral("GSM модем инициализирован. ")))
            initialised = true;
        if (line.contains(QStringLiteral("Сообщение отправлено. ")) && ++sentLines == files)
            result.allSent = clock.nsecsElapsed() / 1e9;
    });
    QObject::connect(&sim, &ModemSim::submitted, [&] {
        if (result.firstOnModem == 0 && clock.isValid())
            result.firstOnModem = clock.nsecsElapsed() / 1e9;
    });
    auto gateway = std::make_unique<SmsGateway>(shell.get());
    shell->FormCreate();
    if (!waitFor([&] { return initialised; }, 30000)) {
        std::fprintf(stderr, "the modem was not initialised\n");
        return result;
    }
    // Let the start-up scan and its lines pass.
    waitFor([] { return false; }, 500);
    sim.setLatency(latencyMs);
    sim.setSubmitDelay(submitDelayMs);

    const int commandsBefore = sim.counters().commandLines;
    clock.start();
    for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("m%1.sms").arg(i, 5, 10, QLatin1Char('0'));
        const QString path = QDir(out).filePath(direct ? name : name + QStringLiteral(".tmp"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return result;
        f.write(QStringLiteral("+7916%1\nBenchmark message %2\n").arg(i, 7, 10, QLatin1Char('0')).arg(i).toUtf8());
        f.close();
        if (!direct && !QFile::rename(path, QDir(out).filePath(name)))
            return result;
    }
    const bool complete = waitFor([&] { return sentLines >= files; }, files * (2 * latencyMs + submitDelayMs + 2000) + 20000);
    result.sent = sentLines;
    result.commandsPerMessage = double(sim.counters().commandLines - commandsBefore) / std::max(1, files);

    for (const auto &entry : sim.record()) {
        const QByteArray &pdu = entry.submission.pdu;
        const qsizetype sent = qsizetype(sizeof("AT+CMGF=0\r") - 1)
            + QByteArray("AT+CMGS=" + QByteArray::number(pdu.size() / 2 - 1) + "\r").size() + pdu.size() + 1;
        const qsizetype received = qsizetype(sizeof("\r\nOK\r\n") - 1) + qsizetype(sizeof("\r\n> ") - 1)
            + QByteArray("\r\n+CMGS: " + QByteArray::number(entry.submission.reference) + "\r\n\r\nOK\r\n").size();
        result.modemBound += (2 * latencyMs + submitDelayMs) / 1000.0 + double(sent + received) * 10.0 / 115200.0;
    }
    result.ok = complete;
    gateway.reset();
    shell.reset();
    qunsetenv("PELICAR_HOME");
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int files = 20;
    int latency = 20;
    int submitDelay = 1500;
    bool direct = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--direct"))
            direct = true;
        else if (i + 1 < args.size() && args[i] == QLatin1String("--files"))
            files = std::max(1, args[++i].toInt());
        else if (i + 1 < args.size() && args[i] == QLatin1String("--latency"))
            latency = std::max(0, args[++i].toInt());
        else if (i + 1 < args.size() && args[i] == QLatin1String("--submit-delay"))
            submitDelay = std::max(0, args[++i].toInt());
    }

    const Result r = run(files, latency, submitDelay, direct);
    std::printf("%d files dropped (%s), local commands %d ms, submit round trip %d ms\n", files,
                direct ? "written in place" : "written under a temporary name, then renamed", latency, submitDelay);
    std::printf("first message on the modem after %.3f s   (target: within 1 s)   %s\n", r.firstOnModem,
                r.firstOnModem > 0 && r.firstOnModem <= 1.0 ? "met" : "MISSED");
    const double ratio = r.modemBound > 0 ? r.allSent / r.modemBound : 0;
    std::printf("all %d sent after %.2f s; modem-bound %.2f s; ratio %.3f   (target: at most 1.05)   %s\n", r.sent,
                r.allSent, r.modemBound, ratio, r.ok && ratio > 0 && ratio <= 1.05 ? "met" : "MISSED");
    std::printf("command lines per message: %.1f (the modem-bound time counts 2)\n", r.commandsPerMessage);
    if (!r.ok)
        std::printf("not every message was sent\n");
    return r.ok ? 0 : 1;
}
