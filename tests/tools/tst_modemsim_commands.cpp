// The virtual modem's AT command set, handler by handler, without a terminal.

#include "ModemSimCommands.h"
#include "ModemSimModel.h"
#include "ModemSimState.h"
#include "TmdCustomATDriver.h"

#include <QtTest>

namespace {

// executeLine must finish before format runs, because the reply is laid out under the settings the
// line itself has just made. ATV0 is therefore answered with 0 and a carriage return, and ATZ with
// the verbose OK.
QByteArray run(ModemSimState &state, const QByteArray &line)
{
    return ModemSimCommands::format(state, ModemSimCommands::executeLine(state, line));
}

// Builds the verbose form of a successful reply. Without info it is the bare OK frame. With info,
// the text gets a CRLF on both sides, then the OK frame follows with its own, so a blank line
// separates them. Info of several lines must bring its own inner CRLFs.
QByteArray ok(const QByteArray &info = {})
{
    return info.isEmpty() ? QByteArray("\r\nOK\r\n") : "\r\n" + info + "\r\n\r\nOK\r\n";
}

// The answer expected for a failure while CMEE is at its power-up value. After AT+CMEE=1 or 2 the
// rows below expect a +CME ERROR line in its place.
const QByteArray kError = "\r\nERROR\r\n";

// Message service failures carry their number even while CMEE is 0, so rows using this helper need
// no setup line. cms(321) gives the +CMS ERROR: 321 line inside its CRLF pair.
QByteArray cms(int code)
{
    return "\r\n+CMS ERROR: " + QByteArray::number(code) + "\r\n";
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data first fills the
// table for its namesake, which then runs once per row. There is no init slot: a test that needs a
// modem builds its own ModemSimState, so nothing carries over from one row or test to the next.
class TestModemSimCommands : public QObject
{
    Q_OBJECT

private slots:
    void parseLine_data();
    void parseLine();
    void commands_data();
    void commands();
    void resetRestoresPowerUpSettings();
    void pinSequence();
    void pinEnteredAtOnce();
    void submitPdu_data();
    void submitPdu();
    void referencesWrapModulo256();
    void storedMessagesListReadDelete();
    void modelCaptions();
    void driverCommandLinesAccepted_data();
    void driverCommandLinesAccepted();
    void ussdAnswers_data();
    void ussdAnswers();
    void ussdMenuClosedByCancel();
    void iccidOfEveryLength_data();
    void iccidOfEveryLength();
    void ccidQuirk();
};

void TestModemSimCommands::parseLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    // The expected commands are flattened to text so that a mismatch prints readably. The middle
    // number is the form: 0 for a bare command, 1 for a query ending in ?, 2 for a test ending in
    // =? and 3 for an assignment.
    QTest::addColumn<QStringList>("commands");   // name|form|args

    // A lone AT still parses to one command, with an empty name, and not to an empty list.
    QTest::newRow("bare AT") << QByteArray("AT") << true << QStringList{"|0|"};
    // Names come out in upper case whatever the input, so handlers can be looked up by one
    // spelling.
    QTest::newRow("lower case") << QByteArray("at+cmgf=0") << true << QStringList{"+CMGF|3|0"};
    // Basic commands need no separator: a letter takes the digits after it, and the next letter
    // starts a new command. E0V1 therefore splits into E with 0 and V with 1.
    QTest::newRow("basic chain") << QByteArray("ATE0V1") << true << QStringList{"E|0|0", "V|0|1"};
    // Extended commands are split at semicolons. The gap between two commas stays in the
    // arguments, since an omitted value is not the same as a value that was given.
    QTest::newRow("extended chain") << QByteArray("AT+CMGF=0;+CNMI=2,1,,2;+CSQ") << true
                                    << QStringList{"+CMGF|3|0", "+CNMI|3|2,1,,2", "+CSQ|0|"};
    QTest::newRow("query and test") << QByteArray("AT+CPIN?;+CPBR=?") << true
                                    << QStringList{"+CPIN|1|", "+CPBR|2|"};
    // Semicolons inside quotes belong to the text, so this line is one command. Splitting there
    // would cut a phone number or a name in two.
    QTest::newRow("semicolon in quotes") << QByteArray("AT+CPBW=1,\"12;3\",,\"a;b\"") << true
                                         << QStringList{"+CPBW|3|1,\"12;3\",,\"a;b\""};
    // D takes the whole rest of the line. Its final semicolon is kept as an argument and is not a
    // separator, because it is what tells a voice call from a data call.
    QTest::newRow("voice dial") << QByteArray("ATDT+79001234567;") << true << QStringList{"D|0|T+79001234567;"};
    QTest::newRow("vendor prefix") << QByteArray("AT^CURC=0") << true << QStringList{"^CURC|3|0"};
    QTest::newRow("ampersand") << QByteArray("AT&F&C1") << true << QStringList{"&F|0|", "&C|0|1"};
    // The register number stands before the equals sign, so it stays in the arguments: name S,
    // form 3, arguments 0=0.
    QTest::newRow("S register") << QByteArray("ATS0=0") << true << QStringList{"S|3|0=0"};
    QTest::newRow("no AT") << QByteArray("+CMGF=0") << false << QStringList{};
    // An unclosed quote makes the whole line invalid. The command list is not compared for invalid
    // rows, so the empty list here is only a filler.
    QTest::newRow("open quote") << QByteArray("AT+CPBW=1,\"12") << false << QStringList{};
    QTest::newRow("garbage") << QByteArray("AT@@") << false << QStringList{};
}

void TestModemSimCommands::parseLine()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    QFETCH(QStringList, commands);

    QList<ModemSimCommand> parsed;
    // The return value is checked first, and a rejected line ends the test there. What parseLine
    // leaves in the list on failure is not pinned down.
    QCOMPARE(ModemSimCommands::parseLine(line, &parsed), valid);
    if (!valid)
        return;
    QStringList got;
    for (const ModemSimCommand &c : parsed)
        got << QString::fromLatin1(c.name) + '|' + QString::number(int(c.form)) + '|' + QString::fromLatin1(c.args);
    QCOMPARE(got, commands);
}

