#ifndef MODEMSIM_H
#define MODEMSIM_H

#include "ModemSimCommands.h"
#include "ModemSimProfile.h"
#include "ModemSimRecord.h"
#include "ModemSimState.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QSocketNotifier;
class QTimer;

// A virtual GSM modem on a pseudo-terminal. It serves on the Qt event loop of
// the thread that starts it: a client opens linkPath() like a serial port and
// speaks AT commands (TS 27.007 / 27.005, PDU mode). The control operations
// below (also reachable over a local socket, one command per line) play the
// network side: incoming messages, status reports, calls, faults.
class ModemSim : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString linkPath;        // symbolic link made to the slave side (required)
        QString model;           // caption of a built-in driver model; empty: generic
        QString profileFile;     // JSON profile of a real modem; empty: none
        QString pin;             // SIM PIN; empty: the SIM asks for none
        int latencyMs = 0;       // delay of every final result
        int submitDelayMs = 0;   // added to the final result of +CMGS: the network's round trip
        QString recordFile;      // JSON lines of submitted messages; empty: memory only
        QString controlSocket;   // local socket path for control commands; empty: none
        int storage = 20;        // locations of the SIM message storage "SM"
        // How long a +CMT/+CDS waits for its +CNMA (TS 27.005 3.4.4) before
        // the modem turns routing off (+CNMI <mt> and <ds> to 0); 0: for ever.
        int cnmaTimeoutMs = 0;
        // Quirks of real modems to play (ModemSimState::quirkNames()).
        QStringList quirks;
        QString imei;            // what AT+CGSN answers (14 to 16 digits); empty: the model's
        QString iccid;           // the SIM's ICCID (18 to 20 digits); empty: the default one
        // How long after the OK of AT+CUSD=1 the network's +CUSD comes.
        int ussdDelayMs = 0;
    };

    enum class Failure { CmsError, Error, NoAnswer };

    struct Counters
    {
        int commandLines = 0;    // command lines received
        int submitted = 0;       // messages accepted with +CMGS
        int injectedFailures = 0;
        int delivered = 0;       // incoming message parts delivered or stored
        int reports = 0;         // status reports delivered or stored
        int calls = 0;
        int unsolicited = 0;     // unsolicited lines sent
        int connections = 0;     // times a client opened the port
        int drops = 0;           // times the line was dropped
        int routingOffs = 0;     // times a missing +CNMA turned routing off
    };

    explicit ModemSim(QObject *parent = nullptr);
    ~ModemSim() override;

    bool start(const Options &options);
    void stop();
    bool isRunning() const { return m_master >= 0; }
    QString linkPath() const { return m_options.linkPath; }
    QString slavePath() const { return m_slavePath; }
    QString errorString() const { return m_errorString; }
    bool isClientConnected() const { return m_connected; }

    QList<ModemSimRecord::Entry> record() const { return m_record.entries(); }
    ModemSimState &state() { return m_state; }
    const ModemSimProfile &profile() const { return m_profile; }
    Counters counters() const { return m_counters; }

    // --- control: the network side ---------------------------------------
    // An incoming message from number: stored with +CMTI or delivered with
    // +CMT as +CNMI says; a long text goes as several concatenated parts,
    // in the order given (part numbers from 1; empty: 1, 2, ...; parts not
    // named are not sent). store: kept in the message storage with +CMTI
    // whatever +CNMI says, as phones that store every message do.
    // quiet: stored without +CMTI, as a notice lost on the way.
    bool deliverSms(const QString &number, const QString &text, QString *detail = nullptr,
                    const QList<int> &order = {}, bool store = false, bool quiet = false);
    // A status report (TS 23.040 9.2.2.3) for the submitted message with this
    // TP-MR; status 0 is "received by the SME". store: kept in the message
    // storage with +CDSI whatever +CNMI says.
    bool deliverStatusReport(int reference, int status = 0, QString *detail = nullptr, bool store = false);
    // RING (or +CRING) and, with +CLIP=1, the caller's number.
    void incomingCall(const QString &number);
    // Any line, framed as unsolicited result codes are.
    void sendUnsolicited(const QByteArray &line);
    // These lines, framed as one unsolicited result code, go out just before
    // the reply to the next command line that starts with command (case
    // ignored), once: a notice that cuts into a command's answer.
    void sendUnsolicitedBefore(const QByteArray &command, const QList<QByteArray> &lines);
    // lead, then count bytes of noise without a line end ("0123456789ABCDEF"
    // over and over), fed to the terminal as it takes them: a modem gone
    // wild. Other output goes between its chunks.
    void sendNoise(qint64 count, const QByteArray &lead = {});
    // Noise bytes not yet taken by the terminal.
    qint64 noisePending() const { return m_noiseLeft; }
    // The next count submissions (after the PDU) answer with this failure,
    // once skip more have been accepted first.
    void failNextSubmits(int count, Failure failure, int cmsCode = 500, int skip = 0);
    void setLatency(int ms) { m_options.latencyMs = qMax(0, ms); }
    int latency() const { return m_options.latencyMs; }
    void setSubmitDelay(int ms) { m_options.submitDelayMs = qMax(0, ms); }
    int submitDelay() const { return m_options.submitDelayMs; }
    void setSimState(ModemSimSimState sim);
    void setQuirk(ModemSimQuirk quirk, bool on);
    void setCnmaTimeout(int ms) { m_options.cnmaTimeoutMs = qMax(0, ms); }
    void setUssdDelay(int ms) { m_options.ussdDelayMs = qMax(0, ms); }
    int ussdDelay() const { return m_options.ussdDelayMs; }
    // What the network answers to a USSD code from now on.
    void setUssdAnswer(const QByteArray &code, const ModemSimUssdAnswer &answer) { m_state.ussdAnswers.insert(code, answer); }
    int cnmaTimeout() const { return m_options.cnmaTimeoutMs; }
    // "mt=2 ds=1 ack=none|waiting offs=N": the routing of +CNMI as it stands.
    QString routingState() const;
    // Incoming parts the network holds because the storage was full; sent
    // again as soon as a location is free (TS 23.040 memory available).
    int heldByNetwork() const { return int(m_heldByNetwork.size()); }
    // Hangs up the pseudo-terminal; the link then names a fresh one.
    bool dropLine();
    // A USB modem pulled out: the line hangs up and the link is removed, the
    // modem keeps its state. plug() puts it back on a fresh terminal.
    bool unplug();
    bool plug();
    bool isPlugged() const { return m_master >= 0; }
    // One control command line; returns its answer line ("OK ..." / "ERROR ...").
    QString control(const QString &line);

