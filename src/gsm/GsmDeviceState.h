#pragma once

#include "GsmTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class TATCommand;
class TmdCustomATDriver;

// What the GSM session knows of its device, as the modem's replies tell it:
// the identity texts (TS 27.007 5.1-5.4, +CIMI, the SIM's ICCID), the TE
// character set (+CSCS, TS 27.007 5.5), the message memories and
// their use (TS 27.005 3.2.2 +CPMS), the battery (+CBC), the signal (+CSQ)
// and the SIM's state (+CPIN?). Which field of a reply holds a value is the
// driver line's parameters' say.
class GsmDeviceState
{
public:
    // Keeps the reply (its useful text) to a line of the start-up queue
    // where the line's command says; a command that reads none of these
    // values changes nothing. The PIN status is the session's to act on.
    void read(const TATCommand &aLine, const QString &aUseful);
    // The memory names the driver's settings offer for reading, writing and
    // special use.
    void loadMemoryTypes(const TmdCustomATDriver *aDriver);
    // +CPMS: used and total locations of the read, write and special
    // memories; with their names first in each triple when aWithNames.
    void readMemories(const QString &aText, bool aWithNames);
    // +CBC, +CSQ: the fields p1 and p2 of aLine name the values.
    void readBattery(const QString &aText, const TATCommand *aLine);
    void readSignal(const QString &aText, const TATCommand *aLine);
    // The link closed: another device (or SIM) may answer next time.
    void forgetIdentity();

    static TGsmPinStatus ParsePinStatus(const QByteArray &aText);
    static QString PinStatusName(TGsmPinStatus aStatus);
    // +COPS?: the operator's name (empty when the reply has none); +CREG?:
    // the registration status <stat> (TS 27.007 7.2, 7.3), -1 when unread.
    static QString ParseOperator(const QString &aReply);
    static int ParseRegistration(const QString &aReply);
    // Blanks and control characters off both ends; a "+XXX:" prefix removed.
    static QString ReplyStripPrefix(const QString &aText);
    // The ICCID (ITU-T E.118, 18 to 22 digits) in an answer to AT+CCID
    // ("+CCID: 8970...", "^SCID: ...", quoted or bare, F filler at the end);
    // empty when the answer holds none.
    static QString ParseIccid(const QString &aReply);
    // The ICCID in the answer to AT+CRSM=176,12258,0,0,10, READ BINARY of
    // EF_ICCID (TS 27.007 8.18): "+CRSM: <sw1>,<sw2>,"<BCD>"", each octet's
    // nibbles swapped (TS 102 221 13.2, TS 51.011 10.1.1); empty unless the
    // status words say the read worked (90 00, 91 xx).
    static QString ParseSimIccid(const QString &aReply);
    // The set +CSCS? names ("+CSCS: "IRA"", the name itself in UCS2 hex
    // while UCS2 is in force); empty when the answer names none.
    static QByteArray ParseCharset(const QString &aReply);

    QString manufacturer, name, version, imei, imsi, iccid;
    // The TE character set last read; empty: not known.
    QByteArray charset;
    QStringList memTypesWrite, memTypesRead, memTypesSpecial;
    QString memoryRead { QStringLiteral("SM") };
    QString memoryWrite { QStringLiteral("SM") };
    QString memorySpecial;
    int memReadUsed = 0, memReadTotal = 0, memWriteUsed = 0, memWriteTotal = 0, memSpecUsed = 0, memSpecTotal = 0;
    bool batteryIsCharging = false;
    int batteryLevel = 0;
    int signalQuality = 0;
    int signalQualityMax = 0;
    TGsmPinStatus pinStatus = pinUnknown;
    QString operatorName;
    int registration = -1;
};
