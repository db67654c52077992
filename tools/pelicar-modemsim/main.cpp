// pelicar-modemsim: a virtual GSM modem on a pseudo-terminal.

#include "ModemSim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Carries a signal from the handler to the event loop: the handler writes to end 1 and the
// notifier in main reads from end 0. It is global because a signal handler receives no context
// pointer.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write are allowed. Calling
// into Qt from here could deadlock or corrupt its state, so the handler just sends a byte and
// leaves the shutdown to the event loop.
void onSignal(int)
{
    const char byte = 1;
    // The result is named only to satisfy compilers that warn about an ignored write; a handler
    // could do nothing about a failure anyway.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

const char *kDescription =
    "A virtual GSM modem on a pseudo-terminal. It speaks AT commands of 3GPP TS 27.007 and\n"
    "TS 27.005 in PDU mode, records every message sent through it and plays the network side\n"
    "on command. It prints the link path on a line of its own once it serves, and serves until\n"
    "SIGTERM, SIGINT, the control command \"quit\" or the removal of the link.\n"
    "\n"
    "Control commands (one per line on the --control socket, one answer line each,\n"
    "\"OK ...\" or \"ERROR ...\"):\n"
    "  sms NUMBER TEXT        deliver an incoming SMS (\\n in TEXT is a line feed); stored with\n"
    "                         +CMTI or delivered with +CMT as +CNMI says; long texts in parts\n"
    "                         options before NUMBER: -store (kept in the storage with +CMTI\n"
    "                         whatever +CNMI says), -quiet (stored without +CMTI, a notice\n"
    "                         lost on the way), -order=3,1,2 (the parts in that order);\n"
    "                         a full storage answers +CMS ERROR: 322 once and the network\n"
    "                         holds the parts until a location is free\n"
    "  report MR [STATUS]     status report for the submitted message with reference MR\n"
    "                         (STATUS is TP-ST, default 0 = delivered); +CDS or +CDSI per +CNMI;\n"
    "                         \"report -store MR ...\" keeps it in the storage with +CDSI\n"
    "  mr N                   the TP-MR the next +CMGS answers (0-255), counting up from there\n"
    "  stored [MEM]           the number of messages in the storage MEM (SM)\n"
    "  routing                +CNMI routing: mt=N ds=N ack=none|waiting offs=N\n"
    "  cnmatimeout MS         a +CMT/+CDS not acknowledged with +CNMA within MS turns routing\n"
    "                         off (+CNMI mt and ds to 0, TS 27.005 3.4.4); 0: never\n"
    "  call NUMBER            incoming call: RING (+CRING with +CRC=1) and +CLIP with +CLIP=1\n"
    "  urc LINE               send LINE as an unsolicited result code\n"
    "  fail N cms CODE        the next N +CMGS answer +CMS ERROR: CODE\n"
    "  fail N error           the next N +CMGS answer ERROR\n"
    "  fail N silent          the next N +CMGS answer nothing at all\n"
    "  latency MS             delay every final result by MS milliseconds\n"
    "  submitdelay MS         delay the final result of each +CMGS by MS more (network round trip)\n"
    "  pin ready|pin|puk      set the SIM state\n"
    "  signal RSSI [BER]      what +CSQ answers (0-31 or 99, 0-7 or 99)\n"
    "  battery BCS LEVEL      what +CBC answers (0-3, 0-100)\n"
    "  drop                   hang up the line; the link then names a fresh terminal\n"
    "  unplug                 hang up and remove the link, as a USB modem pulled out\n"
    "  plug                   put it back: a fresh terminal behind the link\n"
    "  pins                   the codes given with AT+CPIN=, in order\n"
    "  quirk NAME [on|off]    play a quirk of real modems (see --quirk)\n"
    "  ussd CODE REPLY [DCS] [MODE]\n"
    "                         what the network answers to AT+CUSD=1,\"CODE\": +CUSD: MODE,\"REPLY\",DCS\n"
    "                         (DCS 15 default alphabet, 72 UCS2, 68 8-bit; MODE 0 done, 1 further\n"
    "                         action, 2 ended by the network, 4 not supported); REPLY in quotes\n"
    "                         may hold blanks, \"\" gives +CUSD: MODE alone, silent no +CUSD at all;\n"
    "                         a code without a reply gets +CUSD: 4\n"
    "  ussddelay MS           the +CUSD comes MS after the OK of AT+CUSD=1\n"
    "  ussdcodes              the codes asked with AT+CUSD=1, in order\n"
    "  counters               report the counters\n"
    "  quit                   stop\n"
    "\n"
    "Record file: one JSON object per accepted message (refused and failed ones are not\n"
    "recorded): {\"time\", \"pdu\", \"number\", \"text\", \"coding\" (7bit, 8bit, ucs2),\n"
    "\"concat\" ({\"ref\", \"total\", \"seq\"} or null), \"mr\"}.\n"
    "Messages are sent and read in PDU mode only: AT+CMGS, AT+CMGR and AT+CMGL answer\n"
    "+CMS ERROR: 302 after AT+CMGF=1.\n"
    "The SIM PUK is 12345678. Storages: SM (--storage), ME (100), MT (SM then ME).";

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pelicar-modemsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    parser.addHelpOption();
    const QCommandLineOption link(QStringLiteral("link"), QStringLiteral("Make PATH a symbolic link to the terminal."),
                                  QStringLiteral("PATH"));
    const QCommandLineOption model(QStringLiteral("model"),
                                   QStringLiteral("Answer the identity queries as the built-in driver CAPTION "
                                                  "(see --list-models); default: a generic modem."),
                                   QStringLiteral("CAPTION"));
    const QCommandLineOption profile(QStringLiteral("profile"),
                                     QStringLiteral("Profile of a real modem: {\"name\", \"echo_default\", "
                                                    "\"replies\": {\"AT+CGMI\": \"\\r\\nhuawei\\r\\n\\r\\nOK\\r\\n\"}, "
                                                    "\"cmgs_reply\" ({mr} is the reference), \"unsolicited\": [...]}."),
                                     QStringLiteral("FILE.json"));
    const QCommandLineOption pin(QStringLiteral("pin"), QStringLiteral("The SIM asks for PIN (4-8 digits)."),
                                 QStringLiteral("PIN"));
    const QCommandLineOption latency(QStringLiteral("latency-ms"), QStringLiteral("Delay every final result."),
                                     QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption submitDelay(QStringLiteral("submit-delay-ms"),
                                         QStringLiteral("Delay the final result of each +CMGS by N more (network)."),
                                         QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption record(QStringLiteral("record"),
                                    QStringLiteral("Append each accepted message as a JSON line to FILE."),
                                    QStringLiteral("FILE.jsonl"));
    const QCommandLineOption control(QStringLiteral("control"),
                                     QStringLiteral("Listen for control commands on the local socket SOCKET."),
                                     QStringLiteral("SOCKET"));
    const QCommandLineOption storage(QStringLiteral("storage"),
                                     QStringLiteral("Locations of the SIM message storage SM (1-255)."),
                                     QStringLiteral("N"), QStringLiteral("20"));
    const QCommandLineOption cnmaTimeout(QStringLiteral("cnma-timeout-ms"),
                                         QStringLiteral("Routing goes off when +CNMA does not follow a +CMT/+CDS "
                                                        "within N (0: never)."),
                                         QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption quirk(QStringLiteral("quirk"),
                                   QStringLiteral("Play a quirk of real modems (repeatable): cpin-no-ok (AT+CPIN? "
                                                  "answers its +CPIN: line without OK), cmgd-keeps (AT+CMGD answers "
                                                  "OK and deletes nothing), cusd-packed (a default-alphabet USSD "
                                                  "string goes out as packed septets in hex), cusd-before-ok (the "
                                                  "+CUSD comes before the OK of AT+CUSD=1), no-ccid (AT+CCID "
                                                  "answers ERROR; the ICCID is read with AT+CRSM only)."),
                                   QStringLiteral("NAME"));
    const QCommandLineOption imei(QStringLiteral("imei"),
                                  QStringLiteral("What AT+CGSN answers (14 to 16 digits); default: the model's."),
                                  QStringLiteral("DIGITS"));
    const QCommandLineOption iccid(QStringLiteral("iccid"),
                                   QStringLiteral("The SIM's ICCID for AT+CCID and AT+CRSM (EF_ICCID), 18 to 20 "
                                                  "digits."),
                                   QStringLiteral("DIGITS"));
    const QCommandLineOption ussdDelay(QStringLiteral("ussd-delay-ms"),
                                       QStringLiteral("The network's +CUSD comes N after the OK of AT+CUSD=1."),
                                       QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption listModels(QStringLiteral("list-models"),
                                        QStringLiteral("Print the model captions --model accepts."));
    parser.addOptions({link, model, profile, pin, latency, submitDelay, record, control, storage, cnmaTimeout, quirk,
                       imei, iccid, ussdDelay, listModels});
    parser.process(app);

    if (parser.isSet(listModels)) {
        for (const QString &caption : ModemSimModel::captions())
            std::printf("%s\n", qPrintable(caption));
        return 0;
    }
    if (!parser.isSet(link)) {
        std::fprintf(stderr, "pelicar-modemsim: --link PATH is required (see --help)\n");
        return 2;
    }
    if (parser.isSet(model) && parser.isSet(profile)) {
        std::fprintf(stderr, "pelicar-modemsim: --model and --profile exclude each other\n");
        return 2;
    }
    bool latencyOk = false, submitDelayOk = false, storageOk = false, cnmaOk = false, ussdDelayOk = false;
    ModemSim::Options options;
    options.linkPath = parser.value(link);
    options.model = parser.value(model);
    options.profileFile = parser.value(profile);
    options.pin = parser.value(pin);
    options.latencyMs = parser.value(latency).toInt(&latencyOk);
    options.submitDelayMs = parser.value(submitDelay).toInt(&submitDelayOk);
    options.recordFile = parser.value(record);
    options.controlSocket = parser.value(control);
    options.storage = parser.value(storage).toInt(&storageOk);
    options.cnmaTimeoutMs = parser.value(cnmaTimeout).toInt(&cnmaOk);
    options.quirks = parser.values(quirk);
    options.imei = parser.value(imei);
    options.iccid = parser.value(iccid);
    options.ussdDelayMs = parser.value(ussdDelay).toInt(&ussdDelayOk);
    if (!latencyOk || options.latencyMs < 0 || !submitDelayOk || options.submitDelayMs < 0 || !storageOk || !cnmaOk
        || options.cnmaTimeoutMs < 0 || !ussdDelayOk || options.ussdDelayMs < 0) {
        std::fprintf(stderr, "pelicar-modemsim: --latency-ms, --submit-delay-ms, --storage, --cnma-timeout-ms and "
                             "--ussd-delay-ms take a whole number\n");
        return 2;
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        std::perror("pelicar-modemsim: socketpair");
        return 1;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });

    ModemSim sim;
    QObject::connect(&sim, &ModemSim::quitRequested, &app, &QCoreApplication::quit);
    QObject::connect(&sim, &ModemSim::errorOccurred, &app,
                     [](const QString &message) { std::fprintf(stderr, "pelicar-modemsim: %s\n", qPrintable(message)); });
    if (!sim.start(options)) {
        std::fprintf(stderr, "pelicar-modemsim: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    std::printf("%s\n", qPrintable(sim.linkPath()));
    std::fflush(stdout);
    const int rc = app.exec();
    sim.stop();
    return rc;
}
