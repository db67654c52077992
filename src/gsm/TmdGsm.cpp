/*
 * Runs a modem session on top of the AT command processor: detects the driver, works through a
 * start-up queue, executes single commands, and turns unsolicited lines into callbacks. Most
 * public operations go through Guarded, which moves the call to the session's own thread and keeps
 * it apart from other commands. The state stack is shared by everything: what lies on top decides
 * how DoReplyOK, DoError, DoTimeout and DoQueueFinished treat a queue. An unsolicited line passes
 * from DoReply, which makes a collecting state current, to ProcessChar, which gathers the text and
 * calls the handler from the table. Long operations return once their queue has started and report
 * their end through a callback, while waiting ones answer directly.
 */
#include "TmdGsm.h"

#include "SessionGate.h"

#include "AnsiCodePage.h"
#include "BuiltinDrivers.h"
#include "TSmsThread.h"

#include <QLocale>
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

// The whole trimmed text must be a decimal number: " 12 " gives 12, while "12a" and an empty text
// give the fallback.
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
    // Skipping two characters presumes CR LF: in "ab\r\ncd\r" the CR is at 2, so the rest from 4
    // is taken and trimmed to "cd". A text that ends at its CR gives an empty string.
    return text.mid(cr + 2).trimmed();
}

} // namespace

TmdGsm::TmdGsm(QObject *parent)
    : TmdCustomATProcessor(parent)
{
    setLogPrefix(QStringLiteral("mdGsm: "));
    // The callback member is tested at each change and not here, so a handler may be set or
    // removed at any time after construction.
    lStateStack.setOnChange([this] {
        if (fOnGsmChangeState)
            fOnGsmChangeState(this);
    });
    // Keys are stored in lower case because CommandIdOf lower-cases the name it looks up; an entry
    // stored otherwise would not be found.
    for (const auto &n : kGsmCommandNames)
        slGsmCommands.insert(QString::fromLatin1(n.name).toLower(), n.id);

    fPduSms = std::make_unique<TmdPduSms>(true);
    fSmsThread = std::make_unique<TSmsThread>(this);
    fPhoneList = std::make_unique<TmdPhoneBook>();
    fPhoneBookReader = PhoneBookReader(fPhoneList.get());

    for (const auto &d : BuiltinDrivers::list())
        AddDriverFromString(d.first, LoadResourceText(d.second));
    // Driver 0 is just a starting point: with autodetection on, GsmInitialize tries the whole list
    // and selects the driver anew.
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
        // Session names are tried first, ignoring case and surrounding blanks. A null command or a
        // name not in the table is left to the base class.
        const auto it = slGsmCommands.constFind(aCommand->fName.trimmed().toLower());
        if (it != slGsmCommands.constEnd())
            return it.value();
    }
    return TmdCustomATProcessor::CommandIdOf(aCommand);
}

TMacroValues TmdGsm::MacroValues() const
{
    // The values are taken from the fields as they are at the moment of the call, so an operation
    // must store its arguments before it executes its line. SmsDelete(7), for example, sets
    // fTmpSMSId first, so that "<SMSid>" stands for "7".
    return TMacroValues {
        { QLatin1String("<SMSid>"), QString::number(fTmpSMSId) },
        { QLatin1String("<SMSrmem>"), fDevice.memoryRead },
        { QLatin1String("<SMSwmem>"), fDevice.memoryWrite },
        { QLatin1String("<SMSsmem>"), fDevice.memorySpecial },
        { QLatin1String("<CallPhoneNumber>"), fCallPhoneNumber },
        { QLatin1String("<PIN>"), fPIN },
        { QLatin1String("<SmsStatus>"), QString::number(int(fGetSmsListStatus)) },
    } + fPhoneBookReader.MacroValues();
}

// ---------------------------------------------------------------------------
// Keeping commands apart