// Each row is a short dialogue: the setup lines run first on a fresh modem and must all end in OK,
// then the reply to the line under test is compared byte for byte, framing included.
void TestModemSimCommands::commands_data()
{
    QTest::addColumn<QByteArrayList>("setup");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expected");

    const QByteArrayList none;
    // Basic commands and framing
    QTest::newRow("AT") << none << QByteArray("AT") << ok();
    QTest::newRow("ATE0") << none << QByteArray("ATE0") << ok();
    QTest::newRow("ATE2 invalid") << none << QByteArray("ATE2") << kError;
    QTest::newRow("unknown command") << none << QByteArray("AT+FOO") << kError;
    QTest::newRow("not a command") << none << QByteArray("hello") << kError;
    // A chain gives one final result after the information of all its commands, not an OK for each
    // of them.
    QTest::newRow("chain with info") << none << QByteArray("AT+CMGF=0;+CSQ") << ok("+CSQ: 20,99");
    // The first failing command ends the chain. The signal report produced before it is still
    // sent, CBC after it is never run, and a single ERROR closes the reply.
    QTest::newRow("chain stops at error") << none << QByteArray("AT+CSQ;+FOO;+CBC") << "\r\n+CSQ: 20,99\r\n" + kError;
    // Numeric mode changes the framing as well as the words: the code has no leading CRLF and ends
    // in a carriage return alone.
    QTest::newRow("numeric results OK") << QByteArrayList{"ATV0"} << QByteArray("AT") << QByteArray("0\r");
    QTest::newRow("numeric results ERROR") << QByteArrayList{"ATV0"} << QByteArray("AT+FOO") << QByteArray("4\r");
    // Information text in numeric mode loses its leading CRLF but keeps the trailing one, and the
    // result code follows directly.
    QTest::newRow("numeric results info") << QByteArrayList{"ATV0"} << QByteArray("AT+CSQ")
                                          << QByteArray("+CSQ: 20,99\r\n0\r");
    // Quiet mode suppresses the final result, so a successful AT yields no bytes at all.
    QTest::newRow("quiet") << QByteArrayList{"ATQ1"} << QByteArray("AT") << QByteArray();
    // Identity of the generic model
    QTest::newRow("ATI") << none << QByteArray("ATI")
                         << ok("Manufacturer: Pelicar\r\nModel: Virtual GSM Modem\r\nRevision: 1.0");
    // A number after ATI picks out one part of the identity, here the revision alone, while plain
    // ATI gives all three lines.
    QTest::newRow("ATI3") << none << QByteArray("ATI3") << ok("1.0");
    QTest::newRow("CGMI") << none << QByteArray("AT+CGMI") << ok("Pelicar");
    QTest::newRow("GMI alias") << none << QByteArray("AT+GMI") << ok("Pelicar");
    QTest::newRow("CGMM") << none << QByteArray("AT+CGMM") << ok("Virtual GSM Modem");
    QTest::newRow("CGMR") << none << QByteArray("AT+CGMR") << ok("1.0");
    QTest::newRow("CGSN") << none << QByteArray("AT+CGSN") << ok("356938035643809");
    QTest::newRow("CIMI") << none << QByteArray("AT+CIMI") << ok("250991234567890");
    // The test form of an identity command only confirms that the command exists, so no
    // information comes before the OK.
    QTest::newRow("CGMI test") << none << QByteArray("AT+CGMI=?") << ok();
    QTest::newRow("CFUN set") << none << QByteArray("AT+CFUN=1") << ok();
    QTest::newRow("CFUN query") << QByteArrayList{"AT+CFUN=4"} << QByteArray("AT+CFUN?") << ok("+CFUN: 4");
    QTest::newRow("CURC") << none << QByteArray("AT^CURC=0") << ok();
    QTest::newRow("CMEE query") << QByteArrayList{"AT+CMEE=1"} << QByteArray("AT+CMEE?") << ok("+CMEE: 1");
    // Character sets
    QTest::newRow("CSCS query") << none << QByteArray("AT+CSCS?") << ok("+CSCS: \"IRA\"");
    // Once UCS2 is selected, the reply spells the set's own name in it: 0055 0043 0053 0032 is U,
    // C, S, 2.
    QTest::newRow("CSCS UCS2 query in UCS2") << QByteArrayList{"AT+CSCS=\"UCS2\""} << QByteArray("AT+CSCS?")
                                             << ok("+CSCS: \"0055004300530032\"");
    // To leave UCS2 a terminal must be able to name the next set in UCS2 too. The hex reads
    // PCCP437, and a modem that compared the raw string would refuse it.
    QTest::newRow("CSCS named in UCS2") << QByteArrayList{"AT+CSCS=\"UCS2\""}
                                        << QByteArray("AT+CSCS=\"0050004300430050003400330037\"") << ok();
    // The same refused command appears in three rows to cover the CMEE levels: plain ERROR at 0,
    // the number at 1 and the wording at 2.
    QTest::newRow("CSCS unknown") << none << QByteArray("AT+CSCS=\"KOI8\"") << kError;
    QTest::newRow("CSCS unknown CMEE=1") << QByteArrayList{"AT+CMEE=1"} << QByteArray("AT+CSCS=\"KOI8\"")
                                         << QByteArray("\r\n+CME ERROR: 4\r\n");
    QTest::newRow("CSCS unknown CMEE=2") << QByteArrayList{"AT+CMEE=2"} << QByteArray("AT+CSCS=\"KOI8\"")
                                         << QByteArray("\r\n+CME ERROR: operation not supported\r\n");
    // Message service
    QTest::newRow("CMGF set") << none << QByteArray("AT+CMGF=0") << ok();
    QTest::newRow("CMGF invalid") << none << QByteArray("AT+CMGF=2") << kError;
    QTest::newRow("CMGF query") << QByteArrayList{"AT+CMGF=1"} << QByteArray("AT+CMGF?") << ok("+CMGF: 1");
    QTest::newRow("CMGF test") << none << QByteArray("AT+CMGF=?") << ok("+CMGF: (0,1)");
    QTest::newRow("CSMS set") << none << QByteArray("AT+CSMS=1") << ok("+CSMS: 1,1,1");
    QTest::newRow("CSMS query") << QByteArrayList{"AT+CSMS=1"} << QByteArray("AT+CSMS?") << ok("+CSMS: 1,1,1,1");
    // The last field is the type of address: 145 goes with a number that starts with a plus, 129
    // with any other. The next row sets a number without a type and gets 129 worked out from its
    // digits.
    QTest::newRow("CSCA query") << none << QByteArray("AT+CSCA?") << ok("+CSCA: \"+79168999100\",145");
    QTest::newRow("CSCA set") << QByteArrayList{"AT+CSCA=\"89001112233\""} << QByteArray("AT+CSCA?")
                              << ok("+CSCA: \"89001112233\",129");
    QTest::newRow("CPMS query") << none << QByteArray("AT+CPMS?") << ok("+CPMS: \"SM\",0,20,\"SM\",0,20,\"SM\",0,20");
    // The setting form answers with counts only, a used and total pair for each of the three
    // storages. MT covers the other two, hence 20 + 100 = 120.
    QTest::newRow("CPMS set three") << none << QByteArray("AT+CPMS=\"SM\",\"ME\",\"MT\"")
                                    << ok("+CPMS: 0,20,0,100,0,120");
    // One argument changes the first storage only. The second and third stay on SM and keep their
    // total of 20.
    QTest::newRow("CPMS set one") << none << QByteArray("AT+CPMS=\"ME\"") << ok("+CPMS: 0,100,0,20,0,20");
    QTest::newRow("CPMS unknown storage") << none << QByteArray("AT+CPMS=\"<none>\"") << cms(302);
    QTest::newRow("CPMS test") << none << QByteArray("AT+CPMS=?")
                               << ok("+CPMS: (\"SM\",\"ME\",\"MT\"),(\"SM\",\"ME\",\"MT\"),(\"SM\",\"ME\",\"MT\")");
    // Omitted values must be accepted. The empty third value and the missing fifth read back as 0,
    // so 2,1,,2 becomes 2,1,0,2,0.
    QTest::newRow("CNMI driver form") << QByteArrayList{"AT+CNMI=2,1,,2"} << QByteArray("AT+CNMI?")
                                      << ok("+CNMI: 2,1,0,2,0");
    QTest::newRow("CNMI five values") << QByteArrayList{"AT+CNMI=1,2,2,1,0"} << QByteArray("AT+CNMI?")
                                      << ok("+CNMI: 1,2,2,1,0");
    // The first value may run from 0 to 3, as the test form below reports, so 4 is the nearest
    // value that must be refused.
    QTest::newRow("CNMI out of range") << none << QByteArray("AT+CNMI=4") << cms(303);
    QTest::newRow("CNMI test") << none << QByteArray("AT+CNMI=?") << ok("+CNMI: (0-3),(0-3),(0-3),(0-2),(0,1)");
    QTest::newRow("CNMA unexpected") << none << QByteArray("AT+CNMA=0") << cms(340);
    // The prompt is not a final result: no OK follows, and the modem now waits for the PDU. The
    // number is the PDU's length in octets.
    QTest::newRow("CMGS prompt") << none << QByteArray("AT+CMGS=20") << QByteArray("\r\n> ");
    // Sending works in PDU mode only. In text mode the command is refused before any prompt
    // appears, so a terminal never sends message data into a command line.
    QTest::newRow("CMGS text mode") << QByteArrayList{"AT+CMGF=1"} << QByteArray("AT+CMGS=20") << cms(302);
    QTest::newRow("CMGS bad length") << none << QByteArray("AT+CMGS=x") << cms(304);
    QTest::newRow("CMGS too long") << none << QByteArray("AT+CMGS=200") << cms(304);
    // An empty location inside the storage is not an error and gives OK with no message. Location
    // 21 in the next row lies past the 20 places of SM and gives 321.
    QTest::newRow("CMGR empty location") << none << QByteArray("AT+CMGR=1") << ok();
    QTest::newRow("CMGR beyond storage") << none << QByteArray("AT+CMGR=21") << cms(321);
    QTest::newRow("CMGR text mode") << QByteArrayList{"AT+CMGF=1"} << QByteArray("AT+CMGR=1") << cms(302);
    QTest::newRow("CMGL empty") << none << QByteArray("AT+CMGL=4") << ok();
    QTest::newRow("CMGL bad status") << none << QByteArray("AT+CMGL=5") << cms(304);
    // Quoted status names belong to text mode. CMGF is 0 at power-up, so only the numbers 0 to 4
    // are taken here.
    QTest::newRow("CMGL names refused in PDU mode") << none << QByteArray("AT+CMGL=\"ALL\"") << cms(304);
    QTest::newRow("CMGL test") << none << QByteArray("AT+CMGL=?") << ok("+CMGL: (0-4)");
    // Locations are counted from 1, so 0 is out of range, whereas deleting an empty but existing
    // location succeeds.
    QTest::newRow("CMGD index 0") << none << QByteArray("AT+CMGD=0") << cms(321);
    QTest::newRow("CMGD empty location") << none << QByteArray("AT+CMGD=3") << ok();
    QTest::newRow("CMGD all") << none << QByteArray("AT+CMGD=1,4") << ok();
    // Phone book
    QTest::newRow("CPBS set") << none << QByteArray("AT+CPBS=\"ME\"") << ok();
    QTest::newRow("CPBS unknown") << none << QByteArray("AT+CPBS=\"??\"") << kError;
    QTest::newRow("CPBS query") << none << QByteArray("AT+CPBS?") << ok("+CPBS: \"SM\",0,250");
    QTest::newRow("CPBS test") << none << QByteArray("AT+CPBS=?")
                               << ok("+CPBS: (\"SM\",\"ME\",\"DC\",\"RC\",\"MC\",\"FD\",\"LD\",\"ON\",\"EN\")");
    QTest::newRow("CPBR range") << none << QByteArray("AT+CPBR=?") << ok("+CPBR: (1-250),40,14");
    QTest::newRow("CPBR empty") << none << QByteArray("AT+CPBR=5") << ok();
    // 251 is one past the last of 250 entries. Setting CMEE to 1 makes the code visible, where the
    // default would show only ERROR.
    QTest::newRow("CPBR beyond") << QByteArrayList{"AT+CMEE=1"} << QByteArray("AT+CPBR=251")
                                 << QByteArray("\r\n+CME ERROR: 21\r\n");
    // Reading a range skips the free entries: of 1 to 10 only entry 3 is reported, and the others
    // leave no line behind.
    QTest::newRow("CPBW then CPBR") << QByteArrayList{"AT+CPBW=3,\"+79001234567\",145,\"Anna\""}
                                    << QByteArray("AT+CPBR=1,10") << ok("+CPBR: 3,\"+79001234567\",145,\"Anna\"");
    // With the index left out, the entry goes to the first free place. Entry 1 is taken by the
    // first setup line, so the second lands in 2.
    QTest::newRow("CPBW first free") << QByteArrayList{"AT+CPBW=1,\"1\"", "AT+CPBW=,\"2\",129,\"B\""}
                                     << QByteArray("AT+CPBR=2") << ok("+CPBR: 2,\"2\",129,\"B\"");
    // The type is omitted and follows from the plus sign, giving 145. Under UCS2 the name travels
    // as hex, four digits a character, while a number in plain digits is still accepted.
    QTest::newRow("CPBW UCS2 name") << QByteArrayList{"AT+CSCS=\"UCS2\"", "AT+CPBW=1,\"+79001234567\",,\"04100411\""}
                                    << QByteArray("AT+CPBR=1") << ok("+CPBR: 1,\"+79001234567\",145,\"04100411\"");
    // A name that the GSM set cannot spell is given in the SIM's own coding: the octet 80, then
    // the UCS2 units 0410 and 0411. The entry does not depend on the set it was written in.
    QTest::newRow("UCS2 name read in GSM") << QByteArrayList{"AT+CSCS=\"UCS2\"", "AT+CPBW=1,\"123\",,\"04100411\"",
                                                             "AT+CSCS=\"GSM\""}
                                           << QByteArray("AT+CPBR=1") << ok("+CPBR: 1,\"123\",129,\"8004100411\"");
    // The reverse direction: the 80 prefix marks a UCS2 name, so it must not be stored as ten
    // literal characters. The explicit type 145 is kept although the number has no plus.
    QTest::newRow("SIM UCS2 name written in GSM")
        << QByteArrayList{"AT+CSCS=\"GSM\"", "AT+CPBW=1,\"123\",145,\"8004100411\"", "AT+CSCS=\"UCS2\""}
        << QByteArray("AT+CPBR=1") << ok("+CPBR: 1,\"123\",145,\"04100411\"");
    // Under UCS2 the number may be hex as well. 0031 0032 0033 is decoded to 123 before storing,
    // and it reads back in plain digits.
    QTest::newRow("UCS2 number") << QByteArrayList{"AT+CSCS=\"UCS2\"", "AT+CPBW=1,\"003100320033\",,\"0041\""}
                                 << QByteArray("AT+CPBR=1") << ok("+CPBR: 1,\"123\",129,\"0041\"");
    // An index with nothing after it erases the entry, and reading it then gives a bare OK as for
    // a place never filled.
    QTest::newRow("CPBW erase") << QByteArrayList{"AT+CPBW=1,\"1\"", "AT+CPBW=1"} << QByteArray("AT+CPBR=1") << ok();
    // The name has 15 letters, one more than the 14 that AT+CPBR=? reports as the limit. The code
    // is 24, and the name is refused, not cut.
    QTest::newRow("CPBW name too long") << QByteArrayList{"AT+CMEE=1"}
                                        << QByteArray("AT+CPBW=1,\"1\",129,\"ABCDEFGHIJKLMNO\"")
                                        << QByteArray("\r\n+CME ERROR: 24\r\n");
    // Calls
    QTest::newRow("voice call") << none << QByteArray("ATD+79001234567;") << ok();
    // The same number without its semicolon asks for a data call, which the modem cannot carry, so
    // the result is NO CARRIER and not an error.
    QTest::newRow("data call") << none << QByteArray("ATD+79001234567") << QByteArray("\r\nNO CARRIER\r\n");
    QTest::newRow("bad dial string") << QByteArrayList{"AT+CMEE=1"} << QByteArray("ATDx;")
                                     << QByteArray("\r\n+CME ERROR: 27\r\n");
    QTest::newRow("answer without call") << none << QByteArray("ATA") << QByteArray("\r\nNO CARRIER\r\n");
    QTest::newRow("hang up") << QByteArrayList{"ATD123;"} << QByteArray("ATH") << ok();
    QTest::newRow("CHUP") << none << QByteArray("AT+CHUP") << ok();
    QTest::newRow("CLIP query") << QByteArrayList{"AT+CLIP=1"} << QByteArray("AT+CLIP?") << ok("+CLIP: 1,1");
    QTest::newRow("CLIP invalid") << none << QByteArray("AT+CLIP=7") << kError;
    // Status
    QTest::newRow("CBC") << none << QByteArray("AT+CBC") << ok("+CBC: 0,80");
    QTest::newRow("CSQ") << none << QByteArray("AT+CSQ") << ok("+CSQ: 20,99");
    QTest::newRow("CBC test") << none << QByteArray("AT+CBC=?") << ok("+CBC: (0-3),(0-100)");
    QTest::newRow("CSQ test") << none << QByteArray("AT+CSQ=?") << ok("+CSQ: (0-31,99),(0-7,99)");
    QTest::newRow("CIND") << none << QByteArray("AT+CIND?") << ok("+CIND: 4,4,1,0,0,0,0");
    QTest::newRow("CREG") << none << QByteArray("AT+CREG?") << ok("+CREG: 0,1");
    // USSD: the result code itself comes after the reply (ussdAnswers)
    QTest::newRow("CUSD query") << QByteArrayList{"AT+CUSD=1"} << QByteArray("AT+CUSD?") << ok("+CUSD: 1");
    QTest::newRow("CUSD test") << none << QByteArray("AT+CUSD=?") << ok("+CUSD: (0-2)");
    // The reply itself is only OK. The network's answer is queued in the state, so it cannot show
    // up in the text compared here.
    QTest::newRow("CUSD request") << none << QByteArray("AT+CUSD=1,\"*100#\",15") << ok();
    QTest::newRow("CUSD cancel") << none << QByteArray("AT+CUSD=2") << ok();
    QTest::newRow("CUSD bad mode") << QByteArrayList{"AT+CMEE=1"} << QByteArray("AT+CUSD=3")
                                   << QByteArray("\r\n+CME ERROR: 4\r\n");
    // The SIM's identity: EF_ICCID holds 89701991234567890127 nibble-swapped
    QTest::newRow("CCID") << none << QByteArray("AT+CCID") << ok("+CCID: 89701991234567890127");
    // Command 176 reads file 12258, with an offset in the two zeros and a length of 10 octets.
    // Swapping the digits of each pair turns 89 70 19 into 98 07 91. The leading 144,0 reports
    // success.
    QTest::newRow("CRSM EF_ICCID") << none << QByteArray("AT+CRSM=176,12258,0,0,10")
                                   << ok("+CRSM: 144,0,\"98079119325476981072\"");
    // Offset 2 and length 3 count octets, not digits: skipping 98 07 leaves 91 19 32.
    QTest::newRow("CRSM part of EF_ICCID") << none << QByteArray("AT+CRSM=176,12258,0,2,3")
                                           << ok("+CRSM: 144,0,\"911932\"");
    // 8 + 4 = 12 goes past the 10 octets of the file. The card's refusal is carried in the status
    // pair without data, while the AT command itself still ends in OK.
    QTest::newRow("CRSM past the end") << none << QByteArray("AT+CRSM=176,12258,0,8,4") << ok("+CRSM: 103,0");
    QTest::newRow("CRSM another file") << none << QByteArray("AT+CRSM=176,28423,0,0,9") << ok("+CRSM: 106,130");
    // The command number is judged first, so the missing file and offset arguments do not turn
    // this into a syntax error.
    QTest::newRow("CRSM another command") << none << QByteArray("AT+CRSM=242") << ok("+CRSM: 109,0");
}

