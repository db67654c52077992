#ifndef MODEMSIMCOMMANDS_H
#define MODEMSIMCOMMANDS_H

#include "ModemSimState.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One command of a command line (V.250 5.3: basic commands such as E0 or D,
// extended ones such as +CMGF=0), named after its form.
struct ModemSimCommand
{
    enum Form { Exec, Query, Test, Set };
    QByteArray name;     // upper case: "+CMGF", "^CURC", "E", "I", "D", "&F", "S"
    Form form = Exec;
    QByteArray args;     // after "=" (Set), or the digits/dial string of a basic command
};

// The <err> values of +CMS ERROR the modem answers (TS 27.005 3.2.5).
enum ModemSimCmsCode {
    CmsOperationNotAllowed = 302,
    CmsOperationNotSupported = 303,
    CmsInvalidPduParameter = 304,
    CmsSimNotInserted = 310,
    CmsSimPinRequired = 311,
    CmsSimPukRequired = 316,
    CmsInvalidMemoryIndex = 321,
    CmsNoCnmaExpected = 340
};

// The <err> values of +CME ERROR the modem answers (TS 27.007 9.2.1).
enum ModemSimCmeCode {
    CmeOperationNotAllowed = 3,
    CmeOperationNotSupported = 4,
    CmeSimPinRequired = 11,
    CmeSimPukRequired = 12,
    CmeSimFailure = 13,
    CmeIncorrectPassword = 16,
    CmeMemoryFull = 20,
    CmeInvalidIndex = 21,
    CmeTextTooLong = 24,
    CmeDialStringTooLong = 26,
    CmeInvalidDialCharacters = 27
};

// The answer of the modem to one command, before framing.
struct ModemSimReply
{
    enum Final { Ok, Error, CmsError, CmeError, NoCarrier, Connect, Prompt, Silent };
    QList<QByteArray> lines;   // information text, one entry per line
    Final final = Ok;
    int code = 0;              // the <err> of +CMS ERROR / +CME ERROR

    static ModemSimReply ok(const QList<QByteArray> &lines = {}) { return {lines, Ok, 0}; }
    static ModemSimReply error() { return {{}, Error, 0}; }
    static ModemSimReply cms(int code) { return {{}, CmsError, code}; }
    static ModemSimReply cme(int code) { return {{}, CmeError, code}; }
    static ModemSimReply result(Final final) { return {{}, final, 0}; }
};

// What the modem learned from a submitted SMS-SUBMIT (for the record).
struct ModemSimSubmission
{
    QByteArray pdu;          // as received, SMSC field first
    int reference = -1;      // TP-MR the modem answered
    QString number;          // TP-DA, "+" added for international numbers
    QString text;
    QString coding;          // "7bit", "8bit", "ucs2"
    int concatRef = -1;      // concatenation IE (TS 23.040 9.2.3.24.1 / .8), -1 when none
    int concatTotal = 0;
    int concatSeq = 0;
    bool statusReport = false;   // TP-SRR
};

