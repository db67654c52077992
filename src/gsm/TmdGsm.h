#pragma once

#include "DirectAcknowledgement.h"
#include "GsmDeviceState.h"
#include "GsmStateStack.h"
#include "GsmTypes.h"
#include "PhoneBookReader.h"
#include "SmsSubmit.h"
#include "TmdCustomATProcessor.h"
#include "TmdPduSms.h"
#include "TmdPhoneBook.h"
#include "UnsolicitedLines.h"
#include "UssdReply.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class TSmsThread;

enum TgsmATType { gtNokia, gtSE };

// The GSM session: the AT command processor specialised for GSM modems and
// phones. It numbers the driver commands, registers the built-in model
// drivers, detects the model and runs the start-up sequence whenever the link
// opens, sends messages in PDU mode (its sending side: SmsSubmit), reports
// unsolicited result codes (+CMTI, +CMT, +CLIP, ...), reads stored
// messages and phone books, and runs USSD requests.
//
// Threads: see the session gate (SessionGate.h). New-message notifications
// go to the session's one TSmsThread through a bounded queue; it hands each
// handler over to the gate (RunInSession) and waits, so OnSmsReceived reaches
// the application on the session's thread, between two commands. Every operation below is a thin
// front that enters the gate as a command (Guarded): from another thread it
// is handed over, inside another operation's wait it is refused ("Session is
// busy, command refused").
class TmdGsm : public TmdCustomATProcessor
{
    Q_OBJECT
public:
    explicit TmdGsm(QObject *parent = nullptr);
    ~TmdGsm() override;

    // ---- overrides of the processor and the data processor ----
    void DoMediumClosed() override;
    void DoMediumOpened() override;
    TMacroValues MacroValues() const override;
    QString CmdSendAndWaitResult(const QByteArray &sAT) override;
    void CmdSend(const QByteArray &aCmd) override;
    bool ProcessChar(char Ch) override;
    qsizetype ReceiveBufferSize() const override;
    bool IsReplyError(const TATReply *aReply) override;
    void DoReply(TATReply *aReply) override;
    void DoError() override;
    bool DoReplyOK() override;
    void DoQueueFinished() override;
    int CommandIdOf(const TATCommand *aCommand) override;
    void DoTimeout() override;

    // ---- new virtual operations ----
    virtual void GsmInitQueue();
    virtual void GsmInitialize();
    virtual void DoSmsNotify(const QString &aText);
    virtual void DoSmsDirectNotify(const QString &aText);
    virtual void DoRingNotify(const QString &aText);
    virtual void DoOtherNotify(const QString &aText);
    virtual void DoSmsSentNotify(const QString &aText);
    virtual void DoGsmErrorNotify(const QString &aText);
    virtual void DoSmsListItem(const QString &aText);

    // ---- start-up and device state ----
    void Update();
    bool IsBusy() const { return StateCurrent() != gsNone; }
    void Abort() {}
    void UpdateMemoryState();
    void UpdateBatteryInfo();
    void UpdateSignalInfo();
    // +COPS? and +CREG? into the device state (TS 27.007 7.3, 7.2); an
    // ERROR leaves them unknown.
    void UpdateNetworkInfo();
    // A status query may run now: the session idle, outside a wait, with
    // nothing queued or waiting for it.
    bool CanQueryNow() const;
    // The driver in use has a line for the command (the signal reading, say).
    bool DriverHas(TGsmCommandId aIdCmd) const;
    QString PINGetStatus();
    bool PINApply();
    void RunDiagnostic();

    // ---- identity ----
    // AT+CGSN (the driver's gsmGetIMEI) once more, into the device state as
    // the start-up reads it; empty when refused or answered with an error,
    // the state keeping what it had.
    QString ReadIMEI();
    // The SIM's ICCID into the device state: the driver's gsmGetICCID
    // (AT+CCID, not a command of TS 27.007, so many modems refuse it), else
    // READ BINARY of EF_ICCID with AT+CRSM (TS 27.007 8.18). Empty, the state
    // emptied too, when neither gives one. Not in the start-up queue, whose
    // lines cannot fall back on another: asked once OnAfterInit has come.
    QString ReadICCID();

    // ---- USSD (TS 22.090, TS 27.007 7.15) ----
    // Sends aCode with AT+CUSD=1,"<code>",15 as one of the session's own
    // commands (never inside a send's command sequence) and waits up to
    // aTimeout for the network's +CUSD, which may come before the OK or
    // seconds after it. A code other than UssdReply::CheckCode allows is
    // refused before the modem. <m> 1, the network waiting for the user, is
    // answered with AT+CUSD=2, which closes the session; a request left
    // without an answer is cancelled the same way. The character set +CSCS
    // names (asked first) is the one of the code and of the answer.
    UssdReply Ussd(const QString &aCode, std::chrono::milliseconds aTimeout = std::chrono::seconds(30));

