// Messages per minute from the shared SQL outbox with one gateway and with
// two, each gateway a headless pelicar process with its own virtual modem
// whose network takes 1.5 s per submit. The rows are inserted at once into
// a PostgreSQL server started for the run; the clock runs from the insert
// until every row is marked sent. Target: two gateways at least 1.8 times
// as many messages per minute as one.
//
// Usage: bench_sqloutbox [--messages N (per gateway, 20)] [--delay MS (1500)]

#include "BenchWaitFor.h"
#include "DbServers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

bool waitFor(const std::function<bool()> &done, int ms)
{
    // The gateways and modems run in processes of their own, so this loop only polls and can sleep
    // 20 ms a round instead of the default 1.
    return benchWaitFor(done, ms, 20);
}

// A simulator process and a pelicar process tied together by one temporary folder, which holds the
// modem link and the program's home. The destructor stops both processes before the members, and
// with them the folder, go away.
struct Gateway
{
    QTemporaryDir dir;
    QProcess sim;
    QProcess pelicar;
    QString output;

    QString link() const { return dir.filePath(QStringLiteral("modem")); }

    ~Gateway()
    {
        // pelicar stops first, so its modem is still there while it shuts down. A process that
        // ignores terminate for 10 s is killed.
        for (QProcess *p : {&pelicar, &sim}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(10000)) {
                p->kill();
                p->waitForFinished();
            }
        }
    }

    // Blocks until the gateway is ready to send, which keeps start-up out of the measured time.
    bool start(const QString &name, int delayMs, const dbservers::Postgres &pg)
    {
        sim.start(QStringLiteral(PELICAR_TOOLS_DIR "/pelicar-modemsim/pelicar-modemsim"),
                  {QStringLiteral("--link"), link(), QStringLiteral("--submit-delay-ms"), QString::number(delayMs)});
        // The simulator's first output line, whatever it says, is the signal to go on; it is left
        // unread.
        if (!sim.waitForStarted() || !waitFor([&] { return sim.canReadLine(); }, 10000))
            return false;
        QDir(dir.path()).mkpath(QStringLiteral("home"));
        QFile ini(dir.filePath(QStringLiteral("home/utils.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        // The last four values go in through one arg call, so a password containing, say, %6 is
        // not itself substituted.
        ini.write(QStringLiteral("[GSMModem]\r\nAutoOpenPortGSM=-1\r\nGSMDevicePath=%1\r\nAutoGSMDriver=-1\r\n"
                                 "[SQLOutbox]\r\nEnabled=-1\r\nSameConnection=0\r\nDriverID=PG\r\nServer=127.0.0.1\r\n"
                                 "Port=%2\r\nDatabase=%3\r\nUserName=%4\r\nPassword=%5\r\nGatewayName=%6\r\n"
                                 "PollSeconds=2\r\n")
                      .arg(link())
                      .arg(pg.port)
                      .arg(pg.database, pg.user, pg.password, name)
                      .toUtf8());
        ini.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PELICAR_HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        pelicar.setProcessEnvironment(env);
        pelicar.start(QStringLiteral(PELICAR_BINARY_DIR "/src/pelicar"), {});
        if (!pelicar.waitForStarted())
            return false;
        // The lambda also ends the wait when pelicar exits early; the state check after it turns
        // that case into a failure.
        return waitFor(
            [&] {
                // Output is accumulated because the two awaited lines may arrive in different
                // reads and in either order.
                output += QString::fromUtf8(pelicar.readAllStandardOutput());
                return (output.contains(QStringLiteral("GSM модем инициализирован."))
                        && output.contains(QStringLiteral("SQL очередь: соединение с БД установлено.")))
                    || pelicar.state() == QProcess::NotRunning;
            },
            60000)
            && pelicar.state() == QProcess::Running;
    }
};

// Returns -1 on any failure. That never equals a row count, so the caller's wait simply asks
// again.
int count(const QString &sql)
{
    // The fixture's own connection, closed after each of its statements.
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("fixture_pg"), false);
    if (!db.isOpen() && !db.open())
        return -1;
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toInt();
}

// Messages per minute with this many gateways; 0 when the run failed.
double run(dbservers::Postgres &pg, int gateways, int perGateway, int delayMs)
{
    // Clears the previous run's rows. Nothing here creates the table again, so it has to exist by
    // the time the gateways report their database connection.
    pg.exec(QStringLiteral("DROP TABLE IF EXISTS pelicar_outbox"));
    // Held by pointer because a QProcess cannot be moved. Every return from run, early ones
    // included, destroys the vector and so stops the gateways already started.
    std::vector<std::unique_ptr<Gateway>> all;
    for (int g = 0; g < gateways; ++g) {
        auto gw = std::make_unique<Gateway>();
        if (!gw->start(QStringLiteral("bench-%1").arg(g + 1), delayMs, pg)) {
            std::fprintf(stderr, "gateway %d did not start:\n%s\n", g + 1, qPrintable(gw->output));
            return 0;
        }
        all.push_back(std::move(gw));
    }
    const int rows = gateways * perGateway;
    QStringList values;
    for (int i = 0; i < rows; ++i)
        values << QStringLiteral("('+7916%1', 'bench %2')").arg(i, 7, 10, QLatin1Char('0')).arg(i);
    QElapsedTimer timer;
    timer.start();
    // One statement makes all rows visible together, so the gateways start on a full queue. Row 7
    // is '+79160000007', 'bench 7'.
    if (!pg.exec(QStringLiteral("INSERT INTO pelicar_outbox (number, text) VALUES ") + values.join(u','))) {
        std::fprintf(stderr, "insert failed\n");
        return 0;
    }
    // The limit grows with the total rows: 20 rows at 1500 ms allow 20 * 3500 + 60000 = 130000 ms.
    if (!waitFor([&] { return count(QStringLiteral("SELECT COUNT(*) FROM pelicar_outbox WHERE status = 'sent'")) == rows; },
                 rows * (delayMs + 2000) + 60000)) {
        std::fprintf(stderr, "not every row was sent\n");
        return 0;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    // For example, 20 rows in 32 s give 37.5 per minute, and 40 rows in the same time give 75, a
    // ratio of 2.
    const double perMinute = rows * 60.0 / seconds;
    std::printf("%-9d %-9d %10.2f %12.1f\n", gateways, rows, seconds, perMinute);
    std::fflush(stdout);
    return perMinute;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int perGateway = 20;
    int delayMs = 1500;
    const QStringList args = app.arguments();
    // Options are read as name and value pairs, so a last name without a value is ignored. Text
    // that is not a number reads as 0, giving 1 message or no delay.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--messages"))
            perGateway = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--delay"))
            delayMs = std::max(0, args[i + 1].toInt());
    }
    dbservers::Postgres pg;
    if (!pg.available() || !pg.init()) {
        std::fprintf(stderr, "PostgreSQL could not be started: %s\n", qPrintable(pg.error));
        return 1;
    }
    std::printf("submit delay %d ms, %d messages per gateway\n", delayMs, perGateway);
    std::printf("%-9s %-9s %10s %12s\n", "gateways", "messages", "seconds", "msgs/min");
    const double one = run(pg, 1, perGateway, delayMs);
    const double two = run(pg, 2, perGateway, delayMs);
    // Leaves before the division when either run failed.
    if (one <= 0 || two <= 0)
        return 1;
    const double ratio = two / one;
    std::printf("two gateways / one: %.2fx (target >= 1.80x): %s\n", ratio, ratio >= 1.8 ? "met" : "NOT met");
    // The exit code tells only whether both runs completed; a missed target still returns 0.
    return 0;
}
