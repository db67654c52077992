// Messages per minute through K modems side by side: the real pelicar,
// headless, with K virtual modems, each on a pseudo-terminal of its own, whose
// local commands answer after 20 ms and whose network takes 1.5 s more for
// each submit. utils.ini names the K modems ([GSMModem], [GSMModem2], ...)
// and the outgoing folder; once every modem line is initialised, 30·K
// one-part .sms files are dropped into the folder (each written under a
// temporary name, then renamed), and the clock runs from the drop to the
// last "Сообщение отправлено." of the activity log.
//
// What the modems themselves accepted (their --record files) is the ground
// truth: every message is to a number of its own, so the records show how
// many went through each modem, that none is missing and none went twice.
//
// Figures for each K: seconds, messages per minute, the ratio to K times
// the K=1 figure of the same invocation (target at least 0.95 × K), the
// gateway's CPU time over the run (utime + stime of /proc/PID/stat, and as a
// share of one core) and its resident memory (VmRSS at its highest over the
// run, VmHWM at the end). For the largest K the gateway is then left with
// nothing to send for --idle seconds and measured again.
//
// When the messages went through fewer modems than were set up, the gateway
// does not run the lines side by side: that is said, with each modem's
// count, instead of a ratio. Such a run stops once 2·K messages are confirmed
// (all of them then through one modem), as the rest would only take minutes
// to show the same, and then has no idle figure (the gateway would still
// have the rest to send); --full runs it to the end.
//
// Usage: bench_modems [--modems 1,2,4,8] [--per-modem 30] [--latency 20] [--submit-delay 1500]
//                     [--idle 30] [--full]

#include "BenchWaitFor.h"
#include "ModemSections.h"
#include "UtilsIni.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

const QString kInitialised = QStringLiteral("GSM модем инициализирован.");
// With the dot: "Сообщение отправлено частично" is not a confirmation.
const QString kSent = QStringLiteral("Сообщение отправлено. ");

struct Options
{
    QList<int> modems{1, 2, 4, 8};
    int perModem = 30;
    int latencyMs = 20;
    int submitDelayMs = 1500;
    int idleSeconds = 30;
    bool full = false;
};

// The gateway's CPU and memory as /proc has them at one moment.
struct ProcSample
{
    bool ok = false;
    double cpuSeconds = 0; // utime + stime of every thread
    qint64 rssKb = 0;
    qint64 hwmKb = 0;

    static ProcSample of(qint64 pid)
    {
        ProcSample s;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
            return s;
        // The command name in brackets may hold blanks: the fields are
        // counted after its closing bracket, the state being field 3.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return s;
        static const double ticks = double(::sysconf(_SC_CLK_TCK));
        s.cpuSeconds = (fields[11].toLongLong() + fields[12].toLongLong()) / ticks;
        for (const QByteArray &l : status.readAll().split('\n')) {
            if (l.startsWith("VmRSS:"))
                s.rssKb = l.mid(6).trimmed().split(' ').value(0).toLongLong();
            else if (l.startsWith("VmHWM:"))
                s.hwmKb = l.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
        s.ok = true;
        return s;
    }
};

// One virtual modem, a process of its own.
struct Modem
{
    QProcess process;
    QString link;
    QString record;

    ~Modem()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
    }

    bool start(const QString &dir, int index, const Options &o)
    {
        link = QDir(dir).filePath(QStringLiteral("modem%1").arg(index));
        record = QDir(dir).filePath(QStringLiteral("sent%1.jsonl").arg(index));
        process.setStandardErrorFile(QDir(dir).filePath(QStringLiteral("modem%1.err").arg(index)));
        process.start(QStringLiteral(PELICAR_MODEMSIM_EXECUTABLE),
                      {QStringLiteral("--link"), link, QStringLiteral("--record"), record, QStringLiteral("--latency-ms"),
                       QString::number(o.latencyMs), QStringLiteral("--submit-delay-ms"),
                       QString::number(o.submitDelayMs)});
        // It prints the link once it serves.
        return process.waitForStarted() && benchWaitFor([&] { return process.canReadLine(); }, 10000, 5);
    }

