// Driver text parsing: GetField, the three line kinds, comments, includes,
// the byte-stream pattern matcher and the promotion of response patterns.

#include "AnsiCodePage.h"
#include "TmdCustomATDriver.h"

#include <QTemporaryDir>
#include <QtTest>

// Exercises driver text parsing from single fields up to whole files, then the matching of reply
// bytes against the loaded patterns. Most tests feed a small text to LoadFromString and inspect
// the command, response and setting lists that come out, with data tables holding the edge cases.
// The matching tests push bytes through IsEvent or IsResponse, which keep their progress between
// calls, so the order of bytes and the resets after a hit are part of what is checked. The
// promotion tests cover the reordering of patterns that decides which one wins when several
// complete together.
class tst_GetField : public QObject
{
    Q_OBJECT

private slots:
    void getField_data();
    void getField();

    void commandLine_data();
    void commandLine();
    void responseLine_data();
    void responseLine();
    void settingsLine();
    void linesIgnored_data();
    void linesIgnored();

    void commandNumbering();
    void replaceStr();

    void include_data();
    void include();
    void includeNested();
    void includeSelfStops();
    void includeLineNeverCommand();
    void loadResourceText();

    void patternMatch_data();
    void patternMatch();
    void isResponseFirstWins();
    void isResponseEquivalentToWalk();

    void promote_data();
    void promote();
    void promoteKeepsText();

    void loadFromFileEncodings_data();
    void loadFromFileEncodings();
    void loadFromFileMissing();
    void loadFromStringStopsAtNul();
};

// Fields count from 1. Index 0, an empty field and a field past the end all give an empty string,
// so a caller cannot tell them apart.
void tst_GetField::getField_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");

    // Parentheses outside quotes are dropped from the result. The reply name is not split off and
    // stays part of field 1.
    QTest::newRow("range group 1") << "+CPBR: (1-250),40,14" << 1 << "+CPBR: 1-250";
    QTest::newRow("range group 2") << "+CPBR: (1-250),40,14" << 2 << "40";
    QTest::newRow("range group 3") << "+CPBR: (1-250),40,14" << 3 << "14";
    QTest::newRow("quoted comma") << "a,\"b,c\",d" << 2 << "b,c";
    QTest::newRow("after quoted") << "a,\"b,c\",d" << 3 << "d";
    QTest::newRow("past last") << "a,\"b,c\",d" << 4 << "";
    QTest::newRow("index 0") << "a,b" << 0 << "";
    // Quoted and unquoted pieces between two commas are joined into one field.
    QTest::newRow("joined pieces") << "x,\"ab\"cd,y" << 2 << "abcd";
    QTest::newRow("trimmed") << "  HKR ,  gsmInit , x " << 2 << "gsmInit";
    QTest::newRow("stops at CR") << "a,b\rc,d" << 2 << "b";
    // A CR ends the line even within quotes, so the text after it is lost and field 3 is empty.
    QTest::newRow("CR inside quotes stops") << "a,\"b\rc\",d" << 3 << "";
    QTest::newRow("empty field") << "a,,c" << 2 << "";
    QTest::newRow("unclosed quote takes rest") << "a,\"b,c" << 2 << "b,c";
    // Within quotes both the parentheses and the comma are plain text, so the field keeps them.
    QTest::newRow("parenthesis inside quotes") << "\"(x,y)\",z" << 1 << "(x,y)";
    QTest::newRow("reply fields") << "+CSQ: 21,99" << 1 << "+CSQ: 21";
    QTest::newRow("empty line") << "" << 1 << "";
}

void tst_GetField::getField()
{
    QFETCH(QString, line);
    QFETCH(int, index);
    QFETCH(QString, expected);
    QCOMPARE(GetField(line, index), expected);
}

