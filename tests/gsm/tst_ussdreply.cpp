// The USSD result code (TS 27.007 7.15 +CUSD) read and its string decoded by
// the data coding scheme (TS 23.038 clause 5) and the +CSCS character set;
// the codes a request may carry. The hex strings are worked out by hand from
// TS 23.038 6.1.2.1.1 (packing) and UTF-16BE, not by the codec under test.

#include "UssdReply.h"

#include <QtTest>

// No modem or session takes part: each row hands bytes or a code straight to UssdReply. What a
// request does with the outcome is tested in tst_tmdgsm_ussd.cpp.
class tst_UssdReply : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void checkCode_data();
    void checkCode();
    void encodeCode_data();
    void encodeCode();
};

// For each line the rows give what can be told from it. A mode or dcs of -1 means that the value
// was not given or that the line could not be read; BadReply is the one failure for which parse()
// returns false.
void tst_UssdReply::parse_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("dcs");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("failure");

    const int none = UssdReply::NoFailure;
    // Ten septets are 70 bits, so nine octets or 18 hex digits. The first octet is h (0x68) with
    // the lowest bit of e (0x65) put on top as bit 7: 0xE8.
    QTest::newRow("7-bit packed in hex") << QByteArray("+CUSD: 0,\"E8329BFD4697D9EC37\",15") << QByteArray("IRA")
                                         << 0 << 15 << QStringLiteral("hellohello") << none;
    // 18 septets are 126 bits in 16 octets. The two spare bits are zero and too few for another
    // character.
    QTest::newRow("7-bit packed, balance") << QByteArray("+CUSD: 0,\"C2303BEC1E9775A098CC35A381A45521\",15")
                                           << QByteArray("GSM") << 0 << 15 << QStringLiteral("Balance: 12.34 RUB")
                                           << none;
    // Seven septets leave seven spare bits: TS 23.038 6.1.2.3.1 puts CR there.
    QTest::newRow("7-bit packed, CR in the spare bits") << QByteArray("+CUSD: 0,\"31D98C56B3DD1A\",15")
                                                        << QByteArray("IRA") << 0 << 15 << QStringLiteral("1234567")
                                                        << none;
    QTest::newRow("7-bit packed, lower-case hex") << QByteArray("+CUSD: 0,\"e8329bfd4697d9ec37\",15")
                                                  << QByteArray("IRA") << 0 << 15 << QStringLiteral("hellohello")
                                                  << none;
    // Four hex digits make one character, high byte first: 0411 is the first letter, 0430 the
    // second.
    QTest::newRow("UCS2 in hex") << QByteArray("+CUSD: 0,\"04110430043B0430043D0441003A0020003100320033002C"
                                               "0034003500200440002E\",72")
                                 << QByteArray("IRA") << 0 << 72 << QStringLiteral("Баланс: 123,45 р.") << none;
    // The dcs decides here: UCS2 is read from hex in the same way whether the modem's set is GSM
    // or IRA.
    QTest::newRow("UCS2, general group 0x48 under GSM") << QByteArray("+CUSD: 0,\"041F04400438043204350442\",72")
                                                        << QByteArray("GSM") << 0 << 72 << QStringLiteral("Привет")
                                                        << none;
    // Under 0x11 the string begins with a language code of two septets, packed into two octets: 65
    // 37 is "en". They must be dropped before the rest is read as UCS2.
    QTest::newRow("UCS2 with language (0x11)") << QByteArray("+CUSD: 0,\"6537041F04400438043204350442\",17")
                                               << QByteArray("IRA") << 0 << 17 << QStringLiteral("Привет") << none;
    QTest::newRow("plain text in IRA") << QByteArray("+CUSD: 0,\"Balance: 12.34 RUB\",15") << QByteArray("IRA")
                                       << 0 << 15 << QStringLiteral("Balance: 12.34 RUB") << none;
    // All four characters are hex digits, yet this is not packed text: unpacked, 12 34 would be
    // the septets 0x12 and 0x68. A short number from the network has to stay as it is.
    QTest::newRow("plain digits are text") << QByteArray("+CUSD: 0,\"1234\",15") << QByteArray("IRA") << 0 << 15
                                           << QStringLiteral("1234") << none;
    // The escape ends before the z, which is no hex digit, so the string holds three bytes. In the
    // GSM alphabet 0x11 is the underscore; in ASCII it is a control code.
    QTest::newRow("plain text in GSM: _ is 11") << QByteArray("+CUSD: 0,\"a\x11z\",15") << QByteArray("GSM") << 0
                                                << 15 << QStringLiteral("a_z") << none;
    // Eight bytes, two to a letter, give four letters.
    QTest::newRow("plain text in UTF-8") << QByteArray("+CUSD: 0,\"\xD0\x98\xD1\x82\xD0\xBE\xD0\xB3\",15")
                                         << QByteArray("UTF-8") << 0 << 15 << QStringLiteral("Итог") << none;
    // The dcs says 7-bit, but under UCS2 the modem has converted the text already, so unpacking
    // septets would spoil it. The set's name comes in quotes here, as in the modem's answer to
    // AT+CSCS?, and must be recognised all the same.
    QTest::newRow("7-bit under UCS2: the modem gives UCS2") << QByteArray("+CUSD: 0,\"00420061006C0061006E0063006500200035\",15")
                                                           << QByteArray("\"UCS2\"") << 0 << 15
                                                           << QStringLiteral("Balance 5") << none;
    // Two digits make one character with no packing, and the codes are those of the GSM alphabet:
    // 42 is B, 20 a blank and 11 the underscore.
    QTest::newRow("7-bit under HEX: a code a pair") << QByteArray("+CUSD: 0,\"42616C2011\",15") << QByteArray("HEX")
                                                    << 0 << 15 << QStringLiteral("Bal _") << none;
    // Under 0x10 the first three septets are the language and a CR: 65 77 03 unpacks to e, n and
    // CR, and H follows. Only what comes after the CR is text.
    QTest::newRow("7-bit with language and CR (0x10)") << QByteArray("+CUSD: 0,\"6577035966B3DF\",16")
                                                       << QByteArray("IRA") << 0 << 16 << QStringLiteral("Hello")
                                                       << none;
    // 68 is 0x44, 8-bit data: each pair of digits is one byte and one character, so 48 is H, and
    // nothing is unpacked.
    QTest::newRow("8-bit data") << QByteArray("+CUSD: 0,\"48656C6C6F\",68") << QByteArray("IRA") << 0 << 68
                                << QStringLiteral("Hello") << none;
    // Both kinds of line end stay in the text as they came. Mode 1 is no failure, although the
    // network expects a reply.
    QTest::newRow("menu over lines, further action") << QByteArray("+CUSD: 1,\"Menu\n1. Balance\r\n2. Tariff\",15")
                                                     << QByteArray("IRA") << 1 << 15
                                                     << QStringLiteral("Menu\n1. Balance\r\n2. Tariff") << none;
    // Quotes inside are not escaped, so the string cannot end at the next quote found; it runs to
    // the last one, before the dcs.
    QTest::newRow("quote inside the string") << QByteArray("+CUSD: 0,\"Tariff \"Mini\"\",15") << QByteArray("IRA")
                                             << 0 << 15 << QStringLiteral("Tariff \"Mini\"") << none;
    QTest::newRow("no dcs") << QByteArray("+CUSD: 0,\"Hi\"") << QByteArray("IRA") << 0 << -1 << QStringLiteral("Hi")
                            << none;
    // The prefix may be missing, and blanks around the fields and the line end after them do not
    // count.
    QTest::newRow("no prefix, blanks") << QByteArray("  0 , \"Hi\" , 15\r\n") << QByteArray() << 0 << 15
                                       << QStringLiteral("Hi") << none;
    // parse() returns true here: the line was read well, and it is the request that failed.
    QTest::newRow("terminated by network") << QByteArray("+CUSD: 2") << QByteArray("IRA") << 2 << -1 << QString()
                                           << int(UssdReply::NetworkEnded);
    // A failure does not empty the text: what the network said on ending the session can still be
    // shown.
    QTest::newRow("terminated, text kept") << QByteArray("+CUSD: 2,\"Bye\",15") << QByteArray("IRA") << 2 << 15
                                           << QStringLiteral("Bye") << int(UssdReply::NetworkEnded);
    QTest::newRow("other local client") << QByteArray("+CUSD: 3") << QByteArray("IRA") << 3 << -1 << QString()
                                        << int(UssdReply::NetworkEnded);
    // Modes 2, 3 and 4 share one failure value; the mode and its text in the error tell them
    // apart.
    QTest::newRow("not supported") << QByteArray("+CUSD: 4") << QByteArray("IRA") << 4 << -1 << QString()
                                   << int(UssdReply::NetworkEnded);
    QTest::newRow("network time-out") << QByteArray("+CUSD: 5") << QByteArray("IRA") << 5 << -1 << QString()
                                      << int(UssdReply::NetworkTimedOut);
    // Read, but the string cannot be: <m> and <dcs> are still told.
    QTest::newRow("compressed") << QByteArray("+CUSD: 0,\"0102\",96") << QByteArray("IRA") << 0 << 96 << QString()
                                << int(UssdReply::BadReply);
    // The modes go from 0 to 5. The dcs of 15 is fine by itself but is not reported: a line that
    // breaks the format gives neither value.
    QTest::newRow("mode out of range") << QByteArray("+CUSD: 7,\"Hi\",15") << QByteArray("IRA") << -1 << -1
                                       << QString() << int(UssdReply::BadReply);
    // A data coding scheme is one octet, so 255 is the highest value; the valid mode before it is
    // dropped as well.
    QTest::newRow("dcs out of range") << QByteArray("+CUSD: 0,\"Hi\",300") << QByteArray("IRA") << -1 << -1
                                      << QString() << int(UssdReply::BadReply);
    // Without the closing quote nobody can tell whether ,15 is text or the dcs.
    QTest::newRow("open string") << QByteArray("+CUSD: 0,\"Hi,15") << QByteArray("IRA") << -1 << -1 << QString()
                                 << int(UssdReply::BadReply);
    QTest::newRow("not a result code") << QByteArray("+CMTI: \"SM\",1") << QByteArray("IRA") << -1 << -1
                                       << QString() << int(UssdReply::BadReply);
}