    // The numbers of the messages the modem accepted, one per message.
    QStringList numbers() const
    {
        QStringList out;
        QFile f(record);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        while (!f.atEnd()) {
            const QByteArray line = f.readLine().trimmed();
            if (!line.isEmpty())
                out << QJsonDocument::fromJson(line).object().value(QStringLiteral("number")).toString();
        }
        return out;
    }
};

// The headless gateway, its activity log read from its standard output.
struct Gateway
{
    QProcess process;
    QString output;
    QElapsedTimer clock; // started at the drop
    int initialised = 0;
    int sent = 0;
    double lastSentSeconds = 0;

    ~Gateway()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        // SIGTERM: it ends as the tray's "Закрыть" ends it.
        process.terminate();
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
        }
    }

    bool start(const QString &home, const QString &errFile)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PELICAR_HOME"), home);
        process.setProcessEnvironment(env);
        process.setStandardErrorFile(errFile);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { read(); });
        process.start(QStringLiteral(PELICAR_EXECUTABLE), {QStringLiteral("--headless")});
        return process.waitForStarted();
    }

    void read()
    {
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine());
            output += line;
            if (line.contains(kInitialised))
                ++initialised;
            if (line.contains(kSent)) {
                ++sent;
                if (clock.isValid())
                    lastSentSeconds = clock.nsecsElapsed() / 1e9;
            }
        }
    }

    bool running() const { return process.state() == QProcess::Running; }
};

struct Result
{
    int modems = 0;
    bool ran = false;      // the gateway came up and the files were dropped
    bool complete = false; // every message confirmed and on a modem
    bool stoppedEarly = false;
    int linesInitialised = 0;
    int messages = 0;
    int confirmed = 0;
    QList<int> perModem;
    int modemsUsed = 0;
    int onModems = 0;   // messages the modems accepted
    int duplicates = 0; // accepted more than once
    int missing = 0;    // never accepted
    double seconds = 0;
    double cpuSeconds = 0;
    qint64 rssMaxKb = 0;
    qint64 hwmKb = 0;
    std::optional<double> idleCpuPercent;
    qint64 idleRssKb = 0;
    qint64 idleHwmKb = 0;
    double idleSeconds = 0;
    bool idleSkipped = false;
    QString failure;
};

QString number(int i)
{
    return QStringLiteral("+7916%1").arg(i, 7, 10, QLatin1Char('0'));
}

