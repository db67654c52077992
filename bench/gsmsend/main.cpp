// Time from SmsSendWaitRefID to its return, for a one-part and a three-part
// message, against the virtual modem on a pseudo-terminal answering with no
// latency of its own. Prints numbers: the mean per message and the overhead
// per part, with the processor's pause after each accepted reply as built
// (20 ms) and with it off.

#include "ModemSim.h"
#include "TmdComm.h"
#include "TmdGsm.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <chrono>

namespace {

QString textOfParts(int parts)
{
    // 7-bit text: 153 characters per part of a concatenated message.
    if (parts == 1)
        return QStringLiteral("One part benchmark message");
    QString text;
    while (text.size() < 153 * (parts - 1) + 40)
        text += QStringLiteral("Benchmark text of several parts. ");
    return text;
}

double meanMs(TmdGsm &gsm, int parts, int rounds, bool *ok)
{
    const QString text = textOfParts(parts);
    double total = 0;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const QString ref = gsm.SmsSendWaitRefID(QStringLiteral("+79161234567"), text, false);
        const auto end = std::chrono::steady_clock::now();
        if (ref.isEmpty())
            *ok = false;
        total += std::chrono::duration<double, std::milli>(end - start).count();
    }
    return total / rounds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int rounds = argc > 1 ? std::max(1, QString::fromLatin1(argv[1]).toInt()) : 20;

    QTemporaryDir dir;
    ModemSim sim;
    ModemSim::Options options;
    options.linkPath = dir.filePath(QStringLiteral("modem"));
    options.model = QStringLiteral("Siemens M35i[t]");
    options.latencyMs = 0;
    if (!sim.start(options)) {
        out << "modem simulator: " << sim.errorString() << Qt::endl;
        return 1;
    }
    TmdComm comm;
    TmdGsm gsm;
    gsm.setActive(true);
    gsm.setTimeOut(10000);
    int afterInit = 0;
    gsm.setOnAfterInit([&](QObject *) { ++afterInit; });
    comm.setDevicePath(sim.linkPath());
    comm.setDataProcessor(&gsm);
    if (!comm.setActive(true)) {
        out << "cannot open " << sim.linkPath() << Qt::endl;
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (afterInit == 0 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (afterInit == 0) {
        out << "start-up did not finish" << Qt::endl;
        return 1;
    }

    out << "SmsSendWaitRefID against pelicar-modemsim (latency 0 ms), " << rounds << " messages each" << Qt::endl;
    for (int pause : { gsm.ReplyPause(), 0 }) {
        gsm.setReplyPause(pause);
        bool ok = true;
        const double one = meanMs(gsm, 1, rounds, &ok);
        const double three = meanMs(gsm, 3, rounds, &ok);
        out << QStringLiteral("reply pause %1 ms: one part %2 ms, three parts %3 ms, per extra part %4 ms%5")
                   .arg(pause)
                   .arg(one, 0, 'f', 2)
                   .arg(three, 0, 'f', 2)
                   .arg((three - one) / 2, 0, 'f', 2)
                   .arg(ok ? QString() : QStringLiteral(" (some sends failed)"))
            << Qt::endl;
    }
    comm.setActive(false);
    return 0;
}
