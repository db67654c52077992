// Messages per minute from a folder of .sms files through the whole sending
// path (folder scan, send journal, dispatch, GSM session, serial link) against
// the virtual modem, next to the modem-bound limit: the modem's own delay for
// the final results one message needs plus the line time of its bytes at
// 115200 baud (10 bits a byte).
//
// Usage: bench_outbox [--files N] [--latency MS,...] [--parts 1,3]

#include "BenchWaitFor.h"
#include "ModemSim.h"
#include "OutboxMonitor.h"
#include "Settings.h"
#include "Shell.h"
#include "SmsGateway.h"
#include "ActivityLog.h"
#include "BenchGatewayFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QThread>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

bool waitFor(const std::function<bool()> &done, int ms)
{
    return benchWaitFor(done, ms);
}

// Starts as a failed run: when setup or modem start-up fails, run() returns these zeros and main
// still prints a row, marked as incomplete.
struct Result
{
    int messages = 0;
    double seconds = 0;
    double limitSeconds = 0;
    bool complete = false;
};

// Each call builds its own folder, modem and gateway, so no files or journal carry over between
// measurements. All messages are written before the gateway exists, which keeps file creation out
// of the timing.
Result run(int files, int latencyMs, int parts)
{
    Result result;
    BenchGatewayFolder folder;
    if (!folder.setUp())
        return result;
    const QString &home = folder.home;
    const QString &out = folder.out;
    ModemSim &sim = folder.sim;

    // 7-bit text: 160 characters fit one part, 153 each part of a longer one.
    const QString body = parts <= 1 ? QStringLiteral("Benchmark message") : QString(153 * (parts - 1) + 100, QLatin1Char('x'));
    for (int i = 0; i < files; ++i) {
        QFile f(QDir(out).filePath(QStringLiteral("m%1.sms").arg(i, 5, 10, QLatin1Char('0'))));
        if (!f.open(QIODevice::WriteOnly))
            return result;
        // The number comes first, then the text. For three parts the body is 153 * 2 + 100 = 406
        // characters: two full parts and 100 left for the third.
        f.write(QStringLiteral("+7916%1\n%2\n").arg(i, 7, 10, QLatin1Char('0')).arg(body).toUtf8());
    }

    qputenv("PELICAR_HOME", home.toLocal8Bit());
    auto shell = std::make_unique<Shell>();
    shell->createDataModule();
    bool initialised = false;
    // Connected before FormCreate, so the line that reports the modem ready cannot be missed.
    QObject::connect(shell->activityLog(), &ActivityLog::memoLine, [&](const QString &line) {
        if (line.endsWith(QStringLiteral("GSM модем инициализирован. ")))
            initialised = true;
    });
    auto gateway = std::make_unique<SmsGateway>(shell.get());
    shell->FormCreate();
    if (!waitFor([&] { return initialised; }, 30000)) {
        std::fprintf(stderr, "the modem was not initialised\n");
        return result;
    }
    // Set only now, so that the chosen latency applies to the sends and not to the modem's
    // start-up.
    sim.setLatency(latencyMs);

    QElapsedTimer timer;
    timer.start();
    // The clock stops when this call returns, and the record is read straight after; nothing sent
    // later would count.
    gateway->monitor()->SpamSMS();
    result.seconds = timer.nsecsElapsed() / 1e9;

    const auto record = sim.record();
    // The record has one entry per part: 1500 entries of three parts make 500 messages. A partly
    // sent message is rounded away here, but shows in complete.
    result.messages = int(record.size()) / std::max(parts, 1);
    result.complete = int(record.size()) == files * parts;
    for (const auto &entry : record) {
        const QByteArray &pdu = entry.submission.pdu;
        // The PDU is hex, two characters per octet, and the length in AT+CMGS leaves out the
        // one-octet service centre field. The last 1 is the Ctrl-Z that ends the PDU; sizeof - 1
        // drops the terminating null.
        const qsizetype sent = qsizetype(sizeof("AT+CMGF=0\r") - 1)
            + QByteArray("AT+CMGS=" + QByteArray::number(pdu.size() / 2 - 1) + "\r").size() + pdu.size() + 1;
        const qsizetype received = qsizetype(sizeof("\r\nOK\r\n") - 1) + qsizetype(sizeof("\r\n> ") - 1)
            + QByteArray("\r\n+CMGS: " + QByteArray::number(entry.submission.reference) + "\r\n\r\nOK\r\n").size();
        // Two final results are waited for, one per command. With 500 ms latency, a 100-character
        // PDU and a two-digit reference: 122 bytes out and 29 back take 13 ms, so 1.013 s in all.
        result.limitSeconds += 2 * latencyMs / 1000.0 + double(sent + received) * 10.0 / 115200.0;
    }
    // The gateway holds a pointer to the shell, so it goes first.
    gateway.reset();
    shell.reset();
    qunsetenv("PELICAR_HOME");
    return result;
}

// Empty items are skipped and anything that is not a number becomes 0.
QList<int> intList(const QString &text)
{
    QList<int> values;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        values << part.toInt();
    return values;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int files = 500;
    QList<int> latencies{0, 500};
    QList<int> partCounts{1, 3};
    const QStringList args = app.arguments();
    // Options are read in pairs; a last option without its value is ignored.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--files"))
            files = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--latency"))
            latencies = intList(args[i + 1]);
        else if (args[i] == QLatin1String("--parts"))
            partCounts = intList(args[i + 1]);
    }

    std::printf("%-6s %-8s %-6s %10s %12s %12s %8s\n", "files", "latency", "parts", "seconds", "msgs/min",
                "limit/min", "of limit");
    for (int parts : partCounts) {
        for (int latency : latencies) {
            const Result r = run(files, latency, parts);
            // 500 messages in 25 s give 1200 a minute; a failed run has no time and gives 0.
            const double perMinute = r.seconds > 0 ? r.messages * 60.0 / r.seconds : 0;
            const double limitPerMinute = r.limitSeconds > 0 ? r.messages * 60.0 / r.limitSeconds : 0;
            std::printf("%-6d %-8d %-6d %10.2f %12.1f %12.1f %7.1f%%%s\n", files, latency, parts, r.seconds,
                        perMinute, limitPerMinute, limitPerMinute > 0 ? 100.0 * perMinute / limitPerMinute : 0.0,
                        r.complete ? "" : "  (not every message was sent)");
            std::fflush(stdout);
        }
    }
    return 0;
}