void TestModemSimCommands::commands()
{
    QFETCH(QByteArrayList, setup);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expected);

    ModemSimState state;
    for (const QByteArray &s : setup) {
        const ModemSimReply r = ModemSimCommands::executeLine(state, s);
        // A setup line that fails would leave the row testing the wrong state, so the row stops
        // here and names that line. A setup line ending in a prompt or in NO CARRIER is rejected
        // too.
        QVERIFY2(r.final == ModemSimReply::Ok, s.constData());
    }
    QCOMPARE(run(state, line), expected);
}

void TestModemSimCommands::resetRestoresPowerUpSettings()
{
    ModemSimState state;
    // The reply to the very line that selects numeric mode is already numeric, since formatting
    // comes after execution.
    QCOMPARE(run(state, "ATE0V0"), QByteArray("0\r"));
    // Each setting is moved away from its power-up value first, otherwise the checks after ATZ
    // would pass without any reset. The reply stays numeric because V0 is still in force.
    QCOMPARE(run(state, "AT+CMGF=1;+CNMI=2,2;+CSCS=\"UCS2\""), QByteArray("0\r"));
    // The result of ATZ comes in the restored (verbose) form.
    QCOMPARE(run(state, "ATZ"), ok());
    QVERIFY(state.echo);
    QVERIFY(state.verbose);
    QCOMPARE(state.cmgf, 0);
    QCOMPARE(state.cnmiMode, 0);
    QCOMPARE(state.cnmiMt, 0);
    QCOMPARE(state.cscs, QByteArray("IRA"));
}