void tst_GetField::commandLine_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("order");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<int>>("params");

    const QList<int> zeros { 0, 0, 0, 0, 0, 0, 0, 0 };
    QTest::newRow("send pdu line 2") << QByteArray("HKR, gsmSmsSendPdu, \"AT+CMGS=<SMSLen><cr>\", 2,101")
                                     << "gsmSmsSendPdu" << "AT+CMGS=<SMSLen><cr>" << 2 << 101 << zeros;
    // Blanks around the fields are trimmed, while the text between the quotes is taken as it
    // stands.
    QTest::newRow("blanks anywhere") << QByteArray("  HKR ,gsmSmsSendPdu ,   \"AT+CMGS=<SMSLen><cr>\" ,2 ,  101  ")
                                     << "gsmSmsSendPdu" << "AT+CMGS=<SMSLen><cr>" << 2 << 101 << zeros;
    // The leading HKR is recognised in either case, but the command name is stored exactly as
    // written.
    QTest::newRow("lower-case hkr, capital name") << QByteArray("hkr, GSMINIT, \"ATZ<cr>\", 1")
                                                  << "GSMINIT" << "ATZ<cr>" << 1 << 0 << zeros;
    // A missing line number becomes 0 for a command, whereas a response line without one gets 1.
    QTest::newRow("no line number") << QByteArray("HKR, gsmInit, \"ATZ<cr>\"")
                                    << "gsmInit" << "ATZ<cr>" << 0 << 0 << zeros;
    // Parameters are bytes: 257 is stored as 1, 03 as 3, and "x" and the blank field as 0. The
    // ninth value, 9, has no slot and is dropped.
    QTest::newRow("parameters low byte") << QByteArray("HKR, gsmGetSignalStatus, \"AT+CSQ<cr>\", 1, 0, 1, 31, 257, 03, x, , 7, 8, 9")
                                         << "gsmGetSignalStatus" << "AT+CSQ<cr>" << 1 << 0
                                         << QList<int> { 1, 31, 1, 3, 0, 0, 7, 8 };
    // A number must be valid as a whole. "1x" gives 0 and not 1.
    QTest::newRow("malformed numbers default") << QByteArray("HKR, gsmInit, \"AT<cr>\", one, 1x")
                                               << "gsmInit" << "AT<cr>" << 0 << 0 << zeros;
    QTest::newRow("comment cut first") << QByteArray("HKR, gsmInit, \"AT<cr>\", 2, 0 ; 5, 6")
                                       << "gsmInit" << "AT<cr>" << 2 << 0 << zeros;
    // The comment has to be cut before the number is read, since "3 // old: 4" as a whole would be
    // malformed and give 0.
    QTest::newRow("slash comment") << QByteArray("HKR, gsmInit, \"AT<cr>\", 3 // old: 4")
                                   << "gsmInit" << "AT<cr>" << 3 << 0 << zeros;
    // A semicolon starts a comment in driver text, so the command carries <sem> in its place, and
    // loading leaves that unexpanded.
    QTest::newRow("semicolon placeholder") << QByteArray("HKR, gsmCallVoice, \"ATDT<CallPhoneNumber><sem><cr>\", 1")
                                           << "gsmCallVoice" << "ATDT<CallPhoneNumber><sem><cr>" << 1 << 0 << zeros;
    // An empty text does not discard the line: the command is still stored under its name and
    // number.
    QTest::newRow("empty text") << QByteArray("HKR, gsmInit, , 1")
                                << "gsmInit" << "" << 1 << 0 << zeros;
}

void tst_GetField::commandLine()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, name);
    QFETCH(QString, command);
    QFETCH(int, order);
    QFETCH(int, kind);
    QFETCH(QList<int>, params);

    TmdCustomATDriver d;
    QVERIFY(d.LoadFromString(text));
    // Checking all three lists shows that the line was taken as a command and nothing else.
    QCOMPARE(d.CommandCount(), 1);
    QCOMPARE(d.ResponseCount(), 0);
    QCOMPARE(d.SettingCount(), 0);
    const TATCommand *c = d.Commands(0);
    QCOMPARE(c->fName, name);
    QCOMPARE(c->fCommand, command);
    QCOMPARE(c->idOrder, order);
    QCOMPARE(c->idExpectedReply, kind);
    // Loading leaves idCmd at 0. commandNumbering() has to fill it in before it can search by it.
    QCOMPARE(c->idCmd, 0);
    for (int i = 0; i < 8; ++i)
        QCOMPARE(int(c->Data[size_t(i)]), params.at(i));
}

