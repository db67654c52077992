#pragma once

#include "PhoneBookReader.h"
#include "SentPartQueue.h"
#include "TmdCustomATProcessor.h"
#include "TmdPduSms.h"
#include "TmdPhoneBook.h"
#include "TmdSmsSubmit.h"
#include "UnsolicitedLines.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TSmsThread;

enum TgsmATType { gtNokia, gtSE };

// How newly arriving messages are reported (TS 27.005 3.4.1 +CNMI set-up).
enum TgsmNewSmsMode { nsmNotifyOnly, nsmSkipSave, nsmRead };

// SIM state as +CPIN? reports it (TS 27.007 8.3).
enum TGsmPinStatus {
    pinUnknown,
    pinError,
    pinReady,
    pinPIN,
    pinPUK,
    pinPIN2,
    pinPUK2,
    pinPhSimPIN,
    pinPhNetPIN
};

// The ordinal is the <stat> of AT+CMGL in PDU mode (TS 27.005 3.4.2).
enum TSmsStatus { ssUnRead, ssRead, ssUnSent, ssSent, ssAll };

// What the session is doing; the top of the state stack.
enum TGsmSessionState {
    gsNone = 0,
    gsInit = 1,
    gsSmsSend = 2,
    gsSmsSentData = 3,
    gsSmsRead = 4,
    gsSmsNotifyData = 6,
    gsSmsDirectData = 7,
    gsRingData = 8,
    gsOtherData = 9,
    gsGsmErrorData = 10,
    gsPhoneBookRead = 11,
    gsDiagnostic = 12,
    gsSmsList = 13,
    gsSmsListItemData = 14,
    gsAutodetect = 15
};

// Numeric ids of the driver command and settings names.
enum TGsmCommandId {
    gsmInit = 200,
    gsmDetect = 201,
    gsmGetModel = 202,
    gsmGetIMEI = 203,
    gsmGetVersion = 204,
    gsmGetManufacturer = 205,
    gsmSetTextMode = 206,
    gsmSetPDUMode = 207,
    gsmGetBatteryStatus = 208,
    gsmGetSignalStatus = 209,
    gsmSMSNotifyEnable = 210,
    gsmRingNotifyEnable = 211,
    gsmSetSMSMem = 212,
    gsmGetSMSMem = 213,
    gsmDiagnostics = 214,
    gsmSMSNotifyDirect = 215,
    gsmGetPINStatus = 216,
    gsmSetPIN = 217,
    gsmGetIMSI = 218,
    gsmSMSDirectConfirm = 219,
    gsmSMSDelete = 300,
    gsmSmsSendPdu = 301,
    gsmSMSReadPDU = 302,
    gsmSMSList = 303,
    gsmPhoneBookDel = 403,
    gsmPhoneBookWrite = 404,
    gsmPhoneBookRead = 405,
    gsmSetPhoneBookMem = 406,
    gsmGetPhoneBookMem = 407,
    gsmGetPhoneBookMemRange = 408,
    gsmSMSMemWrite = 501,
    gsmSMSMemRead = 502,
    gsmSMSMemSpec = 503,
    gsmPhoneBookMem = 504,
    gsmCallVoice = 601,
    gsmCallData = 602,
    gsmCallFax = 603,
    gsmCallAnswer = 604,
    gsmCallHungup = 605
};

// (Sender, aMem, idSms, aSms): aSms belongs to the session and is valid only
// during the call.
using TmdSmsNotifyEvent =
    std::function<void(QObject *Sender, const QString &aMem, int idSms, TmdPduSms *aSms)>;
using TmdGsmNotifyEvent = std::function<void(QObject *Sender, const QString &sData)>;
using TmdGsmProgressEvent = std::function<void(QObject *Sender, bool &flBreak)>;
using TmdNotifyEvent = std::function<void(QObject *Sender)>;