    // The readers of the replies to +CPMS (TS 27.005 3.2.2), +CBC and +CSQ
    // (TS 27.007 8.4, 8.5) into the device state; no command, no gate.
    // aLine: the driver line the reply answers, whose p1 and p2 name the
    // fields (a line of another command changes nothing).
    void ParseMemoryState(const QString &aText, bool aWithNames) { fDevice.readMemories(aText, aWithNames); }
    void ParseBatteryReply(const QString &aText, const TATCommand *aLine) { fDevice.readBattery(aText, aLine); }
    void ParseSignalReply(const QString &aText, const TATCommand *aLine) { fDevice.readSignal(aText, aLine); }

    // ---- state stack ----
    void StatePush(TGsmSessionState s) { lStateStack.push(s); }
    TGsmSessionState StatePop() { return lStateStack.pop(); }
    void StateReset(TGsmSessionState s) { lStateStack.reset(s); }
    TGsmSessionState StateCurrent() const { return lStateStack.current(); }
    int StateDepth() const { return lStateStack.depth(); }

    // ---- sending: fronts of SmsSubmit, entered as the session's commands ----
    void SmsSend(const QString &aPhone, const QString &aText, bool aConfirm);
    void SmsSend(TmdPduSms *aPDU);
    // aNumber: the part's number in its message (0: the next one).
    void SmsPduQueue(const QString &aPdu, int aNumber = 0);
    void Send();
    bool SmsSendWait();
    // The reference text of the message's last part; empty when the send
    // failed or was refused.
    QString SmsSendWaitRefID(const QString &aPhone, const QString &aText, bool aConfirm);
    QString SmsSendWaitRefID(TmdPduSms *aPDU);
    QString SmsSendWaitRefID(TmdSmsSubmit &aSubmit);
    int SmsSendWaitTime() const { return fSubmit.waitTime(); }
    void setSmsSendWaitTime(int aMs) { fSubmit.setWaitTime(aMs); }
    const std::optional<SmsSubmit::Part> &SmsSentPart() const { return fSubmit.sentPart(); }
    QStringList SentPartQueue() const { return fSubmit.pendingPdus(); }
    // Ends a send's wait at once (the program is ending).
    void AbortSmsSendWait() { fSubmit.abortWait(); }
    const TATReply *ReplyLastSentSms() const { return fSubmit.lastSent(); }
    // A PDU of the last try went to the modem and got no answer (SmsSubmit).
    bool SmsSendUnanswered() const { return fSubmit.lastTryUnanswered(); }

    // ---- stored messages and calls ----
    void SmsList(bool flWait, TSmsStatus status = ssAll);
    // The session's message object, cleared before the read so that a failed
    // read never hands over an earlier message; nullptr when refused.
    TmdPduSms *SmsGet(int Index);
    QString SmsGetText(int Index);
    bool SmsDelete(int aIndex);
    bool MakeCall(const QString &aPhoneNumber);
    void AnswerCall();
    void Hungup();

    // ---- phone book ----
    void PhoneBookRead();
    // A number other than PhoneBookReader::IsNumber is refused (false,
    // errorString()).
    bool PhoneBookWrite(const QString &aPhone, const QString &aName, int aIndex,
                        TmdPhoneRecordType aType = prtUnknown);
    bool PhoneBookDel(int aIndex);
    void UpdatePhoneListState();
    QString PhoneBookMemName() const;

    // Runs aJob on the session's thread once the session is idle, and waits
    // for it. Called from another thread; on the session's own thread the job
    // runs at once. False, without running it, when the session is going
    // away, or when the link is closed and no notice is in hand.
    // aFromNotice: called by the TSmsThread for a notice, which the session
    // waits for between two commands.
    bool RunInSession(std::function<void()> aJob, bool aFromNotice = false);
    // New-message notices waiting for their handler or being handled.
    int NoticesPending() const;
    // New-message notices dropped because too many were waiting.
    int NoticesDropped() const;