void tst_GetField::responseLine_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<int>("order");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("flag");

    QTest::newRow("error") << QByteArray("HKR, Responses, \"<cr><lf>ERROR<cr><lf>\", 1, 03, 00")
                           << QByteArray("\r\nERROR\r\n") << 1 << 3 << 0;
    // Without a kind the pattern counts as kind 0, the same as OK.
    QTest::newRow("pin ready defaults") << QByteArray("HKR, Responses, \"<cr><lf>+CPIN: READY<cr><lf><cr><lf>OK<cr><lf>\", 1")
                                        << QByteArray("\r\n+CPIN: READY\r\n\r\nOK\r\n") << 1 << 0 << 0;
    // The order defaults to 1, and <cr> and <lf> are replaced whatever their case.
    QTest::newRow("no order") << QByteArray("HKR, Responses, \"<CR><LF>RING<Cr><lF>\"")
                              << QByteArray("\r\nRING\r\n") << 1 << 0 << 0;
    // The first value after the kind becomes the flag, and the zeros behind it have no effect.
    QTest::newRow("flag and trailing zeros") << QByteArray("HKR, Responses, \"<cr><lf>+CMTI:\", 1, 104, 01, 00, 00, 00, 00, 00, 00, 00, 00")
                                             << QByteArray("\r\n+CMTI:") << 1 << 104 << 1;
    QTest::newRow("identity order 2") << QByteArray("hkr, responses, \"<cr><lf>A65<cr><lf><cr><lf>OK<cr><lf>\", 2, 109")
                                      << QByteArray("\r\nA65\r\n\r\nOK\r\n") << 2 << 109 << 0;
    // The comma lies within quotes, so it does not end the pattern.
    QTest::newRow("comma inside pattern") << QByteArray("HKR, Responses, \"<cr><lf>+GMI: HUAWEI TECHNOLOGIES CO., LTD<cr><lf>\", 1, 109")
                                          << QByteArray("\r\n+GMI: HUAWEI TECHNOLOGIES CO., LTD\r\n") << 1 << 109 << 0;
    // An empty pattern is kept in the list, but it can never match, as patternMatch() shows.
    QTest::newRow("empty pattern") << QByteArray("HKR, Responses, , 1, 5") << QByteArray() << 1 << 5 << 0;
}

void tst_GetField::responseLine()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, pattern);
    QFETCH(int, order);
    QFETCH(int, kind);
    QFETCH(int, flag);

    TmdCustomATDriver d;
    QVERIFY(d.LoadFromString(text));
    QCOMPARE(d.ResponseCount(), 1);
    QCOMPARE(d.CommandCount(), 0);
    const TCommEventNew *r = d.Responses(0);
    QCOMPARE(r->fStr, pattern);
    QCOMPARE(r->fLen, int(pattern.size()));
    QCOMPARE(r->iOrder, order);
    QCOMPARE(r->Tag, kind);
    QCOMPARE(int(r->Data), flag);
    // Reserved holds the matching progress, and 1 is its value in a fresh or reset pattern.
    QCOMPARE(r->Reserved, 1);
}

