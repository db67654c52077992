#include "TmdGsm.h"

#include "AnsiCodePage.h"
#include "TSmsThread.h"

#include <QDateTime>
#include <QRegularExpression>

#include <chrono>

namespace {

// How long a command asked for while a queue runs waits for the session to
// become idle. A queue always moves on within TimeOut per line, so this only
// cuts off a queue that never ends.
constexpr std::chrono::milliseconds kIdleWait { 60000 };
// The SIM needs a moment after a PIN before it answers again.
constexpr std::chrono::milliseconds kPinSettle { 500 };

QString ToText(const QByteArray &bytes)
{
    return AnsiCodePage::toUnicode(bytes);
}

int ToIntOr(const QString &text, int fallback)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

// The text after the first CR and the character after it (the PDU line of a
// two-line notification), trimmed.
QString SecondLine(const QString &text)
{
    const qsizetype cr = text.indexOf(QLatin1Char('\r'));
    if (cr < 0)
        return QString();
    return text.mid(cr + 2).trimmed();
}

bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= 0x20;
}

} // namespace

QList<QPair<QString, QString>> TmdGsm::BuiltinDrivers()
{
    return {
        { QStringLiteral("Nokia 6230i"), QStringLiteral("mdgsm_Nokia6230i") },
        { QStringLiteral("Nokia 7110"), QStringLiteral("mdgsm_Nokia7110") },
        { QStringLiteral("Nokia 6120"), QStringLiteral("mdgsm_Nokia6120") },
        { QStringLiteral("Nokia 5310"), QStringLiteral("mdgsm_Nokia5310") },
        { QStringLiteral("Nokia CS-10"), QStringLiteral("mdgsm_NokiaCS10") },
        { QStringLiteral("Samsung SGH-C120"), QStringLiteral("mdgsm_Samsung_SGH_C120") },
        { QStringLiteral("Sony Ericsson T630"), QStringLiteral("mdgsm_SET630") },
        { QStringLiteral("Siemens A65"), QStringLiteral("mdgsm_Siemens_A65") },
        { QStringLiteral("Siemens M35i[t]"), QStringLiteral("mdgsm_Siemens_MC35i") },
        { QStringLiteral("Wavecom Modem"), QStringLiteral("mdgsm_Wavecom_MULTIBAND_900E") },
        { QStringLiteral("Wavecom Wireless CPU"), QStringLiteral("mdgsm_Wavecom_Wireless_CPU") },
        { QStringLiteral("BenQ M2x"), QStringLiteral("mdgsm_BenQ_M22") },
        { QStringLiteral("Huawei E220"), QStringLiteral("mdgsm_Huawei_E220") },
        { QStringLiteral("Simcom SIM340"), QStringLiteral("mdgsm_Simcom_SIM340") },
        { QStringLiteral("iTegno (iWOW)"), QStringLiteral("mdgsm_iTegno_iWOW") },
        { QStringLiteral("Novatel Ovation MC950D"), QStringLiteral("mdgsm_Novatel_Ovation_MC950") },
        { QStringLiteral("Sierra Wireless"), QStringLiteral("mdgsm_Sierra_Wireless") },
        { QStringLiteral("ZTE"), QStringLiteral("mdgsm_ZTE") },
    };
}

TmdGsm::TmdGsm(QObject *parent)
    : TmdCustomATProcessor(parent), fReplyLastSentSms(this)
{
    setLogPrefix(QStringLiteral("mdGsm: "));
    // Concatenation reference (TS 23.040 9.2.3.24.1) of the first message:
    // a tick count, so that two runs seldom start at the same reference.
    fIdMultiPartPDU = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());

    static const struct { const char *name; int id; } names[] = {
        { "gsmInit", gsmInit },
        { "gsmDetect", gsmDetect },
        { "gsmGetModel", gsmGetModel },
        { "gsmGetIMEI", gsmGetIMEI },
        { "gsmGetVersion", gsmGetVersion },
        { "gsmGetManufacturer", gsmGetManufacturer },
        { "gsmSetTextMode", gsmSetTextMode },
        { "gsmSetPDUMode", gsmSetPDUMode },
        { "gsmGetBatteryStatus", gsmGetBatteryStatus },
        { "gsmGetSignalStatus", gsmGetSignalStatus },
        { "gsmSMSNotifyEnable", gsmSMSNotifyEnable },
        { "gsmRingNotifyEnable", gsmRingNotifyEnable },
        { "gsmSetSMSMem", gsmSetSMSMem },
        { "gsmGetSMSMem", gsmGetSMSMem },
        { "gsmDiagnostics", gsmDiagnostics },
        { "gsmSMSNotifyDirect", gsmSMSNotifyDirect },
        { "gsmGetPINStatus", gsmGetPINStatus },
        { "gsmSetPIN", gsmSetPIN },
        { "gsmGetIMSI", gsmGetIMSI },
        { "gsmSMSDirectConfirm", gsmSMSDirectConfirm },
        { "gsmSMSDelete", gsmSMSDelete },
        { "gsmSmsSendPdu", gsmSmsSendPdu },
        { "gsmSMSReadPDU", gsmSMSReadPDU },
        { "gsmSMSList", gsmSMSList },
        { "gsmPhoneBookDel", gsmPhoneBookDel },
        { "gsmPhoneBookWrite", gsmPhoneBookWrite },
        { "gsmPhoneBookRead", gsmPhoneBookRead },
        { "gsmSetPhoneBookMem", gsmSetPhoneBookMem },
        { "gsmGetPhoneBookMem", gsmGetPhoneBookMem },
        { "gsmGetPhoneBookMemRange", gsmGetPhoneBookMemRange },
        { "gsmSMSMemWrite", gsmSMSMemWrite },
        { "gsmSMSMemRead", gsmSMSMemRead },
        { "gsmSMSMemSpec", gsmSMSMemSpec },
        { "gsmPhoneBookMem", gsmPhoneBookMem },
        { "gsmCallVoice", gsmCallVoice },
        { "gsmCallData", gsmCallData },
        { "gsmCallFax", gsmCallFax },
        { "gsmCallAnswer", gsmCallAnswer },
        { "gsmCallHungup", gsmCallHungup },
    };
    for (const auto &n : names)
        slGsmCommands.insert(QString::fromLatin1(n.name).toLower(), n.id);

    fPduSms = std::make_unique<TmdPduSms>(true);
    fSmsThread = std::make_unique<TSmsThread>(this);
    fPhoneList = std::make_unique<TmdPhoneBook>();
    fPhoneBookReader = PhoneBookReader(fPhoneList.get());
    fMemoryWrite = QStringLiteral("SM");
    fMemoryRead = QStringLiteral("SM");

    for (const auto &d : BuiltinDrivers())
        AddDriverFromString(d.first, LoadResourceText(d.second));
    setDriverIndex(0);
    fAutodetect = true;
}