    // ---- properties ----
    bool Autodetect() const { return fAutodetect; }
    void setAutodetect(bool v) { fAutodetect = v; }
    QString Text() const { return fText; }
    void setText(const QString &v) { fText = v; }
    QString PhoneNumber() const { return fPhoneNumber; }
    void setPhoneNumber(const QString &v) { fPhoneNumber = v; }
    bool IgnoreInitErrors() const { return fIgnoreInitErrors; }
    void setIgnoreInitErrors(bool v) { fIgnoreInitErrors = v; }
    TgsmNewSmsMode NewSmsMode() const { return fNewSmsMode; }
    void setNewSmsMode(TgsmNewSmsMode v);
    QString PIN() const { return fPIN; }
    void setPIN(const QString &v)
    {
        fPIN = v;
        setLogSecret(v);
    }
    QString InitCommands() const { return fInitCommands; }
    void setInitCommands(const QString &v) { fInitCommands = v; }

    QString DeviceManufacturer() const { return fDevice.manufacturer; }
    QString DeviceName() const { return fDevice.name; }
    QString DeviceVersion() const { return fDevice.version; }
    QString DeviceIMEI() const { return fDevice.imei; }
    QString DeviceIMSI() const { return fDevice.imsi; }
    // Read by ReadICCID; emptied when the link closes.
    QString DeviceICCID() const { return fDevice.iccid; }
    QString MemoryRead() const { return fDevice.memoryRead; }
    void setMemoryRead(const QString &v) { fDevice.memoryRead = v; }
    QString MemoryWrite() const { return fDevice.memoryWrite; }
    void setMemoryWrite(const QString &v) { fDevice.memoryWrite = v; }
    QString MemorySpecial() const { return fDevice.memorySpecial; }
    void setMemorySpecial(const QString &v) { fDevice.memorySpecial = v; }
    QStringList MemTypesRead() const { return fDevice.memTypesRead; }
    QStringList MemTypesWrite() const { return fDevice.memTypesWrite; }
    QStringList MemTypesSpecial() const { return fDevice.memTypesSpecial; }
    int MemReadUsed() const { return fDevice.memReadUsed; }
    int MemReadTotal() const { return fDevice.memReadTotal; }
    int MemWriteUsed() const { return fDevice.memWriteUsed; }
    int MemWriteTotal() const { return fDevice.memWriteTotal; }
    int MemSpecUsed() const { return fDevice.memSpecUsed; }
    int MemSpecTotal() const { return fDevice.memSpecTotal; }
    TmdPhoneBook *PhoneList() const { return fPhoneList.get(); }
    TmdPhoneBookType PhoneListType() const { return fPhoneBookReader.Type(); }
    void setPhoneListType(TmdPhoneBookType v) { fPhoneBookReader.setType(v); }
    TgsmATType GsmAT() const { return fGsmAT; }
    void setGsmAT(TgsmATType v) { fGsmAT = v; }
    bool BatteryIsCharging() const { return fDevice.batteryIsCharging; }
    int BatteryLevel() const { return fDevice.batteryLevel; }
    int SignalQuality() const { return fDevice.signalQuality; }
    int SignalQualityMax() const { return fDevice.signalQualityMax; }
    QString OperatorName() const { return fDevice.operatorName; }
    int Registration() const { return fDevice.registration; }
    TGsmPinStatus PINStatus() const { return fDevice.pinStatus; }
    int IdMultiPartPDU() const { return fSubmit.nextReference(); }
    // The owned message object of received, read and listed messages.
    TmdPduSms *PduSms() const { return fPduSms.get(); }

    // ---- events ----
    void setOnSmsReceived(TmdSmsNotifyEvent h) { fOnSmsReceived = std::move(h); }
    void setOnSmsSent(TmdSmsNotifyEvent h) { fSubmit.setOnSmsSent(std::move(h)); }
    void setOnSmsListItem(TmdSmsNotifyEvent h) { fOnSmsListItem = std::move(h); }
    void setOnAfterInit(TmdNotifyEvent h) { fOnAfterInit = std::move(h); }
    // The SIM answered the PIN of the initialisation with an error.
    void setOnPinRefused(TmdNotifyEvent h) { fOnPinRefused = std::move(h); }
    // A new-message notice was dropped: too many were waiting.
    void setOnNoticeDropped(TmdGsmNotifyEvent h) { fOnNoticeDropped = std::move(h); }
    // Said by the new-message thread for each notice it drops.
    void NoticeDropped(const QString &aSms)
    {
        if (fOnNoticeDropped)
            fOnNoticeDropped(this, aSms);
    }
    void setOnPhoneListFinish(TmdNotifyEvent h) { fOnPhoneListFinish = std::move(h); }
    void setOnGsmChangeState(TmdNotifyEvent h) { fOnGsmChangeState = std::move(h); }
    void setOnRing(TmdGsmNotifyEvent h) { fOnRing = std::move(h); }
    void setOnGsmError(TmdGsmNotifyEvent h) { fSubmit.setOnGsmError(std::move(h)); }
    void setOnUnsolicited(TmdGsmNotifyEvent h) { fOnUnsolicited = std::move(h); }
    void setOnPhoneListProgress(TmdGsmProgressEvent h) { fOnPhoneListProgress = std::move(h); }

private:
    void LoadMemoryTypes();
    void ParseSmsReadReply(const QByteArray &aData);
    void HandleInitReply(const TATReply *aReply);
    // The SIM's state from the text of a +CPIN: answer; the PIN line that
    // follows in the start-up queue is skipped unless a PIN is to be entered.
    void ReadPinStatus(const QByteArray &aData, const QString &useful);
    void SkipPinEntry();
    bool HandlePhoneBookReply(const TATReply *aReply);
    bool HandleDiagnosticReply(const TATReply *aReply);
    // The driver line a reply answers, or nullptr.
    const TATCommand *LineOf(const TATReply *aReply) const;
    bool ReplyIsOk(bool executed) const;
    bool Execute(int aCmdId);
    void LogText(TDetailLevel aLevel, const QString &aText) const;