// Settings put the number before the text, the reverse of command lines, and have no kind field.
// The parameters follow the text directly, and idExpectedReply stays 0.
void tst_GetField::settingsLine()
{
    TmdCustomATDriver d;
    QVERIFY(d.LoadFromString("HKR, Settings, gsmPhoneBookMem, 2,\"LD\",1,103,105,106\r\n"
                             "HKR, Settings, gsmSMSMemWrite, 2, \"<none>\"\r\n"
                             "HKR, SETTINGS, gsmSMSMemRead, , \"SM\"\r\n"));
    QCOMPARE(d.SettingCount(), 3);
    QCOMPARE(d.CommandCount(), 0);
    const TATCommand *s = d.Settings(0);
    QCOMPARE(s->fName, QStringLiteral("gsmPhoneBookMem"));
    QCOMPARE(s->idOrder, 2);
    QCOMPARE(s->fCommand, QStringLiteral("LD"));
    QCOMPARE(s->idExpectedReply, 0);
    const QList<int> expected { 1, 103, 105, 106, 0, 0, 0, 0 };
    for (int i = 0; i < 8; ++i)
        QCOMPARE(int(s->Data[size_t(i)]), expected.at(i));
    // Returns the line without its "HKR, Settings," start and keeps the original spacing and
    // quotes.
    QCOMPARE(d.SettingText(0), QStringLiteral("gsmPhoneBookMem, 2,\"LD\",1,103,105,106"));
    // "<none>" is no placeholder: stored as written.
    QCOMPARE(d.Settings(1)->fCommand, QStringLiteral("<none>"));
    QCOMPARE(d.Settings(1)->idOrder, 2);
    // The number field of the third line is blank, which reads as 0 and does not reject the line.
    QCOMPARE(d.Settings(2)->idOrder, 0);
}

void tst_GetField::linesIgnored_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("comment") << QByteArray("; HKR, gsmInit, \"AT<cr>\", 1");
    QTest::newRow("slash comment") << QByteArray("// HKR, gsmInit, \"AT<cr>\", 1");
    QTest::newRow("section header") << QByteArray("[Version]");
    // The first field must be HKR as a whole. A longer root that begins with the same letters does
    // not count.
    QTest::newRow("other registry root") << QByteArray("HKLM, gsmInit, \"AT<cr>\", 1");
    QTest::newRow("blank lines") << QByteArray("\r\n   \r\n\t\r\n");
    QTest::newRow("assignment") << QByteArray("Signature=\"$CHICAGO$\"");
}

// Loading succeeds even when no line is usable, so a true result says nothing about the number of
// commands.
void tst_GetField::linesIgnored()
{
    QFETCH(QByteArray, text);
    TmdCustomATDriver d;
    QVERIFY(d.LoadFromString(text));
    QCOMPARE(d.CommandCount(), 0);
    QCOMPARE(d.ResponseCount(), 0);
    QCOMPARE(d.SettingCount(), 0);
}

// Searches by command number and line number. The text mixes LF, CR and CR LF line ends, and all
// three have to separate lines for four commands to appear.
void tst_GetField::commandNumbering()
{
    TmdCustomATDriver d;
    QVERIFY(d.LoadFromString("HKR, gsmInit, \"A<cr>\", 1\n"
                             "HKR, gsmInit, \"B<cr>\", 2\r"
                             "HKR, gsmInit, \"C<cr>\", 2\r\n"
                             "HKR, gsmInit, \"D<cr>\", 4\n"));
    QCOMPARE(d.CommandCount(), 4);
    // The lookup goes by idCmd, which is still 0 after loading, so the test assigns one number to
    // all four lines.
    for (int i = 0; i < d.CommandCount(); ++i)
        d.Commands(i)->idCmd = 200;
    QCOMPARE(d.IndexOfCommand(200, 1), 0);
    // Two lines with the same number: the first loaded is used.
    QCOMPARE(d.IndexOfCommand(200, 2), 1);
    QCOMPARE(d.IndexOfCommand(200, 3), -1);
    QCOMPARE(d.IndexOfCommand(200, 4), 3);
    QCOMPARE(d.IndexOfCommand(201, 1), -1);
    QCOMPARE(d.CommandText(0), QStringLiteral("gsmInit, \"A<cr>\", 1"));
}

void tst_GetField::replaceStr()
{
    // Replaces <cr> and <lf> in any case and leaves other placeholders such as <q> alone.
    QCOMPARE(TmdCustomATDriver::ReplaceStr(QStringLiteral("<cr><LF><Cr>x<lf><q>")), QStringLiteral("\r\n\rx\n<q>"));
    QCOMPARE(TmdCustomATDriver::ReplaceStr(QString()), QString());
}