// The steps share one modem and depend on their order. Queries between the attempts do not use up
// tries: 0000, 1111 and 2222 are the three wrong ones, after which the SIM asks for the PUK. The
// codes before AT+CMEE=1 show that CIMI gives plain ERROR by then, while the message service
// already gives its number, 311 for a missing PIN and later 316 for a missing PUK.
void TestModemSimCommands::pinSequence()
{
    ModemSimState state;
    state.sim = ModemSimSimState::Pin;
    state.pin = "1234";
    const QList<QPair<QByteArray, QByteArray>> steps = {
        {"AT+CPIN?", ok("+CPIN: SIM PIN")},
        {"AT+CIMI", kError},
        {"AT+CMGS=20", cms(311)},
        {"AT+CMEE=1", ok()},
        {"AT+CPIN=\"0000\"", "\r\n+CME ERROR: 16\r\n"},
        {"AT+CPIN=1111", "\r\n+CME ERROR: 16\r\n"},
        {"AT+CPIN?", ok("+CPIN: SIM PIN")},
        {"AT+CPIN=2222", "\r\n+CME ERROR: 16\r\n"},
        {"AT+CPIN?", ok("+CPIN: SIM PUK")},
        {"AT+CPIN=1234", "\r\n+CME ERROR: 16\r\n"},   // the PIN no longer helps
        {"AT+CMGL=4", cms(316)},
        {"AT+CPIN=\"12345678\"", "\r\n+CME ERROR: 3\r\n"},   // a new PIN is required
        {"AT+CPIN=\"12345678\",\"4321\"", ok()},
        {"AT+CPIN?", ok("+CPIN: READY")},
        {"AT+CPIN=4321", "\r\n+CME ERROR: 3\r\n"},
        {"AT+CIMI", ok("250991234567890")},
    };
    // QCOMPARE returns from the function on a mismatch, so the first wrong step ends the sequence
    // and later steps never run on a state that has gone astray.
    for (const auto &[line, expected] : steps)
        QCOMPARE(run(state, line), expected);
    // The PIN given along with the PUK replaces the old one for good; it is not just used to
    // unlock once.
    QCOMPARE(state.pin, QByteArray("4321"));
}

