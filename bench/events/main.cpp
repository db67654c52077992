// Events to a webhook receiver that answers each request after 200 ms,
// while the gateway sends messages from the outgoing folder through the
// virtual modem (by default with the latency of a real one: local commands
// 20 ms, a submit 1.5 s more). The messages are first sent alone, then again
// with 1,000 events made at once: the two send times should be the same,
// the events drain at the receiver's pace (a few at a time), and the event
// loop never stalls for long (the longest gap of a 10 ms timer is shown).
//
// With --waiting N the receiver is down instead and N events wait for it;
// then 20 messages are posted to the HTTP API at once and sent while
// /api/v1/status is asked every 50 ms: the time of the sends, the longest
// status answer and the longest event-loop gap are shown (each new event
// must cost the same however many wait).
//
// Usage: bench_events [--events N] [--messages N] [--delay MS] [--latency MS] [--submit-delay MS]
//        bench_events --waiting N [--messages N] [--latency MS] [--submit-delay MS]

#include "ActivityLog.h"
#include "BenchGatewayFolder.h"
#include "BenchWaitFor.h"
#include "Events.h"
#include "EventsQueue.h"
#include "HttpApi.h"
#include "OutboxMonitor.h"
#include "Shell.h"
#include "SmsGateway.h"
#include "WebhookReceiver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr char kSecret[] = "bench-secret-0123456789-abcdefghijklmnopq";
constexpr char kToken[] = "bench-token-0123456789-abcdefghijklmnopq";

void dropMessages(const QString &folder, int count, int round)
{
    for (int i = 0; i < count; ++i) {
        QFile file(QDir(folder).filePath(QStringLiteral("bench-%1-%2.sms").arg(round).arg(i)));
        if (file.open(QIODevice::WriteOnly))
            file.write(QStringLiteral("+7916%1\r\nbench %2 %3\r\n").arg(i, 7, 10, QLatin1Char('0')).arg(round).arg(i).toUtf8());
    }
}