// The GSM session: the AT command processor specialised for GSM modems and
// phones. It numbers the driver commands, registers the built-in model
// drivers, detects the model and runs the start-up sequence whenever the link
// opens, sends messages in PDU mode (TS 27.005 3.5.1), reports unsolicited
// result codes (+CMTI, +CMT, +CLIP, ...) and reads stored messages and phone
// books.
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
    QString CmdExpandMacros(const QString &aText) override;
    QString CmdSendAndWaitResult(const QByteArray &sAT) override;
    bool ProcessChar(char Ch) override;
    qsizetype ReceiveBufferSize() const override;
    bool IsReplyError(const TATReply *aReply) override;
    void DoReply(TATReply *aReply) override;
    void DoError() override;
    bool DoReplyOK() override;
    void DoQueueFinished() override;
    int CommandIdOf(const TATCommand *aCommand) override;
    void DoTimeout() override;
    // Masks the SIM PIN in the log line of any command a driver line put it in.
    void CmdSend(const QByteArray &aCmd) override;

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
    QString PINGetStatus();
    bool PINApply();
    void RunDiagnostic();

    static TGsmPinStatus ParsePinStatus(const QByteArray &aText);
    static QString PinStatusName(TGsmPinStatus aStatus);
    // Blanks and control characters off both ends; a "+XXX:" prefix removed.
    static QString ReplyStripPrefix(const QString &aText);

    // ---- state stack ----
    void StatePush(TGsmSessionState s);
    TGsmSessionState StatePop();
    void StateReset(TGsmSessionState s);
    TGsmSessionState StateCurrent() const;
    int StateDepth() const { return int(lStateStack.size()); }

    // ---- sending ----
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
    // One try of a message sent over several tries (see TmdSmsSubmit): the
    // parts it wants are sent once the session is free, and the wait ends
    // when the last of them is answered.
    QString SmsSendWaitRefID(TmdSmsSubmit &aSubmit);
    // How long a send waits for its message (10000 ms).
    int SmsSendWaitTime() const { return fSmsSendWaitTime; }
    void setSmsSendWaitTime(int aMs) { fSmsSendWaitTime = aMs > 0 ? aMs : 1; }
    // During OnSmsSent: the part the reference confirms (none when no PDU
    // was waiting for an answer).
    const std::optional<::SentPartQueue::Part> &SmsSentPart() const { return fSentPart; }
    // PDU strings of queued parts whose reference has not arrived yet.
    QStringList SentPartQueue() const { return fSentParts.pdus(); }
    const TATReply *ReplyLastSentSms() const { return &fReplyLastSentSms; }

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
    // A number other than IsPhoneBookNumber is refused (false, errorString()).
    bool PhoneBookWrite(const QString &aPhone, const QString &aName, int aIndex,
                        TmdPhoneRecordType aType = prtUnknown);
    // Digits, "+", "*", "#" and the pause characters p, w and ",": what a
    // phone-book entry (or a number to call) may hold; the empty number too.
    static bool IsPhoneBookNumber(const QString &aPhone);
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
    // Called by the TSmsThread for each notice it queues, and when it is done
    // with it.
    void SmsThreadStarted();
    void SmsThreadEnded();
    // New-message notices waiting for their handler or being handled.
    int NoticesPending() const;
    // New-message notices dropped because too many were waiting.
    int NoticesDropped() const { return fNoticesDropped; }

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
    void setPIN(const QString &v) { fPIN = v; }
    QString InitCommands() const { return fInitCommands; }
    void setInitCommands(const QString &v) { fInitCommands = v; }

    QString DeviceManufacturer() const { return fDeviceManufacturer; }
    QString DeviceName() const { return fDeviceName; }
    QString DeviceVersion() const { return fDeviceVersion; }
    QString DeviceIMEI() const { return fDeviceIMEI; }
    QString DeviceIMSI() const { return fDeviceIMSI; }
    QString MemoryRead() const { return fMemoryRead; }
    void setMemoryRead(const QString &v) { fMemoryRead = v; }
    QString MemoryWrite() const { return fMemoryWrite; }
    void setMemoryWrite(const QString &v) { fMemoryWrite = v; }
    QString MemorySpecial() const { return fMemorySpecial; }
    void setMemorySpecial(const QString &v) { fMemorySpecial = v; }
    QStringList MemTypesRead() const { return fMemTypesRead; }
    QStringList MemTypesWrite() const { return fMemTypesWrite; }
    QStringList MemTypesSpecial() const { return fMemTypesSpecial; }
    int MemReadUsed() const { return fMemReadUsed; }
    int MemReadTotal() const { return fMemReadTotal; }
    int MemWriteUsed() const { return fMemWriteUsed; }
    int MemWriteTotal() const { return fMemWriteTotal; }
    int MemSpecUsed() const { return fMemSpecUsed; }
    int MemSpecTotal() const { return fMemSpecTotal; }
    TmdPhoneBook *PhoneList() const { return fPhoneList.get(); }
    TmdPhoneBookType PhoneListType() const { return fPhoneListType; }
    void setPhoneListType(TmdPhoneBookType v) { fPhoneListType = v; }
    TgsmATType GsmAT() const { return fGsmAT; }
    void setGsmAT(TgsmATType v) { fGsmAT = v; }
    bool BatteryIsCharging() const { return fBatteryIsCharging; }
    int BatteryLevel() const { return fBatteryLevel; }
    int SignalQuality() const { return fSignalQuality; }
    int SignalQualityMax() const { return fSignalQualityMax; }
    TGsmPinStatus PINStatus() const { return fPINStatus; }
    int IdMultiPartPDU() const { return fIdMultiPartPDU; }
    // The owned message object of received, read and listed messages.
    TmdPduSms *PduSms() const { return fPduSms.get(); }

    // ---- events ----
    void setOnSmsReceived(TmdSmsNotifyEvent h) { fOnSmsReceived = std::move(h); }
    void setOnSmsSent(TmdSmsNotifyEvent h) { fOnSmsSent = std::move(h); }
    void setOnSmsListItem(TmdSmsNotifyEvent h) { fOnSmsListItem = std::move(h); }
    void setOnAfterInit(TmdNotifyEvent h) { fOnAfterInit = std::move(h); }
    // The SIM answered the PIN of the initialisation with an error.
    void setOnPinRefused(TmdNotifyEvent h) { fOnPinRefused = std::move(h); }
    // A new-message notice was dropped: too many were waiting.
    void setOnNoticeDropped(TmdGsmNotifyEvent h) { fOnNoticeDropped = std::move(h); }
    void setOnPhoneListFinish(TmdNotifyEvent h) { fOnPhoneListFinish = std::move(h); }
    void setOnGsmChangeState(TmdNotifyEvent h) { fOnGsmChangeState = std::move(h); }
    void setOnRing(TmdGsmNotifyEvent h) { fOnRing = std::move(h); }
    void setOnGsmError(TmdGsmNotifyEvent h) { fOnGsmError = std::move(h); }
    void setOnUnsolicited(TmdGsmNotifyEvent h) { fOnUnsolicited = std::move(h); }
    void setOnPhoneListProgress(TmdGsmProgressEvent h) { fOnPhoneListProgress = std::move(h); }

    // Built-in model drivers in registration order: caption and resource name.
    static QList<QPair<QString, QString>> BuiltinDrivers();