// The counterpart of the sequence above: a correct first attempt makes the SIM ready, and the same
// send command that was refused with 311 now gets its prompt.
void TestModemSimCommands::pinEnteredAtOnce()
{
    ModemSimState state;
    state.sim = ModemSimSimState::Pin;
    state.pin = "1234";
    QCOMPARE(run(state, "AT+CPIN=\"1234\""), ok());
    QCOMPARE(run(state, "AT+CPIN?"), ok("+CPIN: READY"));
    QCOMPARE(run(state, "AT+CMGS=16"), QByteArray("\r\n> "));
}

// The length column is what the terminal announces in AT+CMGS: the octets of the PDU without the
// leading service centre field. It must match exactly, so a row that changes the PDU has to change
// its length too.
void TestModemSimCommands::submitPdu_data()
{
    QTest::addColumn<QByteArray>("pdu");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("cmsError");     // 0: accepted
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("coding");
    QTest::addColumn<QList<int>>("concat");   // ref, total, seq

    const QList<int> noConcat;
    // TS 23.040 SMS-SUBMIT to +79161234567, "Hi", relative validity four days.
    QTest::newRow("7-bit") << QByteArray("0011000B919761214365F70000AA02C834") << 16 << 0
                           << "+79161234567" << "Hi" << "7bit" << noConcat;
    QTest::newRow("lower-case hex") << QByteArray("0011000b919761214365f70000aa02c834") << 16 << 0
                                    << "+79161234567" << "Hi" << "7bit" << noConcat;
    // The field 07 91 and its six further octets name a service centre. They are stripped before
    // counting, so the length stays 16 for a longer string.
    QTest::newRow("with SMSC") << QByteArray("07919761989901F011000B919761214365F70000AA02C834") << 16 << 0
                               << "+79161234567" << "Hi" << "7bit" << noConcat;
    // Ten digits need no filler and take 5 octets, which makes the length 15. Type 81 is not
    // international, so the number is reported without a plus.
    QTest::newRow("national number") << QByteArray("0011000A8189612143650000AA02C834") << 15 << 0
                                     << "9816123456" << "Hi" << "7bit" << noConcat;
    // For UCS2 the data length counts octets, not characters: 04 covers the two letters 0414 and
    // 0430.
    QTest::newRow("UCS2") << QByteArray("0011000B919761214365F70008AA0404140430") << 18 << 0
                          << "+79161234567" << QString::fromUtf8("Да") << "ucs2" << noConcat;
    // First octet 51 differs from 11 by the bit that announces a user data header. Of the 9 data
    // octets, 06 08 04 12 34 03 02 is the header, giving reference 0x1234, 3 parts, part 2, and 41
    // 42 is left as the text AB.
    QTest::newRow("8-bit, 16-bit reference")
        << QByteArray("0051000B919761214365F70004AA09060804123403024142") << 23 << 0 << "+79161234567" << "AB"
        << "8bit" << QList<int>{0x1234, 3, 2};
    // The 6 header octets make 48 bits, and one fill bit takes them to 7 whole septets. The length
    // 0A counts 10 septets, so 3 remain for the text. Because of the fill bit, A arrives as 82,
    // which is 41 shifted left once; unpacking from the octet boundary would garble ABC.
    QTest::newRow("7-bit, 8-bit reference")
        << QByteArray("0051000B919761214365F70000AA0A05000307020182C221")
        << 23 << 0 << "+79161234567" << "ABC" << "7bit" << QList<int>{7, 2, 1};
    // The same valid PDU with its length off by one in either direction is refused, which shows
    // that a longer PDU is no more tolerated than a shorter one.
    QTest::newRow("length one short") << QByteArray("0011000B919761214365F70000AA02C834") << 15 << 304
                                      << "" << "" << "" << noConcat;
    QTest::newRow("length one long") << QByteArray("0011000B919761214365F70000AA02C834") << 17 << 304
                                     << "" << "" << "" << noConcat;
    QTest::newRow("not hex") << QByteArray("0011000B9197612143ZZF70000AA02C834") << 16 << 304
                             << "" << "" << "" << noConcat;
    QTest::newRow("odd digits") << QByteArray("0011000B919761214365F70000AA02C83") << 16 << 304
                                << "" << "" << "" << noConcat;
    // The low two bits of 04 are 00, which marks a delivered message, whereas a submission has 01
    // there as in 11 and 51.
    QTest::newRow("SMS-DELIVER") << QByteArray("0004000B919761214365F70000AA02C834") << 16 << 304
                                 << "" << "" << "" << noConcat;
    // Five septets need 35 bits and so 5 octets, but only 2 follow. The announced length of 16 is
    // right, so it is the inner length that must be checked against the data.
    QTest::newRow("user data cut short") << QByteArray("0011000B919761214365F70000AA05C834") << 16 << 304
                                         << "" << "" << "" << noConcat;
    // The address has zero digits. The length of 10 is correct for the shortened PDU, so the
    // refusal comes from the missing number.
    QTest::newRow("no destination") << QByteArray("0011000091") + QByteArray("0000AA02C834") << 10 << 304
                                    << "" << "" << "" << noConcat;
    QTest::newRow("header longer than data") << QByteArray("0051000B919761214365F70004AA0209080412") << 19 << 304
                                             << "" << "" << "" << noConcat;
    // The first octet claims a service centre field of 15 octets where only one follows, so the
    // parser must check the bound before it skips the field.
    QTest::newRow("SMSC field past the end") << QByteArray("0F11") << 1 << 304 << "" << "" << "" << noConcat;
}