// The receiver down and `waiting` events waiting for it: `messages` posts
// to the API at once, and the status asked meanwhile.
int waitingCase(SmsGateway &gateway, EventsQueue &queue, BenchGatewayFolder &folder, int waiting, int messages,
                quint16 apiPort)
{
    QElapsedTimer fillClock;
    fillClock.start();
    for (int i = 0; i < waiting; ++i)
        gateway.events()->messageReceived({QStringLiteral("+79160000000"), QStringLiteral("bench event %1").arg(i),
                                           QDateTime::currentDateTime(), QDateTime::currentDateTimeUtc(), 1, 0, true});
    queue.flush();
    const qint64 fillMs = fillClock.elapsed();
    // Past the first failed try: the queue is in its pause.
    benchWaitFor([] { return false; }, 2000, 0);

    QElapsedTimer tick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestGap = std::max(longestGap, tick.restart()); });
    QNetworkAccessManager client;
    const auto request = [apiPort](const QString &path) {
        QNetworkRequest r(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(apiPort).arg(path)));
        r.setRawHeader("Authorization", QByteArray("Bearer ") + kToken);
        r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        return r;
    };
    // The status every 50 ms, one at a time.
    qint64 longestStatus = 0;
    int statusAnswers = 0;
    bool polling = true;
    std::function<void()> askStatus = [&] {
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        QNetworkReply *reply = client.get(request(QStringLiteral("/api/v1/status")));
        QObject::connect(reply, &QNetworkReply::finished, [&, reply, clock] {
            reply->deleteLater();
            longestStatus = std::max(longestStatus, clock->elapsed());
            ++statusAnswers;
            if (polling)
                QTimer::singleShot(50, askStatus);
        });
    };

    const qsizetype before = folder.sim.record().size();
    tick.start();
    ticker.start();
    askStatus();
    QElapsedTimer clock;
    clock.start();
    int accepted = 0;
    for (int i = 0; i < messages; ++i) {
        QNetworkReply *reply = client.post(request(QStringLiteral("/api/v1/messages")),
                                           QStringLiteral(R"({"number":"+7916%1","text":"bench %2"})")
                                               .arg(i, 7, 10, QLatin1Char('0'))
                                               .arg(i)
                                               .toUtf8());
        QObject::connect(reply, &QNetworkReply::finished, [&accepted, reply] {
            reply->deleteLater();
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 202)
                ++accepted;
        });
    }
    const bool sent = benchWaitFor([&] { return folder.sim.record().size() >= before + messages; }, 600000, 0);
    const qint64 sendMs = clock.elapsed();
    polling = false;
    benchWaitFor([&] { return false; }, 200, 0);
    ticker.stop();
    if (!sent || accepted != messages) {
        std::fprintf(stderr, "not finished: %d of %d accepted, %lld sent\n", accepted, messages,
                     static_cast<long long>(folder.sim.record().size() - before));
        return 1;
    }
    std::printf("%d events waiting (made in %lld ms) for a receiver that is down: %d messages posted to the API "
                "and sent in %lld ms; the longest of %d status answers meanwhile %lld ms, longest event-loop gap "
                "%lld ms; %d events waiting at the end\n",
                waiting, static_cast<long long>(fillMs), messages, static_cast<long long>(sendMs), statusAnswers,
                static_cast<long long>(longestStatus), static_cast<long long>(longestGap), queue.pending());
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int events = 1000;
    int messages = 10;
    int delayMs = 200;
    int latencyMs = 20;
    int submitDelayMs = 1500;
    int waiting = 0;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const int value = std::max(0, args.at(i + 1).toInt());
        if (args.at(i) == QLatin1String("--events"))
            events = std::max(1, value);
        else if (args.at(i) == QLatin1String("--messages"))
            messages = std::max(1, value);
        else if (args.at(i) == QLatin1String("--delay"))
            delayMs = value;
        else if (args.at(i) == QLatin1String("--latency"))
            latencyMs = value;
        else if (args.at(i) == QLatin1String("--submit-delay"))
            submitDelayMs = value;
        else if (args.at(i) == QLatin1String("--waiting"))
            waiting = value;
    }
    if (waiting > 0 && !args.contains(QLatin1String("--messages")))
        messages = 20;

    WebhookReceiver receiver;
    receiver.delayMs = delayMs;
    quint16 apiPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        apiPort = probe.serverPort();
    }
    // Down: its port is kept free.
    if (waiting > 0)
        receiver.reservePort();
    else if (!receiver.listen()) {
        std::fprintf(stderr, "receiver: cannot listen\n");
        return 1;
    }
    BenchGatewayFolder folder;
    if (!folder.setUp(QStringLiteral("Timer=0\r\nStartAvto=0\r\n")))
        return 1;
    folder.sim.setLatency(latencyMs);
    folder.sim.setSubmitDelay(submitDelayMs);
    {
        QFile ini(QDir(folder.home).filePath(QStringLiteral("utils.ini")));
        if (!ini.open(QIODevice::Append))
            return 1;
        ini.write(QStringLiteral("[Events]\r\nWebhookUrl=%1\r\nWebhookSecret=%2\r\n")
                      .arg(receiver.url(), QLatin1String(kSecret))
                      .toUtf8());
        if (waiting > 0)
            ini.write(QStringLiteral("[HttpApi]\r\nEnabled=-1\r\nPort=%1\r\nToken=%2\r\n")
                          .arg(apiPort)
                          .arg(QLatin1String(kToken))
                          .toUtf8());
    }
    qputenv("PELICAR_HOME", folder.home.toLocal8Bit());
    int rc = 0;
    {
        Shell shell;
        shell.createDataModule();
        bool ready = false;
        QObject::connect(shell.activityLog(), &ActivityLog::memoLine, [&ready](const QString &line) {
            if (line.endsWith(QStringLiteral("GSM модем инициализирован. ")))
                ready = true;
        });
        SmsGateway gateway(&shell);
        std::unique_ptr<HttpApi> api;
        if (waiting > 0)
            api = std::make_unique<HttpApi>(gateway.apiFace());
        shell.FormCreate();
        EventsQueue *queue = gateway.events()->webhookQueue();
        if (!benchWaitFor([&] { return ready && queue->isDelivering(); }, 30000, 0)) {
            std::fprintf(stderr, "gateway not ready (modem %s, webhook %s)\n", ready ? "ready" : "not ready",
                         queue->isDelivering() ? "on" : "off");
            return 1;
        }

        // The longest the event loop went without running a 10 ms timer.
        QElapsedTimer tick;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, tick.restart());
        });

        if (waiting > 0)
            return waitingCase(gateway, *queue, folder, waiting, messages, apiPort);

        const auto sendRound = [&](int round, const std::function<void()> &alongside) -> qint64 {
            const qsizetype before = folder.sim.record().size();
            dropMessages(folder.out, messages, round);
            QElapsedTimer clock;
            clock.start();
            alongside();
            gateway.monitor()->requestScan();
            if (!benchWaitFor([&] { return folder.sim.record().size() >= before + messages; }, 600000, 0))
                return -1;
            return clock.elapsed();
        };

        const qint64 alone = sendRound(1, [] {});
        tick.start();
        ticker.start();
        QElapsedTimer eventsClock;
        const qint64 withEvents = sendRound(2, [&] {
            eventsClock.start();
            for (int i = 0; i < events; ++i)
                gateway.events()->messageReceived({QStringLiteral("+79160000000"), QStringLiteral("bench event %1").arg(i),
                                                   QDateTime::currentDateTime(), QDateTime::currentDateTimeUtc(), 1, 0,
                                                   true});
        });
        const qint64 sendGap = longestGap;
        // Every event made in this round, and those of the sends.
        const bool drained = benchWaitFor([&] { return queue->pending() == 0; }, 1800000, 0);
        const qint64 eventsMs = eventsClock.elapsed();
        ticker.stop();
        if (alone < 0 || withEvents < 0 || !drained) {
            std::fprintf(stderr, "not finished: sends %lld / %lld ms, events pending %d\n",
                         static_cast<long long>(alone), static_cast<long long>(withEvents), queue->pending());
            rc = 1;
        } else {
            std::printf("%d messages sent in %lld ms alone and in %lld ms while %d events went out "
                        "(longest event-loop gap meanwhile %lld ms)\n",
                        messages, static_cast<long long>(alone), static_cast<long long>(withEvents), events,
                        static_cast<long long>(sendGap));
            std::printf("%lld events (%d made, the rest by the sends) delivered in %lld ms to a receiver answering "
                        "after %d ms: %.1f events/s, %d requests, %lld given up; longest event-loop gap %lld ms\n",
                        static_cast<long long>(queue->delivered()), events, static_cast<long long>(eventsMs), delayMs,
                        queue->delivered() * 1000.0 / double(std::max<qint64>(1, eventsMs)),
                        int(receiver.requests.size()), static_cast<long long>(queue->givenUp()),
                        static_cast<long long>(longestGap));
        }
        std::fflush(stdout);
    }
    qunsetenv("PELICAR_HOME");
    return rc;
}