// The return value, failure(), ok() and the error text must agree, so each is compared with the
// one failure given in the row.
void tst_UssdReply::parse()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, charset);
    QFETCH(int, mode);
    QFETCH(int, dcs);
    QFETCH(QString, text);
    QFETCH(int, failure);

    UssdReply reply;
    QCOMPARE(reply.parse(line, charset), failure != UssdReply::BadReply);
    QCOMPARE(int(reply.failure()), failure);
    QCOMPARE(reply.ok(), failure == UssdReply::NoFailure);
    QCOMPARE(reply.mode(), mode);
    QCOMPARE(reply.dcs(), dcs);
    QCOMPARE(reply.text(), text);
    QCOMPARE(reply.errorString().isEmpty(), failure == UssdReply::NoFailure);
    // The error must carry the text of this very mode, as several modes share a failure value.
    if (failure == UssdReply::NetworkEnded || failure == UssdReply::NetworkTimedOut)
        QVERIFY2(reply.errorString().contains(UssdReply::ModeText(mode)), qPrintable(reply.errorString()));
}

// Valid codes hold the digits 0 to 9, * and #, from 1 to 32 characters. Positions in the reasons
// count from 1.
void tst_UssdReply::checkCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("reason"); // a part of the reason

    QTest::newRow("balance") << QStringLiteral("*100#") << true << QString();
    QTest::newRow("hash first") << QStringLiteral("#102#") << true << QString();
    QTest::newRow("menu path") << QStringLiteral("*111*1*2#") << true << QString();
    // A single digit is how a user picks an entry of a menu, so a code need not have * or #.
    QTest::newRow("a reply digit") << QStringLiteral("1") << true << QString();
    // 31 digits and the hash make 32, the longest code allowed; one more digit in the "33
    // characters" row is refused.
    QTest::newRow("32 characters") << QString(31, QLatin1Char('1')) + QLatin1Char('#') << true << QString();
    QTest::newRow("empty") << QString() << false << QStringLiteral("пуст");
    QTest::newRow("33 characters") << QString(32, QLatin1Char('1')) + QLatin1Char('#') << false
                                   << QStringLiteral("длина 33");
    QTest::newRow("100 characters") << QString(100, QLatin1Char('1')) << false << QStringLiteral("длина 100");
    // *100# takes positions 1 to 5, so the semicolon is at 6.
    QTest::newRow("a command after the code") << QStringLiteral("*100#;D123;") << false
                                              << QStringLiteral("«;» на позиции 6");
    QTest::newRow("AT") << QStringLiteral("AT") << false << QStringLiteral("«A» на позиции 1");
    QTest::newRow("a quote") << QStringLiteral("*100#\"") << false << QStringLiteral("«\"»");
    QTest::newRow("a line end") << QStringLiteral("*100#\rATD1;") << false << QStringLiteral("U+000D на позиции 6");
    // The blank is named by its code point, since between the quotation marks it would hardly be
    // seen.
    QTest::newRow("a blank") << QStringLiteral("*100 #") << false << QStringLiteral("U+0020");
    QTest::newRow("a plus") << QStringLiteral("+100#") << false << QStringLiteral("«+»");
    // Unicode counts U+0661 as a digit, and so does QChar::isDigit(). The check has to compare
    // with 0 to 9 themselves, or this would pass as a code the modem cannot take.
    QTest::newRow("an Arabic-Indic digit") << QStringLiteral("*\u0661#") << false << QStringLiteral("позиции 2");
}

