#include "ModemControl.h"

#include "ActivityLog.h"
#include "CrossThread.h"
#include "LogRateLimit.h"
#include "Settings.h"
#include "StoredMessages.h"
#include "TmdComm.h"
#include "TmdCustomATDriver.h"
#include "TmdDeviceBox.h"
#include "TmdGsm.h"
#include "TmdLogFile.h"
#include "TSmsThread.h"

#include <QDebug>
#include <QDir>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {
const QString kError = QStringLiteral("Error");
const QString kPinRefused = QStringLiteral("SIM карта отклонила PIN код. Повторите ввод PIN в настройках.");
const QString kPukNeeded = QStringLiteral("SIM карта заблокирована, нужен PUK код.");
const QString kSendNeedsPin = QStringLiteral("SMS не отправлено: SIM карта требует PIN код (+CMS ERROR: %1). Введите PIN в настройках и откройте порт снова.");
const QString kSendNeedsPuk = QStringLiteral("SMS не отправлено: SIM карта заблокирована, нужен PUK код (+CMS ERROR: %1).");
const QString kPinMalformed =
    QStringLiteral("PIN код в настройках не из 4-8 цифр и не передан модему. Исправьте PIN в настройках.");

std::optional<SmsContent> contentOf(const TmdPduSms *aSms)
{
    if (!aSms)
        return std::nullopt;
    return SmsContent{aSms->Phone(), aSms->Text()};
}
} // namespace