void TestModemSimCommands::submitPdu()
{
    QFETCH(QByteArray, pdu);
    QFETCH(int, length);
    QFETCH(int, cmsError);
    QFETCH(QString, number);
    QFETCH(QString, text);
    QFETCH(QString, coding);
    QFETCH(QList<int>, concat);

    ModemSimState state;
    ModemSimSubmission sub;
    // submitPdu is called directly with the length the prompt would have remembered, so these rows
    // do not depend on the AT+CMGS handler.
    const ModemSimReply reply = ModemSimCommands::submitPdu(state, length, pdu, &sub);
    if (cmsError) {
        QCOMPARE(reply.final, ModemSimReply::CmsError);
        QCOMPARE(reply.code, cmsError);
        QCOMPARE(state.nextReference, 1);   // no reference spent on a refused PDU
        return;
    }
    QCOMPARE(ModemSimCommands::format(state, reply), ok("+CMGS: 1"));
    QCOMPARE(sub.reference, 1);
    QCOMPARE(sub.number, number);
    QCOMPARE(sub.text, text);
    QCOMPARE(sub.coding, coding);
    // The PDU is recorded whole, service centre field included, but in upper case, so the
    // lower-case row compares equal.
    QCOMPARE(sub.pdu, pdu.toUpper());
    if (concat.isEmpty()) {
        // Minus one stands for a message that is not part of a series, since 0 is a possible
        // reference.
        QCOMPARE(sub.concatRef, -1);
    } else {
        QCOMPARE(sub.concatRef, concat[0]);
        QCOMPARE(sub.concatTotal, concat[1]);
        QCOMPARE(sub.concatSeq, concat[2]);
    }
}

void TestModemSimCommands::referencesWrapModulo256()
{
    ModemSimState state;
    // Starting just below the limit lets three sends cross it. The reference is a single octet in
    // the message, so 255 is followed by 0 and not by 256.
    state.nextReference = 254;
    QList<int> refs;
    for (int i = 0; i < 3; ++i) {
        ModemSimSubmission sub;
        QCOMPARE(ModemSimCommands::submitPdu(state, 16, "0011000B919761214365F70000AA02C834", &sub).final,
                 ModemSimReply::Ok);
        refs << sub.reference;
    }
    // The parentheses keep the commas of the list from being read as separate macro arguments.
    QCOMPARE(refs, (QList<int>{254, 255, 0}));
}

void TestModemSimCommands::storedMessagesListReadDelete()
{
    ModemSimState state;
    const QByteArray deliver = "07919761989901F0040B919700214365F70000622131915475000AC834";
    // The first member is the status, 0 for unread and 1 for read. storeMessage returns the
    // location, counted from 1 in each storage separately, so the ME message gets 1 as well.
    QCOMPARE(state.storeMessage("SM", ModemSimMessage{0, deliver, 20}), 1);
    QCOMPARE(state.storeMessage("SM", ModemSimMessage{1, deliver, 20}), 2);
    QCOMPARE(state.storeMessage("ME", ModemSimMessage{0, deliver, 20}), 1);

    // Status 0 selects the unread message only, and the listing shows the status it had before
    // being read.
    QCOMPARE(run(state, "AT+CMGL=0"), ok("+CMGL: 1,0,,20\r\n" + deliver));
    // Listing the unread ones marks them read.
    QCOMPARE(run(state, "AT+CMGL=0"), ok());
    // Status 4 lists everything. Message 1 now shows status 1 as the effect of the first listing,
    // and the records are joined by a single CRLF.
    QCOMPARE(run(state, "AT+CMGL=4"), ok("+CMGL: 1,1,,20\r\n" + deliver + "\r\n+CMGL: 2,1,,20\r\n" + deliver));
    QCOMPARE(run(state, "AT+CMGR=2"), ok("+CMGR: 1,,20\r\n" + deliver));
    QCOMPARE(run(state, "AT+CMGD=1"), ok());
    QCOMPARE(run(state, "AT+CMGR=1"), ok());
    // Deleting leaves a gap and does not renumber: one message remains in SM, still at location 2
    // as the later listing shows. All three roles point to SM, so the same count appears three
    // times.
    QCOMPARE(run(state, "AT+CPMS?"), ok("+CPMS: \"SM\",1,20,\"SM\",1,20,\"SM\",1,20"));
    // MT spans SM then ME: the ME message is location 21.
    QCOMPARE(run(state, "AT+CPMS=\"MT\""), ok("+CPMS: 2,120,1,20,1,20"));
    // SM has 20 places, so location 1 of ME becomes 20 + 1 = 21. The reply shows status 0 from
    // before the read, and reading marks the message, which the next listing by status 1 relies
    // on.
    QCOMPARE(run(state, "AT+CMGR=21"), ok("+CMGR: 0,,20\r\n" + deliver));
    QCOMPARE(run(state, "AT+CMGL=1"), ok("+CMGL: 2,1,,20\r\n" + deliver + "\r\n+CMGL: 21,1,,20\r\n" + deliver));
    // The second argument 1 deletes all read messages, so the index does not matter: location 1 is
    // already empty, yet 2 and 21 both go.
    QCOMPARE(run(state, "AT+CMGD=1,1"), ok());
    QCOMPARE(run(state, "AT+CMGL=4"), ok());
}

void TestModemSimCommands::modelCaptions()
{
    const QStringList expected = {"Nokia 6230i", "Nokia 7110", "Nokia 6120", "Nokia 5310", "Nokia CS-10",
                                  "Samsung SGH-C120", "Sony Ericsson T630", "Siemens A65", "Siemens M35i[t]",
                                  "Wavecom Modem", "Wavecom Wireless CPU", "BenQ M2x", "Huawei E220",
                                  "Simcom SIM340", "iTegno (iWOW)", "Novatel Ovation MC950D", "Sierra Wireless",
                                  "ZTE"};
    // The whole list is compared, so adding, renaming or reordering a model calls for a change
    // here too.
    QCOMPARE(ModemSimModel::captions(), expected);
    ModemSimModel model;
    // Lookup by caption ignores case. The manufacturer is then the string the model reports, which
    // need not be spelt like the caption.
    QVERIFY(ModemSimModel::byCaption(QStringLiteral("huawei e220"), &model));
    QCOMPARE(model.manufacturer, QByteArray("huawei"));
    QVERIFY(!ModemSimModel::byCaption(QStringLiteral("Nokia 3310"), &model));
}

