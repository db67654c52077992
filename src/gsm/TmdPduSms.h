#pragma once

// One short message in PDU mode (3GPP TS 23.040 9.2, TS 27.005 3.1): an
// outgoing SMS-SUBMIT, an incoming SMS-DELIVER or an SMS-STATUS-REPORT, with
// its encoding to and decoding from the hex string a modem exchanges after
// AT+CMGS / +CMGR / +CMGL / +CMT / +CDS. The string always begins with the
// service-centre address field (TS 27.005: "<pdu>" includes the SCA).
//
// The codec performs no input/output, reports nothing but the Error flag of a
// decoding and keeps no global state. Depends on QtCore only.

#include "GsmAlphabet.h"
#include "SeptetPacking.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

// Coding of the text; the ordinals are part of the interface.
// pcAuto: choose the coding from the text when the text is assigned.
enum TmdPduCoding { pcAuto = 0, pc7bit = 1, pc8bit = 2, pc16bit = 3 };

// How the validity period (TP-VP, TS 23.040 9.2.3.12) of an SMS-SUBMIT is
// written: none, relative (1 octet), enhanced or absolute (7 octets).
enum TmdPduTTL { ttlNone = 0, ttlOffset = 1, ttlExt = 2, ttlAbs = 3 };

class TmdPduSms
{
public:
    // Create: every field cleared; Coding = pcAuto; an outgoing message also
    // gets a relative validity of four days (TTLType ttlOffset, TTLValue 4.0).
    explicit TmdPduSms(bool aIncoming = false);

    // Resets Phone, ServiceCenter, Text (with its GSM codes), DateTime,
    // ReportDateTime, the part numbers, IsEmpty, AutoCutText, Report, Alert,
    // ReportStatus and RefId, and the diagnostics of the last decoding; every
    // other field keeps its value.
    void Clear();

    // Copies Phone, ServiceCenter and DateTime, then assigns aSrc's Text through
    // setText, so coding and parts are measured under this object's own Coding
    // and AutoCutText. Does nothing when aSrc is null.
    void Assign(const TmdPduSms *aSrc);

    // Destination (SUBMIT), originator (DELIVER) or recipient (STATUS-REPORT):
    // digits with an optional leading "+" or an alphanumeric name. Decoded
    // numbers are bare digits (no "+" whatever the type of address).
    QString Phone() const { return fPhone; }
    void setPhone(const QString &aPhone) { fPhone = aPhone; }

    // Service-centre address; empty means the PDU carries none.
    QString ServiceCenter() const { return fServiceCenter; }
    void setServiceCenter(const QString &aServiceCenter) { fServiceCenter = aServiceCenter; }

    // TP-SCTS of an incoming message (wall-clock fields as sent, with the UTC
    // offset of the stamp), the creation time of an outgoing one. Invalid
    // (null) stands for "no time" (an absent or invalid stamp).
    QDateTime DateTime() const { return fDateTime; }
    void setDateTime(const QDateTime &aDateTime) { fDateTime = aDateTime; }

    // The whole message text. Assigning a non-empty text resolves pcAuto,
    // fills Text7bit, PartMaxLen and, with AutoCutText, PartCount.
    QString Text() const { return fText; }
    void setText(const QString &aText);

    // Read: the PDU of the part selected by PartNumber (AutoCutText) or of the
    // first part, upper-case hex. Write: decodes; Error tells whether it failed.
    QString AsPDU();
    void setAsPDU(const QString &aPdu);

    // Sending (SMS-SUBMIT, TS 23.040 9.2.2.2), with no service centre
    // address: the PDU of every part in order under the concatenation
    // reference aPartId (TS 23.040 9.2.3.24.1); with AutoCutText off, one
    // PDU of the first part's worth of text.
    QStringList SubmitPdus(int aPartId);
    // The same for a text to aPhone, cut into parts, dated now.
    static QStringList SubmitPdus(const QString &aPhone, const QString &aText, bool aConfirm, int aPartId);