signals:
    void submitted(const ModemSimSubmission &submission);
    void clientConnected();
    void clientDisconnected();
    // quit was asked for over the control socket, or the link was removed.
    void quitRequested();
    void errorOccurred(const QString &message);

private:
    bool openTerminal();
    void closeTerminal();
    void onReadable();
    void onWritable();
    void onPoll();
    void onControlConnection();
    void handleByte(char byte);
    void processLine(const QByteArray &line);
    void finishSubmission();
    void sendFinal(const QByteArray &bytes, int extraDelayMs = 0);
    void sendNow(const QByteArray &bytes);
    void flushDeferred();
    void emitUnsolicited(const QList<QByteArray> &lines);
    bool routeIncomingPdu(const QByteArray &pdu, int length, bool report, QString *where, bool store = false,
                          bool quiet = false);
    // A +CMT/+CDS went out: its +CNMA is due within the time-out.
    void awaitAcknowledgement();
    // After a command line: parts the network held go to a freed location.
    void redeliverHeld();
    // After a command line: the network's answer to a USSD request.
    void sendUssdPending();
    void resetLine();
    void removeLink();

    Options m_options;
    ModemSimState m_state;
    ModemSimProfile m_profile;
    bool m_hasProfile = false;
    ModemSimRecord m_record;
    Counters m_counters;
    QString m_errorString;

    int m_master = -1;
    QString m_slavePath;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QTimer *m_pollTimer = nullptr;
    QLocalServer *m_controlServer = nullptr;
    bool m_connected = false;
    int m_pollTicks = 0;
    quint64 m_lineGeneration = 0;   // changes whenever the line is reset or replaced

    // Line handling
    QByteArray m_line;
    QByteArray m_lastLine;
    bool m_pduInput = false;
    QByteArray m_pdu;
    bool m_busy = false;             // a final result is being delayed
    QByteArray m_pendingInput;       // bytes received while busy
    QList<QByteArray> m_deferredUnsolicited;
    QByteArray m_outgoing;           // bytes the terminal did not take yet
    qint64 m_noiseLeft = 0;          // noise still to go after m_outgoing
    QByteArray m_urcBeforeCommand;   // sendUnsolicitedBefore: the command, upper case
    QList<QByteArray> m_urcBeforeLines;

    // Injected faults for the next submissions
    int m_failCount = 0;
    int m_failSkip = 0;
    Failure m_failure = Failure::CmsError;
    int m_failCode = 500;
    int m_concatReference = 0;

    // +CNMA time-out: the serial of the +CMT/+CDS awaiting its acknowledgement.
    quint64 m_ackSerial = 0;
    struct HeldPdu
    {
        QByteArray pdu;
        int length = 0;
        bool report = false;
    };
    QList<HeldPdu> m_heldByNetwork;
    bool m_fullSignalled = false;   // +CMS ERROR: 322 said since the storage was last full
};

#endif // MODEMSIM_H