void TestModemSimCommands::driverCommandLinesAccepted_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("expected");   // ModemSimReply::Final

    // Every command line of every built-in driver, with its placeholders
    // filled as the GSM session fills them, gets the answer a real modem in
    // the same state would give (the diagnostic probes excepted: unknown
    // vendor queries may fail there).
    const QStringList texts = BuiltinTextNames();
    // Drivers share many lines. Each distinct line becomes one row, whichever driver brought it
    // first, since every row starts from a fresh state and a repeat would prove nothing new.
    QSet<QByteArray> seen;
    for (const QString &name : texts) {
        TmdCustomATDriver driver;
        // A driver text that fails to load ends the filling of the table at once, so a broken
        // driver is reported and not passed over.
        QVERIFY(driver.LoadFromString(LoadResourceText(name)));
        for (int i = 0; i < driver.CommandCount(); ++i) {
            const TATCommand *c = driver.Commands(i);
            if (c->fName.compare(QLatin1String("gsmDiagnostics"), Qt::CaseInsensitive) == 0)
                continue;
            QString text = TmdCustomATDriver::ReplaceStr(c->fCommand);
            // The values are chosen to be valid on a fresh modem, for example location 1 and a
            // length of 16. The PDU placeholder becomes empty so that its line drops out below.
            // The closing bracket is part of each key, which keeps the phone number's key from
            // matching inside its UCS2 variant ending in U.
            const QList<QPair<QString, QString>> macros = {
                {"<q>", "\""}, {"<sem>", ";"}, {"<#26>", ""}, {"<SMSLen>", "16"}, {"<SMSPdu>", ""},
                {"<SMSid>", "1"}, {"<SMSrmem>", "SM"}, {"<SMSwmem>", "SM"}, {"<SMSsmem>", "SM"},
                {"<PhBkMem>", "SM"}, {"<PhBkRecNo>", "1"}, {"<PhBkPhone>", "+79001234567"},
                {"<PhBkName>", "Anna"}, {"<PhBkPhoneU>", "002B0037"}, {"<PhBkNameU>", "04100411"},
                {"<CallPhoneNumber>", "+79001234567"}, {"<PIN>", "1234"}, {"<SmsStatus>", "4"}};
            for (const auto &[macro, value] : macros)
                text.replace(macro, value, Qt::CaseInsensitive);
            const QByteArray line = text.trimmed().toLatin1();
            if (line.isEmpty() || !line.toUpper().startsWith("AT") || seen.contains(line))
                continue;   // the PDU line of a send is not a command line
            seen.insert(line);
            // OK is the rule and the branches below are the exceptions. They depend on the
            // power-up state the test uses, with the SIM ready, no call and no message waiting, so
            // changing those defaults changes the expected results.
            int expected = ModemSimReply::Ok;
            if (line.startsWith("AT+CMGS="))
                expected = ModemSimReply::Prompt;
            else if (line.startsWith("AT+CPIN="))
                expected = ModemSimReply::CmeError;    // the SIM is ready already
            else if (line.startsWith("AT+CNMA"))
                expected = ModemSimReply::CmsError;    // no message awaits acknowledgement
            else if (line == "ATA" || (line.startsWith("ATDT") && !line.endsWith(';')))
                expected = ModemSimReply::NoCarrier;   // no call to answer, no data service
            QTest::newRow(line.constData()) << line << expected;
        }
    }
}

void TestModemSimCommands::driverCommandLinesAccepted()
{
    QFETCH(QByteArray, line);
    QFETCH(int, expected);
    ModemSimState state;
    // The phone-book lines run with the character set the drivers switch to.
    if (line.contains("005500540046002D0038") || line.contains("04100411"))
        QCOMPARE(ModemSimCommands::executeLine(state, "AT+CSCS=\"UCS2\"").final, ModemSimReply::Ok);
    const ModemSimReply reply = ModemSimCommands::executeLine(state, line);
    QCOMPARE(int(reply.final), expected);
}

// Each row gives the answer the network holds for *100#, the request line and the +CUSD line
// expected from it. The coding of the text depends on three things together: the dcs, the selected
// character set and the quirks.
void TestModemSimCommands::ussdAnswers_data()
{
    QTest::addColumn<QStringList>("quirks");
    QTest::addColumn<QByteArrayList>("setup");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("dcs");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("line");     // the request
    QTest::addColumn<QByteArray>("result");   // the +CUSD result code, empty: none
    QTest::addColumn<QByteArray>("asked");    // the code as the modem read it

    const QByteArray request = "AT+CUSD=1,\"*100#\",15";
    const QByteArrayList none;
    QTest::newRow("plain text in IRA") << QStringList() << none << QStringLiteral("Balance 5") << 15 << 0 << request
                                       << QByteArray("+CUSD: 0,\"Balance 5\",15") << QByteArray("*100#");
    // Ten septets are 70 bits and fit in 9 octets, so the text appears as 18 hex digits. The
    // request in this row is still plain, so the quirk must not force requests to be packed.
    QTest::newRow("default alphabet packed") << QStringList{"cusd-packed"} << none << QStringLiteral("hellohello")
                                             << 15 << 0 << request
                                             << QByteArray("+CUSD: 0,\"E8329BFD4697D9EC37\",15") << QByteArray("*100#");
    // Seven characters take 49 bits of 7 octets and leave 7 bits over, just enough for one more
    // character. Zeros there would read as an extra @, so a carriage return is put in: 0D shifted
    // left once gives the last octet 1A.
    QTest::newRow("packed, CR in the spare bits") << QStringList{"cusd-packed"} << none << QStringLiteral("1234567")
                                                  << 15 << 0 << request
                                                  << QByteArray("+CUSD: 0,\"31D98C56B3DD1A\",15")
                                                  << QByteArray("*100#");
    // AA180C3602 is *100# packed into 5 octets. The last column expects the readable code, so the
    // modem must unpack it before looking up the answer.
    QTest::newRow("request packed too") << QStringList{"cusd-packed"} << none << QStringLiteral("hellohello") << 15
                                        << 0 << QByteArray("AT+CUSD=1,\"AA180C3602\",15")
                                        << QByteArray("+CUSD: 0,\"E8329BFD4697D9EC37\",15") << QByteArray("*100#");
    // With dcs 72 the text goes out as UCS2 hex although the selected set is still IRA; here the
    // dcs decides the form.
    QTest::newRow("UCS2") << QStringList() << none << QStringLiteral("Баланс: 123,45 р.") << 72 << 0 << request
                          << QByteArray("+CUSD: 0,\"04110430043B0430043D0441003A0020003100320033002C"
                                        "0034003500200440002E\",72")
                          << QByteArray("*100#");
    // The dcs stays 15, but the selected set now governs both directions: the request is decoded
    // from hex and the answer is spelt in four digits a character.
    QTest::newRow("default alphabet under UCS2") << QStringList() << QByteArrayList{"AT+CSCS=\"UCS2\""}
                                                 << QStringLiteral("Balance 5") << 15 << 0
                                                 << QByteArray("AT+CUSD=1,\"002A0031003000300023\",15")
                                                 << QByteArray("+CUSD: 0,\"00420061006C0061006E0063006500200035\",15")
                                                 << QByteArray("*100#");
    // The underscore has code 11 hex in the GSM alphabet, so that byte must appear raw in the
    // result. The letter z is no hex digit, so it ends the escape in the literal.
    QTest::newRow("default alphabet under GSM") << QStringList() << QByteArrayList{"AT+CSCS=\"GSM\""}
                                                << QStringLiteral("a_z") << 15 << 0 << request
                                                << QByteArray("+CUSD: 0,\"a\x11z\",15") << QByteArray("*100#");
    QTest::newRow("8-bit data") << QStringList() << none << QStringLiteral("Hello") << 68 << 0 << request
                                << QByteArray("+CUSD: 0,\"48656C6C6F\",68") << QByteArray("*100#");
    // Without text the result is the mode alone: no empty quotes and no dcs after it.
    QTest::newRow("ended by the network") << QStringList() << none << QString() << 15 << 2 << request
                                          << QByteArray("+CUSD: 2") << QByteArray("*100#");
    QTest::newRow("further action") << QStringList() << none << QStringLiteral("1. Tariff") << 15 << 1 << request
                                    << QByteArray("+CUSD: 1,\"1. Tariff\",15") << QByteArray("*100#");
    // Mode 0 silences the result code but not the request: the code is still recorded as asked,
    // while the result column stays empty.
    QTest::newRow("presentation off") << QStringList() << none << QStringLiteral("Balance 5") << 15 << 0
                                      << QByteArray("AT+CUSD=0,\"*100#\",15") << QByteArray() << QByteArray("*100#");
}