    // Runs f as one of the session's own commands (see the class comment);
    // refused, it returns aRefused.
    template <typename R, typename F>
    R Guarded(R aRefused, F &&f);

    // One unsolicited result code: the kind of the driver pattern that
    // announces it, the state that collects its text, how far the text goes,
    // and what handles the complete text.
    struct UnsolicitedCode
    {
        const char *prefix;
        int kind;
        TGsmSessionState state;
        UnsolicitedLines::Extent extent;
        void (TmdGsm::*handler)(const QString &aText);
        bool resetsStack; // it answers the send in hand
        bool listOnly;    // heard only while a listing runs; dropped otherwise
    };
    static const UnsolicitedCode kUnsolicitedCodes[];
    // nullptr: no unsolicited code of that kind, or collected in that state.
    static const UnsolicitedCode *CodeOfKind(int aKind);
    static const UnsolicitedCode *CodeOfState(TGsmSessionState aState);
    // A new-message line is complete: its handler goes to the TSmsThread.
    void SmsStoredArrived(const QString &aText);
    void SmsDirectArrived(const QString &aText);
    // A +CUSD result code is complete: the answer of the request in hand.
    void UssdArrived(const QString &aText);
    UssdReply RunUssd(const QString &aCode, std::chrono::milliseconds aTimeout);
    DirectAcknowledgement fAcknowledgement { *this };

    QString fText;
    QString fPhoneNumber;
    TmdSmsNotifyEvent fOnSmsReceived;
    GsmDeviceState fDevice;
    TmdNotifyEvent fOnAfterInit;
    TmdNotifyEvent fOnPinRefused;
    TmdGsmNotifyEvent fOnNoticeDropped;
    std::unique_ptr<TmdPduSms> fPduSms;
    QStringList slReply;
    TmdGsmNotifyEvent fOnRing;
    TmdGsmNotifyEvent fOnUnsolicited;
    // The text of the unsolicited result code being received, and the bytes
    // of the one being handled.
    UnsolicitedLines fNotice { kMaxReplyBytes };
    QByteArray fNoticeBytes;
    // The USSD request in hand: whether one waits, its answer, and the event
    // its wait ends on.
    bool fUssdWaiting = false;
    UssdReply fUssdReply;
    TmdEvent fUssdArrived { TmdEvent::ManualReset, false };
    bool flSmsNotifyNokiaMode = false;
    std::unique_ptr<TmdPhoneBook> fPhoneList;
    PhoneBookReader fPhoneBookReader { nullptr };
    TmdNotifyEvent fOnPhoneListFinish;
    TmdGsmProgressEvent fOnPhoneListProgress;
    GsmStateStack lStateStack;
    TmdNotifyEvent fOnGsmChangeState;
    TgsmATType fGsmAT = gtNokia;
    int fTmpSMSId = 0;
    QHash<QString, int> slGsmCommands; // lower-case name -> id
    bool fAutodetect = true;
    TgsmNewSmsMode fNewSmsMode = nsmNotifyOnly;
    TmdSmsNotifyEvent fOnSmsListItem;
    QString fCallPhoneNumber;
    SmsSubmit fSubmit { *this, [this] { StatePush(gsSmsSend); } };
    QString fPIN;
    bool fIgnoreInitErrors = false;
    TSmsStatus fGetSmsListStatus = ssAll;
    QString fInitCommands;
    std::unique_ptr<TSmsThread> fSmsThread;
};