void tst_UssdReply::checkCode()
{
    QFETCH(QString, code);
    QFETCH(bool, valid);
    QFETCH(QString, reason);

    // Filled beforehand, so that a valid code must clear the reason and not just leave it alone.
    QString why = QStringLiteral("left over");
    QCOMPARE(UssdReply::CheckCode(code, &why), valid);
    if (valid) {
        QVERIFY(why.isEmpty());
    } else {
        // The session hands on this same opening in its error text; the test of refused codes in
        // tst_tmdgsm_ussd.cpp looks for it too.
        QVERIFY2(why.startsWith(QStringLiteral("Код USSD отклонен: ")), qPrintable(why));
        QVERIFY2(why.contains(reason), qPrintable(why));
        // The reason is one line, fit for the activity log.
        QVERIFY(!why.contains(QLatin1Char('\r')) && !why.contains(QLatin1Char('\n')));
    }
}

// The digits, * and # have the same codes in ASCII and in the GSM alphabet, so the first three
// rows leave the code unchanged. UCS2 takes four hex digits a character (* is 002A) and HEX two
// (2A).
void tst_UssdReply::encodeCode_data()
{
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QByteArray>("str");

    QTest::newRow("IRA") << QByteArray("IRA") << QByteArray("*100#");
    QTest::newRow("GSM") << QByteArray("GSM") << QByteArray("*100#");
    QTest::newRow("unknown") << QByteArray() << QByteArray("*100#");
    QTest::newRow("UCS2") << QByteArray("UCS2") << QByteArray("002A0031003000300023");
    QTest::newRow("HEX") << QByteArray("HEX") << QByteArray("2A31303023");
}

// The result is the bare string: the quotes and the dcs of AT+CUSD are not part of it.
void tst_UssdReply::encodeCode()
{
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, str);
    QCOMPARE(UssdReply::EncodeCode(QStringLiteral("*100#"), charset), str);
}

QTEST_GUILESS_MAIN(tst_UssdReply)
#include "tst_ussdreply.moc"
