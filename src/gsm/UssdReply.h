#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The answer to one USSD request (TS 22.090, TS 27.007 7.15 +CUSD): the
// result code "+CUSD: <m>[,<str>[,<dcs>]]" read, its <str> decoded by the
// data coding scheme <dcs> (TS 23.038 clause 5, the cell broadcast scheme)
// and the character set +CSCS names (TS 27.007 5.5), and, when there is no
// answer to give, why. A value: the session hands it to the line.
class UssdReply
{
public:
    // <m> of the result code.
    enum Mode {
        NoFurtherAction = 0,
        FurtherActionRequired = 1,
        TerminatedByNetwork = 2,
        OtherLocalClient = 3,
        OperationNotSupported = 4,
        NetworkTimeOut = 5
    };
    // Why a request got no answer.
    enum Failure {
        NoFailure,
        BadCode,        // refused before the modem (CheckCode)
        Refused,        // the session did not take the request (busy, link closed)
        ModemError,     // the modem refused AT+CUSD or did not finish it
        NoAnswer,       // no +CUSD within the time-out
        NetworkEnded,   // <m> 2, 3 or 4: no answer to read
        NetworkTimedOut, // <m> 5
        BadReply        // the result code or its string cannot be read
    };

    // Reads a result code, with or without its "+CUSD:" prefix; aCharset is
    // the +CSCS in force ("IRA" when empty). False (failure BadReply) when
    // the line is not one; <m> 2 to 5 are read but fail with their meaning.
    bool parse(QByteArrayView aLine, QByteArrayView aCharset);
    // Records a failure of the request around the result code.
    void fail(Failure aFailure, const QString &aText);

    // An answer to read: <m> 0 or 1, its string decoded.
    bool ok() const { return fFailure == NoFailure && fMode >= 0; }
    Failure failure() const { return fFailure; }
    QString errorString() const { return fError; }
    // -1 when the result code did not give them.
    int mode() const { return fMode; }
    int dcs() const { return fDcs; }
    // The decoded string; also kept when <m> says the request failed.
    QString text() const { return fText; }

    // What <m> means, in words for the activity log.
    static QString ModeText(int aMode);
    // A code to send: digits, '*' and '#' only, 1 to 32 characters (TS 22.090
    // MMI strings; anything else could end the command's string or line).
    // False with the reason in aReason.
    static bool CheckCode(const QString &aCode, QString *aReason = nullptr);
    // The code as the <str> parameter of AT+CUSD in the character set.
    static QByteArray EncodeCode(const QString &aCode, QByteArrayView aCharset);
    // <str> to text by <dcs> (absent: 0) and the character set. False with
    // the reason in aError when it cannot be read.
    static bool DecodeString(QByteArrayView aStr, int aDcs, QByteArrayView aCharset, QString *aText,
                             QString *aError = nullptr);

private:
    int fMode = -1;
    int fDcs = -1;
    QString fText;
    Failure fFailure = NoFailure;
    QString fError;
};
