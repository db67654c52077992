#pragma once

#include "ImeiPort.h"
#include "ModemSections.h"
#include "RejectedPin.h"
#include "SmsContent.h"
#include "SmsSender.h"
#include "SmsSubmit.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class ActivityLog;
class LogRateLimit;
class TmdPduSms;
class QTimer;
class Settings;
class StoredMessages;
class TmdComm;
class TmdDeviceBox;
class TmdGsm;
class TmdLogFile;

// The modem page's logic: the serial link, the GSM session and its log file
// as the main window sets them up, opening and closing the port, the driver
// list, the information list filled after initialisation, the command
// interpreter and the test message. It is also the session as message
// dispatch sees it.
class ModemControl : public QObject, public SmsSender
{
    Q_OBJECT
public:
    // The first modem, reading its keys from the settings as the window
    // edits them.
    ModemControl(Settings *settings, ActivityLog *log, QObject *parent = nullptr);
    // A further modem, with the keys of its section (setConfig gives new
    // ones). Its GSM log is gsm-<Name>.log. It may live on a thread of its
    // own: its activity-log lines are handed to the log's thread.
    ModemControl(const ModemSections::Modem &config, ActivityLog *log, QObject *parent = nullptr);
    ~ModemControl() override;

    // The line's name (empty for the first modem of the settings).
    QString name() const { return m_name; }
    ModemSections::Modem config() const { return m_config; }
    // New keys for a further modem: the port is opened or closed as they
    // say (on this object's thread).
    void setConfig(const ModemSections::Modem &config);
    // The IMEI the modem must answer with (Imei of its section; empty: any
    // modem): the first modem's, whose other keys are the settings'.
    void setExpectedImei(const QString &imei);
    // Ends every activity-log line of the line (" [GSM2]" among several
    // modems).
    void setLogSuffix(const QString &suffix);

    TmdComm *mdComm1() const;
    TmdGsm *mdGsm1() const;
    TmdLogFile *mdLogFile1() const;
    TmdDeviceBox *mdDeviceBox1() const;

    // The application's general error display; logged says the text is
    // already a line of the activity log.
    // A received message or status report, handed over on this object's
    // thread; true when it is kept on disk, so that the copy a new-message
    // mode that stores left in the modem's memory may be deleted. Unset: the
    // dispatch logs what arrives.
    using ReceivedHandler = std::function<bool(const TmdPduSms &aSms)>;
    void setReceivedHandler(ReceivedHandler handler);

    using ErrorDisplay = std::function<void(const QString &text, bool logged)>;
    void setErrorDisplay(ErrorDisplay display);
    // The GSM log file and the record of a refused SIM PIN lie in this
    // folder.
    void setProgramFolder(const QString &folder);

    // A SIM PIN is 4 to 8 decimal digits (TS 22.030, 6.6.3): anything else
    // never reaches AT+CPIN=, where a separator would chain commands.
    static bool isWellFormedPin(const QString &pin);

    // SmsSender
    bool isPortOpen() const override;
    QString smsSendWaitRefID(SendTry &aTry) override;
    // The port's try and part in the session's terms.
    static QString sendThrough(TmdGsm &gsm, SendTry &aTry);
    static SentPart sentPartOf(const std::optional<SmsSubmit::Part> &aPart);
    bool readyToSend() const override;
    void abortSend() override;
    bool lastTryUnanswered() const override;
    bool isUsable() const override;

    // Applies the page's choices to the session and opens or closes the
    // port as "Открыть порт" says. Checked means "keep the modem open": an
    // absent or lost device is reported once and opened again every
    // ReconnectSeconds until it is back or the box is unchecked.
    void OpenPortGSMModem();
    // "Открыть порт" changed state, by the user or by the settings load.
    void CheckBox_AutoOpenPortGSMClick() { OpenPortGSMModem(); }
    // A retry is due (the modem is absent or gone and the box is checked).
    bool isReconnecting() const;
    // When the next retry opens the port (invalid: none is due).
    QDateTime nextRetry() const;

    // The modem as the status bar shows it: port closed; open and being
    // initialised; initialised; absent or gone (isReconnecting() says
    // whether it is tried again); open with the SIM refusing the PIN (or
    // wanting its PUK); open with the SIM asking for its PIN or PUK in answer
    // to a send (+CMS ERROR 311, 312, 317 / 316, 318).
    enum class State { Closed, Opening, Ready, Absent, PinRejected, PinNeeded, PukNeeded };
    State state() const;

    // The status queries, through the session's own operations. The
    // driver's caption (empty: none), whether it reads the signal, and the
    // signal and network read now: false, with nothing read, while the
    // session is busy (a send, a queue, a wait).
    struct Readings
    {
        int signal = -1;
        int signalMax = 0; // 0: no reply parsed
        bool networkRead = false;
        QString operatorName;
        int registration = -1;
    };
    QString driverCaption() const;
    bool readsSignal() const;
    // What the modem said of itself at the last initialisation (TS 27.007
    // +CGMI, +CGMM, +CGMR, +CGSN), and its SIM's ICCID, read after it.
    struct Identity
    {
        QString manufacturer;
        QString name;
        QString version;
        QString imei;
        QString iccid;
    };
    Identity identity() const;
    bool readStatus(Readings *readings);
    // How long the initialisation in hand has taken, in seconds; -1 when
    // none is (state() is not Opening).
    int initSeconds() const;