// MDGSM_AT_RESPONSES holds nine response lines, so 9 means that the include was followed and 0
// that it added nothing.
void tst_GetField::include_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("responses");
    QTest::newRow("as stored") << QByteArray("include = MDGSM_AT_RESPONSES") << 9;
    QTest::newRow("lower case, no blanks") << QByteArray("include=mdgsm_at_responses") << 9;
    QTest::newRow("mixed case, blanks inside") << QByteArray("  InClUdE =  mdgsm_AT_responses  ") << 9;
    // Blanks are ignored even within the word, so "in clude" still counts as an include.
    QTest::newRow("blank inside marker") << QByteArray("in clude = MDGSM_AT_RESPONSES") << 9;
    // An unknown name adds nothing, and the load still reports success.
    QTest::newRow("unknown name") << QByteArray("include = MDGSM_NO_SUCH_TEXT") << 0;
    QTest::newRow("empty name") << QByteArray("include =") << 0;
    QTest::newRow("commented out") << QByteArray("; include = MDGSM_AT_RESPONSES") << 0;
}

void tst_GetField::include()
{
    QFETCH(QByteArray, line);
    QFETCH(int, responses);
    TmdCustomATDriver d;
    // The include sits between a response and a command, so the checks can tell whether its lines
    // were inserted in place and whether parsing went on after it.
    QVERIFY(d.LoadFromString("HKR, Responses, \"<cr><lf>>\", 1, 101\r\n" + line + "\r\nHKR, gsmInit, \"AT<cr>\", 1\r\n"));
    QCOMPARE(d.ResponseCount(), 1 + responses);
    QCOMPARE(d.CommandCount(), 1);
    // The included lines stand where the include line stood.
    QCOMPARE(d.Responses(0)->Tag, 101);
    // The included kinds run from 0 to 8 in order, which proves that they follow the first pattern
    // without a gap.
    for (int i = 0; i < responses; ++i)
        QCOMPARE(d.Responses(1 + i)->Tag, i);
}

void tst_GetField::includeNested()
{
    // A model driver includes the shared texts: their lines all arrive.
    TmdCustomATDriver d;
    QVERIFY(d.LoadFromString(LoadResourceText(QStringLiteral("MDGSM_NOKIA6230I"))));
    // The shared common text has 24 commands and the diagnostics 38, so more than 62 means that
    // the driver's own commands arrived as well.
    QCOMPARE(d.CommandCount() > 24 + 38, true);
    int diagnostics = 0;
    for (int i = 0; i < d.CommandCount(); ++i)
        diagnostics += d.Commands(i)->fName == QLatin1String("gsmDiagnostics");
    QCOMPARE(diagnostics, 38);
}

void tst_GetField::includeSelfStops()
{
    // A driver text cannot include itself, but a file may name a model driver
    // that includes shared texts several times over; parsing must end.
    TmdCustomATDriver d;
    QByteArray text;
    for (int i = 0; i < 3; ++i)
        text += "include = mdgsm_ZTE\r\n";
    QVERIFY(d.LoadFromString(text));
    TmdCustomATDriver once;
    QVERIFY(once.LoadFromString(LoadResourceText(QStringLiteral("mdgsm_ZTE"))));
    // Repeated includes are not merged: each one adds all its lines again.
    QCOMPARE(d.ResponseCount(), 3 * once.ResponseCount());
}

// The include marker is looked for anywhere in the line, ignoring case and blanks, so even quoted
// text containing it turns the line into an include and the command is not stored.
void tst_GetField::includeLineNeverCommand()
{
    TmdCustomATDriver d;
    QVERIFY(d.LoadFromString("HKR, gsmInit, \"AT+X=1 <cr> In Clude = nothing\", 1\r\n"));
    QCOMPARE(d.CommandCount(), 0);
}

// Names are found in either case, and an unknown or empty name gives empty text.
void tst_GetField::loadResourceText()
{
    const QByteArray a = LoadResourceText(QStringLiteral("mdgsm_gsm_pin"));
    const QByteArray b = LoadResourceText(QStringLiteral("MDGSM_GSM_PIN"));
    QVERIFY(!a.isEmpty());
    QCOMPARE(a, b);
    QVERIFY(a.contains("\r\n"));
    QVERIFY(LoadResourceText(QStringLiteral("nothing")).isEmpty());
    QVERIFY(LoadResourceText(QString()).isEmpty());
    // Adds up to the 18 model drivers and 4 shared texts, so it changes whenever a built-in text
    // is added or removed.
    QCOMPARE(BuiltinTextNames().size(), 22);
}