Result run(int k, const Options &o, bool measureIdle)
{
    Result r;
    r.modems = k;
    r.messages = o.perModem * k;
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir(dir.path()).mkpath(QStringLiteral("home"));
    QDir(dir.path()).mkpath(QStringLiteral("out"));

    std::vector<std::unique_ptr<Modem>> modems;
    UtilsIni ini;
    // The folder scanned at start and by the minute timer, with its arrival
    // watch on, as the README sets a gateway up.
    ini.setFlag(QStringLiteral("SpamSMS"), QStringLiteral("StartAvto"), true)
        .setFlag(QStringLiteral("SpamSMS"), QStringLiteral("Timer"), true)
        .setNumber(QStringLiteral("SpamSMS"), QStringLiteral("TimerValue"), 1)
        .setText(QStringLiteral("SpamSMS"), QStringLiteral("PapkaMonitoringa"), out);
    for (int m = 1; m <= k; ++m) {
        auto modem = std::make_unique<Modem>();
        if (!modem->start(dir.path(), m, o)) {
            r.failure = QStringLiteral("virtual modem %1 did not start").arg(m);
            return r;
        }
        const QString section = ModemSections::sectionName(m);
        ini.setText(section, QStringLiteral("Name"), ModemSections::defaultName(m))
            .setFlag(section, QStringLiteral("AutoOpenPortGSM"), true)
            .setText(section, QStringLiteral("GSMDevicePath"), modem->link)
            .setFlag(section, QStringLiteral("AutoGSMDriver"), true);
        modems.push_back(std::move(modem));
    }
    if (!ini.write(home)) {
        r.failure = ini.errorString();
        return r;
    }

    Gateway gateway;
    if (!gateway.start(home, dir.filePath(QStringLiteral("pelicar.err")))) {
        r.failure = QStringLiteral("pelicar did not start");
        return r;
    }
    // Every line initialised; a gateway that brings up fewer is given 15 s
    // after its last one, and the run goes on with what it has.
    QElapsedTimer sinceInit;
    int seen = 0;
    benchWaitFor(
        [&] {
            if (gateway.initialised != seen) {
                seen = gateway.initialised;
                sinceInit.start();
            }
            return gateway.initialised >= k || !gateway.running()
                || (sinceInit.isValid() && sinceInit.elapsed() > 15000);
        },
        90000, 5);
    r.linesInitialised = gateway.initialised;
    if (gateway.initialised == 0 || !gateway.running()) {
        r.failure = QStringLiteral("no modem line was initialised:\n") + gateway.output;
        return r;
    }
    // The start-up scan of the empty folder and its lines pass.
    benchWaitFor([] { return false; }, 1000, 5);
    const int sentBefore = gateway.sent;

    const qint64 pid = gateway.process.processId();
    const ProcSample before = ProcSample::of(pid);
    gateway.clock.start();
    for (int i = 0; i < r.messages; ++i) {
        const QString name = QStringLiteral("m%1.sms").arg(i, 5, 10, QLatin1Char('0'));
        const QString temporary = QDir(out).filePath(name + QStringLiteral(".tmp"));
        QFile f(temporary);
        if (!f.open(QIODevice::WriteOnly)
            || f.write(QStringLiteral("%1\nBenchmark message %2\n").arg(number(i)).arg(i).toUtf8()) < 0) {
            r.failure = f.errorString();
            return r;
        }
        f.close();
        if (!QFile::rename(temporary, QDir(out).filePath(name))) {
            r.failure = QStringLiteral("rename of %1 failed").arg(name);
            return r;
        }
    }
    r.ran = true;

    // One modem alone is the slowest a working gateway can be.
    const int deadlineMs = r.messages * (2 * o.latencyMs + o.submitDelayMs + 2000) + 60000;
    QElapsedTimer sampled;
    sampled.start();
    auto perModem = [&] {
        QList<int> counts;
        for (const auto &m : modems)
            counts << int(m->numbers().size());
        return counts;
    };
    const bool done = benchWaitFor(
        [&] {
            if (sampled.elapsed() >= 250) {
                sampled.restart();
                r.rssMaxKb = std::max(r.rssMaxKb, ProcSample::of(pid).rssKb);
                if (!o.full && k > 1 && gateway.sent - sentBefore >= 2 * k) {
                    const QList<int> counts = perModem();
                    if (std::count_if(counts.begin(), counts.end(), [](int c) { return c > 0; }) <= 1) {
                        r.stoppedEarly = true;
                        return true;
                    }
                }
            }
            return gateway.sent - sentBefore >= r.messages || !gateway.running();
        },
        deadlineMs, 2);
    const ProcSample after = ProcSample::of(pid);
    r.seconds = gateway.lastSentSeconds;
    r.confirmed = gateway.sent - sentBefore;
    r.cpuSeconds = after.cpuSeconds - before.cpuSeconds;
    r.rssMaxKb = std::max(r.rssMaxKb, after.rssKb);
    r.hwmKb = after.hwmKb;
    if (!gateway.running())
        r.failure = QStringLiteral("pelicar ended during the run");
    else if (!done)
        r.failure = QStringLiteral("time out: %1 of %2 confirmed").arg(r.confirmed).arg(r.messages);

    // The modems' own account, read once the last confirmation is in (each
    // records a message as it accepts it, before its final result).
    QHash<QString, int> times;
    for (const auto &m : modems) {
        const QStringList numbers = m->numbers();
        r.perModem << int(numbers.size());
        r.modemsUsed += numbers.isEmpty() ? 0 : 1;
        r.onModems += int(numbers.size());
        for (const QString &n : numbers)
            ++times[n];
    }
    for (int i = 0; i < r.messages; ++i) {
        const int t = times.value(number(i));
        r.duplicates += std::max(0, t - 1);
        r.missing += t == 0 ? 1 : 0;
    }
    r.complete = done && !r.stoppedEarly && r.failure.isEmpty() && r.confirmed == r.messages && r.missing == 0;

    // Stopped early, the gateway still has the rest to send: not idle.
    r.idleSkipped = measureIdle && o.idleSeconds > 0 && r.stoppedEarly;
    if (measureIdle && o.idleSeconds > 0 && gateway.running() && !r.stoppedEarly) {
        const ProcSample idleBefore = ProcSample::of(pid);
        QElapsedTimer idle;
        idle.start();
        // The gateway is not to be woken by the wait: a long pause.
        benchWaitFor([] { return false; }, o.idleSeconds * 1000, 100);
        const ProcSample idleAfter = ProcSample::of(pid);
        r.idleSeconds = idle.nsecsElapsed() / 1e9;
        if (idleBefore.ok && idleAfter.ok) {
            r.idleCpuPercent = (idleAfter.cpuSeconds - idleBefore.cpuSeconds) / r.idleSeconds * 100.0;
            r.idleRssKb = idleAfter.rssKb;
            r.idleHwmKb = idleAfter.hwmKb;
        }
    }
    return r;
}