TmdGsm::~TmdGsm()
{
    // Handed-over handlers still waiting are let go unrun, and the notices
    // still queued are let go by the worker, which then ends before the
    // session's fields go.
    fGate->shutDown();
    fSmsThread->Stop();
}

void TmdGsm::LogText(TDetailLevel aLevel, const QString &aText) const
{
    Log(aLevel, aText);
}

// ---------------------------------------------------------------------------
// Command ids and placeholders

int TmdGsm::CommandIdOf(const TATCommand *aCommand)
{
    if (aCommand) {
        const auto it = slGsmCommands.constFind(aCommand->fName.trimmed().toLower());
        if (it != slGsmCommands.constEnd())
            return it.value();
    }
    return TmdCustomATProcessor::CommandIdOf(aCommand);
}

namespace {

// The text between the quotes of a V.250 string constant (5.4.2.2): a quote,
// a backslash and control characters go as a backslash and two hex digits,
// so that the value cannot end the string or the command line.
QString QuotedStringContent(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += u'\\' + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        else
            out += c;
    }
    return out;
}

} // namespace

QString TmdGsm::CmdExpandMacros(const QString &aText)
{
    const QString s = TmdCustomATProcessor::CmdExpandMacros(aText);
    const std::pair<QLatin1String, QString> values[] = {
        { QLatin1String("<SMSLen>"), QString::number(fTmpSMSLength) },
        { QLatin1String("<SMSPdu>"), fTmpSMSPdu },
        { QLatin1String("<SMSid>"), QString::number(fTmpSMSId) },
        { QLatin1String("<SMSrmem>"), fMemoryRead },
        { QLatin1String("<SMSwmem>"), fMemoryWrite },
        { QLatin1String("<SMSsmem>"), fMemorySpecial },
        { QLatin1String("<PhBkMem>"), PhoneBookMemName() },
        { QLatin1String("<PhBkRecNo>"), QString::number(fPhoneBookReader.RecordNo()) },
        { QLatin1String("<PhBkPhone>"), fTmpRecPhone },
        { QLatin1String("<PhBkName>"), QuotedStringContent(fTmpRecName) },
        { QLatin1String("<PhBkPhoneU>"), MdGsmPdu::Ucs2TextToHex(fTmpRecPhone) },
        { QLatin1String("<PhBkNameU>"), MdGsmPdu::Ucs2TextToHex(fTmpRecName) },
        { QLatin1String("<CallPhoneNumber>"), fCallPhoneNumber },
        { QLatin1String("<PIN>"), fPIN },
        { QLatin1String("<SmsStatus>"), QString::number(int(fGetSmsListStatus)) },
    };
    // One pass over the driver's text: an inserted value is never searched
    // for placeholders again, so a name or a number holding "<PIN>" stays
    // that text.
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size();) {
        bool replaced = false;
        if (s.at(i) == u'<') {
            const QStringView rest = QStringView(s).mid(i);
            for (const auto &[placeholder, value] : values) {
                if (rest.startsWith(placeholder, Qt::CaseInsensitive)) {
                    out += value;
                    i += placeholder.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += s.at(i++);
    }
    return out;
}

bool TmdGsm::IsPhoneBookNumber(const QString &aPhone)
{
    // TS 27.007 +CPBW <number>: the dialling digits a phone book holds
    // (TS 24.008 10.5.4.7, TS 31.102 EF ADN), "+" for the international
    // form, and the pause and wait characters of a DTMF suffix.
    for (const QChar c : aPhone) {
        if (!(c >= u'0' && c <= u'9') && !QStringView(u"+*#pPwW,").contains(c))
            return false;
    }
    return true;
}

void TmdGsm::CmdSend(const QByteArray &aCmd)
{
    // The PDU of a part goes out with its Ctrl-Z (TS 27.005 3.5.1): from now
    // on the modem owes it an answer.
    if (aCmd.contains('\x1a'))
        fSentParts.markWritten();
    // The SIM PIN must not reach the log, whichever command a driver line
    // put it in: the line is sent with the log detached and logged again
    // with the PIN masked where it stands as a value of its own.
    const QByteArray pin = AnsiCodePage::fromUnicode(fPIN);
    if (pin.isEmpty() || !aCmd.contains(pin)) {
        TmdCustomATProcessor::CmdSend(aCmd);
        return;
    }
    const QRegularExpression alone(QStringLiteral("(?<![0-9A-Za-z])%1(?![0-9A-Za-z])")
                                       .arg(QRegularExpression::escape(ToText(pin))));
    const QString text = ToText(aCmd);
    if (!text.contains(alone)) {
        TmdCustomATProcessor::CmdSend(aCmd);
        return;
    }
    TmdCustomLogFile *log = Log();
    setLog(nullptr);
    TmdCustomATProcessor::CmdSend(aCmd);
    setLog(log);
    if (IsLinkOpen()) {
        QString masked = text;
        masked.replace(alone, QStringLiteral("****"));
        Log(dlDebug, QStringLiteral("send:") + masked);
    }
}

// ---------------------------------------------------------------------------
// State stack

void TmdGsm::StatePush(TGsmSessionState s)
{
    lStateStack.append(s);
    if (fOnGsmChangeState)
        fOnGsmChangeState(this);
}

TGsmSessionState TmdGsm::StatePop()
{
    TGsmSessionState s = gsNone;
    if (!lStateStack.isEmpty())
        s = lStateStack.takeLast();
    if (fOnGsmChangeState)
        fOnGsmChangeState(this);
    return s;
}

void TmdGsm::StateReset(TGsmSessionState s)
{
    lStateStack.clear();
    StatePush(s);
}

TGsmSessionState TmdGsm::StateCurrent() const
{
    return lStateStack.isEmpty() ? gsNone : lStateStack.last();
}

// ---------------------------------------------------------------------------
// Keeping commands apart

template <typename R, typename F>
R TmdGsm::Guarded(R aRefused, F &&f)
{
    if (!fGate->onOwnerThread()) {
        R result = aRefused;
        RunInSession([&] { result = Guarded(aRefused, f); });
        return result;
    }
    // A queue always moves on within TimeOut per line, so the wait only cuts
    // off a queue that never ends.
    if (!fGate->enterCommand(kIdleWait)) {
        LogText(dlSimple, QStringLiteral("Session is busy, command refused"));
        return aRefused;
    }
    R result = f();
    fGate->leaveCommand();
    return result;
}

bool TmdGsm::RunInSession(std::function<void()> aJob, bool aFromNotice)
{
    // With the link closed and no worker thread alive the job is refused:
    // every command would fail anyway.
    return fGate->handOver(std::move(aJob), true, aFromNotice);
}

void TmdGsm::StartSmsThread(const QString &aSms, bool aDirect)
{
    switch (fSmsThread->Post(aSms, aDirect)) {
    case TSmsThread::Queued:
        fSmsThreadFailed = false;
        return;
    case TSmsThread::DroppedFirst:
        LogText(dlSimple, QStringLiteral("Too many new-message notices: %1 are waiting, the next are dropped "
                                         "until the queue is empty (first dropped:%2)")
                              .arg(TSmsThread::kQueueLimit)
                              .arg(aSms));
        ++fNoticesDropped;
        if (fOnNoticeDropped)
            fOnNoticeDropped(this, aSms);
        return;
    case TSmsThread::Dropped:
        ++fNoticesDropped;
        if (fOnNoticeDropped)
            fOnNoticeDropped(this, aSms);
        return;
    case TSmsThread::NotStarted:
        break;
    }
    // No thread to carry it: the handler runs on this thread instead, once
    // the session is idle, rather than the notice being lost.
    if (!fSmsThreadFailed)
        LogText(dlSimple, QStringLiteral("New-message thread could not start (%1): notices are handled "
                                         "between commands")
                              .arg(fSmsThread->errorString()));
    fSmsThreadFailed = true;
    if (aDirect)
        fGate->whenIdle([this, aSms] { DoSmsDirectNotify(aSms); });
    else
        fGate->whenIdle([this, aSms] { DoSmsNotify(aSms); });
    fGate->kick();
}

void TmdGsm::SmsThreadStarted()
{
    fGate->workerStarted();
}

void TmdGsm::SmsThreadEnded()
{
    fGate->workerEnded();
}

int TmdGsm::NoticesPending() const
{
    return fSmsThread->Pending();
}

bool TmdGsm::Execute(int aCmdId)
{
    return DriverCmdExecute(aCmdId);
}

bool TmdGsm::ReplyIsOk(bool executed) const
{
    return executed && !const_cast<TmdGsm *>(this)->IsReplyError(ReplyLast());
}

const TATCommand *TmdGsm::LineOf(const TATReply *aReply) const
{
    if (!aReply || !Driver() || aReply->idDriverCmd < 0 || aReply->idDriverCmd >= Driver()->CommandCount())
        return nullptr;
    return Driver()->Commands(aReply->idDriverCmd);
}

// ---------------------------------------------------------------------------
// Opening, closing and start-up

void TmdGsm::DoMediumOpened()
{
    TmdCustomATProcessor::DoMediumOpened();
    fGate->setOpen(true);
    fSentParts.clear();
    fLateFinalOwed = false;
    if (Active())
        GsmInitialize();
}

void TmdGsm::DoMediumClosed()
{
    // A line cut off by the closing never completes.
    if (IsNoticeState(StateCurrent()))
        StatePop();
    fDeviceManufacturer.clear();
    fDeviceIMEI.clear();
    fDeviceVersion.clear();
    fDeviceName.clear();
    fSentParts.clear();
    fLateFinalOwed = false;
    fGate->setOpen(false);
    TmdCustomATProcessor::DoMediumClosed();
    // Nothing can answer a line that was outstanding on the closed link.
    fATState = atIdle;
    fGate->kick();
}

void TmdGsm::Update()
{
    if (Device() && Active())
        DoMediumOpened();
}

void TmdGsm::GsmInitialize()
{
    fPINStatus = pinUnknown;
    if (fAutodetect) {
        SetCashReply(true);
        StatePush(gsAutodetect);
        QueueClear();
        bool detected = false;
        for (int i = 0; i < DriverCount(); ++i) {
            setDriverIndex(i);
            LogText(dlDetail, QStringLiteral("Check driver: ") + Driver()->Caption());
            if (DriverCmdExecute(gsmDetect) && !IsReplyError(ReplyLast())) {
                LogText(dlDetail, QStringLiteral("=== Autodetect driver: ") + Driver()->Caption());
                detected = true;
                break;
            }
        }
        if (!detected) {
            // With no driver loaded the default driver (OK and ERROR only)
            // stands in for driver 0.
            setDriverIndex(DriverCount() > 0 ? 0 : -1);
            LogText(dlDetail, QStringLiteral("=== Autodetect failed. Use default driver: ") + Driver()->Caption());
        }
        StatePop();
        SetCashReply(false);
    } else {
        LogText(dlDetail, QStringLiteral("=== Use selected driver: ") + Driver()->Caption());
    }
    fGsmAT = gtNokia;
    StatePush(gsInit);
    fSentParts.abandon();
    QueueClear();
    GsmInitQueue();
    QueueStart();
}

void TmdGsm::GsmInitQueue()
{
    static const int steps[] = { gsmInit, gsmGetManufacturer, gsmGetModel, gsmGetVersion,
                                 gsmGetPINStatus, gsmSetPIN, gsmGetIMEI, gsmGetIMSI,
                                 gsmGetSMSMem, gsmGetBatteryStatus, gsmGetSignalStatus,
                                 gsmSetPDUMode };
    for (int id : steps)
        DriverCmdQueue(id);
    DriverCmdQueue(fNewSmsMode == nsmSkipSave ? gsmSMSNotifyDirect : gsmSMSNotifyEnable);
    DriverCmdQueue(gsmRingNotifyEnable);

    if (!fInitCommands.isEmpty()) {
        static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
        const QStringList lines = CmdExpandMacros(fInitCommands).split(lineEnd, Qt::SkipEmptyParts);
        for (const QString &line : lines)
            QueueAdd(line + QLatin1Char('\r'));
    }
}

bool TmdGsm::IsReplyError(const TATReply *aReply)
{
    if (StateCurrent() != gsAutodetect)
        return TmdCustomATProcessor::IsReplyError(aReply);
    // Detection: only an identity pattern of the expected kind whose order is
    // the line number of the detection line counts.
    if (!aReply || !Driver() || aReply->idResponse < 0 || aReply->idResponse >= Driver()->ResponseCount())
        return true;
    const TCommEventNew *pattern = Driver()->Responses(aReply->idResponse);
    const TATCommand *line = LineOf(aReply);
    const int expected = line ? line->idExpectedReply : ExpectedReply();
    if (pattern->Tag != expected)
        return true;
    return line && pattern->iOrder != line->idOrder;
}

TGsmPinStatus TmdGsm::ParsePinStatus(const QByteArray &aText)
{
    static const struct { const char *fragment; TGsmPinStatus status; } fragments[] = {
        { " ERROR:", pinError },
        { ": READY\r", pinReady },
        { ": SIM PIN\r", pinPIN },
        { ": SIM PUK\r", pinPUK },
        { ": SIM PIN2\r", pinPIN2 },
        { ": SIM PUK2\r", pinPUK2 },
        { ": PH-SIM PIN\r", pinPhSimPIN },
        { ": PH-NET PIN\r", pinPhNetPIN },
    };
    for (const auto &f : fragments) {
        if (aText.contains(f.fragment))
            return f.status;
    }
    return pinUnknown;
}

QString TmdGsm::PinStatusName(TGsmPinStatus aStatus)
{
    static const char *const names[] = { "Unknown",  "Error",    "Ready",      "SIM PIN",   "SIM PUK",
                                         "SIM PIN2", "SIM PUK2", "PH-SIM PIN", "PH-NET PIN" };
    const int i = int(aStatus);
    return QString::fromLatin1(i >= 0 && i < 9 ? names[i] : names[0]);
}

QString TmdGsm::ReplyStripPrefix(const QString &aText)
{
    qsizetype b = 0, e = aText.size();
    while (b < e && IsBlankOrControl(aText.at(b)))
        ++b;
    while (e > b && IsBlankOrControl(aText.at(e - 1)))
        --e;
    QString s = aText.mid(b, e - b);
    const qsizetype colon = s.indexOf(QLatin1Char(':'));
    if (s.startsWith(QLatin1Char('+')) && colon >= 0)
        s.remove(0, colon + 1);
    return s;
}

void TmdGsm::HandleInitReply(const TATReply *aReply)
{
    const TATCommand *line = LineOf(aReply);
    if (!line)
        return;
    const QString useful = ToText(aReply->sDataUseful);
    switch (line->idCmd) {
    case gsmGetModel:
        fDeviceName = useful;
        break;
    case gsmGetIMEI:
        fDeviceIMEI = useful;
        LoadMemoryTypes();
        break;
    case gsmGetVersion:
        fDeviceVersion = useful;
        break;
    case gsmGetManufacturer:
        fDeviceManufacturer = useful;
        break;
    case gsmGetBatteryStatus:
        ParseBatteryReply(useful, line);
        break;
    case gsmGetSignalStatus:
        ParseSignalReply(useful, line);
        break;
    case gsmGetSMSMem:
        ParseMemoryState(useful, true);
        break;
    case gsmGetIMSI:
        fDeviceIMSI = useful;
        break;
    case gsmGetPINStatus: {
        fPINStatus = ParsePinStatus(aReply->sData);
        bool skip = true;
        if (fPINStatus == pinReady) {
            LogText(dlDetail, QStringLiteral("PIN is READY"));
        } else if (fPINStatus == pinPIN) {
            LogText(dlDetail, QStringLiteral("PIN is NECESSARY"));
            if (fPIN.isEmpty()) {
                LogText(dlDetail, QStringLiteral("PIN is empty. Entering is skipped."));
                DoGsmErrorNotify(useful);
            } else {
                skip = false;
            }
        } else {
            LogText(dlDetail, QStringLiteral("PIN has unacceptable status."));
            DoGsmErrorNotify(useful);
        }
        // Skip the PIN entry line that follows; a driver without one must
        // not lose the line after it instead.
        if (skip && fCommandIndex >= 0 && fCommandIndex < QueueCount()) {
            const int next = QueueObject(fCommandIndex);
            if (next >= 0 && next < Driver()->CommandCount() && Driver()->Commands(next)->idCmd == gsmSetPIN)
                ++fCommandIndex;
        }
        break;
    }
    default:
        break;
    }
}

bool TmdGsm::DoReplyOK()
{
    const TATReply *reply = Reply();
    bool goOn = true;
    if (ATState() == atQWaitReply) {
        switch (StateCurrent()) {
        case gsInit:
            HandleInitReply(reply);
            break;
        case gsPhoneBookRead:
            goOn = HandlePhoneBookReply(reply);
            break;
        case gsDiagnostic:
            goOn = HandleDiagnosticReply(reply);
            break;
        default:
            break;
        }
    }
    const bool base = TmdCustomATProcessor::DoReplyOK();
    return goOn && base;
}

void TmdGsm::DoError()
{
    const TGsmSessionState state = StateCurrent();
    const bool queued = ATState() == atQWaitReply;
    if (state == gsInit) {
        const TATCommand *line = LineOf(Reply());
        if (line && line->idCmd == gsmSetPIN) {
            LogText(dlSimple, QStringLiteral("Enter PIN/PUK is failed!"));
            if (fOnPinRefused)
                fOnPinRefused(this);
        }
    }
    if (queued
        && ((state == gsInit && fIgnoreInitErrors) || state == gsDiagnostic
            || (state == gsPhoneBookRead && PhoneBookReader::MayFailAt(CommandIndex())))) {
        QueueNext();
        return;
    }
    TmdCustomATProcessor::DoError();
    if (queued)
        fSentParts.abandon();
}

void TmdGsm::DoTimeout()
{
    const bool queued = ATState() == atQWaitReply;
    TmdCustomATProcessor::DoTimeout();
    // A PDU that got no answer in time may still get it late.
    if (queued)
        fSentParts.abandon(false);
}

void TmdGsm::DoQueueFinished()
{
    const TGsmSessionState s = StatePop();
    switch (s) {
    case gsInit:
        if (fOnAfterInit)
            fOnAfterInit(this);
        break;
    case gsPhoneBookRead:
        if (fOnPhoneListFinish)
            fOnPhoneListFinish(this);
        break;
    case gsDiagnostic:
        if (fOnDiagnostic) {
            bool flBreak = false;
            fOnDiagnostic(this, QString(), QString(), flBreak);
        }
        break;
    case gsSmsList:
        if (fOnSmsListItem)
            fOnSmsListItem(this, QString(), 0, nullptr);
        break;
    default:
        break;
    }
    // Every reference arrives before the final OK of its part, so what is
    // left of this message never got one.
    fSentParts.abandon();
    TmdCustomATProcessor::DoQueueFinished();
}

// ---------------------------------------------------------------------------
// Memories, battery, signal, PIN, diagnostics

void TmdGsm::LoadMemoryTypes()
{
    fMemTypesWrite.clear();
    fMemTypesRead.clear();
    fMemTypesSpecial.clear();
    slPhoneBookType.clear();
    const TmdCustomATDriver *d = Driver();
    if (!d)
        return;
    const auto fill = [d](int id, QStringList &list) {
        for (int i = 1;; ++i) {
            const int at = d->IndexOfSetting(id, i);
            if (at < 0)
                break;
            list.append(d->Settings(at)->fCommand);
        }
    };
    fill(gsmSMSMemWrite, fMemTypesWrite);
    fill(gsmSMSMemRead, fMemTypesRead);
    fill(gsmSMSMemSpec, fMemTypesSpecial);
    for (int t = pltMem; t <= pltUnknown; ++t) {
        const int at = d->IndexOfSetting(gsmPhoneBookMem, t);
        if (at >= 0)
            slPhoneBookType.append({ d->Settings(at)->fCommand, TmdPhoneBookType(t) });
    }
}

void TmdGsm::ParseMemoryState(const QString &aText, bool withNames)
{
    const QString text = ReplyStripPrefix(aText);
    int field = 1;
    const auto readOne = [&](QString &name, int &used, int &total) {
        if (withNames) {
            const QString n = GetField(text, field++);
            if (!n.isEmpty())
                name = n;
        }
        used = ToIntOr(GetField(text, field++), -1);
        total = ToIntOr(GetField(text, field++), -1);
    };
    readOne(fMemoryRead, fMemReadUsed, fMemReadTotal);
    readOne(fMemoryWrite, fMemWriteUsed, fMemWriteTotal);
    readOne(fMemorySpecial, fMemSpecUsed, fMemSpecTotal);
}

void TmdGsm::ParseBatteryReply(const QString &aText, const TATCommand *aLine)
{
    if (!aLine || aLine->idCmd != gsmGetBatteryStatus)
        return;
    const QString text = ReplyStripPrefix(aText);
    const int p1 = aLine->Data[0], p2 = aLine->Data[1];
    if (p1 != 0)
        fBatteryIsCharging = GetField(text, p1) == QLatin1String("1");
    if (p2 != 0)
        fBatteryLevel = ToIntOr(GetField(text, p2), 0);
}

void TmdGsm::ParseSignalReply(const QString &aText, const TATCommand *aLine)
{
    if (!aLine || aLine->idCmd != gsmGetSignalStatus)
        return;
    const QString text = ReplyStripPrefix(aText);
    const int p1 = aLine->Data[0], p2 = aLine->Data[1];
    if (p1 != 0)
        fSignalQuality = ToIntOr(GetField(text, p1), 0);
    fSignalQualityMax = p2 != 0 ? p2 : 31;
    // TS 27.007 +CSQ: 99 means "not known".
    if (fSignalQuality > fSignalQualityMax)
        fSignalQuality = 0;
}

void TmdGsm::UpdateMemoryState()
{
    Guarded(false, [this] {
        if (ReplyIsOk(Execute(gsmSetSMSMem)))
            ParseMemoryState(ToText(ReplyLast()->sDataUseful), false);
        return true;
    });
}

void TmdGsm::UpdateBatteryInfo()
{
    Guarded(false, [this] {
        if (ReplyIsOk(Execute(gsmGetBatteryStatus)))
            ParseBatteryReply(ToText(ReplyLast()->sDataUseful), LineOf(ReplyLast()));
        return true;
    });
}

void TmdGsm::UpdateSignalInfo()
{
    Guarded(false, [this] {
        if (ReplyIsOk(Execute(gsmGetSignalStatus)))
            ParseSignalReply(ToText(ReplyLast()->sDataUseful), LineOf(ReplyLast()));
        return true;
    });
}

QString TmdGsm::PINGetStatus()
{
    return Guarded(PinStatusName(pinUnknown), [this] {
        fPINStatus = pinUnknown;
        if (ReplyIsOk(Execute(gsmGetPINStatus)))
            fPINStatus = ParsePinStatus(ReplyLast()->sData);
        return PinStatusName(fPINStatus);
    });
}

bool TmdGsm::PINApply()
{
    return Guarded(false, [this] {
        if (fPIN.isEmpty() || !ReplyIsOk(Execute(gsmSetPIN)))
            return false;
        fGate->pumpFor(kPinSettle);
        return true;
    });
}

void TmdGsm::RunDiagnostic()
{
    Guarded(false, [this] {
        StatePush(gsDiagnostic);
        fSentParts.abandon();
        QueueClear();
        DriverCmdQueue(gsmDiagnostics);
        QueueStart();
        return true;
    });
}

bool TmdGsm::HandleDiagnosticReply(const TATReply *aReply)
{
    const TATCommand *line = LineOf(aReply);
    if (!line || line->idCmd != gsmDiagnostics)
        return true;
    const QString reply = ToText(aReply->sData);
    bool flBreak = true;
    if (fOnDiagnostic)
        fOnDiagnostic(this, line->fCommand.trimmed(), reply.trimmed(), flBreak);
    LogText(dlDetail, QStringLiteral("Diagnostic:") + line->fCommand + QStringLiteral(" Reply:") + reply);
    return flBreak;
}

void TmdGsm::setNewSmsMode(TgsmNewSmsMode v)
{
    if (v == fNewSmsMode)
        return;
    fNewSmsMode = v;
    Guarded(false, [this, v] {
        return Execute(v == nsmSkipSave ? gsmSMSNotifyDirect : gsmSMSNotifyEnable);
    });
}

QString TmdGsm::CmdSendAndWaitResult(const QByteArray &sAT)
{
    return Guarded(QString(), [this, &sAT] { return TmdCustomATProcessor::CmdSendAndWaitResult(sAT); });
}

// ---------------------------------------------------------------------------
// Sending

void TmdGsm::SmsSend(const QString &aPhone, const QString &aText, bool aConfirm)
{
    TmdPduSms sms(false);
    sms.setPhone(aPhone);
    sms.setAutoCutText(true);
    sms.setText(aText);
    sms.setDateTime(QDateTime::currentDateTime());
    sms.setConfirm(aConfirm);
    SmsSend(&sms);
}

void TmdGsm::SmsSend(TmdPduSms *aPDU)
{
    if (!aPDU)
        return;
    Guarded(false, [this, aPDU] {
        quint32 message = 0;
        int reference = -1;
        QueueMessage(aPDU, message, reference, {});
        return true;
    });
}

int TmdGsm::QueueMessage(TmdPduSms *aPDU, quint32 &aMessage, int &aReference,
                         const std::function<bool(int)> &aWanted)
{
    StatePush(gsSmsSend);
    fSentParts.abandon(false);
    QueueClear();
    aPDU->setServiceCenter(QString());
    aPDU->setIncoming(false);
    if (aReference < 0) {
        aReference = fIdMultiPartPDU;
        ++fIdMultiPartPDU;
    }
    aPDU->setPartId(aReference);
    const int total = aPDU->AutoCutText() ? aPDU->PartCount() : 1;
    aMessage = fSentParts.beginMessage(total, aMessage);
    fSmsPartRefused = false;
    int queued = 0;
    if (aPDU->AutoCutText()) {
        for (int n = 1; n <= aPDU->PartCount(); ++n) {
            if (aWanted && !aWanted(n))
                continue;
            aPDU->setPartNumber(n);
            SmsPduQueue(aPDU->AsPDU(), n);
            ++queued;
        }
    } else if (!aWanted || aWanted(1)) {
        SmsPduQueue(aPDU->AsPDU(), 1);
        ++queued;
    }
    hSmsSentEvent.reset();
    QueueStart();
    return queued;
}

void TmdGsm::SmsPduQueue(const QString &aPdu, int aNumber)
{
    fTmpSMSPdu = aPdu;
    // AT+CMGS=<length> counts the TPDU octets without the SMSC field, which
    // is always the empty "00" here (TS 27.005 3.5.1).
    fTmpSMSLength = int(aPdu.size() / 2) - 1;
    fSentParts.add(aPdu, aNumber);
    DriverCmdQueue(gsmSmsSendPdu);
}

void TmdGsm::Send()
{
    SmsSend(fPhoneNumber, fText, false);
}

void TmdGsm::LetWaitingJobsIn()
{
    // A handler handed over during the send (the +CNMA acknowledgement of a
    // directly delivered message above all: without it the network stops
    // delivering) runs as soon as the line is free, before the caller goes
    // on to its next message; the next command would wait for the line
    // anyway.
    fGate->runWaiting(std::chrono::milliseconds(TimeOut()));
}

bool TmdGsm::SmsSendWait()
{
    const bool signalled = WaitForReply(&hSmsSentEvent, quint32(fSmsSendWaitTime));
    return signalled && fReplyLastSentSms.idResponse == rkOk;
}

QString TmdGsm::SmsSendWaitRefID(const QString &aPhone, const QString &aText, bool aConfirm)
{
    return Guarded(QString(), [&] {
        LogText(dlDebug, QStringLiteral("SmsSendWaitRefID (\"%1\" , \"%2\", %3) ... ")
                             .arg(aPhone, aText)
                             .arg(aConfirm ? 1 : 0));
        SmsSend(aPhone, aText, aConfirm);
        LogText(dlDebug, QStringLiteral("... wait reply SmsSendWaitRefID ... "));
        const QString result = SmsSendWait() ? ToText(fReplyLastSentSms.sDataUseful) : QString();
        LogText(dlDebug, QStringLiteral("... SmsSendWaitRefID done: ") + result);
        LetWaitingJobsIn();
        return result;
    });
}

QString TmdGsm::SmsSendWaitRefID(TmdPduSms *aPDU)
{
    return Guarded(QString(), [&] {
        LogText(dlDebug, QStringLiteral("SmsSendWaitRefID(PDU) ... "));
        SmsSend(aPDU);
        LogText(dlDebug, QStringLiteral("... wait reply SmsSendWaitRefID(pdu) ... "));
        const QString result = SmsSendWait() ? ToText(fReplyLastSentSms.sDataUseful) : QString();
        LogText(dlDebug, QStringLiteral("... SmsSendWaitRefID (pdu) done: %1 ").arg(result));
        LetWaitingJobsIn();
        return result;
    });
}

QString TmdGsm::SmsSendWaitRefID(TmdSmsSubmit &aSubmit)
{
    return Guarded(QString(), [&] {
        LogText(dlDebug, QStringLiteral("SmsSendWaitRefID (\"%1\" , \"%2\", %3) ... ")
                             .arg(aSubmit.phone, aSubmit.text)
                             .arg(aSubmit.confirm ? 1 : 0));
        TmdPduSms sms(false);
        sms.setPhone(aSubmit.phone);
        sms.setAutoCutText(true);
        sms.setText(aSubmit.text);
        sms.setDateTime(QDateTime::currentDateTime());
        sms.setConfirm(aSubmit.confirm);
        // Asked here, with the session the caller's: a confirmation that came
        // while this try waited for the line is already counted.
        aSubmit.queued = QueueMessage(&sms, aSubmit.message, aSubmit.reference, aSubmit.wanted);
        aSubmit.total = sms.AutoCutText() ? sms.PartCount() : 1;
        QString result;
        if (aSubmit.queued > 0) {
            LogText(dlDebug, QStringLiteral("... wait reply SmsSendWaitRefID ... "));
            result = SmsSendWait() ? ToText(fReplyLastSentSms.sDataUseful) : QString();
        }
        LogText(dlDebug, QStringLiteral("... SmsSendWaitRefID done: ") + result);
        LetWaitingJobsIn();
        return result;
    });
}

void TmdGsm::DoSmsSentNotify(const QString &aText)
{
    // The oldest PDU still owed an answer: the modem answers in order. A
    // late answer to an earlier message's part is no news for the wait.
    // An overdue PDU's answer: its line's final OK follows, and is no answer
    // to the command outstanding now.
    fLateFinalOwed = fSentParts.overdue().has_value();
    fSentPart = fSentParts.takeAnswered();
    const quint32 inHand = fSentParts.sending();
    if (fSentPart && inHand != 0 && fSentPart->message == inHand && !fSentParts.hasPartsOf(inHand)) {
        fReplyLastSentSms.sDataUseful = AnsiCodePage::fromUnicode(aText);
        // The outcome of the send goes in the matched-pattern field: the
        // waiting SmsSendWait reads it there. A part refused on the way
        // makes the message fail.
        fReplyLastSentSms.idResponse = fSmsPartRefused ? rkError : rkOk;
        hSmsSentEvent.set();
    }
    LogText(dlDetail, QStringLiteral("Sms Sent Notify: ") + aText);
    std::unique_ptr<TmdPduSms> part;
    if (fSentPart && fOnSmsSent) {
        part = std::make_unique<TmdPduSms>(false);
        part->setAsPDU(fSentPart->pdu);
    }
    if (fOnSmsSent)
        fOnSmsSent(this, aText, ToIntOr(aText, 0), part.get());
    fSentPart.reset();
}

void TmdGsm::DoGsmErrorNotify(const QString &aText)
{
    LogText(dlDetail, QStringLiteral("GSM Error: ") + aText);
    const auto failed = fSentParts.takeAnswered();
    const quint32 inHand = fSentParts.sending();
    if (failed && failed->message == inHand && fSentParts.hasPartsOf(inHand) && ATState() == atQWaitReply) {
        // A part refused after its PDU (TS 27.005 3.2.5): the modem is ready
        // for the next command, and the later parts go on; the caller sends
        // the refused one again.
        fSmsPartRefused = true;
        QueueNext();
    } else if (!failed || failed->message == inHand) {
        // The late answer of an earlier message's part leaves the send in
        // hand alone; any other error ends it.
        fReplyLastSentSms.sDataUseful.clear();
        fReplyLastSentSms.idResponse = rkError; // read by SmsSendWait, as above
        hSmsSentEvent.set();
        if (inHand != 0) {
            // No final OK follows +CMS ERROR, so the queue is over and the
            // parts after this one will not be sent.
            fSentParts.abandon();
            if (ATState() == atQWaitReply) {
                QueueClear();
                TimeoutStart(0);
                fATState = atIdle;
            }
        }
    }
    if (fOnGsmError)
        fOnGsmError(this, aText);
}

// ---------------------------------------------------------------------------
// Notifications

void TmdGsm::DoReply(TATReply *aReply)
{
    if (StateCurrent() == gsDiagnostic) {
        TmdCustomATProcessor::DoReply(aReply);
        return;
    }
    const TCommEventNew *pattern = nullptr;
    if (aReply && Driver() && aReply->idResponse >= 0 && aReply->idResponse < Driver()->ResponseCount())
        pattern = Driver()->Responses(aReply->idResponse);
    if (fLateFinalOwed && pattern && pattern->Tag == rkOk) {
        fLateFinalOwed = false;
        LogText(dlDetail, QStringLiteral("Final result of an earlier message's part: skipped"));
        return;
    }
    switch (pattern ? pattern->Tag : -1) {
    case rkSmsSent:
        StateReset(gsSmsSentData);
        fNotice.begin(UnsolicitedLines::ToLineEnd);
        break;
    case rkGsmError:
        StateReset(gsGsmErrorData);
        fNotice.begin(UnsolicitedLines::ToLineEnd);
        break;
    case rkSmsStored:
        flSmsNotifyNokiaMode = pattern->Data == 1;
        BeginNotice(gsSmsNotifyData, UnsolicitedLines::ToLineEnd);
        break;
    case rkRing:
        BeginNotice(gsRingData, UnsolicitedLines::ToLineEnd);
        break;
    case rkSmsListItem:
        if (StateCurrent() == gsSmsList)
            BeginNotice(gsSmsListItemData, UnsolicitedLines::TwoLines);
        break;
    case rkSmsDirect:
        BeginNotice(gsSmsDirectData, UnsolicitedLines::TwoLines);
        break;
    case rkOther:
        BeginNotice(gsOtherData, UnsolicitedLines::ToLineEnd);
        break;
    default:
        TmdCustomATProcessor::DoReply(aReply);
        break;
    }
}

bool TmdGsm::IsNoticeState(TGsmSessionState aState)
{
    switch (aState) {
    case gsSmsSentData:
    case gsGsmErrorData:
    case gsSmsNotifyData:
    case gsSmsDirectData:
    case gsRingData:
    case gsOtherData:
    case gsSmsListItemData:
        return true;
    default:
        return false;
    }
}

void TmdGsm::BeginNotice(TGsmSessionState aState, UnsolicitedLines::Extent aExtent)
{
    // A notice arrives whenever the network has something, in the middle of
    // the start-up queue as well: what the session was doing stays below it.
    // One cut short by the next pattern is replaced.
    if (IsNoticeState(StateCurrent()))
        StatePop();
    StatePush(aState);
    fNotice.begin(aExtent);
}

qsizetype TmdGsm::ReceiveBufferSize() const
{
    return TmdCustomATProcessor::ReceiveBufferSize() + fNotice.capacity() * qsizetype(sizeof(QChar));
}

bool TmdGsm::ProcessChar(char Ch)
{
    const bool completed = TmdCustomATProcessor::ProcessChar(Ch);
    if (completed)
        return true;
    const TGsmSessionState state = StateCurrent();
    switch (state) {
    case gsSmsSentData:
    case gsGsmErrorData:
    case gsSmsNotifyData:
    case gsRingData:
    case gsOtherData:
    case gsSmsDirectData:
    case gsSmsListItemData:
        break;
    default:
        return false;
    }
    const bool cutBefore = fNotice.discarded() > 0;
    const bool complete = fNotice.add(AnsiCodePage::toUnicode(Ch), Ch == '\r');
    // Said once: the reply collected alongside has mostly said it already.
    if (!cutBefore && fNotice.discarded() > 0 && fReplyDiscarded == 0)
        LogText(dlSimple, QStringLiteral("Unsolicited line longer than %1 characters: the rest of it is discarded")
                              .arg(kMaxReplyBytes));
    if (!complete)
        return false;
    const QString text = fNotice.text();
    fNotice.clear();
    if (state == gsSmsSentData || state == gsGsmErrorData)
        StateReset(gsNone);
    else
        StatePop();
    switch (state) {
    case gsSmsSentData:
        DoSmsSentNotify(text);
        break;
    case gsGsmErrorData:
        DoGsmErrorNotify(text);
        break;
    case gsSmsNotifyData:
        StartSmsThread(text, false);
        break;
    case gsRingData:
        DoRingNotify(text);
        break;
    case gsOtherData:
        DoOtherNotify(text);
        break;
    case gsSmsDirectData:
        StartSmsThread(text, true);
        break;
    case gsSmsListItemData:
        DoSmsListItem(text);
        break;
    default:
        break;
    }
    return false;
}

void TmdGsm::DoSmsNotify(const QString &aText)
{
    if (!fOnSmsReceived)
        return;
    QString mem = GetField(aText, 1);
    int index = ToIntOr(GetField(aText, 2), 1);
    int offset = 0;
    // Phones that number the phone memory after the SIM memory.
    if (flSmsNotifyNokiaMode && (mem == QLatin1String("ME") || mem == QLatin1String("MT"))) {
        fMemoryRead = QStringLiteral("SM");
        UpdateMemoryState();
        offset = fMemReadTotal;
        mem = QStringLiteral("ME");
    }
    if (index > offset)
        index -= offset;
    LogText(dlDetail, QStringLiteral("Sms Notify: %1 mem: %2, id: %3").arg(aText, mem).arg(uint(index)));
    TmdPduSms *sms = nullptr;
    if (fNewSmsMode == nsmRead) {
        fMemoryRead = mem;
        sms = SmsGet(index);
    }
    fOnSmsReceived(this, mem, index, sms);
}

void TmdGsm::DoSmsDirectNotify(const QString &aText)
{
    LogText(dlDetail, QStringLiteral("Sms Direct Notify: ") + aText);
    // The acknowledgement (TS 27.005 3.4.4 +CNMA) is sent without waiting. Its
    // reply time-out stays armed, so a modem that never answers cannot leave
    // the session waiting for ever.
    DriverCmdSend(gsmSMSDirectConfirm);
    if (fOnSmsReceived) {
        fPduSms->setAsPDU(SecondLine(aText));
        fOnSmsReceived(this, QString(), 0, fPduSms.get());
    }
}

void TmdGsm::DoRingNotify(const QString &aText)
{
    const QString number = GetField(aText, 1);
    LogText(dlDetail, QStringLiteral("Ring Notify: ") + aText);
    if (fOnRing)
        fOnRing(this, number);
}

void TmdGsm::DoOtherNotify(const QString &aText)
{
    LogText(dlDetail, QStringLiteral("Other Notify: ") + aText);
    if (fOnUnsolicited)
        fOnUnsolicited(this, aText);
}

void TmdGsm::DoSmsListItem(const QString &aText)
{
    LogText(dlDetail, QStringLiteral("Sms List Item: ") + aText);
    if (!fOnSmsListItem)
        return;
    const int index = ToIntOr(GetField(aText, 1), 1);
    fPduSms->setAsPDU(SecondLine(aText));
    fOnSmsListItem(this, fMemoryRead, index, fPduSms.get());
}

// ---------------------------------------------------------------------------
// Stored messages and calls

void TmdGsm::SmsList(bool flWait, TSmsStatus status)
{
    Guarded(false, [this, flWait, status] {
        fGetSmsListStatus = status;
        StatePush(gsSmsList);
        if (flWait) {
            Execute(gsmSMSList);
            StatePop();
        } else {
            fSentParts.abandon();
            QueueClear();
            DriverCmdQueue(gsmSMSList);
            QueueStart();
        }
        return true;
    });
}

void TmdGsm::ParseSmsReadReply(const QByteArray &aData)
{
    fPduSms->Clear();
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    slReply = ToText(aData).trimmed().split(lineEnd);
    // An empty location answers with OK alone; a stored message with the
    // +CMGR header, the PDU line, an empty line and OK (TS 27.005 3.4.3).
    if (slReply.size() < 3)
        return;
    fPduSms->setAsPDU(slReply.at(1).trimmed());
}

TmdPduSms *TmdGsm::SmsGet(int Index)
{
    return Guarded(static_cast<TmdPduSms *>(nullptr), [this, Index] {
        if (fMemoryRead.isEmpty())
            fMemoryRead = QStringLiteral("SM");
        fTmpSMSId = Index;
        fPduSms->Clear();
        StatePush(gsSmsRead);
        if (ReplyIsOk(Execute(gsmSMSReadPDU)))
            ParseSmsReadReply(ReplyLast()->sData);
        StatePop();
        return fPduSms.get();
    });
}

QString TmdGsm::SmsGetText(int Index)
{
    const TmdPduSms *sms = SmsGet(Index);
    return sms ? sms->Text() : QString();
}

bool TmdGsm::SmsDelete(int aIndex)
{
    return Guarded(false, [this, aIndex] {
        fTmpSMSId = aIndex;
        return ReplyIsOk(Execute(gsmSMSDelete));
    });
}

bool TmdGsm::MakeCall(const QString &aPhoneNumber)
{
    if (!IsPhoneBookNumber(aPhoneNumber)) {
        fErrorString = QStringLiteral("Number to call refused: \"%1\" holds characters other than dialling digits")
                           .arg(aPhoneNumber);
        Log(dlSimple, QStringLiteral("mdGsm: ") + fErrorString);
        return false;
    }
    return Guarded(false, [this, &aPhoneNumber] {
        fCallPhoneNumber = aPhoneNumber;
        return ReplyIsOk(Execute(gsmCallVoice));
    });
}

void TmdGsm::AnswerCall()
{
    Guarded(false, [this] { return Execute(gsmCallAnswer); });
}

void TmdGsm::Hungup()
{
    Guarded(false, [this] { return Execute(gsmCallHungup); });
}

// ---------------------------------------------------------------------------
// Phone book

QString TmdGsm::PhoneBookMemName() const
{
    for (const auto &entry : slPhoneBookType) {
        if (entry.second == fPhoneListType)
            return entry.first;
    }
    return QStringLiteral("??");
}

std::array<quint8, 8> TmdGsm::PhoneBookFields(const TATCommand *aLine) const
{
    const int setting = Driver() ? Driver()->IndexOfSetting(gsmPhoneBookMem, int(fPhoneListType)) : -1;
    return setting >= 0 ? Driver()->Settings(setting)->Data : aLine->Data;
}

bool TmdGsm::HandlePhoneBookReply(const TATReply *aReply)
{
    const TATCommand *line = LineOf(aReply);
    if (!line)
        return true;
    const QString useful = ToText(aReply->sDataUseful);
    switch (line->idCmd) {
    case gsmGetPhoneBookMem:
        fPhoneBookReader.ReadState(useful, line);
        break;
    case gsmGetPhoneBookMemRange:
        fPhoneBookReader.ReadRange(useful, line);
        break;
    case gsmPhoneBookRead: {
        if (line->Data[0] == 0)
            break;
        bool flBreak = fPhoneBookReader.ReadRecord(useful, PhoneBookFields(line), fPhoneListType);
        if (fOnPhoneListProgress)
            fOnPhoneListProgress(this, flBreak);
        if (!flBreak) {
            // Read the next location with the same line.
            if (fCommandIndex > 0 && fCommandIndex <= QueueCount())
                slCommands[fCommandIndex - 1] = CmdExpandMacros(line->fCommand);
            return false;
        }
        fPhoneBookReader.Finish();
        break;
    }
    default:
        break;
    }
    return true;
}

void TmdGsm::PhoneBookRead()
{
    Guarded(false, [this] {
        StatePush(gsPhoneBookRead);
        fPhoneBookReader.Start();
        fSentParts.abandon();
        QueueClear();
        DriverCmdQueue(gsmSetPhoneBookMem);
        DriverCmdQueue(gsmGetPhoneBookMem);
        DriverCmdQueue(gsmGetPhoneBookMemRange);
        DriverCmdQueue(gsmPhoneBookRead);
        QueueStart();
        return true;
    });
}

bool TmdGsm::PhoneBookWrite(const QString &aPhone, const QString &aName, int aIndex, TmdPhoneRecordType aType)
{
    Q_UNUSED(aType)
    // The number goes into the command line between quotes: anything but
    // dialling characters could end the string or the line.
    if (!IsPhoneBookNumber(aPhone)) {
        fErrorString = QStringLiteral("Phone book number refused: \"%1\" holds characters other than dialling digits")
                           .arg(aPhone);
        Log(dlSimple, QStringLiteral("mdGsm: ") + fErrorString);
        return false;
    }
    return Guarded(false, [&] {
        fPhoneBookReader.setRecordNo(aIndex);
        fTmpRecPhone = aPhone;
        fTmpRecName = aName;
        return ReplyIsOk(Execute(gsmPhoneBookWrite));
    });
}

bool TmdGsm::PhoneBookDel(int aIndex)
{
    return Guarded(false, [this, aIndex] {
        fPhoneBookReader.setRecordNo(aIndex);
        return ReplyIsOk(Execute(gsmPhoneBookDel));
    });
}

void TmdGsm::UpdatePhoneListState()
{
    Guarded(false, [this] {
        if (!Execute(gsmSetPhoneBookMem))
            return false;
        if (Execute(gsmGetPhoneBookMem))
            fPhoneBookReader.ReadState(ToText(ReplyLast()->sDataUseful), LineOf(ReplyLast()));
        if (Execute(gsmGetPhoneBookMemRange))
            fPhoneBookReader.ReadRange(ToText(ReplyLast()->sDataUseful), LineOf(ReplyLast()));
        return true;
    });
}