template <typename R, typename F>
R TmdGsm::Guarded(R aRefused, F &&f)
{
    // From another thread the call is repeated inside the session, and the result keeps the value
    // of aRefused if the job is not run. The job refers to locals of this frame, so RunInSession
    // must not return while the job can still run.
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
    // Calls nest: ReadICCID uses CmdSendAndWaitResult, itself guarded, within its own guarded
    // body, so the gate is entered again before the first entry is left. Each entry needs its
    // leaveCommand, which is reached when f returns normally.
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

int TmdGsm::NoticesPending() const
{
    return fSmsThread->Pending();
}

int TmdGsm::NoticesDropped() const
{
    return fSmsThread->DroppedCount();
}

bool TmdGsm::Execute(int aCmdId)
{
    return DriverCmdExecute(aCmdId);
}

bool TmdGsm::ReplyIsOk(bool executed) const
{
    // In ReplyIsOk(Execute(id)) the argument is evaluated first, so ReplyLast is read after the
    // command has run. When nothing was executed the last reply is not consulted, as it would
    // belong to an earlier command.
    return executed && !const_cast<TmdGsm *>(this)->IsReplyError(ReplyLast());
}

const TATCommand *TmdGsm::LineOf(const TATReply *aReply) const
{
    // The index refers to the command list of the driver selected now, so a reply must be resolved
    // before the driver is changed. Callers have to expect null, which stands for a reply that
    // belongs to no line of this driver.
    if (!aReply || !Driver() || aReply->idDriverCmd < 0 || aReply->idDriverCmd >= Driver()->CommandCount())
        return nullptr;
    return Driver()->Commands(aReply->idDriverCmd);
}

// ---------------------------------------------------------------------------
// Opening, closing and start-up

void TmdGsm::DoMediumOpened()
{
    TmdCustomATProcessor::DoMediumOpened();
    // The gate is marked open before start-up because GsmInitialize already sends commands, and
    // RunInSession refuses jobs while the link counts as closed.
    fGate->setOpen(true);
    fSubmit.clear();
    if (Active())
        GsmInitialize();
}

void TmdGsm::DoMediumClosed()
{
    // A line cut off by the closing never completes.
    if (CodeOfState(StateCurrent()))
        StatePop();
    // Identity values belong to the modem and SIM of the closed link; kept, they could be reported
    // for a different one after the next opening.
    fDevice.forgetIdentity();
    fSubmit.clear();
    fGate->setOpen(false);
    TmdCustomATProcessor::DoMediumClosed();
    // Nothing can answer a line that was outstanding on the closed link.
    fATState = atIdle;
    // Comes after the state has been set to idle, so that whatever the gate checks now no longer
    // finds an outstanding line.
    fGate->kick();
}

void TmdGsm::Update()
{
    // Repeats the opening sequence for a device that is already there, start-up included. Without
    // a device or while inactive it does nothing.
    if (Device() && Active())
        DoMediumOpened();
}

void TmdGsm::GsmInitialize()
{
    fDevice.pinStatus = pinUnknown;
    if (fAutodetect) {
        SetCashReply(true);
        // This state changes what IsReplyError means: while it is on top, only a matching identity
        // pattern counts as success. It must be on the stack before the first detection line and
        // off again before the start-up queue, whose replies need the ordinary test.
        StatePush(gsAutodetect);
        QueueClear();
        bool detected = false;
        for (int i = 0; i < DriverCount(); ++i) {
            setDriverIndex(i);
            LogText(dlDetail, QStringLiteral("Check driver: ") + Driver()->Caption());
            // The first driver that matches wins and the rest are not tried, so the order of the
            // driver list decides between two drivers that would both recognise the modem.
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
    // Pushed before the queue starts, since the replies are handled according to it. It stays
    // until DoQueueFinished pops it and, finding gsInit, calls fOnAfterInit; this method returns
    // long before that.
    StatePush(gsInit);
    fSubmit.abandon();
    QueueClear();
    GsmInitQueue();
    QueueStart();
}

void TmdGsm::GsmInitQueue()
{
    // The order matters. The PIN line directly follows the PIN status line, because SkipPinEntry
    // looks at just the next queue entry. The IMEI line precedes the memory query, because
    // HandleInitReply loads the driver's memory types when the IMEI reply comes.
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
        // Placeholders are filled while the queue is being built, so they carry the values known
        // before the modem has answered any of these lines. A text of "ATE0", a line break, a
        // blank line and "AT+CMEE=1" becomes two entries, each ending in one CR.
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
    // A detection line of order 2 is satisfied only by a pattern of the expected kind that also
    // has order 2; the same kind with order 1 is an error, which makes GsmInitialize try the next
    // line or driver. With no line to compare, the kind alone decides.
    const TCommEventNew *pattern = Driver()->Responses(aReply->idResponse);
    const TATCommand *line = LineOf(aReply);
    const int expected = line ? line->idExpectedReply : ExpectedReply();
    if (pattern->Tag != expected)
        return true;
    return line && pattern->iOrder != line->idOrder;
}

void TmdGsm::HandleInitReply(const TATReply *aReply)
{
    const TATCommand *line = LineOf(aReply);
    if (!line)
        return;
    const QString useful = ToText(aReply->sDataUseful);
    // The IMEI reply serves as the moment to load the memory types, whatever its text says; the
    // reply itself is still read below.
    if (line->idCmd == gsmGetIMEI)
        LoadMemoryTypes();
    if (line->idCmd != gsmGetPINStatus) {
        fDevice.read(*line, useful);
        return;
    }
    // The status is parsed from the whole reply, while the extracted part serves only as the text
    // of an error notice.
    ReadPinStatus(aReply->sData, useful);
}

void TmdGsm::ReadPinStatus(const QByteArray &aData, const QString &useful)
{
    fDevice.pinStatus = GsmDeviceState::ParsePinStatus(aData);
    // The PIN line is let through in a single case: the SIM asks for the PIN and one is
    // configured. A ready SIM needs none, and with an empty PIN or any other status the line is
    // skipped and an error notice given, so that no entry attempt is wasted.
    bool skip = true;
    if (fDevice.pinStatus == pinReady) {
        LogText(dlDetail, QStringLiteral("PIN is READY"));
    } else if (fDevice.pinStatus == pinPIN) {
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
    if (skip)
        SkipPinEntry();
}

void TmdGsm::SkipPinEntry()
{
    // Skip the PIN entry line that follows; a driver without one must not
    // lose the line after it instead.
    if (fCommandIndex >= 0 && fCommandIndex < QueueCount()) {
        // While a reply is handled, fCommandIndex already points at the entry to send next. If
        // each start-up step gave one line, the status line is entry 4, the index is 5 and names
        // the PIN line, and raising it to 6 goes on with the IMEI. The range test on the object
        // matters because entries added as plain text belong to no driver command.
        const int next = QueueObject(fCommandIndex);
        if (next >= 0 && next < Driver()->CommandCount() && Driver()->Commands(next)->idCmd == gsmSetPIN)
            ++fCommandIndex;
    }
}

bool TmdGsm::DoReplyOK()
{
    const TATReply *reply = Reply();
    bool goOn = true;
    // The handlers run before the base class, while the queue position still belongs to the line
    // just answered: the PIN check moves that position and the phone book rewrites that line.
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
    // The base class is called whatever the handler answered, but it cannot overrule a false, with
    // which the phone book asks for its line once more.
    return goOn && base;
}

void TmdGsm::DoError()
{
    // State and queue position kind are noted first, because the base call further down may change
    // both and the test after it needs the old value.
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
    // These errors do not end the queue: any start-up line when errors are to be ignored, any
    // diagnostic line, and those phone book lines that the reader allows to fail. The state stays
    // on the stack, so the following replies are still handled for the same purpose.
    if (queued
        && ((state == gsInit && fIgnoreInitErrors) || state == gsDiagnostic
            || (state == gsPhoneBookRead && PhoneBookReader::MayFailAt(CommandIndex())))) {
        QueueNext();
        return;
    }
    TmdCustomATProcessor::DoError();
    if (queued)
        fSubmit.abandon();
}

void TmdGsm::DoTimeout()
{
    const bool queued = ATState() == atQWaitReply;
    const bool starting = queued && StateCurrent() == gsInit;
    // CommandIndex already stands on the next entry, so the line that got no answer is one before
    // it. It is noted here with the partial reply, since the base class may alter the queue and
    // the reply buffer.
    const int current = CommandIndex() - 1;
    const int object = current >= 0 && current < QueueCount() ? QueueObject(current) : -1;
    const QByteArray partial = Reply()->sData;
    TmdCustomATProcessor::DoTimeout();
    // A PDU that got no answer in time may still get it late.
    if (queued)
        fSubmit.abandon(false);
    if (!starting)
        return;
    // Some modems answer AT+CPIN? with the +CPIN: line and never a final
    // result; the line alone says the SIM's state (TS 27.007 8.3), and
    // whether the PIN line that follows is needed.
    // Without it the state is not known: no PIN is spent on a SIM that may
    // not ask for one.
    if (object >= 0 && object < Driver()->CommandCount() && Driver()->Commands(object)->idCmd == gsmGetPINStatus) {
        if (partial.contains("+CPIN:")) {
            // A reply cut off before its line end, such as "+CPIN: READY", gets a CR so that it is
            // parsed as a finished line. From here it is treated as an ordinary status reply,
            // including the decision whether the PIN line is skipped.
            QByteArray line = partial;
            if (!line.endsWith('\r') && !line.endsWith('\n'))
                line.append('\r');
            ReadPinStatus(line, ToText(line).trimmed());
        } else {
            SkipPinEntry();
        }
    }
    // A line without its final result is a start-up error like any other.
    if (fIgnoreInitErrors && IsLinkOpen())
        QueueNext();
}

void TmdGsm::DoQueueFinished()
{
    // The state is popped before any callback, so a handler already sees the session without the
    // finished operation on its stack.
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
            // Empty command and reply texts mark the end of the diagnostic; the flag is not looked
            // at afterwards.
            fOnDiagnostic(this, QString(), QString(), flBreak);
        }
        break;
    case gsSmsList:
        // An empty memory name, index 0 and a null message mark the end of the list, so a handler
        // must test the pointer before using it.
        if (fOnSmsListItem)
            fOnSmsListItem(this, QString(), 0, nullptr);
        break;
    default:
        break;
    }
    // Every reference arrives before the final OK of its part, so what is
    // left of this message never got one.
    fSubmit.abandon();
    TmdCustomATProcessor::DoQueueFinished();
}

// ---------------------------------------------------------------------------
// Memories, battery, signal, PIN, diagnostics

void TmdGsm::LoadMemoryTypes()
{
    fDevice.loadMemoryTypes(Driver());
    fPhoneBookReader.LoadTypes(Driver());
}

void TmdGsm::UpdateMemoryState()
{
    // The value returned from the body exists because Guarded needs one. After a refusal or an
    // error reply the stored figures are left as they were, so a caller cannot tell from here
    // whether they are fresh.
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

void TmdGsm::UpdateNetworkInfo()
{
    // Each query enters the session separately, so another command may run between the two. One
    // that is refused hands an empty text to its parser.
    fDevice.operatorName = GsmDeviceState::ParseOperator(CmdSendAndWaitResult("AT+COPS?\r"));
    fDevice.registration = GsmDeviceState::ParseRegistration(CmdSendAndWaitResult("AT+CREG?\r"));
}

bool TmdGsm::CanQueryNow() const
{
    const SessionGate *gate = Gate();
    // The test for waiting jobs keeps a casual query from going ahead of commands already handed
    // over. The answer is a snapshot, and a command started on it can still be refused.
    return gate->isIdle() && gate->canStartCommand() && !gate->hasWaiting();
}

bool TmdGsm::DriverHas(TGsmCommandId aIdCmd) const
{
    const TmdCustomATDriver *driver = Driver();
    if (!driver)
        return false;
    for (int i = 0; i < driver->CommandCount(); ++i) {
        if (driver->Commands(i)->idCmd == aIdCmd)
            return true;
    }
    return false;
}

QString TmdGsm::PINGetStatus()
{
    return Guarded(GsmDeviceState::PinStatusName(pinUnknown), [this] {
        // Cleared before asking, so that a failed query answers with the name of the unknown
        // status and not with the one read last. A refused call answers with the same name.
        fDevice.pinStatus = pinUnknown;
        if (ReplyIsOk(Execute(gsmGetPINStatus)))
            fDevice.pinStatus = GsmDeviceState::ParsePinStatus(ReplyLast()->sData);
        return GsmDeviceState::PinStatusName(fDevice.pinStatus);
    });
}

bool TmdGsm::PINApply()
{
    return Guarded(false, [this] {
        if (fPIN.isEmpty() || !ReplyIsOk(Execute(gsmSetPIN)))
            return false;
        // The pause is spent inside the guarded section, so no other command reaches the SIM
        // during these 500 ms. An empty PIN or a failed entry returns before it.
        fGate->pumpFor(kPinSettle);
        return true;
    });
}

void TmdGsm::RunDiagnostic()
{
    Guarded(false, [this] {
        // Returns as soon as the queue has started. Replies then come to HandleDiagnosticReply one
        // by one, and DoQueueFinished pops the state and reports the end.
        StatePush(gsDiagnostic);
        fSubmit.abandon();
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
    // True is the default, so without a handler the queue simply moves on. The flag is handed to
    // the handler first and then returned to DoReplyOK.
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
    // Stored before the command is tried and kept even if it is refused, so a mode chosen while
    // the link is closed takes effect when GsmInitQueue builds the next start-up queue.
    fNewSmsMode = v;
    Guarded(false, [this, v] {
        return Execute(v == nsmSkipSave ? gsmSMSNotifyDirect : gsmSMSNotifyEnable);
    });
}

QString TmdGsm::CmdSendAndWaitResult(const QByteArray &sAT)
{
    // The base version is named explicitly, since an unqualified call would come back to this
    // method. A refused call gives an empty string.
    return Guarded(QString(), [this, &sAT] { return TmdCustomATProcessor::CmdSendAndWaitResult(sAT); });
}

// ---------------------------------------------------------------------------
// Sending

void TmdGsm::SmsSend(const QString &aPhone, const QString &aText, bool aConfirm)
{
    // The body's result says only that the message was given to fSubmit, not that the modem
    // accepted it, and it is dropped here. SmsSendWaitRefID is the form that waits and answers
    // with the reference.
    Guarded(false, [&] {
        fSubmit.send(aPhone, aText, aConfirm);
        return true;
    });
}

void TmdGsm::SmsSend(TmdPduSms *aPDU)
{
    if (!aPDU)
        return;
    Guarded(false, [&] {
        fSubmit.send(*aPDU);
        return true;
    });
}

void TmdGsm::SmsPduQueue(const QString &aPdu, int aNumber)
{
    fSubmit.queuePart(aPdu, aNumber);
}

void TmdGsm::Send()
{
    SmsSend(fPhoneNumber, fText, false);
}

bool TmdGsm::SmsSendWait()
{
    return fSubmit.wait();
}

QString TmdGsm::SmsSendWaitRefID(const QString &aPhone, const QString &aText, bool aConfirm)
{
    return Guarded(QString(), [&] { return fSubmit.sendWait(aPhone, aText, aConfirm); });
}

QString TmdGsm::SmsSendWaitRefID(TmdPduSms *aPDU)
{
    if (!aPDU)
        return QString();
    return Guarded(QString(), [&] { return fSubmit.sendWait(*aPDU); });
}

QString TmdGsm::SmsSendWaitRefID(TmdSmsSubmit &aSubmit)
{
    return Guarded(QString(), [&] { return fSubmit.sendWait(aSubmit); });
}

void TmdGsm::DoSmsSentNotify(const QString &aText)
{
    fSubmit.referenceArrived(aText);
}

void TmdGsm::DoGsmErrorNotify(const QString &aText)
{
    // Reached from two sides: through the table for a "+CMS ERROR:" line, and from ReadPinStatus
    // during start-up, when no message is being sent.
    fSubmit.errorArrived(aText);
}

// ---------------------------------------------------------------------------
// Notifications

// The unsolicited result codes the session collects, by the kind of the
// driver pattern that announces them (the prefix is the usual one). A code
// that answers the send in hand resets the state stack, and so ends the send
// when its text is complete; any other is collected on top of the stack,
// above whatever the session is doing, and taken off again when complete.
const TmdGsm::UnsolicitedCode TmdGsm::kUnsolicitedCodes[] = {
    { "+CMGS:", rkSmsSent, gsSmsSentData, UnsolicitedLines::ToLineEnd, &TmdGsm::DoSmsSentNotify, true, false },
    { "+CMS ERROR:", rkGsmError, gsGsmErrorData, UnsolicitedLines::ToLineEnd, &TmdGsm::DoGsmErrorNotify, true, false },
    { "+CMTI:", rkSmsStored, gsSmsNotifyData, UnsolicitedLines::ToLineEnd, &TmdGsm::SmsStoredArrived, false, false },
    { "+CLIP:", rkRing, gsRingData, UnsolicitedLines::ToLineEnd, &TmdGsm::DoRingNotify, false, false },
    { "+CMGL:", rkSmsListItem, gsSmsListItemData, UnsolicitedLines::TwoLines, &TmdGsm::DoSmsListItem, false, true },
    { "+CMT:", rkSmsDirect, gsSmsDirectData, UnsolicitedLines::TwoLines, &TmdGsm::SmsDirectArrived, false, false },
    { "+CUSD:", rkUssd, gsUssdData, UnsolicitedLines::QuotedLine, &TmdGsm::UssdArrived, false, false },
    { "", rkOther, gsOtherData, UnsolicitedLines::ToLineEnd, &TmdGsm::DoOtherNotify, false, false },
};

const TmdGsm::UnsolicitedCode *TmdGsm::CodeOfKind(int aKind)
{
    for (const UnsolicitedCode &code : kUnsolicitedCodes) {
        if (code.kind == aKind)
            return &code;
    }
    return nullptr;
}

// Also answers whether the session is collecting an unsolicited line at all: null means it is not.
// This relies on each collecting state standing in the table once and on no other operation using
// one of them.
const TmdGsm::UnsolicitedCode *TmdGsm::CodeOfState(TGsmSessionState aState)
{
    for (const UnsolicitedCode &code : kUnsolicitedCodes) {
        if (code.state == aState)
            return &code;
    }
    return nullptr;
}

void TmdGsm::DoReply(TATReply *aReply)
{
    // During a diagnostic the replies are themselves the result, so even patterns that look like
    // notices go to the base class and are not split off.
    if (StateCurrent() == gsDiagnostic) {
        TmdCustomATProcessor::DoReply(aReply);
        return;
    }
    const TCommEventNew *pattern = nullptr;
    if (aReply && Driver() && aReply->idResponse >= 0 && aReply->idResponse < Driver()->ResponseCount())
        pattern = Driver()->Responses(aReply->idResponse);
    // Asked before anything else sees the pattern, so that a final result fSubmit wants skipped is
    // not taken as the answer to the line now outstanding.
    if (pattern && fSubmit.skipsFinal(pattern->Tag))
        return;
    const UnsolicitedCode *code = pattern ? CodeOfKind(pattern->Tag) : nullptr;
    if (!code) {
        TmdCustomATProcessor::DoReply(aReply);
        return;
    }
    // List items count only while a list is running. Each completed item is popped again, which
    // brings gsSmsList back to the top in time for the next one.
    if (code->listOnly && StateCurrent() != gsSmsList)
        return;
    // Remembered from the pattern because the notice text does not show it; DoSmsNotify uses it
    // later to decide how the index is to be read.
    if (code->kind == rkSmsStored)
        flSmsNotifyNokiaMode = pattern->Data == 1;
    // With gsInit on the stack, a "+CLIP:" gives gsInit, gsRingData, and completing it leaves
    // gsInit again. A "+CMGS:" instead replaces the whole stack, which ends at gsNone once its
    // text is complete.
    if (code->resetsStack) {
        StateReset(code->state);
    } else {
        // A notice arrives whenever the network has something, in the middle
        // of the start-up queue as well: what the session was doing stays
        // below it. One cut short by the next pattern is replaced.
        if (CodeOfState(StateCurrent()))
            StatePop();
        StatePush(code->state);
    }
    fNotice.begin(code->extent);
}

qsizetype TmdGsm::ReceiveBufferSize() const
{
    return TmdCustomATProcessor::ReceiveBufferSize() + fNotice.capacity() + fNoticeBytes.capacity();
}

bool TmdGsm::ProcessChar(char Ch)
{
    // The base class sees each character first. One that completes something there is not added to
    // the notice text.
    const bool completed = TmdCustomATProcessor::ProcessChar(Ch);
    if (completed)
        return true;
    const UnsolicitedCode *code = CodeOfState(StateCurrent());
    if (!code)
        return false;
    const bool cutBefore = fNotice.discarded() > 0;
    const bool complete = fNotice.add(Ch);
    // Said once: the reply collected alongside has mostly said it already.
    if (!cutBefore && fNotice.discarded() > 0 && fReplyDiscarded == 0)
        LogText(dlSimple, QStringLiteral("Unsolicited line longer than %1 characters: the rest of it is discarded")
                              .arg(kMaxReplyBytes));
    if (!complete)
        return false;
    const QString text = fNotice.text();
    // The raw bytes are kept beside the text for handlers that must decode them on their own, as
    // UssdArrived does, and are dropped once the handler returns. The collector is emptied and the
    // state taken off before the call, so the handler finds the session as it was before the
    // notice.
    fNoticeBytes = fNotice.bytes();
    fNotice.clear();
    if (code->resetsStack)
        StateReset(gsNone);
    else
        StatePop();
    (this->*code->handler)(text);
    fNoticeBytes.clear();
    // A completed notice is not reported as a completed reply, since the command that may be
    // outstanding still waits for its own.
    return false;
}

void TmdGsm::SmsStoredArrived(const QString &aText)
{
    // The notice is passed on and not worked off here: DoSmsNotify may send commands and wait for
    // their replies, which cannot be done from within the processing of a received character.
    fSmsThread->Deliver(aText, false);
}

void TmdGsm::SmsDirectArrived(const QString &aText)
{
    // Acknowledged before delivery, so that the confirmation does not depend on how soon the
    // worker or the application's handler gets to the message.
    fAcknowledgement.acknowledge();
    fSmsThread->Deliver(aText, true);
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
        // The SIM is made the current memory so that the query below yields its size, which is the
        // offset to take off. With 20 SIM places, "ME",25 becomes place 5 of ME, while an index of
        // 20 or less stays as it is.
        fDevice.memoryRead = QStringLiteral("SM");
        UpdateMemoryState();
        offset = fDevice.memReadTotal;
        mem = QStringLiteral("ME");
    }
    if (index > offset)
        index -= offset;
    LogText(dlDetail, QStringLiteral("Sms Notify: %1 mem: %2, id: %3").arg(aText, mem).arg(uint(index)));
    TmdPduSms *sms = nullptr;
    if (fNewSmsMode == nsmRead) {
        // SmsGet reads from the memory named in this field, so it must be set first; it also
        // remains the current memory for later calls.
        fDevice.memoryRead = mem;
        sms = SmsGet(index);
    }
    // The message pointer is null unless the mode is nsmRead and SmsGet was not refused. It points
    // to the session's single message object, which the next message overwrites, so a handler must
    // copy what it wants to keep.
    fOnSmsReceived(this, mem, index, sms);
}

void TmdGsm::DoSmsDirectNotify(const QString &aText)
{
    LogText(dlDetail, QStringLiteral("Sms Direct Notify: ") + aText);
    // Acknowledged already, when its text was read.
    if (fOnSmsReceived) {
        fPduSms->setAsPDU(SecondLine(aText));
        // The empty memory name and index 0 tell the handler that the message has no storage
        // place. The object is the shared one here as well.
        fOnSmsReceived(this, QString(), 0, fPduSms.get());
    }
}

void TmdGsm::CmdSend(const QByteArray &aCmd)
{
    // Runs ahead of every command written through this method, so an acknowledgement still owed
    // goes out before the next command.
    fAcknowledgement.sendOwed();
    TmdCustomATProcessor::CmdSend(aCmd);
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
    // The item names just its index, so the memory reported is the one currently selected; an
    // unreadable index becomes 1. The message object is reused for the following item.
    const int index = ToIntOr(GetField(aText, 1), 1);
    fPduSms->setAsPDU(SecondLine(aText));
    fOnSmsListItem(this, fDevice.memoryRead, index, fPduSms.get());
}

// ---------------------------------------------------------------------------
// Stored messages and calls

void TmdGsm::SmsList(bool flWait, TSmsStatus status)
{
    Guarded(false, [this, flWait, status] {
        // Set before the line is expanded, as it supplies "<SmsStatus>".
        fGetSmsListStatus = status;
        StatePush(gsSmsList);
        // The waiting form executes the one line and pops its own state. The queued form leaves
        // the state for DoQueueFinished, which also reports the end of the list.
        if (flWait) {
            Execute(gsmSMSList);
            StatePop();
        } else {
            fSubmit.abandon();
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
    // After trimming, a stored message splits into header, PDU, an empty part and "OK", so the PDU
    // is part 1. "OK" alone gives one part, and the message stays as cleared above.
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
        if (fDevice.memoryRead.isEmpty())
            fDevice.memoryRead = QStringLiteral("SM");
        fTmpSMSId = Index;
        // Cleared before reading, so that an error reply or an empty place yields an empty message
        // and not the previous one. Null is returned only when the command was refused; otherwise
        // the caller gets the session's own object, which it must not delete.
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
    // Checked before the session is entered, because the number takes the place of
    // "<CallPhoneNumber>" in the command line, where a CR would end the line early.
    if (!PhoneBookReader::IsNumber(aPhoneNumber)) {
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
    return fPhoneBookReader.MemName();
}

bool TmdGsm::HandlePhoneBookReply(const TATReply *aReply)
{
    const TATCommand *line = LineOf(aReply);
    bool flBreak = true;
    // Replies that the reader does not take as an entry, such as those of the preparing lines,
    // return true and let the queue go on. For an entry, the progress handler receives the flag
    // before it is tested.
    if (!line || !fPhoneBookReader.ReadReply(*line, ToText(aReply->sDataUseful), Driver(), flBreak))
        return true;
    if (fOnPhoneListProgress)
        fOnPhoneListProgress(this, flBreak);
    if (flBreak) {
        fPhoneBookReader.Finish();
        return true;
    }
    // Read the next location with the same line.
    if (fCommandIndex > 0 && fCommandIndex <= QueueCount())
        slCommands[fCommandIndex - 1] = CmdExpandMacros(line->fCommand);
    // False keeps the queue on this line. If the reading line is entry 3, fCommandIndex is 4 and
    // entry 3 has just been written anew with the reader's current placeholder values.
    return false;
}

void TmdGsm::PhoneBookRead()
{
    Guarded(false, [this] {
        StatePush(gsPhoneBookRead);
        fPhoneBookReader.Start();
        fSubmit.abandon();
        QueueClear();
        // The memory is chosen first, then its state and range are asked for, and the entries are
        // read last. DoError lets a line fail according to its position in this queue, so a step
        // added, removed or moved here must be matched in PhoneBookReader::MayFailAt.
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
    if (!PhoneBookReader::IsNumber(aPhone)) {
        fErrorString = QStringLiteral("Phone book number refused: \"%1\" holds characters other than dialling digits")
                           .arg(aPhone);
        Log(dlSimple, QStringLiteral("mdGsm: ") + fErrorString);
        return false;
    }
    return Guarded(false, [&] {
        // Record number and entry must be in the reader before the line is executed, since the
        // placeholders of the phone book commands are filled from it.
        fPhoneBookReader.setRecordNo(aIndex);
        fPhoneBookReader.setEntry(aPhone, aName);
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
        // Without the memory selected the other two queries could describe a different one, so
        // nothing is read then.
        if (!Execute(gsmSetPhoneBookMem))
            return false;
        if (Execute(gsmGetPhoneBookMem))
            fPhoneBookReader.ReadState(ToText(ReplyLast()->sDataUseful), LineOf(ReplyLast()));
        if (Execute(gsmGetPhoneBookMemRange))
            fPhoneBookReader.ReadRange(ToText(ReplyLast()->sDataUseful), LineOf(ReplyLast()));
        return true;
    });
}

// ---------------------------------------------------------------------------
// Identity

QString TmdGsm::ReadIMEI()
{
    return Guarded(QString(), [this] {
        // An error reply gives an empty string, even if an IMEI is known from start-up; the stored
        // value is left untouched.
        if (!ReplyIsOk(Execute(gsmGetIMEI)))
            return QString();
        if (const TATCommand *line = LineOf(ReplyLast()))
            fDevice.read(*line, ToText(ReplyLast()->sDataUseful));
        return fDevice.imei;
    });
}

QString TmdGsm::ReadICCID()
{
    return Guarded(QString(), [this] {
        QString iccid;
        // A driver may lack this line, so it is looked for before it is executed. A missing line,
        // an error reply and an unreadable answer all lead to the direct read of the SIM file
        // below.
        if (DriverHas(gsmGetICCID) && ReplyIsOk(Execute(gsmGetICCID)))
            iccid = GsmDeviceState::ParseIccid(ToText(ReplyLast()->sDataUseful));
        // EF_ICCID is 2FE2 (12258), ten octets, readable without the PIN.
        if (iccid.isEmpty())
            iccid = GsmDeviceState::ParseSimIccid(CmdSendAndWaitResult("AT+CRSM=176,12258,0,0,10\r"));
        if (iccid.isEmpty())
            LogText(dlSimple, QStringLiteral("ICCID not read: neither AT+CCID nor AT+CRSM gave one"));
        // Stored even when empty, so that the number of a previously read card does not remain.
        fDevice.iccid = iccid;
        return iccid;
    });
}

// ---------------------------------------------------------------------------
// USSD

UssdReply TmdGsm::Ussd(const QString &aCode, std::chrono::milliseconds aTimeout)
{
    QString reason;
    // A code that cannot be sent is refused with its reason before the session is entered, so it
    // costs no waiting for an idle modem.
    if (!UssdReply::CheckCode(aCode, &reason)) {
        UssdReply refused;
        refused.fail(UssdReply::BadCode, reason);
        LogText(dlSimple, QStringLiteral("USSD: ") + reason);
        return refused;
    }
    UssdReply busy;
    // The refusal is prepared in advance, because Guarded needs the value it returns when the body
    // is not run.
    busy.fail(UssdReply::Refused, QStringLiteral("Запрос USSD %1 не отправлен: модем занят или порт закрыт").arg(aCode));
    return Guarded(busy, [&] { return RunUssd(aCode, aTimeout); });
}

UssdReply TmdGsm::RunUssd(const QString &aCode, std::chrono::milliseconds aTimeout)
{
    using namespace std::chrono;
    // The limit covers the whole request, the character set query included: of 30 s, 4 s spent
    // until the modem's OK leave 26 s for the network's answer. It does not cut the commands
    // themselves short.
    const auto deadline = steady_clock::now() + aTimeout;
    // Needed twice: the code is encoded in this character set, and UssdArrived decodes the answer
    // by it.
    fDevice.charset = GsmDeviceState::ParseCharset(CmdSendAndWaitResult("AT+CSCS?\r"));

    fUssdReply = UssdReply();
    // The old signal is cleared and waiting is switched on before the command is sent, because the
    // result may arrive while CmdSendAndWait is still running and would otherwise be logged as
    // unrequested.
    fUssdArrived.reset();
    fUssdWaiting = true;
    const QByteArray command = "AT+CUSD=1,\"" + UssdReply::EncodeCode(aCode, fDevice.charset) + "\",15\r";
    const bool finished = CmdSendAndWait(command);
    const bool refusedByModem = !finished || IsReplyError(ReplyLast());
    // An answer that came together with the OK needs no wait. The event must keep its signal past
    // a successful wait, since it is tested again below.
    if (!refusedByModem && !fUssdArrived.isSet()) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left.count() > 0)
            WaitForReply(&fUssdArrived, quint32(left.count()));
    }
    // From here on a late result is only logged by UssdArrived and no longer touches the reply.
    fUssdWaiting = false;

    UssdReply reply = fUssdReply;
    // An answer that arrived counts even when the command itself ended in an error. Without one,
    // the link is checked too, because a closed link also makes a command fail and must be
    // reported as closed and not as a refusal by the modem.
    if (!fUssdArrived.isSet()) {
        if (refusedByModem && IsLinkOpen()) {
            // "finished" separates the two modem failures: an error reply was received, or no
            // final result came at all.
            reply.fail(UssdReply::ModemError, finished
                           ? QStringLiteral("Модем отклонил запрос USSD %1").arg(aCode)
                           : QStringLiteral("Модем не ответил на запрос USSD %1").arg(aCode));
        } else if (!IsLinkOpen()) {
            reply.fail(UssdReply::Refused, QStringLiteral("Порт модема закрыт во время запроса USSD %1").arg(aCode));
        } else {
            const double seconds = duration_cast<duration<double>>(aTimeout).count();
            reply.fail(UssdReply::NoAnswer, QStringLiteral("Сеть не ответила на запрос USSD %1 за %2 с")
                                                .arg(aCode, QLocale(QLocale::Russian).toString(seconds)));
            // An answer that comes later would find the network's session
            // still open.
            CmdSendAndWait("AT+CUSD=2\r");
        }
    } else if (reply.mode() == UssdReply::FurtherActionRequired) {
        // The network holds the session open for the user's answer; the
        // gateway has none to give.
        CmdSendAndWait("AT+CUSD=2\r");
    }
    LogText(dlDetail, reply.ok() ? QStringLiteral("USSD reply (mode %1, dcs %2): %3")
                                       .arg(reply.mode())
                                       .arg(reply.dcs())
                                       .arg(reply.text())
                                 : QStringLiteral("USSD failed: ") + reply.errorString());
    return reply;
}

void TmdGsm::UssdArrived(const QString &aText)
{
    LogText(dlDetail, QStringLiteral("USSD Notify: ") + aText);
    // Only the first result of a request is taken; a second one would overwrite the reply that
    // RunUssd is about to copy.
    if (!fUssdWaiting || fUssdArrived.isSet()) {
        // A network-initiated USSD, or an answer after its request gave up.
        LogText(dlSimple, QStringLiteral("USSD result without a request in hand: ") + aText.trimmed());
        return;
    }
    // Parsed from the raw bytes, since the modem's character set decides how they are read. The
    // event is set afterwards, so RunUssd finds a complete reply when its wait ends.
    fUssdReply.parse(fNoticeBytes, fDevice.charset);
    fUssdArrived.set();
}
