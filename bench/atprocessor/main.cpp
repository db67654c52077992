// Bytes per second through TmdCustomATProcessor::ProcessChar with a built-in
// model driver's full response list and a realistic mix of modem replies.
// Prints numbers; the receive path should be far above any serial line
// (target: 50 MB/s or more).

#include "TmdCustomATDriver.h"
#include "TmdCustomATProcessor.h"

#include <QCoreApplication>
#include <QTextStream>

#include <chrono>
#include <ctime>

namespace {

QByteArray replyMix()
{
    // What a modem sends in a working session: echoes, query answers,
    // final results, notices, list items with PDUs, errors.
    const char *pieces[] = {
        "AT+CSQ\r\r\n+CSQ: 21,99\r\n\r\nOK\r\n",
        "\r\n+CMTI: \"SM\",3\r\n",
        "\r\n+CMGS: 17\r\n\r\nOK\r\n",
        "\r\n+CBC: 0,87\r\n\r\nOK\r\n",
        "\r\n+CPMS: \"SM\",3,30,\"SM\",3,30,\"SM\",3,30\r\n\r\nOK\r\n",
        "\r\n+CMGL: 1,0,,24\r\n07919761989901F0040B919701119905F80000211062320150610BC8329BFD06DDDF723619\r\n"
        "\r\n+CMGL: 2,1,,24\r\n07919761989901F0040B919701119905F80000211062320150610BC8329BFD06DDDF723619\r\n\r\nOK\r\n",
        "\r\n+CPIN: READY\r\n\r\nOK\r\n",
        "\r\nSIEMENS\r\n\r\nOK\r\n",
        "\r\nRING\r\n\r\n+CLIP: \"+79031234567\",145,,,,0\r\n",
        "\r\n+CMS ERROR: 500\r\n",
        "\r\nERROR\r\n",
        "\r\n> ",
        "\r\nMC35i\r\n\r\nOK\r\n",
    };
    QByteArray mix;
    for (const char *p : pieces)
        mix += p;
    return mix;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);

    const QStringList drivers { "mdgsm_Siemens_MC35i", "mdgsm_Nokia6230i", "mdgsm_Wavecom_Wireless_CPU" };
    const QByteArray mix = replyMix();
    QByteArray stream;
    while (stream.size() < 8 * 1024 * 1024)
        stream += mix;

    for (const QString &name : drivers) {
        TmdCustomATProcessor proc;
        proc.setReplyPause(0);
        proc.AddDriverFromString(name, LoadResourceText(name));
        proc.setDriverIndex(0);
        proc.SetExpectedReply(0);

        // Warm-up, and a count of the replies recognised.
        qint64 replies = 0;
        for (const char ch : mix)
            replies += proc.ProcessChar(ch) ? 1 : 0;

        // Wall time, and the processor time of this process, which is what
        // counts on a machine shared with other work.
        double bestWall = 0;
        double bestCpu = 0;
        for (int round = 0; round < 5; ++round) {
            const auto t0 = std::chrono::steady_clock::now();
            const std::clock_t c0 = std::clock();
            for (const char ch : stream)
                proc.ProcessChar(ch);
            const std::clock_t c1 = std::clock();
            const auto t1 = std::chrono::steady_clock::now();
            const double wall = std::chrono::duration<double>(t1 - t0).count();
            const double cpu = double(c1 - c0) / CLOCKS_PER_SEC;
            bestWall = std::max(bestWall, double(stream.size()) / wall);
            if (cpu > 0)
                bestCpu = std::max(bestCpu, double(stream.size()) / cpu);
        }
        out << QStringLiteral("%1: %2 patterns, %3 replies per %4-byte mix: %5 MB/s wall, %6 MB/s processor time\n")
                   .arg(name)
                   .arg(proc.Driver()->ResponseCount())
                   .arg(replies)
                   .arg(mix.size())
                   .arg(bestWall / 1e6, 0, 'f', 1)
                   .arg(bestCpu / 1e6, 0, 'f', 1);
    }
    return 0;
}