// The AT command set of the simulated modem: a parser for command lines and
// one small handler per command and form, all over ModemSimState.
namespace ModemSimCommands {

// Splits a command line (without its CR) into commands. False when the line
// does not start with "AT" or cannot be parsed.
bool parseLine(const QByteArray &line, QList<ModemSimCommand> *commands);

// Runs a whole command line: its commands in turn, information text of each
// collected, stopping at the first one that does not end with OK.
ModemSimReply executeLine(ModemSimState &state, const QByteArray &line);

// Runs one command. A reply with final Prompt asks the caller to collect the
// PDU up to Ctrl-Z and hand it to submitPdu.
ModemSimReply execute(ModemSimState &state, const ModemSimCommand &command);

// The PDU after the "> " prompt of AT+CMGS=<length> (TS 27.005 3.5.1).
ModemSimReply submitPdu(ModemSimState &state, int length, const QByteArray &hex,
                        ModemSimSubmission *submission);

// Framing as V.250 6.2.7 / TS 27.007 describe it for the current ATV setting.
QByteArray format(const ModemSimState &state, const ModemSimReply &reply);
QByteArray formatUnsolicited(const ModemSimState &state, const QList<QByteArray> &lines);

// Parameter helpers: comma-separated values, quotes respected.
QList<QByteArray> splitParameters(const QByteArray &args);
QByteArray unquote(const QByteArray &value);
// A decimal parameter; fallback when empty; false in *ok when malformed.
int number(const QByteArray &value, int fallback, bool *ok);

// Text as the +CSCS character set puts it on the line, and back.
QByteArray encodeText(const QByteArray &charset, const QString &text);
QString decodeText(const QByteArray &charset, const QByteArray &value);

// Individual handlers, named after the command and its form.
ModemSimReply atExec(ModemSimState &, const ModemSimCommand &);
ModemSimReply eExec(ModemSimState &, const ModemSimCommand &);
ModemSimReply vExec(ModemSimState &, const ModemSimCommand &);
ModemSimReply qExec(ModemSimState &, const ModemSimCommand &);
ModemSimReply zExec(ModemSimState &, const ModemSimCommand &);
ModemSimReply iExec(ModemSimState &, const ModemSimCommand &);
ModemSimReply dExec(ModemSimState &, const ModemSimCommand &);
ModemSimReply aExec(ModemSimState &, const ModemSimCommand &);
ModemSimReply hExec(ModemSimState &, const ModemSimCommand &);
ModemSimReply cgmiExec(ModemSimState &, const ModemSimCommand &);
ModemSimReply cgmmExec(ModemSimState &, const ModemSimCommand &);
ModemSimReply cgmrExec(ModemSimState &, const ModemSimCommand &);
ModemSimReply cgsnExec(ModemSimState &, const ModemSimCommand &);
ModemSimReply cimiExec(ModemSimState &, const ModemSimCommand &);
ModemSimReply cfunSet(ModemSimState &, const ModemSimCommand &);
ModemSimReply cfunQuery(ModemSimState &, const ModemSimCommand &);
ModemSimReply cmeeSet(ModemSimState &, const ModemSimCommand &);
ModemSimReply cmeeQuery(ModemSimState &, const ModemSimCommand &);
ModemSimReply cpinQuery(ModemSimState &, const ModemSimCommand &);
ModemSimReply cpinSet(ModemSimState &, const ModemSimCommand &);
ModemSimReply cscsSet(ModemSimState &, const ModemSimCommand &);
ModemSimReply cscsQuery(ModemSimState &, const ModemSimCommand &);
ModemSimReply cscsTest(ModemSimState &, const ModemSimCommand &);
ModemSimReply cmgfSet(ModemSimState &, const ModemSimCommand &);
ModemSimReply cmgfQuery(ModemSimState &, const ModemSimCommand &);
ModemSimReply cmgfTest(ModemSimState &, const ModemSimCommand &);
ModemSimReply csmsSet(ModemSimState &, const ModemSimCommand &);
ModemSimReply csmsQuery(ModemSimState &, const ModemSimCommand &);
ModemSimReply csmsTest(ModemSimState &, const ModemSimCommand &);
ModemSimReply cscaSet(ModemSimState &, const ModemSimCommand &);
ModemSimReply cscaQuery(ModemSimState &, const ModemSimCommand &);
ModemSimReply cpmsSet(ModemSimState &, const ModemSimCommand &);
ModemSimReply cpmsQuery(ModemSimState &, const ModemSimCommand &);
ModemSimReply cpmsTest(ModemSimState &, const ModemSimCommand &);
ModemSimReply cnmiSet(ModemSimState &, const ModemSimCommand &);
ModemSimReply cnmiQuery(ModemSimState &, const ModemSimCommand &);
ModemSimReply cnmiTest(ModemSimState &, const ModemSimCommand &);
ModemSimReply cnmaExec(ModemSimState &, const ModemSimCommand &);
ModemSimReply cmgsSet(ModemSimState &, const ModemSimCommand &);
ModemSimReply cmgrSet(ModemSimState &, const ModemSimCommand &);
ModemSimReply cmglExec(ModemSimState &, const ModemSimCommand &);
ModemSimReply cmglSet(ModemSimState &, const ModemSimCommand &);
ModemSimReply cmglTest(ModemSimState &, const ModemSimCommand &);
ModemSimReply cmgdSet(ModemSimState &, const ModemSimCommand &);
ModemSimReply cmgdTest(ModemSimState &, const ModemSimCommand &);
ModemSimReply cpbsSet(ModemSimState &, const ModemSimCommand &);
ModemSimReply cpbsQuery(ModemSimState &, const ModemSimCommand &);
ModemSimReply cpbsTest(ModemSimState &, const ModemSimCommand &);
ModemSimReply cpbrSet(ModemSimState &, const ModemSimCommand &);
ModemSimReply cpbrTest(ModemSimState &, const ModemSimCommand &);
ModemSimReply cpbwSet(ModemSimState &, const ModemSimCommand &);
ModemSimReply cpbwTest(ModemSimState &, const ModemSimCommand &);
ModemSimReply clipSet(ModemSimState &, const ModemSimCommand &);
ModemSimReply clipQuery(ModemSimState &, const ModemSimCommand &);
ModemSimReply crcSet(ModemSimState &, const ModemSimCommand &);
ModemSimReply crcQuery(ModemSimState &, const ModemSimCommand &);
ModemSimReply chupExec(ModemSimState &, const ModemSimCommand &);
ModemSimReply cbcExec(ModemSimState &, const ModemSimCommand &);
ModemSimReply csqExec(ModemSimState &, const ModemSimCommand &);
ModemSimReply cbcTest(ModemSimState &, const ModemSimCommand &);
ModemSimReply csqTest(ModemSimState &, const ModemSimCommand &);
ModemSimReply clipTest(ModemSimState &, const ModemSimCommand &);
ModemSimReply cfunTest(ModemSimState &, const ModemSimCommand &);
ModemSimReply cindQuery(ModemSimState &, const ModemSimCommand &);
ModemSimReply cindTest(ModemSimState &, const ModemSimCommand &);
ModemSimReply cregQuery(ModemSimState &, const ModemSimCommand &);
ModemSimReply copsQuery(ModemSimState &, const ModemSimCommand &);
ModemSimReply cusdSet(ModemSimState &, const ModemSimCommand &);
ModemSimReply cusdQuery(ModemSimState &, const ModemSimCommand &);
ModemSimReply cusdTest(ModemSimState &, const ModemSimCommand &);
ModemSimReply ccidExec(ModemSimState &, const ModemSimCommand &);
ModemSimReply crsmSet(ModemSimState &, const ModemSimCommand &);

// The <str> of a +CUSD result code for this answer text and data coding
// scheme, as the modem puts it on the line (+CSCS, the cusd-packed quirk).
QByteArray ussdString(const ModemSimState &state, const QString &text, int dcs);
// The +CUSD result code the network's answer makes.
QByteArray ussdResultCode(const ModemSimState &state, const ModemSimUssdAnswer &answer);
// The content of EF_ICCID for an ICCID: its digits as BCD, each octet's
// nibbles swapped, padded with F to ten octets (TS 102 221 13.2), in hex.
QByteArray iccidFile(const QByteArray &iccid);

} // namespace ModemSimCommands

#endif // MODEMSIMCOMMANDS_H