    quint8 PID() const { return fPID; }  // TP-PID of the last decoding
    quint8 DCS() const { return fDCS; }  // TP-DCS of the last decoding
    // Time zone of the last decoded 7-octet time stamp in whole hours,
    // negative west of Greenwich (TS 23.040 9.2.3.11).
    int GMT() const { return fGmt; }
    quint8 FirstOctet() const { return fFo; }  // of the last decoding

    int PartCount() const { return fPartCount; }
    int PartNumber() const { return fPartNumber; }
    void setPartNumber(int aPartNumber) { fPartNumber = aPartNumber; }
    int PartId() const { return fPartId; }  // concatenation reference
    void setPartId(int aPartId) { fPartId = aPartId; }
    // Characters (septets for pc7bit) of text per part; 0 = not yet computed.
    // A part can hold one unit less when an escape pair or a surrogate pair
    // would otherwise be split at its end.
    int PartMaxLen() const { return fPartMaxLen; }

    bool Error() const { return fError; }

    // Changing the coding of a message that already has a text measures the
    // text again under the new coding.
    TmdPduCoding Coding() const { return fCoding; }
    void setCoding(TmdPduCoding aCoding);

    bool Confirm() const { return fConfirm; }  // TP-SRR (SUBMIT) / TP-SRI (DELIVER)
    void setConfirm(bool aConfirm) { fConfirm = aConfirm; }
    bool IsHeader() const { return fIsHeader; }  // TP-UDHI
    void setIsHeader(bool aIsHeader) { fIsHeader = aIsHeader; }
    int Tag() const { return fTag; }
    void setTag(int aTag) { fTag = aTag; }
    bool IsEmpty() const { return fIsEmpty; }
    bool Incoming() const { return fIncoming; }
    void setIncoming(bool aIncoming) { fIncoming = aIncoming; }
    bool Report() const { return fReport; }
    void setReport(bool aReport) { fReport = aReport; }
    // More messages are waiting in the service centre (TP-MMS is 0).
    bool NotLast() const { return fNotLast; }
    void setNotLast(bool aNotLast) { fNotLast = aNotLast; }
    bool AutoCutText() const { return fAutoCutText; }
    void setAutoCutText(bool aAutoCutText) { fAutoCutText = aAutoCutText; }
    bool Alert() const { return fAlert; }  // message class 0 (flash)
    void setAlert(bool aAlert) { fAlert = aAlert; }

    quint8 ReportStatus() const { return fReportStatus; }  // TP-ST
    void setReportStatus(quint8 aStatus) { fReportStatus = aStatus; }
    quint8 RefId() const { return fRefId; }  // TP-MR
    void setRefId(quint8 aRefId) { fRefId = aRefId; }
    QDateTime ReportDateTime() const { return fReportDateTime; }  // TP-DT
    void setReportDateTime(const QDateTime &aDateTime) { fReportDateTime = aDateTime; }

    // Validity: a duration in days for ttlOffset; for ttlExt and ttlAbs an
    // absolute date-time as days since 1899-12-30 (see DateTimeToDays).
    double TTLValue() const { return fTTLValue; }
    void setTTLValue(double aValue) { fTTLValue = aValue; }
    TmdPduTTL TTLType() const { return fTTLType; }
    void setTTLType(TmdPduTTL aType) { fTTLType = aType; }

    // "REPORT: Sms is Delivered to <Phone> at <discharge time>" for a status
    // report, empty otherwise.
    QString ReportText() const;

    // Beyond the message record, for diagnostics of a decoded PDU:
    // the text as GSM codes (pc7bit only, escape pairs included),
    QByteArray Text7bit() const { return fText7bit; }
    // the type of address (TON/NPI octet) of the decoded Phone, 0 when absent,
    quint8 PhoneType() const { return fPhoneType; }
    // the raw user data header with its length octet (empty when none),
    QByteArray UserDataHeader() const { return fUserDataHeader; }
    // whether that header carried a concatenation element (00 or 08),
    bool IsConcatenated() const { return fConcatenated; }
    // and TP-PI of a status report (0 when absent).
    quint8 ParameterIndicator() const { return fParameterIndicator; }

private:
    QString GetUserDataHeader() const;
    quint8 GetFirstOctet();
    void SetFirstOctet(quint8 fo);
    QDateTime DecodeTimeStamp(QByteArrayView octets, qsizetype &pos);
    QString EncodeTimeStamp(const QDateTime &aDateTime) const;
    static int MaxLenForCoding(TmdPduCoding aCoding);
    void measureText();
    qsizetype partEnd(qsizetype aStart) const;
    void partBounds(int aPart, qsizetype &aStart, qsizetype &aLength) const;
    void decodeUserData(QByteArrayView octets, qsizetype pos, quint8 dcs, qsizetype aHexLength);