void tst_GetField::patternMatch_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<int>>("matchesAt");

    // The second CR breaks the first attempt but is tried at once as a new first byte, so the
    // match completes on byte 7, counted from 0.
    QTest::newRow("OK after blank line") << QByteArray("\r\nOK\r\n") << QByteArray("\r\n\r\nOK\r\n") << QList<int> { 7 };
    QTest::newRow("OOK") << QByteArray("OK") << QByteArray("OOK") << QList<int> { 2 };
    // After a match the pattern starts over by itself, so the second "ab" is found without a call
    // to Reset().
    QTest::newRow("twice") << QByteArray("ab") << QByteArray("abxab") << QList<int> { 1, 4 };
    QTest::newRow("case sensitive") << QByteArray("OK") << QByteArray("ok") << QList<int> {};
    QTest::newRow("one byte") << QByteArray(">") << QByteArray("a>>") << QList<int> { 1, 2 };
    // Only the first byte is tried on a restart, so "aab" inside "aaab",
    // which needs a fall-back into the middle of the pattern, is missed.
    QTest::newRow("restart first byte only") << QByteArray("aab") << QByteArray("aaab") << QList<int> {};
    QTest::newRow("empty never") << QByteArray() << QByteArray("abc") << QList<int> {};
}

void tst_GetField::patternMatch()
{
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, input);
    QFETCH(QList<int>, matchesAt);

    TCommEventNew ev(pattern);
    QCOMPARE(ev.fLen, int(pattern.size()));
    QList<int> got;
    for (int i = 0; i < input.size(); ++i) {
        // Each call takes one byte and returns true on the byte that completes the pattern, so i
        // is the position of the last matched byte.
        if (ev.IsEvent(input.at(i)))
            got << i;
    }
    QCOMPARE(got, matchesAt);
    QCOMPARE(ev.Reserved >= 1, true);
}

// Both patterns complete on the same final byte, so the result depends on list order alone.
void tst_GetField::isResponseFirstWins()
{
    TmdCustomATDriver d;
    QVERIFY(d.LoadFromString("HKR, Responses, \"<cr><lf>OK<cr><lf>\", 1, 0\r\n"
                             "HKR, Responses, \"<cr><lf>SIEMENS<cr><lf><cr><lf>OK<cr><lf>\", 1, 109\r\n"));
    const QByteArray reply("\r\nSIEMENS\r\n\r\nOK\r\n");
    int hit = -1;
    int at = -1;
    for (int i = 0; i < reply.size() && hit < 0; ++i) {
        hit = d.IsResponse(reply.at(i));
        at = i;
    }
    QCOMPARE(hit, 0);
    // The hit comes on the last of the 17 bytes, position 16, because neither pattern is complete
    // before the final LF.
    QCOMPARE(at, int(reply.size()) - 1);
    // Every pattern was reset.
    QCOMPARE(d.Responses(0)->Reserved, 1);
    QCOMPARE(d.Responses(1)->Reserved, 1);

    // With the identity pattern moved to the front, the same reply is now reported as kind 109.
    // The reset checked above is what lets the reply be fed a second time.
    d.ResponsesPromote(109, 0);
    hit = -1;
    for (int i = 0; i < reply.size() && hit < 0; ++i)
        hit = d.IsResponse(reply.at(i));
    QCOMPARE(d.Responses(hit)->Tag, 109);
}