void TestModemSimCommands::ussdAnswers()
{
    QFETCH(QStringList, quirks);
    QFETCH(QByteArrayList, setup);
    QFETCH(QString, text);
    QFETCH(int, dcs);
    QFETCH(int, mode);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, result);
    QFETCH(QByteArray, asked);

    // Each row runs twice on fresh modems, once with the answer after the OK and once before it.
    // The content must be the same in both, and only the place where it is found may differ.
    for (bool beforeOk : {false, true}) {
        ModemSimState state;
        for (const QString &name : quirks) {
            ModemSimQuirk quirk;
            QVERIFY(ModemSimState::quirkByName(name, &quirk));
            state.quirks.insert(quirk);
        }
        if (beforeOk)
            state.quirks.insert(ModemSimQuirk::CusdBeforeOk);
        for (const QByteArray &s : setup)
            QCOMPARE(int(ModemSimCommands::executeLine(state, s).final), int(ModemSimReply::Ok));
        // The second member says whether there is text at all, which separates an answer without
        // text from one to be shown. The last, false here, would make the network stay silent.
        state.ussdAnswers.insert("*100#", ModemSimUssdAnswer{text, !text.isEmpty(), dcs, mode, false});
        const ModemSimReply reply = ModemSimCommands::executeLine(state, line);
        QCOMPARE(int(reply.final), int(ModemSimReply::Ok));
        const QList<QByteArray> expected = result.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{result};
        // After the OK as a result code of its own, or as the reply's text.
        QCOMPARE(reply.lines, beforeOk ? expected : QList<QByteArray>());
        QCOMPARE(state.ussdPending, beforeOk ? QList<QByteArray>() : expected);
        QCOMPARE(state.ussdRequests, QList<QByteArray>{asked});
        // Only mode 1, where the network expects a reply, leaves the session open; the other modes
        // close it.
        QCOMPARE(state.ussdOpen, mode == 1);
    }
}

void TestModemSimCommands::ussdMenuClosedByCancel()
{
    ModemSimState state;
    state.ussdAnswers.insert("*111#", ModemSimUssdAnswer{QStringLiteral("1. Tariff"), true, 15, 1, false});
    // The final true marks a network that never answers, which differs from a code with no entry
    // in the table at all.
    state.ussdAnswers.insert("*112#", ModemSimUssdAnswer{QString(), false, 15, 0, true});
    QCOMPARE(run(state, "AT+CUSD=1,\"*111#\",15"), ok());
    QVERIFY(state.ussdOpen);
    QCOMPARE(run(state, "AT+CUSD=2"), ok());
    QVERIFY(!state.ussdOpen);
    QCOMPARE(state.ussdCancels, 1);
    // A silent network: asked, never answered.
    state.ussdPending.clear();
    QCOMPARE(run(state, "AT+CUSD=1,\"*112#\",15"), ok());
    QVERIFY(state.ussdPending.isEmpty());
    // A code the network has no answer for.
    QCOMPARE(run(state, "AT+CUSD=1,\"*999#\",15"), ok());
    // A code without an entry does get a result, mode 4 without text, unlike the silent one above.
    QCOMPARE(state.ussdPending, QList<QByteArray>{"+CUSD: 4"});
    // All three codes are recorded in order, even those that got no useful answer. The cancel is
    // not among them, as it is counted separately.
    QCOMPARE(state.ussdRequests, (QList<QByteArray>{"*111#", "*112#", "*999#"}));
    // No network without the PIN.
    state.sim = ModemSimSimState::Pin;
    state.cmee = 1;
    QCOMPARE(run(state, "AT+CUSD=1,\"*100#\",15"), QByteArray("\r\n+CME ERROR: 11\r\n"));
}

// The file always holds 10 octets, 20 digit places. A shorter number is filled with F before the
// swap, so the lone last digit 2 of the 19-digit number becomes F2, and 18 digits leave a final
// octet of FF.
void TestModemSimCommands::iccidOfEveryLength_data()
{
    QTest::addColumn<QByteArray>("iccid");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("20 digits") << QByteArray("89701012345678901234") << QByteArray("98070121436587092143");
    QTest::newRow("19 digits, F filler") << QByteArray("8970199123456789012") << QByteArray("980791193254769810F2");
    QTest::newRow("18 digits") << QByteArray("897019912345678901") << QByteArray("980791193254769810FF");
}

void TestModemSimCommands::iccidOfEveryLength()
{
    QFETCH(QByteArray, iccid);
    QFETCH(QByteArray, file);
    ModemSimState state;
    state.iccid = iccid;
    // The helper is checked alone first, then through the raw file read, and last through AT+CCID,
    // which must return the digits without any filler.
    QCOMPARE(ModemSimCommands::iccidFile(iccid), file);
    QCOMPARE(run(state, "AT+CRSM=176,12258,0,0,10"), ok("+CRSM: 144,0,\"" + file + '"'));
    QCOMPARE(run(state, "AT+CCID"), ok("+CCID: " + iccid));
}

void TestModemSimCommands::ccidQuirk()
{
    ModemSimState state;
    ModemSimQuirk quirk;
    QVERIFY(ModemSimState::quirkByName(QStringLiteral("no-ccid"), &quirk));
    state.quirks.insert(quirk);
    // The quirk removes the convenient command only. The file read that follows still gives the
    // same identity, which leaves a terminal one way to get it.
    QCOMPARE(run(state, "AT+CCID"), kError);
    QCOMPARE(run(state, "AT+CRSM=176,12258,0,0,10"), ok("+CRSM: 144,0,\"98079119325476981072\""));
}

// This main creates a core application without a GUI, so the test needs no display. The class is
// declared in this source file, so its generated moc code has to be included after it.
QTEST_GUILESS_MAIN(TestModemSimCommands)
#include "tst_modemsim_commands.moc"