    // Reads the messages kept in the modem's storages into the inbox and
    // deletes them there: after each initialisation, at a +CMTI notice, when
    // the storage is full, and when asked (each folder check). Only while
    // the modem is ready and a received handler is set.
    void readStoredMessages();
    StoredMessages *storedMessages() const { return m_stored; }
    // The SIM state a +CMS ERROR code stands for: "PIN", "PUK" or empty
    // (TS 27.005 3.2.5).
    static QString simLockOf(int cmsCode);

    // The session's drivers by caption, and the one chosen for the next
    // opening (-1: none, the session's default driver); a detected driver
    // takes the place of the choice.
    QStringList driverCaptions() const;
    int selectedDriver() const;
    void setSelectedDriver(int index);
    // Adds the drivers of a driver text, or forgets every one but the
    // built-in; false with errorString() on a text that cannot be read.
    bool loadDrivers(const QString &filePath);
    void clearDrivers();
    QString errorString() const;
    // The GSM log of the session's traffic on or off.
    void setSessionLog(bool on);
    // A further modem with Imei in its section: its port is the one whose
    // modem answers with it (on this object's thread).
    ImeiPort &imeiPort() { return m_imeiPort; }

    // After each initialisation: the memories read are kept in the
    // settings, and the activity log says so ("GSM модем инициализирован.").
    void mdGsm1AfterInit();

signals:
    void selectedDriverChanged(int index);
    // The modem was initialised: its identity may be new.
    void initialised();
    // The SIM's ICCID was read, after the initialisation.
    void identityRead();
    void portStateChanged(bool open);
    // state() or isReconnecting() may have changed.
    void stateChanged();
    // The session's notices, as the dispatch's handlers take them: a part
    // confirmed (inside the send's wait), a message received with no
    // received handler, or on another thread (emitted there: the receiver
    // hands it over itself), a call, a GSM error.
    void partSent(const QString &aMem, int idSms, const std::optional<SmsContent> &aSms, const SentPart &aPart);
    void smsReceived(const QString &aMem, int idSms, const std::optional<SmsContent> &aSms);
    void ring(const QString &sData);
    void gsmError(const QString &sData);
    // Back after an outage with the SIM ready: the messages that failed only
    // because the modem was away may go.
    void backAfterOutage();

private:
    QString configuredPin() const;
    bool autoOpen() const;
    void setAutoOpen(bool on);
    int reconnectSeconds() const;
    void addLog(const QString &text, bool, const QString &nomer, const QString &status);
    void onSmsReceived(const QString &aMem, int idSms, TmdPduSms *aSms);
    void applySessionChoices();
    void openPort();
    void closePort();
    void onPortClosed();
    void onReconnectTimer();
    void reportOutage(const QString &text);
    void startRetrying();
    void afterInit();
    void onPinRefused();
    void checkPinState();
    void reportPin(const QString &text, const QString &pin);

    Settings *m_settings;
    ModemSections::Modem m_config;
    QString m_name;
    QString m_logSuffix;
    SendTry *m_try = nullptr; // the try in hand
    ActivityLog *m_log;
    TmdComm *m_comm;
    TmdGsm *m_gsm;
    TmdLogFile *m_logFile;
    TmdDeviceBox *m_deviceBox;
    ErrorDisplay m_errorDisplay;
    ReceivedHandler m_receivedHandler;
    QTimer *m_reconnect;
    RejectedPin m_rejectedPin;
    LogRateLimit *m_droppedNotices = nullptr;
    // The PIN given to the session at this opening; empty when none was
    // configured or it is the one the SIM refused.
    QString m_pinOffered;
    // The configured PIN held back at this opening (the refused one, or one
    // that is no PIN at all).
    QString m_pinHeldBack;
    bool m_pinMalformed = false;
    // The text of the last PIN report and the PIN it concerned: the same
    // report is not repeated at every reconnection.
    QString m_pinReported;
    bool m_outage = false;        // reported; quiet until the port is open again
    bool m_backAfterOutage = false;
    bool m_closing = false;       // a close asked for here, not a lost device
    bool m_ready = false;         // initialised since the port opened
    QElapsedTimer m_sinceOpened;  // the initialisation's start
    // Lines of the initialisation said to have timed out since the port
    // opened: a line that repeats (driver detection) is said once.
    QSet<QString> m_initTimeouts;
    LogRateLimit *m_lineTimeouts = nullptr;
    void onLineTimedOut(const QString &line, quint32 ms);
    bool m_pinRejected = false;   // the SIM refused the PIN (or wants its PUK) since the port opened
    QString m_simLock;            // "PIN" or "PUK": a send was refused for it since the port opened
    StoredMessages *m_stored = nullptr;
    void onGsmError(const QString &sData);
    int m_selectedDriver = -1;
    ImeiPort m_imeiPort;
    bool openByImei();
};
