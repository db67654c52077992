// Requests per second that the HTTP API takes for POST /api/v1/messages
// while the gateway sends the accepted messages through the virtual modem,
// by default with the latency of a real one (local commands 20 ms, a submit
// 1.5 s more for the network): each request is journalled durably (the
// requests read together share one write) and answered 202, the sends go
// on between requests. The clients run on their own thread, several
// connections at once. --latency 0 --submit-delay 0 gives a modem that
// sends as fast as the gateway can hand it messages.
//
// The figure is taken when the last answer arrives; what is still queued
// then stays in the send journal for the next start.
//
// Usage: bench_httpapi [--requests N] [--clients N] [--latency MS] [--submit-delay MS]

#include "BenchWaitFor.h"
#include "ActivityLog.h"
#include "BenchGatewayFolder.h"
#include "HttpApi.h"
#include "MessageStates.h"
#include "ModemSim.h"
#include "SendJournal.h"
#include "Shell.h"
#include "SmsGateway.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr char kToken[] = "bench-token-0123456789-abcdefghijklmnopq";
constexpr double kTarget = 1000.0;

bool waitFor(const std::function<bool()> &done, int ms)
{
    return benchWaitFor(done, ms, 0);
}

// Sends the requests from its own thread, keeping `clients` managers busy
// (each keeps up to six connections).
class Load : public QObject
{
public:
    Load(quint16 port, int requests, int clients)
        : m_port(port)
        , m_requests(requests)
        , m_clients(clients)
    {
    }
    void start()
    {
        m_clock.start();
        for (int i = 0; i < m_clients; ++i)
            m_managers.push_back(std::make_unique<QNetworkAccessManager>());
        // Twelve requests in flight for each manager: its six connections
        // always have the next one waiting.
        for (int i = 0; i < m_clients * 12 && m_next < m_requests; ++i)
            sendNext(m_managers.at(size_t(i % m_clients)).get());
    }
    void stop() { m_managers.clear(); }
    std::atomic<int> answered{0};
    std::atomic<int> accepted{0};
    std::atomic<qint64> elapsedMs{0};

private:
    void sendNext(QNetworkAccessManager *manager)
    {
        if (m_next >= m_requests)
            return;
        const int n = m_next++;
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/messages").arg(m_port)));
        request.setRawHeader("Authorization", QByteArray("Bearer ") + kToken);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        const QByteArray body = QStringLiteral(R"({"number":"+7916%1","text":"bench %2"})")
                                    .arg(n % 10000000, 7, 10, QLatin1Char('0'))
                                    .arg(n)
                                    .toUtf8();
        QNetworkReply *reply = manager->post(request, body);
        connect(reply, &QNetworkReply::finished, this, [this, reply, manager] {
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 202)
                ++accepted;
            reply->deleteLater();
            if (++answered == m_requests)
                elapsedMs = m_clock.elapsed();
            sendNext(manager);
        });
    }

    quint16 m_port;
    int m_requests;
    int m_clients;
    int m_next = 0;
    QElapsedTimer m_clock;
    std::vector<std::unique_ptr<QNetworkAccessManager>> m_managers;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int requests = 1000;
    int clients = 4;
    int latencyMs = 20;
    int submitDelayMs = 1500;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--requests"))
            requests = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--clients"))
            clients = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--latency"))
            latencyMs = std::max(0, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--submit-delay"))
            submitDelayMs = std::max(0, args.at(i + 1).toInt());
    }

    quint16 port = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    BenchGatewayFolder folder;
    if (!folder.setUp())
        return 1;
    folder.sim.setLatency(latencyMs);
    folder.sim.setSubmitDelay(submitDelayMs);
    {
        QFile ini(QDir(folder.home).filePath(QStringLiteral("utils.ini")));
        if (!ini.open(QIODevice::Append))
            return 1;
        ini.write(QStringLiteral("[HttpApi]\r\nEnabled=-1\r\nPort=%1\r\nToken=%2\r\n")
                      .arg(port)
                      .arg(QLatin1String(kToken))
                      .toUtf8());
    }
    qputenv("PELICAR_HOME", folder.home.toLocal8Bit());
    int rc = 0;
    {
        Shell shell;
        shell.createDataModule();
        if (qEnvironmentVariableIsSet("BENCH_ECHO"))
            shell.activityLog()->setEchoToStandardOutput(true);
        bool ready = false;
        QObject::connect(shell.activityLog(), &ActivityLog::memoLine, [&ready](const QString &line) {
            if (line.endsWith(QStringLiteral("GSM модем инициализирован. ")))
                ready = true;
        });
        SmsGateway gateway(&shell);
        HttpApi api(gateway.apiFace());
        shell.FormCreate();
        if (!waitFor([&] { return ready && api.isListening(); }, 30000)) {
            std::fprintf(stderr, "gateway not ready (modem %s, API %s) %s\n", ready ? "ready" : "not ready",
                         api.isListening() ? "listening" : "not listening", qPrintable(api.errorString()));
            return 1;
        }

        QThread clientThread;
        Load load(port, requests, clients);
        load.moveToThread(&clientThread);
        clientThread.start();
        QMetaObject::invokeMethod(&load, [&load] { load.start(); });
        const bool done = waitFor([&] { return load.answered == requests; }, 600000);
        const int sentDuring = int(folder.sim.record().size());
        // The managers live on the client thread: they go there.
        QMetaObject::invokeMethod(&load, &Load::stop, Qt::BlockingQueuedConnection);
        clientThread.quit();
        clientThread.wait();
        if (!done) {
            std::fprintf(stderr, "only %d of %d requests answered\n", int(load.answered), requests);
            rc = 1;
        } else {
            const double perSecond = requests * 1000.0 / double(std::max<qint64>(1, load.elapsedMs));
            std::printf("POST /api/v1/messages: %d requests (%d accepted) in %lld ms from %d clients: %.0f requests/s "
                        "(target > %.0f/s: %s); the modem (latency %d ms, submit %d ms more) sent %d messages meanwhile\n",
                        requests, int(load.accepted), static_cast<long long>(load.elapsedMs), clients, perSecond,
                        kTarget, perSecond > kTarget ? "met" : "NOT met", latencyMs, submitDelayMs, sentDuring);
        }
        std::fflush(stdout);
        // The rest goes as the program ends: still journalled, sent next time.
        api.states()->flush();
    }
    qunsetenv("PELICAR_HOME");
    return rc;
}
