#pragma once

#include <QByteArray>
#include <QtGlobal>

// The kind (Tag) of a response pattern, as the driver files number it:
// V.250 final results 0-8, then the kinds of the GSM drivers.
enum TResponseKind {
    rkOk = 0,
    rkRinging = 1, // kept in front of every other pattern (see IsResponse)
    rkError = 3,
    rkPrompt = 101,       // "> ", the PDU may follow (TS 27.005 3.5.1)
    rkSmsSent = 102,      // +CMGS: the reference of a sent part
    rkGsmError = 103,     // +CMS ERROR: (TS 27.005 3.2.5)
    rkSmsStored = 104,    // +CMTI:, +CDSI:, +CBSI:
    rkRing = 105,         // +CLIP:, +CRING:
    rkSmsListItem = 106,  // +CMGL:
    rkSmsDirect = 107,    // +CMT:, +CDS:, +CBM:, +CBS:
    rkIdentified = 109,   // the model's identity texts
    rkOther = 111,        // any other unsolicited line a driver declares
    rkUssd = 112          // +CUSD: the network's answer to a USSD request
};

// One byte-stream pattern (a response pattern of an AT driver), matched one
// byte at a time and case-sensitively. After a mismatch only the first
// pattern byte is considered for a restart; the patterns in use begin with
// CR LF or a distinct word, so a CR that breaks a partial match starts a new
// one.
class TCommEventNew
{
public:
    explicit TCommEventNew(const QByteArray &sEvent = {});

    void SetStr(const QByteArray &Value);
    QByteArray Str() const { return fStr; }
    int Len() const { return fLen; }

    void Reset() { Reserved = 1; }
    bool IsPossible() const { return Reserved > 1; }

    // Feeds one byte; true when it has just completed the pattern.
    bool IsEvent(char Ch)
    {
        if (fLen <= 0)
            return false;
        if (Ch == fStr.at(Reserved - 1)) {
            if (++Reserved > fLen) {
                Reserved = 1;
                return true;
            }
            return false;
        }
        Reserved = (Ch == fStr.at(0)) ? 2 : 1;
        return false;
    }

    qint32 Reserved = 1; // 1-based position of the next pattern byte expected
    qint32 fLen = 0;
    QByteArray fStr;     // the pattern, placeholders replaced, in the ANSI code page
    qint32 Tag = 0;      // response kind (TResponseKind)
    qint32 iOrder = 1;   // order field of the line
    quint32 Data = 0;    // flag field of the line
};