QList<int> intList(const QString &text)
{
    QList<int> values;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        values << part.toInt();
    return values;
}

QString counts(const QList<int> &c)
{
    QStringList parts;
    for (int n : c)
        parts << QString::number(n);
    return parts.join(u'/');
}

double mb(qint64 kb)
{
    return kb / 1024.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == QLatin1String("--full"))
            o.full = true;
        else if (hasValue && args[i] == QLatin1String("--modems"))
            o.modems = intList(args[++i]);
        else if (hasValue && args[i] == QLatin1String("--per-modem"))
            o.perModem = std::max(1, args[++i].toInt());
        else if (hasValue && args[i] == QLatin1String("--latency"))
            o.latencyMs = std::max(0, args[++i].toInt());
        else if (hasValue && args[i] == QLatin1String("--submit-delay"))
            o.submitDelayMs = std::max(0, args[++i].toInt());
        else if (hasValue && args[i] == QLatin1String("--idle"))
            o.idleSeconds = std::max(0, args[++i].toInt());
        else {
            std::fprintf(stderr, "usage: bench_modems [--modems 1,2,4,8] [--per-modem 30] [--latency 20] "
                                 "[--submit-delay 1500] [--idle 30] [--full]\n");
            return 2;
        }
    }
    o.modems.removeIf([](int k) { return k < 1 || k > ModemSections::MaxModems; });
    if (o.modems.isEmpty()) {
        std::fprintf(stderr, "bench_modems: --modems takes numbers from 1 to %d\n", ModemSections::MaxModems);
        return 2;
    }
    const int largest = *std::max_element(o.modems.begin(), o.modems.end());

    std::printf("virtual modems: local commands %d ms, submit round trip %d ms; %d one-part messages per modem\n",
                o.latencyMs, o.submitDelayMs, o.perModem);
    std::printf("%-3s %-5s %-6s %9s %9s %7s %7s %-12s %7s %6s %7s %7s\n", "K", "lines", "msgs", "seconds",
                "msgs/min", "x K=1", "of K*1", "goal >=0.95", "CPU s", "CPU %", "RSS MB", "HWM MB");
    std::fflush(stdout);

    std::optional<double> onePerMinute;
    std::vector<Result> results;
    bool failed = false;
    bool idleDone = false;
    for (int k : o.modems) {
        const bool idle = k == largest && !idleDone;
        idleDone = idleDone || idle;
        Result r = run(k, o, idle);
        const double perMinute = r.seconds > 0 ? r.confirmed * 60.0 / r.seconds : 0;
        if (k == 1 && r.complete && !onePerMinute)
            onePerMinute = perMinute;
        // A ratio only for a run that went through every modem to the end.
        QString times = QStringLiteral("-");
        QString ratio = QStringLiteral("-");
        QString goal = QStringLiteral("-");
        if (!r.ran || !r.failure.isEmpty()) {
            goal = QStringLiteral("FAILED");
        } else if (k > 1 && r.modemsUsed < k) {
            goal = QStringLiteral("%1 of %2 used").arg(r.modemsUsed).arg(k);
        } else if (k == 1) {
            goal = QStringLiteral("(reference)");
        } else if (r.complete && onePerMinute && *onePerMinute > 0) {
            const double x = perMinute / *onePerMinute;
            times = QString::number(x, 'f', 2);
            ratio = QString::number(x / k, 'f', 3);
            goal = x >= 0.95 * k ? QStringLiteral("met") : QStringLiteral("NOT met");
        } else if (r.complete && k > 1) {
            goal = QStringLiteral("no K=1");
        }
        const double cpuPercent = r.seconds > 0 ? r.cpuSeconds / r.seconds * 100.0 : 0;
        std::printf("%-3d %-5d %-6d %9.2f %9.1f %7s %7s %-12s %7.2f %6.1f %7.1f %7.1f\n", k, r.linesInitialised,
                    r.confirmed, r.seconds, perMinute, qPrintable(times), qPrintable(ratio), qPrintable(goal),
                    r.cpuSeconds, cpuPercent, mb(r.rssMaxKb), mb(r.hwmKb));
        std::fflush(stdout);
        failed = failed || !r.failure.isEmpty() || !r.ran;
        results.push_back(std::move(r));
    }

    std::printf("\n");
    for (const Result &r : results) {
        std::printf("K=%d: accepted by the modems %s = %d, %d of them a second time", r.modems,
                    qPrintable(counts(r.perModem)), r.onModems, r.duplicates);
        if (!r.stoppedEarly)
            std::printf(", %d of %d never", r.missing, r.messages);
        if (!r.failure.isEmpty())
            std::printf("; %s", qPrintable(r.failure));
        std::printf("\n");
        if (r.linesInitialised < r.modems)
            std::printf("  only %d of %d modem lines said \"%s\"\n", r.linesInitialised, r.modems,
                        qPrintable(kInitialised));
        if (r.ran && r.modems > 1 && r.modemsUsed < r.modems)
            std::printf("  the messages went through %d of %d modems only: the gateway does not send on its lines "
                        "side by side, so there is no ratio%s\n",
                        r.modemsUsed, r.modems,
                        r.stoppedEarly ? " (stopped after the first confirmations; --full runs it to the end)" : "");
        if (r.idleSkipped)
            std::printf("K=%d idle: not measured, the gateway still had the rest to send (--full measures it)\n",
                        r.modems);
        if (r.idleCpuPercent)
            std::printf("K=%d idle for %.1f s after the run: CPU %.3f %% of a core, VmRSS %.1f MB, VmHWM %.1f MB\n",
                        r.modems, r.idleSeconds, *r.idleCpuPercent, mb(r.idleRssKb), mb(r.idleHwmKb));
    }
    std::printf("x K=1: msgs/min against the K=1 run; of K*1: that over K, goal at least 0.95. CPU: utime+stime "
                "over the run; RSS: the highest VmRSS over it; HWM: VmHWM at its end.\n");
    return failed ? 1 : 0;
}