    QString fPhone;
    QString fServiceCenter;
    QString fText;
    QByteArray fText7bit;
    QDateTime fDateTime;
    int fGmt = 0;
    quint8 fFo = 0;
    quint8 fPID = 0;
    quint8 fDCS = 0;
    int fPartNumber = 0;
    int fPartId = 0;
    int fPartCount = 0;
    bool fError = false;
    TmdPduCoding fCoding = pcAuto;
    int fTag = 0;
    bool fConfirm = false;
    bool fIsHeader = false;
    int fPartMaxLen = 0;
    bool fIsEmpty = false;
    bool fIncoming = false;
    bool fNotLast = false;
    double fTTLValue = 0.0;
    TmdPduTTL fTTLType = ttlNone;
    bool fAutoCutText = false;
    bool fReport = false;
    quint8 fReportStatus = 0;
    quint8 fRefId = 0;
    QDateTime fReportDateTime;
    bool fAlert = false;

    quint8 fPhoneType = 0;
    QByteArray fUserDataHeader;
    bool fConcatenated = false;
    quint8 fParameterIndicator = 0;
};

// Stateless conversion routines of the codec. Positions are 0-based character
// indexes into the hex string; positions past the end read as octet 0.
namespace MdGsmPdu {

// The octet from the two characters at pos and pos+1; 0 unless both are
// "0"-"9" or upper-case "A"-"F".
quint8 HexToByte(QStringView hex, qsizetype pos);

// Low nibble * 10 + high nibble (a swapped semi-octet pair, no digit check).
int SwappedBcdToInt(quint8 octet);

// One character per octet (code = octet value) from start to the end.
QString HexToLatin1Text(QStringView hex, qsizetype start = 0);

// Four hex digits per character (high octet first) from start to the end.
// A leading octet 80 (the SIM's UCS2 marker for phone-book names, TS 11.11
// annex B) is skipped. Empty when fewer than 2 characters remain.
QString HexToUcs2Text(QStringView hex, qsizetype start = 0);

// Two upper-case hex digits per character, from its low 8 bits.
QString Latin1TextToHex(QStringView text);

// Four upper-case hex digits per UTF-16 unit.
QString Ucs2TextToHex(QStringView text);

// True when every character is a digit, except that the first may be "+";
// true for the empty string.
bool IsPhoneNumber(QStringView address);

// pc16bit when any character is U+0100 or above, else pc8bit when any is
// U+0080 or above, else pc7bit.
TmdPduCoding DetectCoding(QStringView text);

// An address field (TS 23.040 9.1.2.5): length octet, type of address, value.
// A phone number is typed 91 and written as swapped semi-octets; anything
// else is an alphanumeric name (type D0, GSM 7-bit packed). The length counts
// useful semi-octets, for the service centre the octets that follow
// (TS 24.008 10.5.4.9). An empty service centre is "00"; an empty
// destination is "0081" (length 0, type 81).
QString EncodeAddress(const QString &address, bool isServiceCentre);

// The address value at start with `length` useful semi-octets and the type
// octet `type`. Numbers come out as bare digits.
QString DecodeAddress(QStringView hex, qsizetype start, int length, quint8 type);

// "yyyy/MM/dd,hh:mm" and alike from a modem (characters 5, 8, 11 and 14 are
// separators and ignored), seconds 0. Invalid QDateTime when a piece is not a
// number or the date does not exist.
QDateTime ParseModemDateTime(const QString &text);

// Date-times as days since 1899-12-30 (the representation TTLValue uses for
// the absolute validity formats) and back; 0 stands for "none".
double DateTimeToDays(const QDateTime &dateTime);
QDateTime DaysToDateTime(double days);

} // namespace MdGsmPdu