ModemControl::ModemControl(Settings *settings, ActivityLog *log, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_log(log)
    , m_comm(new TmdComm(this))
    , m_gsm(new TmdGsm(this))
    , m_logFile(new TmdLogFile(this))
    , m_deviceBox(new TmdDeviceBox(this))
    , m_reconnect(new QTimer(this))
{
    m_comm->setObjectName(QStringLiteral("mdComm1"));
    m_gsm->setObjectName(QStringLiteral("mdGsm1"));
    m_logFile->setObjectName(QStringLiteral("mdLogFile1"));
    m_deviceBox->setObjectName(QStringLiteral("mdDeviceBox1"));

    // The serial link as the window sets it up: 115200 8N1 with hardware
    // flow control, received data handed to this thread.
    m_comm->setBaudRate(115200);
    m_comm->setParity(pNone);
    m_comm->setStopBits(sbOne);
    m_comm->setByteSize(8);
    m_comm->setComPortNo(1);
    m_comm->setStreamProtocol(spHardware);
    m_comm->setBufferInSize(4096);
    m_comm->setBufferOutSize(4096);
    m_comm->setTimeoutRead(0);
    m_comm->setTimeoutWrite(100);
    m_comm->setTraceStates(TmdComm::TraceStates(TmdComm::tsRxChar) | TmdComm::tsTxEmpty);
    m_comm->setUseMainThread(true);
    m_comm->setDataProcessor(m_gsm);

    // The session starts its initialisation whenever the port opens.
    m_gsm->setActive(true);
    m_gsm->setAutodetect(true);
    m_gsm->setIgnoreInitErrors(true);
    m_gsm->setTimeOut(10000);
    m_gsm->setNewSmsMode(nsmSkipSave);
    m_gsm->setPIN(configuredPin());

    m_logFile->setFileName(QStringLiteral("gsm.log"));
    m_logFile->setSizeLimit(204800);
    m_logFile->setDetailLevel(dlDebug);
    m_logFile->setOptions(TmdLogFile::TLogOptions(TmdLogFile::loSafeMode) | TmdLogFile::loAutoFileName
                          | TmdLogFile::loSharedLogFile | TmdLogFile::loDate | TmdLogFile::loTime
                          | TmdLogFile::loDebugOut);
    m_logFile->setAnsiOnly(true);

    m_deviceBox->setComm(m_comm);

    m_gsm->setOnAfterInit([this](QObject *) {
        // A queue that ran out on a link closed meanwhile initialised nothing.
        if (!m_comm->Active())
            return;
        // Another modem than the section names is never ready: it is refused
        // out of the session's reply handling.
        if (!m_config.imei.isEmpty() && m_gsm->DeviceIMEI().trimmed() != m_config.imei) {
            QTimer::singleShot(0, this, &ModemControl::afterInit);
            return;
        }
        mdGsm1AfterInit();
        m_ready = true;
        emit stateChanged();
        // Out of the session's reply handling: the unsent queue may send.
        QTimer::singleShot(0, this, &ModemControl::afterInit);
    });
    m_gsm->setOnPinRefused([this](QObject *) { onPinRefused(); });
    // A flood of incoming messages: every notice dropped is counted in the
    // activity log, at most a line a minute.
    m_droppedNotices = new LogRateLimit(
        [this](const QString &line) { addLog(line, true, QString(), kError); },
        QStringLiteral("Отброшено еще %1 уведомлений о новых SMS за минуту. %2"), this);
    m_gsm->setOnNoticeDropped([this](QObject *, const QString &) {
        CrossThread::post(this, [this] {
            m_droppedNotices->add(QStringLiteral("Уведомление о новом SMS отброшено: обработки ждут уже %1. "
                                                 "SMS в памяти модема остается там, принятое напрямую (+CMT) "
                                                 "потеряно.")
                                      .arg(TSmsThread::kQueueLimit));
        });
    });
    m_gsm->setOnSmsSent([this](QObject *, const QString &aMem, int idSms, TmdPduSms *aSms) {
        // Noted for the try in hand at once, on this thread: its next try
        // must not send the part again, whenever the dispatch hears of it.
        const SentPart part = sentPartOf(m_gsm->SmsSentPart());
        if (m_try && m_try->progress && part.message != 0 && part.message == m_try->message)
            m_try->progress->confirm(part.number, part.total);
        if (!m_simLock.isEmpty()) {
            // The SIM takes messages again.
            m_simLock.clear();
            emit stateChanged();
        }
        emit partSent(aMem, idSms, contentOf(aSms), sentPartOf(m_gsm->SmsSentPart()));
    });
    m_gsm->setOnSmsReceived([this](QObject *, const QString &aMem, int idSms, TmdPduSms *aSms) {
        onSmsReceived(aMem, idSms, aSms);
    });
    m_gsm->setOnRing([this](QObject *, const QString &sData) {
        emit ring(sData);
    });
    m_gsm->setOnGsmError([this](QObject *, const QString &sData) { onGsmError(sData); });
    m_stored = new StoredMessages(m_gsm, this);
    m_stored->setStore([this](const TmdPduSms &sms) { return m_receivedHandler && m_receivedHandler(sms); });
    connect(m_stored, &StoredMessages::storageFull, this, [this](const QString &mem, int used, int total) {
        addLog(QStringLiteral("Память модема %1 заполнена (%2 из %3): принятые SMS читаются и удаляются.")
                                   .arg(mem)
                                   .arg(used)
                                   .arg(total),
                               true, QString(), QStringLiteral("Warning"));
    });
    connect(m_stored, &StoredMessages::routingRestored, this, [this](const QString &reply) {
        addLog(QStringLiteral("Модем выключил прием SMS (%1): прием включен снова.").arg(reply), true,
                               QString(), QStringLiteral("Warning"));
    });
    connect(m_stored, &StoredMessages::unreadable, this, [this](const QString &mem, int index) {
        addLog(QStringLiteral("Ошибка чтения принятого SMS из памяти модема: %1, %2").arg(mem).arg(index),
                               true, QString(), kError);
    });
    connect(m_stored, &StoredMessages::deleteFailed, this, [this](const QString &mem, int index) {
        addLog(QStringLiteral("Ошибка удаления принятого SMS из памяти модема: %1, %2").arg(mem).arg(index),
                               true, QString(), kError);
    });
    // Fatal errors of the session and of its log reach the general error
    // display (either may be raised on another thread; this object's thread
    // shows them).
    const auto showFatal = [this](const QString &message) {
        if (m_errorDisplay)
            m_errorDisplay(message, false);
    };
    connect(m_gsm, &TmdCustomDataProcessor::fatalErrorRaised, this, showFatal);
    connect(m_logFile, &TmdCustomLogFile::fatalErrorRaised, this, showFatal);
    // A wait of the line that ran out is said in the activity log: during
    // the initialisation each line once per opening (the initialisation goes
    // on), afterwards at most a line a minute.
    m_lineTimeouts = new LogRateLimit(
        [this](const QString &line) { addLog(line, true, QString(), kError); },
        QStringLiteral("Модем не ответил еще на %1 команд за минуту. %2"), this);
    connect(m_gsm, &TmdCustomATProcessor::lineTimedOut, this, &ModemControl::onLineTimedOut);
    connect(m_comm, &TmdComm::opened, this, [this] {
        m_sinceOpened.start();
        m_initTimeouts.clear();
        m_ready = false;
        m_pinRejected = false;
        m_simLock.clear();
        emit portStateChanged(true);
        emit stateChanged();
    });
    connect(m_comm, &TmdComm::closed, this, [this] {
        m_ready = false;
        emit portStateChanged(false);
        onPortClosed();
        emit stateChanged();
    });
    connect(m_reconnect, &QTimer::timeout, this, &ModemControl::onReconnectTimer);
    if (m_settings) {
        m_settings->onChange("reconnectSeconds", this, [this] {
            if (m_reconnect->isActive())
                startRetrying();
        });
    }
}

ModemControl::ModemControl(const ModemSections::Modem &config, ActivityLog *log, QObject *parent)
    : ModemControl(nullptr, log, parent)
{
    m_config = config;
    m_name = config.name;
    m_gsm->setPIN(configuredPin());
    if (config.index > 1)
        m_logFile->setFileName(QStringLiteral("gsm-%1.log").arg(config.name));
}

QString ModemControl::configuredPin() const
{
    return m_settings ? m_settings->text("pin") : m_config.pin;
}

bool ModemControl::autoOpen() const
{
    return m_settings ? m_settings->flag("autoOpenPortGsm") : m_config.autoOpenPort;
}

void ModemControl::setAutoOpen(bool on)
{
    if (m_settings) {
        m_settings->setFlag("autoOpenPortGsm", on);
        return;
    }
    if (m_config.autoOpenPort == on)
        return;
    m_config.autoOpenPort = on;
    OpenPortGSMModem();
}

int ModemControl::reconnectSeconds() const
{
    return m_settings ? m_settings->number("reconnectSeconds") : m_config.reconnectSeconds;
}

void ModemControl::setConfig(const ModemSections::Modem &config)
{
    // A line of the settings reads them itself.
    if (m_settings)
        return;
    const bool reconnect = config.reconnectSeconds != m_config.reconnectSeconds;
    m_config = config;
    if (reconnect && m_reconnect->isActive())
        startRetrying();
    OpenPortGSMModem();
}

void ModemControl::setExpectedImei(const QString &imei)
{
    m_config.imei = imei;
}

void ModemControl::setLogSuffix(const QString &suffix)
{
    m_logSuffix = suffix;
}

void ModemControl::addLog(const QString &text, bool, const QString &nomer, const QString &status)
{
    if (!m_log)
        return;
    const QString line = text + m_logSuffix;
    // The activity log lives on the user-interface thread; a line on a
    // thread of its own hands its lines over.
    if (QThread::currentThread() == m_log->thread()) {
        m_log->AddTocxMemo_Log(line, true, nomer, status);
        return;
    }
    CrossThread::post(m_log, [target = m_log, line, nomer, status] { target->AddTocxMemo_Log(line, true, nomer, status); });
}

ModemControl::~ModemControl()
{
    m_reconnect->stop();
    m_gsm->setLog(nullptr);
    m_closing = true;
    if (m_comm->Active())
        m_comm->setActive(false);
}

TmdComm *ModemControl::mdComm1() const
{
    return m_comm;
}

TmdGsm *ModemControl::mdGsm1() const
{
    return m_gsm;
}

TmdLogFile *ModemControl::mdLogFile1() const
{
    return m_logFile;
}

TmdDeviceBox *ModemControl::mdDeviceBox1() const
{
    return m_deviceBox;
}

void ModemControl::setErrorDisplay(ErrorDisplay display)
{
    m_errorDisplay = std::move(display);
}

void ModemControl::setProgramFolder(const QString &folder)
{
    m_logFile->setBaseFolder(folder);
    // Each SIM's refused PIN is its own.
    m_rejectedPin.setFileName(QDir(folder).filePath(m_config.index > 1 && !m_name.isEmpty()
                                                        ? QStringLiteral("simpin-%1.rejected").arg(m_name)
                                                        : QStringLiteral("simpin.rejected")));
}

void ModemControl::setReceivedHandler(ReceivedHandler handler)
{
    m_receivedHandler = std::move(handler);
}

void ModemControl::onSmsReceived(const QString &aMem, int idSms, TmdPduSms *aSms)
{
    if (!m_receivedHandler || QThread::currentThread() != thread()) {
        // The message object lives only during this call: its content is
        // copied before it is handed to the user-interface thread.
        emit smsReceived(aMem, idSms, contentOf(aSms));
        return;
    }
    // A notice of a message or report stored in the modem's memory (+CMTI,
    // +CDSI): the storage is read as a whole, by the one job that reads it,
    // so that a message is never read by two at once.
    if (!aMem.isEmpty() && idSms > 0) {
        m_stored->request();
        return;
    }
    if (!aSms || aSms->IsEmpty() || aSms->Error())
        return;
    m_receivedHandler(*aSms);
}

void ModemControl::readStoredMessages()
{
    if (m_receivedHandler && state() == State::Ready)
        m_stored->request();
}

QString ModemControl::simLockOf(int cmsCode)
{
    switch (cmsCode) {
    case 311: // SIM PIN required
    case 312: // PH-SIM PIN required
    case 317: // SIM PIN2 required
        return QStringLiteral("PIN");
    case 316: // SIM PUK required
    case 318: // SIM PUK2 required
        return QStringLiteral("PUK");
    default:
        return QString();
    }
}

void ModemControl::onGsmError(const QString &sData)
{
    bool numeric = false;
    const int code = sData.trimmed().toInt(&numeric);
    const QString lock = numeric ? simLockOf(code) : QString();
    if (!lock.isEmpty()) {
        // The send it answers has failed (the dispatch files the message in
        // the unsent queue); said once until the SIM takes messages again.
        if (m_simLock != lock) {
            m_simLock = lock;
            // The read of the stored messages may be what met it first.
            const QString text = m_stored->isRunning()
                ? QStringLiteral("Чтение SMS из памяти модема невозможно: SIM карта требует %1 код (+CMS ERROR: %2).")
                      .arg(lock)
                      .arg(code)
                : (lock == QLatin1String("PIN") ? kSendNeedsPin : kSendNeedsPuk).arg(code);
            addLog(text, true, QString(), kError);
            emit stateChanged();
        }
        return;
    }
    emit gsmError(sData);
    // The storage is full (TS 27.005 3.2.5): the network holds new messages
    // until it is read and emptied.
    if (numeric && code == 322 && m_receivedHandler)
        m_stored->request(true);
    // Among them: the SIM wants its PUK, or a PIN that is held back.
    checkPinState();
}

void ModemControl::onLineTimedOut(const QString &line, quint32 ms)
{
    const QString seconds = QString::number(double(ms) / 1000.0, 'g', 3);
    if (state() == State::Opening) {
        if (m_initTimeouts.contains(line))
            return;
        m_initTimeouts.insert(line);
        addLog(QStringLiteral("Модем не ответил на команду инициализации %1 за %2 с. "
                                              "Инициализация продолжается.")
                                   .arg(line, seconds),
                               true, QString(), kError);
        return;
    }
    m_lineTimeouts->add(QStringLiteral("Модем не ответил на команду %1 за %2 с.").arg(line, seconds));
}

int ModemControl::initSeconds() const
{
    if (state() != State::Opening || !m_sinceOpened.isValid())
        return -1;
    return int(m_sinceOpened.elapsed() / 1000);
}

bool ModemControl::isPortOpen() const
{
    return m_comm->Active();
}

SentPart ModemControl::sentPartOf(const std::optional<SmsSubmit::Part> &aPart)
{
    // A reference the session cannot match to a part confirms no message.
    return aPart ? SentPart{aPart->message, aPart->number, aPart->total} : SentPart{0, 0, 0};
}

QString ModemControl::smsSendWaitRefID(SendTry &aTry)
{
    m_try = &aTry;
    const QString reference = sendThrough(*m_gsm, aTry);
    m_try = nullptr;
    return reference;
}

bool ModemControl::lastTryUnanswered() const
{
    return m_gsm->SmsSendUnanswered();
}

bool ModemControl::isUsable() const
{
    return isPortOpen() && !m_pinRejected && m_simLock.isEmpty();
}

QString ModemControl::sendThrough(TmdGsm &gsm, SendTry &aTry)
{
    TmdSmsSubmit submit{aTry.phone, aTry.text, aTry.confirm, {}, aTry.message, aTry.reference, aTry.total, 0};
    // Asked once the session has numbered the message and before any part
    // goes: the confirmations that arrive during the wait are matched by
    // the try's serial, so the try must have it by then.
    submit.wanted = [&aTry, &submit](int number) {
        aTry.message = submit.message;
        aTry.reference = submit.reference;
        aTry.total = submit.total;
        return !aTry.wanted || aTry.wanted(number);
    };
    const QString reference = gsm.SmsSendWaitRefID(submit);
    aTry.message = submit.message;
    aTry.reference = submit.reference;
    aTry.total = submit.total;
    aTry.queued = submit.queued;
    return reference;
}

bool ModemControl::readyToSend() const
{
    // A closed port is no reason to wait: the message is filed or dropped.
    if (!isPortOpen())
        return true;
    // A read of the stored messages goes on between its commands: a send
    // waits for it rather than find the session busy.
    return state() != State::Opening && m_gsm->Gate()->waits() == 0 && !m_stored->isRunning();
}

void ModemControl::abortSend()
{
    m_gsm->AbortSmsSendWait();
}

void ModemControl::applySessionChoices()
{
    const int mode = m_settings ? m_settings->number("newSmsMode") : m_config.newSmsMode;
    m_gsm->setNewSmsMode(TgsmNewSmsMode(mode >= nsmNotifyOnly && mode <= nsmRead ? mode : nsmSkipSave));
    m_gsm->setAutodetect(m_settings ? m_settings->flag("autoGsmDriver") : m_config.autoDriver);
    // A PIN the SIM refused is not offered again by itself: each refusal
    // spends one of the SIM's tries.
    const QString pin = configuredPin();
    m_pinMalformed = !pin.isEmpty() && !isWellFormedPin(pin);
    const bool refused = m_pinMalformed || m_rejectedPin.matches(pin);
    m_pinOffered = refused ? QString() : pin;
    m_pinHeldBack = refused ? pin : QString();
    m_gsm->setPIN(m_pinOffered);
    if (!m_gsm->Autodetect())
        m_gsm->setDriverIndex(m_selectedDriver);

    const QString path = m_settings ? m_settings->text("gsmDevicePath") : m_config.devicePath;
    m_comm->setDevicePath(path);
    if (path.trimmed().isEmpty())
        m_comm->setComPortNo(m_settings ? m_settings->number("gsmDeviceComPort") : m_config.comPort);
}

void ModemControl::OpenPortGSMModem()
{
    applySessionChoices();
    if (!autoOpen()) {
        m_reconnect->stop();
        m_outage = false;
        m_backAfterOutage = false;
        closePort();
        emit stateChanged();
        return;
    }
    if (!m_comm->Active())
        openPort();
}

bool ModemControl::isReconnecting() const
{
    return m_reconnect->isActive() && !m_comm->Active();
}

QDateTime ModemControl::nextRetry() const
{
    if (!isReconnecting())
        return {};
    return QDateTime::currentDateTime().addMSecs(qMax(0, m_reconnect->remainingTime()));
}

ModemControl::State ModemControl::state() const
{
    if (m_comm->Active()) {
        if (m_pinRejected)
            return State::PinRejected;
        if (!m_simLock.isEmpty())
            return m_simLock == QLatin1String("PUK") ? State::PukNeeded : State::PinNeeded;
        return m_ready ? State::Ready : State::Opening;
    }
    return m_outage ? State::Absent : State::Closed;
}

bool ModemControl::openByImei()
{
    if (m_config.imei.isEmpty())
        return true;
    QStringList said;
    const QString port = m_imeiPort.portFor(m_comm->PortName(), m_config.imei, &said);
    for (const QString &line : std::as_const(said))
        addLog(line, true, QString(), QStringLiteral("Warning"));
    if (port.isEmpty()) {
        // Looked for again at the next retry.
        if (!m_outage) {
            m_outage = true;
            emit stateChanged();
        }
        startRetrying();
        return false;
    }
    m_comm->setDevicePath(port);
    return true;
}

void ModemControl::openPort()
{
    if (!openByImei())
        return;
    const bool ok = m_comm->setActive(true);
    // With autodetection the opening waits for the detection while events
    // run: the box may have been unchecked meanwhile, which closed the port
    // on purpose.
    if (!autoOpen())
        return;
    if (ok && m_comm->Active()) {
        if (m_outage)
            m_backAfterOutage = true;
        m_outage = false;
        startRetrying(); // watches for the device vanishing while open
        emit stateChanged();
        return;
    }
    if (m_comm->error() != TmdComm::OpenError)
        return; // opened, then lost during the initialisation: already reported
    const int seconds = reconnectSeconds();
    if (seconds <= 0) {
        const QString why = m_comm->errorString();
        // The box follows the port; its handler then closes what is left.
        // Not from inside the change that opened it: a control bound to the
        // setting that is still to hear of "checked" would check it again,
        // and the opening would fail again, without end.
        QMetaObject::invokeMethod(this, [this] { setAutoOpen(m_comm->Active()); }, Qt::QueuedConnection);
        if (m_errorDisplay)
            m_errorDisplay(why.isEmpty() ? QStringLiteral("Cannot open %1").arg(m_comm->PortName()) : why, false);
        return;
    }
    if (!m_outage)
        reportOutage(QStringLiteral("GSM модем недоступен: ") + m_comm->PortName() + QStringLiteral(". ")
                     + m_comm->systemErrorString());
    startRetrying();
}

void ModemControl::closePort()
{
    if (!m_comm->Active())
        return;
    m_closing = true;
    m_comm->setActive(false);
    m_closing = false;
}

void ModemControl::reportOutage(const QString &text)
{
    m_outage = true;
    emit stateChanged();
    addLog(text, true, QString(), kError);
    if (m_errorDisplay)
        m_errorDisplay(text, true);
}

void ModemControl::startRetrying()
{
    const int seconds = reconnectSeconds();
    if (seconds <= 0 || !autoOpen()) {
        m_reconnect->stop();
        emit stateChanged();
        return;
    }
    m_reconnect->start(seconds * 1000);
    emit stateChanged();
}

void ModemControl::onPortClosed()
{
    if (m_closing || !autoOpen())
        return;
    // Nobody asked for this close: the device went away.
    if (!m_outage)
        reportOutage(QStringLiteral("GSM модем отключен: ") + m_comm->PortName());
    m_backAfterOutage = false;
    startRetrying();
}

void ModemControl::onReconnectTimer()
{
    if (!autoOpen()) {
        m_reconnect->stop();
        return;
    }
    if (m_comm->Active()) {
        // A device node that vanished while open may give no error on the
        // line at all.
        if (!m_comm->DevicePresent()) {
            m_comm->Close();
        }
        return;
    }
    applySessionChoices();
    openPort();
}

void ModemControl::afterInit()
{
    if (!m_comm->Active())
        return;
    QStringList said;
    if (!m_imeiPort.accepts(m_comm->PortName(), m_config.imei, m_gsm->DeviceIMEI(), &said)) {
        // Another modem than the section's: its SIM must not send.
        for (const QString &line : std::as_const(said))
            addLog(line, true, QString(), kError);
        closePort();
        m_outage = true;
        startRetrying();
        return;
    }
    const TGsmPinStatus sim = m_gsm->PINStatus();
    // The initialisation went past a PIN that was not refused: the SIM took it.
    const bool pinTaken = sim == pinPIN && !m_pinOffered.isEmpty();
    if (pinTaken) {
        m_rejectedPin.forget();
        m_pinReported.clear();
    }
    // The SIM's ICCID is no line of the start-up queue: asked now, and the
    // identity published again.
    m_gsm->ReadICCID();
    emit stateChanged();
    emit identityRead();
    // What reached the storages while the gateway was off or away.
    readStoredMessages();
    if (m_backAfterOutage) {
        m_backAfterOutage = false;
        // Its messages failed only because the modem was away.
        if (sim == pinReady || sim == pinUnknown || pinTaken)
            emit backAfterOutage();
    }
}

void ModemControl::onPinRefused()
{
    if (m_pinOffered.isEmpty())
        return;
    m_rejectedPin.remember(m_pinOffered);
    reportPin(kPinRefused, m_pinOffered);
    m_pinOffered.clear();
    m_gsm->setPIN(QString());
}

bool ModemControl::isWellFormedPin(const QString &pin)
{
    return pin.size() >= 4 && pin.size() <= 8
        && std::all_of(pin.cbegin(), pin.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

void ModemControl::checkPinState()
{
    // PINStatus is what +CPIN? answered during the initialisation.
    const TGsmPinStatus sim = m_gsm->PINStatus();
    if (sim == pinPUK) {
        reportPin(kPukNeeded, QString());
    } else if (sim == pinPIN && m_pinOffered.isEmpty() && !m_pinHeldBack.isEmpty()) {
        // Held back: the SIM refused this very PIN before, or it is none.
        reportPin(m_pinMalformed ? kPinMalformed : kPinRefused, m_pinHeldBack);
    }
}

void ModemControl::reportPin(const QString &text, const QString &pin)
{
    if (!m_pinRejected) {
        m_pinRejected = true;
        emit stateChanged();
    }
    const QString key = text + QLatin1Char('\n') + pin;
    if (m_pinReported == key)
        return;
    m_pinReported = key;
    addLog(text, true, QString(), kError);
}

QString ModemControl::driverCaption() const
{
    const TmdCustomATDriver *driver = m_gsm->Driver();
    return driver ? driver->Caption() : QString();
}

ModemControl::Identity ModemControl::identity() const
{
    return {m_gsm->DeviceManufacturer(), m_gsm->DeviceName(), m_gsm->DeviceVersion(), m_gsm->DeviceIMEI(),
            m_gsm->DeviceICCID()};
}

bool ModemControl::readsSignal() const
{
    return m_gsm->DriverHas(gsmGetSignalStatus);
}

bool ModemControl::readStatus(Readings *readings)
{
    // Only from the event loop with the session idle: not inside a wait,
    // not while a send or a queue holds it.
    if (!m_gsm->CanQueryNow())
        return false;
    m_gsm->UpdateSignalInfo();
    // The session keeps its maximum at zero until a reply was parsed.
    readings->signalMax = m_gsm->SignalQualityMax();
    readings->signal = m_gsm->SignalQuality();
    // In the same idle moment: the network the modem is in (an ERROR leaves
    // it unknown).
    if (state() == State::Ready) {
        m_gsm->UpdateNetworkInfo();
        readings->networkRead = true;
        readings->operatorName = m_gsm->OperatorName();
        readings->registration = m_gsm->Registration();
    }
    return true;
}

QStringList ModemControl::driverCaptions() const
{
    QStringList captions;
    for (int i = 0; i < m_gsm->DriverCount(); ++i)
        captions << m_gsm->Drivers(i)->Caption();
    return captions;
}

int ModemControl::selectedDriver() const
{
    return m_selectedDriver;
}

void ModemControl::setSelectedDriver(int index)
{
    if (index < -1 || index >= m_gsm->DriverCount())
        index = -1;
    if (index == m_selectedDriver)
        return;
    m_selectedDriver = index;
    emit selectedDriverChanged(index);
}

bool ModemControl::loadDrivers(const QString &filePath)
{
    return m_gsm->AddDriverFromFile(QString(), filePath);
}

void ModemControl::clearDrivers()
{
    m_gsm->DriversClearAll();
}

QString ModemControl::errorString() const
{
    return m_gsm->errorString();
}

void ModemControl::setSessionLog(bool on)
{
    m_gsm->setLog(on ? m_logFile : nullptr);
}

void ModemControl::mdGsm1AfterInit()
{
    if (m_settings)
        m_settings->setList("memTypes", m_gsm->MemTypesRead());
    emit initialised();
    addLog(QStringLiteral("GSM модем инициализирован. "), true, QString(), QStringLiteral("Info"));
}