void tst_GetField::isResponseEquivalentToWalk()
{
    // The indexed matcher answers what feeding every pattern in order would.
    TmdCustomATDriver fast;
    QVERIFY(fast.LoadFromString(LoadResourceText(QStringLiteral("mdgsm_Siemens_MC35i"))));
    // Separate copies in the driver's order, each with its own progress, so feeding them does not
    // disturb the driver.
    std::vector<TCommEventNew> plain;
    for (int i = 0; i < fast.ResponseCount(); ++i)
        plain.emplace_back(fast.Responses(i)->fStr);

    QByteArray stream;
    // The pieces include an echoed command, runs of CR and LF, and an "ERR" that breaks off, so
    // that patterns are often abandoned halfway.
    const char *pieces[] = { "\r\nOK\r\n", "AT+CGMI\r\r\nSIEMENS\r\n\r\nOK\r\n", "\r\n+CMTI: \"SM\",3\r\n",
                             "\r\n+CPIN: READY\r\n\r\nOK\r\n", "\r\r\n\r\nERR", "\r\nERROR\r\n", "\r\n> ",
                             "\r\n+CMGS: 17\r\n\r\nOK\r\n", "\r\nRING\r\n\r\n+CLIP: \"+7\",145\r\n", "\r\n\r\n\r" };
    for (int rep = 0; rep < 20; ++rep) {
        for (const char *p : pieces)
            stream += p;
        // Puts a different byte between the rounds, from 0 upwards. The cast keeps the low byte,
        // so 19 * 37 = 703 becomes 191 and values above 127 occur too.
        stream += char(rep * 37);
    }
    for (const char ch : stream) {
        int expected = -1;
        for (int k = 0; k < int(plain.size()); ++k) {
            if (plain[size_t(k)].IsEvent(ch)) {
                expected = k;
                // The patterns behind the hit do not see this byte, which makes no difference
                // because all of them are reset next.
                break;
            }
        }
        if (expected >= 0) {
            for (auto &p : plain)
                p.Reset();
        }
        // Compared after each byte and not at the end, so both matchers stay in step and a
        // difference stops the test where it first appears.
        QCOMPARE(fast.IsResponse(ch), expected);
    }
}

void tst_GetField::promote_data()
{
    QTest::addColumn<QList<int>>("kinds");
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("index");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<QList<int>>("expectedIds");

    // Matching entries go to the target one after another: moving id 3 to place 1 gives 0, 3, 1,
    // 2, 4, and moving id 4 there gives 0, 4, 3, 1, 2. Entries of the promoted kind thus end up in
    // reverse order.
    QTest::newRow("spec example") << QList<int> { 1, 2, 3, 0, 0 } << 0 << 1
                                  << QList<int> { 1, 0, 0, 2, 3 } << QList<int> { 0, 4, 3, 1, 2 };
    // If the entry at the target already has the wanted kind, nothing moves, even though another
    // one stands further back.
    QTest::newRow("already there") << QList<int> { 1, 0, 2, 0 } << 0 << 1
                                   << QList<int> { 1, 0, 2, 0 } << QList<int> { 0, 1, 2, 3 };
    // The target equals the number of entries, so it lies outside the list and the order stays as
    // it was.
    QTest::newRow("index past end") << QList<int> { 1, 0 } << 0 << 2
                                    << QList<int> { 1, 0 } << QList<int> { 0, 1 };
    QTest::newRow("to front") << QList<int> { 0, 2, 1 } << 1 << 0
                              << QList<int> { 1, 0, 2 } << QList<int> { 2, 0, 1 };
    // An entry in front of the target moves back. Id 0 goes to place 3 first, then 5 and 6 are put
    // ahead of it, which leaves 6, 5, 0 before id 4.
    QTest::newRow("registration order") << QList<int> { 0, 1, 2, 3, 4, 0, 0 } << 0 << 3
                                        << QList<int> { 1, 2, 3, 0, 0, 0, 4 } << QList<int> { 1, 2, 3, 6, 5, 0, 4 };
    QTest::newRow("no such kind") << QList<int> { 1, 2 } << 7 << 0
                                  << QList<int> { 1, 2 } << QList<int> { 0, 1 };
}

