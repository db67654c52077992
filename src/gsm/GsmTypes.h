#pragma once

#include <QObject>
#include <QString>

#include <functional>

class TmdPduSms;

// The GSM session's vocabulary, shared by the session (TmdGsm) and its
// sending side (SmsSubmit): what the session may be doing, the numeric ids of
// the driver commands, and the event types the application is handed.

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
    gsAutodetect = 15,
    gsUssdData = 16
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
    gsmGetICCID = 220,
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

// The driver command and setting names (matched without regard to case) and
// their ids.
struct TGsmCommandName
{
    const char *name;
    TGsmCommandId id;
};
inline constexpr TGsmCommandName kGsmCommandNames[] = {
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
    { "gsmGetICCID", gsmGetICCID },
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