private:
    void LoadMemoryTypes();
    void ParseMemoryState(const QString &aText, bool withNames);
    void ParseBatteryReply(const QString &aText, const TATCommand *aLine);
    void ParseSignalReply(const QString &aText, const TATCommand *aLine);
    void ParseSmsReadReply(const QByteArray &aData);
    void HandleInitReply(const TATReply *aReply);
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
    void StartSmsThread(const QString &aSms, bool aDirect);
    // A notice's text is collected on top of the state stack, above whatever
    // the session is doing, and taken off again when complete.
    void BeginNotice(TGsmSessionState aState, UnsolicitedLines::Extent aExtent);
    // The state collects the text of an unsolicited result code.
    static bool IsNoticeState(TGsmSessionState aState);
    // Between two sends: runs the handed-over handlers once the line is free.
    void LetWaitingJobsIn();
    // Queues the parts of aPDU that aWanted names (all when unset) as message
    // aMessage (0: a new one) with the concatenation reference aReference
    // (-1: the next one); returns the number of parts queued.
    int QueueMessage(TmdPduSms *aPDU, quint32 &aMessage, int &aReference, const std::function<bool(int)> &aWanted);
    // The phone-book fields of a record line: the driver's settings line of
    // the book in hand, else the line's own.
    std::array<quint8, 8> PhoneBookFields(const TATCommand *aLine) const;

    QString fText;
    QString fPhoneNumber;
    TmdSmsNotifyEvent fOnSmsReceived;
    TmdSmsNotifyEvent fOnSmsSent;
    QString fDeviceManufacturer;
    QString fDeviceName;
    QString fDeviceIMEI;
    QString fDeviceIMSI;
    TmdNotifyEvent fOnAfterInit;
    TmdNotifyEvent fOnPinRefused;
    TmdGsmNotifyEvent fOnNoticeDropped;
    QString fDeviceVersion;
    std::unique_ptr<TmdPduSms> fPduSms;
    QStringList slReply;
    TmdGsmNotifyEvent fOnRing;
    TmdGsmNotifyEvent fOnUnsolicited;
    // The text of the unsolicited result code being received.
    UnsolicitedLines fNotice { kMaxReplyBytes };
    TmdGsmNotifyEvent fOnGsmError;
    QStringList fMemTypesWrite, fMemTypesRead, fMemTypesSpecial;
    QString fMemorySpecial, fMemoryWrite, fMemoryRead;
    int fMemReadTotal = 0, fMemSpecTotal = 0, fMemSpecUsed = 0, fMemWriteUsed = 0,
        fMemWriteTotal = 0, fMemReadUsed = 0;
    bool flSmsNotifyNokiaMode = false;
    std::unique_ptr<TmdPhoneBook> fPhoneList;
    PhoneBookReader fPhoneBookReader { nullptr };
    TmdPhoneBookType fPhoneListType = pltMem;
    QList<QPair<QString, TmdPhoneBookType>> slPhoneBookType;
    TmdNotifyEvent fOnPhoneListFinish;
    TmdGsmProgressEvent fOnPhoneListProgress;
    QList<TGsmSessionState> lStateStack;
    TmdNotifyEvent fOnGsmChangeState;
    TgsmATType fGsmAT = gtNokia;
    QString fTmpSMSPdu;
    int fTmpSMSLength = 0;
    int fTmpSMSId = 0;
    QString fTmpRecPhone, fTmpRecName;
    QHash<QString, int> slGsmCommands; // lower-case name -> id
    bool fBatteryIsCharging = false;
    int fBatteryLevel = 0;
    int fSignalQuality = 0;
    int fSignalQualityMax = 0;
    bool fAutodetect = true;
    int fIdMultiPartPDU = 0;
    TgsmNewSmsMode fNewSmsMode = nsmNotifyOnly;
    TmdSmsNotifyEvent fOnSmsListItem;
    QString fCallPhoneNumber;
    TmdEvent hSmsSentEvent { TmdEvent::AutoReset, false };
    ::SentPartQueue fSentParts;
    std::optional<::SentPartQueue::Part> fSentPart;
    int fSmsSendWaitTime = 10000;
    bool fSmsPartRefused = false; // a part of the message in hand was refused
    bool fLateFinalOwed = false;  // the OK after a late reference is still to come
    QString fPIN;
    TGsmPinStatus fPINStatus = pinUnknown;
    bool fIgnoreInitErrors = false;
    TSmsStatus fGetSmsListStatus = ssAll;
    QString fInitCommands;
    TATReply fReplyLastSentSms;
    std::unique_ptr<TSmsThread> fSmsThread;
    int fNoticesDropped = 0;
    bool fSmsThreadFailed = false; // the last start of the thread was refused
};