void tst_GetField::promote()
{
    QFETCH(QList<int>, kinds);
    QFETCH(int, tag);
    QFETCH(int, index);
    QFETCH(QList<int>, expected);
    QFETCH(QList<int>, expectedIds);

    TmdCustomATDriver d;
    QByteArray text;
    // The order field serves as an id: each line gets its own position, so entries of equal kind
    // can still be told apart after the move.
    for (int i = 0; i < kinds.size(); ++i)
        text += QByteArray("HKR, Responses, \"P") + QByteArray::number(i) + "\", " + QByteArray::number(i) + ", "
              + QByteArray::number(kinds.at(i)) + "\r\n";
    QVERIFY(d.LoadFromString(text));
    d.ResponsesPromote(tag, index);
    QList<int> gotKinds;
    QList<int> gotIds;
    for (int i = 0; i < d.ResponseCount(); ++i) {
        gotKinds << d.Responses(i)->Tag;
        gotIds << d.Responses(i)->iOrder;
    }
    QCOMPARE(gotKinds, expected);
    QCOMPARE(gotIds, expectedIds);
}

// The source text of each line has to travel with its pattern, and IsResponse must report
// positions in the new order, not those from loading.
void tst_GetField::promoteKeepsText()
{
    TmdCustomATDriver d;
    QVERIFY(d.LoadFromString("HKR, Responses, \"A\", 1, 5\r\nHKR, Responses, \"B\", 1, 7\r\n"));
    d.ResponsesPromote(7, 0);
    QCOMPARE(d.Responses(0)->fStr, QByteArray("B"));
    QCOMPARE(d.ResponseText(0), QStringLiteral("\"B\", 1, 7"));
    QCOMPARE(d.ResponseText(1), QStringLiteral("\"A\", 1, 5"));
    // The matcher follows the new order.
    QCOMPARE(d.IsResponse('B'), 0);
    QCOMPARE(d.IsResponse('A'), 1);
}

void tst_GetField::loadFromFileEncodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QString text = QStringLiteral("HKR, gsmInit, \"AT+X=Привет<cr>\", 1\r\n");
    QByteArray utf16le("\xFF\xFE", 2);
    QByteArray utf16be("\xFE\xFF", 2);
    for (const QChar c : text) {
        // UTF-16LE stores the low byte first: the first Cyrillic letter, U+041F, becomes 1F 04
        // here and 04 1F in the big-endian copy.
        utf16le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    // The one row without a byte order mark. The text survives only if the code page contains the
    // Cyrillic letters.
    QTest::newRow("ansi") << AnsiCodePage::fromUnicode(text);
    QTest::newRow("utf-8 bom") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    QTest::newRow("utf-16le bom") << utf16le;
    QTest::newRow("utf-16be bom") << utf16be;
}

void tst_GetField::loadFromFileEncodings()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("model.inf"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // Closing flushes the buffered bytes to disk before the driver opens the file by its path.
    f.close();
    TmdCustomATDriver d;
    QVERIFY(d.LoadFromFile(path));
    QCOMPARE(d.CommandCount(), 1);
    QCOMPARE(d.Commands(0)->fCommand, QStringLiteral("AT+X=Привет<cr>"));
}

void tst_GetField::loadFromFileMissing()
{
    TmdCustomATDriver d;
    // A file that cannot be opened gives false and leaves the driver empty.
    QVERIFY(!d.LoadFromFile(QStringLiteral("/nonexistent/model.inf")));
    QCOMPARE(d.CommandCount(), 0);
}

void tst_GetField::loadFromStringStopsAtNul()
{
    TmdCustomATDriver d;
    // The explicit length is needed because the array would otherwise end at the NUL. The first
    // line takes 27 bytes, so 52 includes the NUL and the beginning of the second line, which must
    // be ignored.
    QVERIFY(d.LoadFromString(QByteArray("HKR, gsmInit, \"AT<cr>\", 1\r\n\0HKR, gsmInit, \"ATZ<cr>\", 2\r\n", 52)));
    QCOMPARE(d.CommandCount(), 1);
    // Loads append.
    QVERIFY(d.LoadFromString("HKR, gsmInit, \"ATZ<cr>\", 2\r\n"));
    QCOMPARE(d.CommandCount(), 2);
    // Loading adds to what is already there, so Clear() is the way to start again with an empty
    // driver.
    d.Clear();
    QCOMPARE(d.CommandCount(), 0);
}

QTEST_GUILESS_MAIN(tst_GetField)
#include "tst_getfield.moc"
