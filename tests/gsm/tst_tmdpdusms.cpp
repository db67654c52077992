// Tests of the SMS PDU codec: byte-exact SMS-SUBMIT encoding, decoding of
// SMS-DELIVER / SMS-SUBMIT / SMS-STATUS-REPORT (3GPP TS 23.040), the GSM 7-bit
// default alphabet (TS 23.038) and the conversion routines.

#include "TmdPduSms.h"

#include <QtCore/QRandomGenerator>
#include <QtTest/QtTest>

using namespace MdGsmPdu;

namespace {

// Eleven digits, an odd count, so the address field ends in a padded octet: 79161234567 is written
// 97 61 21 43 65 F7, with the digits of each pair swapped and F filling the last one.
const QString kNumber = QStringLiteral("+79161234567");
// SMS-SUBMIT without SCA to kNumber with relative validity: the first
// characters up to TP-VP, so TP-UDL is at 28 and the user data at 30.
const QString kSubmitHead = QStringLiteral("0011000B919761214365F70000AA");

// Works for parts addressed to kNumber with a relative validity: the fixed head is 14 octets,
// hence 28 characters. Another number length, a service centre or another validity type moves the
// field, and this would then read something else. The value counts septets for 7-bit text and
// octets for 8-bit and UCS2.
int udlOf(const QString &submitPdu)
{
    return submitPdu.mid(28, 2).toInt(nullptr, 16);
}

// Upper case, because the expected PDUs are written that way and QCOMPARE on strings is
// case-sensitive.
QString hexOf(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

QByteArray bytesOf(const QString &hex)
{
    return QByteArray::fromHex(hex.toLatin1());
}

// Every part of an outgoing message, the way the GSM session reads them.
QStringList encodeParts(TmdPduSms &sms)
{
    QStringList parts;
    // Part numbers start at 1. The loop leaves the message positioned on its last part, so a later
    // AsPDU on the same object yields that part until setPartNumber is called again.
    for (int n = 1; n <= sms.PartCount(); ++n) {
        sms.setPartNumber(n);
        parts << sms.AsPDU();
    }
    return parts;
}

// Builds the outgoing message most tests start from. Automatic cutting is on by default here,
// whereas a new TmdPduSms has it off (see defaults), so a long text gets several parts unless the
// caller passes false. With pcAuto the coding is resolved from the text, and Coding() then returns
// the chosen one.
TmdPduSms outgoing(const QString &text, TmdPduCoding coding = pcAuto, bool autoCut = true)
{
    TmdPduSms sms(false);
    sms.setPhone(kNumber);
    sms.setAutoCutText(autoCut);
    sms.setCoding(coding);
    sms.setText(text);
    return sms;
}

// The fixed offset matters for the comparisons: two QDateTime values are equal when they name the
// same instant, even under different offsets. Tests that care about the zone therefore compare
// offsetFromUtc() as well.
QDateTime stamp(int y, int mo, int d, int h, int mi, int s, int offsetSeconds)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::OffsetFromUTC, offsetSeconds);
}

} // namespace

// QtTest finds the private slots by name through the meta-object: a slot X runs once for each row
// added by X_data, so the two names must stay in step. There is no init or cleanup and no shared
// member; each test builds its own messages, and the slots do not depend on one another.
class tst_TmdPduSms : public QObject
{
    Q_OBJECT

private slots:
    void workedExample();
    void workedExampleDecodes();
    void submitVariants_data();
    void submitVariants();
    void defaults();
    void clearKeepsOtherFields();
    void assign();

    void partSizes_data();
    void partSizes();
    void concatenatedSubmit();
    void escapeNeverSplitAtPartEnd();
    void surrogatePairNeverSplitAtPartEnd();
    void withoutAutoCutTextFirstPartOnly();
    void partNumberPastTheEnd_data();
    void partNumberPastTheEnd();
    void emptyTextAfterText();
    void codingChangedAfterText();

    void gsmAlphabet_data();
    void gsmAlphabet();
    void gsmDecodeOnly_data();
    void gsmDecodeOnly();
    void greekAndEuroInAMessage();
    void textOutsideAlphabetForcedTo7bit();

    void encodeAddress_data();
    void encodeAddress();
    void alphanumericOriginator_data();
    void alphanumericOriginator();
    void emptyAddressRoundTrip();

    void timeStamps_data();
    void timeStamps();
    void deliverEncodeRoundTrip_data();
    void deliverEncodeRoundTrip();
    void validity_data();
    void validity();
    void absoluteValidity();

    void prefixAndShortInput_data();
    void prefixAndShortInput();
    void nonHexCharacters();

    void publicDeliver7bit();
    void deliverUcs2CyrillicWithHeader();
    void statusReport();
    void statusReportOptionalParameters_data();
    void statusReportOptionalParameters();
    void concatenation16bitReference();
    void headerWithOtherElementFirst();
    void sevenBitPartWithHeader();
    void dataCodingGroups_data();
    void dataCodingGroups();
    void ucs2TextStartingWith80();
    void mutations_data();
    void mutations();

    void roundTrip_data();
    void roundTrip();

    void routines();
    void parseModemDateTime_data();
    void parseModemDateTime();
    void detectCoding_data();
    void detectCoding();
    void septetPacking_data();
    void septetPacking();
    void unpackMatchesStepwiseDefinition();
    void reportText();
};

// Octet by octet: 00 no service centre, 11 SUBMIT with relative validity, 00 reference, 0B 91 and
// six octets for the number, 00 protocol, 00 coding, AA validity (170 - 166 = 4 days), 02 septets.
// H is 48 and i is 69; the lowest bit of i fills bit 7 of the first octet, giving C8, and the
// remaining bits give 34.
void tst_TmdPduSms::workedExample()
{
    TmdPduSms sms(false);
    sms.setPhone(kNumber);
    sms.setText(QStringLiteral("Hi"));
    QCOMPARE(sms.AsPDU(), QStringLiteral("0011000B919761214365F70000AA02C834"));
    QCOMPARE(sms.Coding(), pc7bit);
    // A single message has 140 octets of user data, which is 1120 bits or 160 septets.
    QCOMPARE(sms.PartMaxLen(), 160);
    QVERIFY(!sms.IsEmpty());
    QVERIFY(!sms.IsHeader());
}

void tst_TmdPduSms::workedExampleDecodes()
{
    // The object is created as incoming, yet Incoming() is false after decoding: the direction
    // follows the low two bits of the first octet, which are 01 in 11, and replaces the
    // constructor's choice.
    TmdPduSms sms(true);
    sms.setAsPDU(QStringLiteral("0011000B919761214365F70000AA02C834"));
    QVERIFY(!sms.Error());
    QVERIFY(!sms.IsEmpty());
    QVERIFY(!sms.Incoming());
    QVERIFY(!sms.Report());
    // The plus sign is not put back on decoding. That the number is international can be told from
    // PhoneType, 91 here.
    QCOMPARE(sms.Phone(), QStringLiteral("79161234567"));
    QCOMPARE(sms.PhoneType(), quint8(0x91));
    QCOMPARE(sms.ServiceCenter(), QString());
    QCOMPARE(sms.Text(), QStringLiteral("Hi"));
    QCOMPARE(sms.Text7bit(), QByteArray("Hi"));
    QCOMPARE(sms.Coding(), pc7bit);
    QCOMPARE(sms.FirstOctet(), quint8(0x11));
    QCOMPARE(sms.TTLType(), ttlOffset);
    QCOMPARE(sms.TTLValue(), 4.0);
    QCOMPARE(sms.RefId(), quint8(0));
    // A PDU without a user data header counts as part 1 of 1.
    QCOMPARE(sms.PartCount(), 1);
    QCOMPARE(sms.PartNumber(), 1);
}

void tst_TmdPduSms::submitVariants_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<bool>("flash");
    QTest::addColumn<QString>("serviceCentre");
    QTest::addColumn<QString>("pdu");

    // Asking for a status report sets bit 20 of the first octet, so 11 becomes 31.
    QTest::newRow("confirm") << "Hi" << true << false << QString()
                             << "0031000B919761214365F70000AA02C834";
    // The length counts octets for UCS2: two characters, 0414 and 0430, give 04.
    QTest::newRow("cyrillic") << QStringLiteral("Да") << false << false << QString()
                              << "0011000B919761214365F70008AA0404140430";
    // The GSM alphabet has a code for this letter, but automatic detection takes 8-bit for it. The
    // coding octet is 04 and the text octet is the Latin-1 value E9.
    QTest::newRow("latin-1 e-acute") << QStringLiteral("é") << false << false << QString()
                                     << "0011000B919761214365F70004AA01E9";
    // Flash sets bit 10 of the coding octet with the class bits at 0, which is message class 0.
    // The alphabet bits stay as they are: 00 becomes 10 here and 08 becomes 18 in the next row.
    QTest::newRow("flash 7bit") << "Hi" << false << true << QString()
                                << "0011000B919761214365F70010AA02C834";
    QTest::newRow("flash ucs2") << QStringLiteral("Да") << false << true << QString()
                                << "0011000B919761214365F70018AA0404140430";
    // The service centre length counts octets including the type octet: 1 + 6 = 07. The
    // destination length further on counts digits instead, 0B for eleven.
    QTest::newRow("service centre") << "Hi" << false << false << "+79168999100"
                                    << "07919761989901F011000B919761214365F70000AA02C834";
}

void tst_TmdPduSms::submitVariants()
{
    QFETCH(QString, text);
    QFETCH(bool, confirm);
    QFETCH(bool, flash);
    QFETCH(QString, serviceCentre);
    QFETCH(QString, pdu);

    TmdPduSms sms(false);
    sms.setPhone(kNumber);
    sms.setConfirm(confirm);
    sms.setAlert(flash);
    sms.setServiceCenter(serviceCentre);
    sms.setText(text);
    QCOMPARE(sms.AsPDU(), pdu);

    TmdPduSms back(true);
    back.setAsPDU(pdu);
    QVERIFY(!back.Error());
    QCOMPARE(back.Text(), text);
    QCOMPARE(back.Confirm(), confirm);
    QCOMPARE(back.Alert(), flash);
    // mid(1) drops the plus sign that decoding does not restore; for the rows without a service
    // centre it leaves an empty string.
    QCOMPARE(back.ServiceCenter(), serviceCentre.mid(1));
}

void tst_TmdPduSms::defaults()
{
    const TmdPduSms out(false);
    QVERIFY(!out.Incoming());
    // The coding stays pcAuto and PartMaxLen stays 0 until a text has been measured.
    QCOMPARE(out.Coding(), pcAuto);
    QCOMPARE(out.TTLType(), ttlOffset);
    QCOMPARE(out.TTLValue(), 4.0);
    QCOMPARE(out.PartCount(), 1);
    QCOMPARE(out.PartNumber(), 1);
    QCOMPARE(out.PartId(), 0);
    QCOMPARE(out.PartMaxLen(), 0);
    QVERIFY(out.IsEmpty());
    QVERIFY(!out.Error());
    QVERIFY(!out.AutoCutText());
    QVERIFY(!out.DateTime().isValid());

    // An SMS-DELIVER carries no validity period, so an incoming message starts without one, unlike
    // the four days of an outgoing one.
    const TmdPduSms in(true);
    QVERIFY(in.Incoming());
    QCOMPARE(in.TTLType(), ttlNone);
    QCOMPARE(in.TTLValue(), 0.0);
    QCOMPARE(in.ReportText(), QString());
}

void tst_TmdPduSms::clearKeepsOtherFields()
{
    TmdPduSms sms(false);
    sms.setPhone(kNumber);
    sms.setServiceCenter(QStringLiteral("+79168999100"));
    sms.setAutoCutText(true);
    sms.setConfirm(true);
    sms.setTag(42);
    sms.setAlert(true);
    sms.setRefId(9);
    sms.setReportStatus(3);
    sms.setPartId(5);
    // 200 septets exceed the 160 of a single message, so the text splits into 153 + 47. Selecting
    // part 2 afterwards makes the reset to part 1 visible.
    sms.setText(QString(200, u'a'));
    QCOMPARE(sms.PartCount(), 2);
    sms.setPartNumber(2);

    sms.Clear();
    QCOMPARE(sms.Phone(), QString());
    QCOMPARE(sms.ServiceCenter(), QString());
    QCOMPARE(sms.Text(), QString());
    QCOMPARE(sms.PartCount(), 1);
    QCOMPARE(sms.PartNumber(), 1);
    QCOMPARE(sms.PartId(), 0);
    QVERIFY(sms.IsEmpty());
    QVERIFY(!sms.AutoCutText());
    QVERIFY(!sms.Alert());
    QCOMPARE(sms.RefId(), quint8(0));
    QCOMPARE(sms.ReportStatus(), quint8(0));
    // Not reset by Clear.
    QVERIFY(sms.Confirm());
    QCOMPARE(sms.Tag(), 42);
    // The coding remains the resolved pc7bit, not pcAuto, and the part size remains that of the
    // 200-character text. A reused object therefore encodes its next text in 7 bits unless
    // setCoding is called.
    QCOMPARE(sms.Coding(), pc7bit);
    QCOMPARE(sms.PartMaxLen(), 153);
    // The cleared text is not encoded from a stale GSM copy.
    QCOMPARE(sms.Text7bit(), QByteArray());
    // The tail is coding 00, validity AA and length 00. It also shows that the flash flag is gone,
    // since with it the coding octet would be 10.
    QVERIFY(sms.AsPDU().endsWith(QLatin1String("00AA00")));
}

void tst_TmdPduSms::assign()
{
    TmdPduSms src(false);
    src.setPhone(kNumber);
    src.setServiceCenter(QStringLiteral("+79168999100"));
    src.setDateTime(stamp(2020, 1, 2, 3, 4, 5, 0));
    src.setConfirm(true);
    src.setText(QStringLiteral("Hi"));

    TmdPduSms dst(false);
    // Set before Assign to show that the target's coding wins: the source resolved to 7-bit, while
    // the copied text is measured in the target as UCS2, where a single message takes 70
    // characters.
    dst.setCoding(pc16bit);
    dst.Assign(&src);
    QCOMPARE(dst.Phone(), src.Phone());
    QCOMPARE(dst.ServiceCenter(), src.ServiceCenter());
    QCOMPARE(dst.DateTime(), src.DateTime());
    QCOMPARE(dst.Text(), QStringLiteral("Hi"));
    QCOMPARE(dst.Coding(), pc16bit); // measured under its own coding
    QCOMPARE(dst.PartMaxLen(), 70);
    QVERIFY(!dst.Confirm()); // not copied
    QVERIFY(!dst.IsEmpty());

    // Assigning a null source is a no-op; the earlier content stays.
    dst.Assign(nullptr);
    QCOMPARE(dst.Text(), QStringLiteral("Hi"));
}

void tst_TmdPduSms::partSizes_data()
{
    QTest::addColumn<int>("coding");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("partMaxLen");
    QTest::addColumn<QList<int>>("udls");

    // The udls column holds the expected length octet of each part, header included. In 7-bit text
    // the 6-octet header and its fill bit take 7 septets, so a full part has 153 + 7 = 160.
    QTest::newRow("7bit 160") << int(pcAuto) << QString(160, u'a') << 160 << QList<int>{160};
    // One septet too many turns the whole text into parts of 153: 153 + 7 = 160, then 8 + 7 = 15.
    QTest::newRow("7bit 161") << int(pcAuto) << QString(161, u'a') << 153 << QList<int>{160, 15};
    // The second part has 200 - 153 = 47 septets, and 47 + 7 = 54 is 36 in hex.
    QTest::newRow("7bit 200") << int(pcAuto) << QString(200, u'a') << 153 << QList<int>{0xA0, 0x36};
    // A bracket costs two septets, the escape and its code, so 160 characters make 161 septets and
    // need a second part. In the next row 158 + 2 fits a single message exactly.
    QTest::newRow("7bit 159 + [") << int(pcAuto) << QString(159, u'a') + u'[' << 153 << QList<int>{160, 15};
    QTest::newRow("7bit 158 + [") << int(pcAuto) << QString(158, u'a') + u'[' << 160 << QList<int>{160};
    QTest::newRow("7bit 306") << int(pcAuto) << QString(306, u'a') << 153 << QList<int>{160, 160};
    QTest::newRow("8bit 140") << int(pcAuto) << QString(140, u'\u00E9') << 140 << QList<int>{140};
    // Octet-based codings lose 6 octets per part to the header and need no fill bit: 140 - 6 =
    // 134, and the rest is 7 + 6 = 13.
    QTest::newRow("8bit 141") << int(pcAuto) << QString(141, u'\u00E9') << 134 << QList<int>{140, 13};
    QTest::newRow("ucs2 70") << int(pcAuto) << QString(70, u'Ж') << 70 << QList<int>{140};
    // 134 octets hold 67 UCS2 characters. The remaining 4 characters take 8 octets, plus 6 for the
    // header gives 14.
    QTest::newRow("ucs2 71") << int(pcAuto) << QString(71, u'Ж') << 67 << QList<int>{140, 14};
    QTest::newRow("ucs2 forced ascii 71") << int(pc16bit) << QString(71, u'a') << 67 << QList<int>{140, 14};
}

void tst_TmdPduSms::partSizes()
{
    QFETCH(int, coding);
    QFETCH(QString, text);
    QFETCH(int, partMaxLen);
    QFETCH(QList<int>, udls);

    TmdPduSms sms = outgoing(text, TmdPduCoding(coding));
    QCOMPARE(sms.PartMaxLen(), partMaxLen);
    // The loop below indexes udls by part number, so the counts have to agree first; QCOMPARE
    // leaves the test when they do not.
    QCOMPARE(sms.PartCount(), udls.size());
    const QStringList parts = encodeParts(sms);
    QString joined;
    for (int i = 0; i < parts.size(); ++i) {
        QCOMPARE(udlOf(parts[i]), udls[i]);
        TmdPduSms back(true);
        back.setAsPDU(parts[i]);
        QVERIFY(!back.Error());
        joined += back.Text();
        // A text in a single part carries no concatenation header, so the numbering is compared
        // for split texts alone.
        if (parts.size() > 1) {
            QCOMPARE(back.PartNumber(), i + 1);
            QCOMPARE(back.PartCount(), parts.size());
        }
    }
    QCOMPARE(joined, text);
}

void tst_TmdPduSms::concatenatedSubmit()
{
    TmdPduSms sms = outgoing(QString(200, u'a'));
    // The header element used for outgoing parts has one octet for the reference: 1A5 modulo 100
    // (hex) is A5, seen in both parts below.
    sms.setPartId(0x1A5); // written modulo 256
    const QStringList parts = encodeParts(sms);
    QCOMPARE(parts.size(), 2);
    // The header flag, bit 40, is added to the first octet: 11 becomes 51.
    QCOMPARE(parts[0].left(4), QStringLiteral("0051"));
    // A0 is the user data length, 05 the header length, 00 the element with an 8-bit reference, 03
    // its length, A5 the reference, 02 the total and 01 this part. In the second part just the
    // length and the last octet differ.
    QCOMPARE(parts[0].mid(28, 14), QStringLiteral("A0050003A50201"));
    QCOMPARE(parts[1].mid(28, 14), QStringLiteral("36050003A50202"));
    // One 0 fill bit after the header, then "aa..." from bit 1 on.
    QCOMPARE(parts[1].mid(42, 4), QStringLiteral("C2E1"));
    QVERIFY(sms.IsHeader());
}

void tst_TmdPduSms::escapeNeverSplitAtPartEnd()
{
    // Septet 153 of the text is the escape of "[": part 1 ends before it.
    const QString text = QString(152, u'a') + u'[' + QString(152, u'b');
    TmdPduSms sms = outgoing(text);
    // 152 + 2 + 152 = 306 septets would fill two parts of 153 exactly. Keeping the escape with its
    // code ends part 1 at 152 and leaves 154 for the rest, one more than a part holds, hence three
    // parts. A part count from plain division would be one too low.
    QCOMPARE(sms.Text7bit().size(), 306);
    QCOMPARE(sms.PartCount(), 3);
    const QStringList parts = encodeParts(sms);
    QCOMPARE(parts.size(), 3);
    QStringList texts;
    for (const QString &pdu : parts) {
        TmdPduSms back(true);
        back.setAsPDU(pdu);
        QVERIFY(!back.Error());
        QCOMPARE(back.PartCount(), 3);
        texts << back.Text();
    }
    QCOMPARE(texts[0], QString(152, u'a'));
    // The escape pair moves to part 2 as a whole: 2 septets for the bracket and 151 for the
    // letters fill its 153.
    QCOMPARE(texts[1], u'[' + QString(151, u'b'));
    QCOMPARE(texts[2], QStringLiteral("b"));
    QCOMPARE(udlOf(parts[0]), 6 + 1 + 152);
    QCOMPARE(udlOf(parts[1]), 6 + 1 + 153);
    QCOMPARE(texts.join(QString()), text);
}

void tst_TmdPduSms::surrogatePairNeverSplitAtPartEnd()
{
    // The emoji takes two UTF-16 units, the 67th and 68th of the text, so a cut at 67 would
    // separate them. Part 1 stops at 66, part 2 takes the pair and 65 letters, and the last letter
    // needs a third part although 134 is twice 67.
    const QString text = QString(66, u'Ж') + QStringLiteral("\U0001F600") + QString(66, u'Ж');
    QCOMPARE(text.size(), 134);
    TmdPduSms sms = outgoing(text);
    QCOMPARE(sms.Coding(), pc16bit);
    QCOMPARE(sms.PartCount(), 3);
    const QStringList parts = encodeParts(sms);
    QStringList texts;
    for (const QString &pdu : parts) {
        TmdPduSms back(true);
        back.setAsPDU(pdu);
        texts << back.Text();
    }
    QCOMPARE(texts[0], QString(66, u'Ж'));
    QCOMPARE(texts[1], QStringLiteral("\U0001F600") + QString(65, u'Ж'));
    QCOMPARE(texts[2], QStringLiteral("Ж"));
    QCOMPARE(texts.join(QString()), text);
}

void tst_TmdPduSms::withoutAutoCutTextFirstPartOnly()
{
    // The text is longer than a single message, so the part size drops to 153, but with cutting
    // off there is one part. The encoder then writes the first 153 septets without a header, and
    // the rest of the text is not sent.
    TmdPduSms sms = outgoing(QString(200, u'a'), pcAuto, false);
    QCOMPARE(sms.PartCount(), 1);
    QCOMPARE(sms.PartMaxLen(), 153);
    sms.setPartNumber(2); // ignored without AutoCutText
    const QString pdu = sms.AsPDU();
    QCOMPARE(udlOf(pdu), 153);
    QVERIFY(!sms.IsHeader());
}

void tst_TmdPduSms::partNumberPastTheEnd_data()
{
    QTest::addColumn<int>("partNumber");
    QTest::newRow("3 of 2") << 3;
    // 2^30 times the part size of 153 does not fit in 32 bits, so this row exercises the start
    // offset of a part with a number that would overflow an int.
    QTest::newRow("far past the end") << (1 << 30);
}

// A part number beyond the count is accepted and encodes as a part without text, which still
// decodes without an error.
void tst_TmdPduSms::partNumberPastTheEnd()
{
    QFETCH(int, partNumber);
    TmdPduSms sms = outgoing(QString(200, u'a'));
    sms.setPartNumber(partNumber);
    const QString pdu = sms.AsPDU();
    QCOMPARE(udlOf(pdu), 7); // header and fill bit only
    TmdPduSms back(true);
    back.setAsPDU(pdu);
    QVERIFY(!back.Error());
    QCOMPARE(back.Text(), QString());
}

void tst_TmdPduSms::emptyTextAfterText()
{
    // 400 septets make 153 + 153 + 94. Setting an empty text afterwards has to drop both the
    // three-part division and the 7-bit copy; otherwise old characters would still be encoded.
    TmdPduSms sms = outgoing(QString(400, u'a'));
    QCOMPARE(sms.PartCount(), 3);
    sms.setText(QString());
    QCOMPARE(sms.PartCount(), 1);
    QCOMPARE(sms.Text7bit(), QByteArray());
    const QString pdu = sms.AsPDU();
    TmdPduSms back(true);
    back.setAsPDU(pdu);
    QCOMPARE(back.Text(), QString());
}

void tst_TmdPduSms::codingChangedAfterText()
{
    TmdPduSms sms = outgoing(QStringLiteral("Hi"));
    QCOMPARE(sms.Coding(), pc7bit);
    // Changing the coding measures the text already set once more, with no new setText call. The
    // UCS2 form has coding 08 and length 04, and going back to 7-bit restores the first PDU octet
    // for octet.
    sms.setCoding(pc16bit);
    QCOMPARE(sms.PartMaxLen(), 70);
    QCOMPARE(sms.AsPDU(), QStringLiteral("0011000B919761214365F70008AA0400480069"));
    sms.setCoding(pc7bit);
    QCOMPARE(sms.AsPDU(), QStringLiteral("0011000B919761214365F70000AA02C834"));
}

void tst_TmdPduSms::gsmAlphabet_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("codes");

    // Each row holds for both directions, so a character belongs here when it maps to one code and
    // back. Codes of two octets begin with the escape 1B and come from the extension table; 1B has
    // no character of its own, which is why the sequence goes from 1A to 1C.
    const struct
    {
        const char16_t *text;
        const char *codes;
    } rows[] = {
        {u"@", "00"},   {u"£", "01"},  {u"$", "02"},  {u"¥", "03"},  {u"è", "04"},  {u"é", "05"},
        {u"ù", "06"},   {u"ì", "07"},  {u"ò", "08"},  {u"Ç", "09"},  {u"\n", "0A"}, {u"Ø", "0B"},
        {u"ø", "0C"},   {u"\r", "0D"}, {u"Å", "0E"},  {u"å", "0F"},  {u"Δ", "10"},  {u"_", "11"},
        {u"Φ", "12"},   {u"Γ", "13"},  {u"Λ", "14"},  {u"Ω", "15"},  {u"Π", "16"},  {u"Ψ", "17"},
        {u"Σ", "18"},   {u"Θ", "19"},  {u"Ξ", "1A"},  {u"Æ", "1C"},  {u"æ", "1D"},  {u"ß", "1E"},
        {u"É", "1F"},   {u" ", "20"},  {u"¤", "24"},  {u"¡", "40"},  {u"A", "41"},  {u"Ä", "5B"},
        {u"Ö", "5C"},   {u"Ñ", "5D"},  {u"Ü", "5E"},  {u"§", "5F"},  {u"¿", "60"},  {u"z", "7A"},
        {u"ä", "7B"},   {u"ö", "7C"},  {u"ñ", "7D"},  {u"ü", "7E"},  {u"à", "7F"},  {u"\f", "1B0A"},
        {u"^", "1B14"}, {u"{", "1B28"}, {u"}", "1B29"}, {u"\\", "1B2F"}, {u"[", "1B3C"}, {u"~", "1B3D"},
        {u"]", "1B3E"}, {u"|", "1B40"}, {u"€", "1B65"}, {u"a[b]", "611B3C621B3E"},
    };
    for (const auto &row : rows) {
        const QString text = QString::fromUtf16(row.text);
        // The row name is made of the first character's code point and the codes, so that line
        // feeds, carriage returns and non-ASCII letters do not end up in the test output.
        QTest::newRow(qPrintable(QStringLiteral("U+%1 %2").arg(text.at(0).unicode(), 4, 16, QChar(u'0')).arg(QLatin1String(row.codes))))
            << text << QString::fromLatin1(row.codes);
    }
}

void tst_TmdPduSms::gsmAlphabet()
{
    QFETCH(QString, text);
    QFETCH(QString, codes);
    QCOMPARE(hexOf(TextToGsm(text)), codes);
    QCOMPARE(GsmToText(bytesOf(codes)), text);
}

void tst_TmdPduSms::gsmDecodeOnly_data()
{
    QTest::addColumn<QString>("codes");
    QTest::addColumn<QString>("text");
    // An escape with a code missing from the extension table is dropped together with that code:
    // 41 gives A, 1B 41 gives nothing, 42 gives B.
    QTest::newRow("escape + code outside the table") << "411B4142" << "AB";
    QTest::newRow("escape at the end") << "411B" << "A";
    // The second escape is consumed as the unknown code of the first. 3C is then read from the
    // basic table as a less-than sign, not as the bracket that 1B 3C stands for.
    QTest::newRow("escape escape") << "1B1B3C" << "<";
    // Values above 7F are outside the alphabet and come through as the character with the same
    // number.
    QTest::newRow("high value passes") << "C9" << QStringLiteral("\u00C9");
}

void tst_TmdPduSms::gsmDecodeOnly()
{
    QFETCH(QString, codes);
    QFETCH(QString, text);
    QCOMPARE(GsmToText(bytesOf(codes)), text);
}

void tst_TmdPduSms::greekAndEuroInAMessage()
{
    // Ten Greek letters, a blank and the digit take 12 septets, and the euro sign takes two as an
    // escape pair: 14. All of them exist in the GSM alphabet, but detection picks UCS2, so 7-bit
    // has to be asked for.
    const QString text = QStringLiteral("ΔΦΓΛΩΠΨΣΘΞ 5€");
    QCOMPARE(DetectCoding(text), pc16bit); // automatic detection unchanged
    TmdPduSms sms = outgoing(text, pc7bit);
    QCOMPARE(sms.Text7bit().size(), 14);
    TmdPduSms back(true);
    back.setAsPDU(sms.AsPDU());
    QCOMPARE(back.DCS(), quint8(0));
    QCOMPARE(back.Text(), text);
}

void tst_TmdPduSms::textOutsideAlphabetForcedTo7bit()
{
    // A character without a GSM code is replaced by a question mark, 3F, so the text keeps its
    // length.
    QCOMPARE(hexOf(TextToGsm(QStringLiteral("Жa"))), QStringLiteral("3F61"));
    // The backtick keeps its own value 60, the code that gsmAlphabet lists for the inverted
    // question mark. It therefore does not come back as a backtick.
    QCOMPARE(hexOf(TextToGsm(QStringLiteral("`"))), QStringLiteral("60"));
    // An escape character in the text must not be written as 1B, because a decoder would join it
    // to the following septet as an extension code.
    QCOMPARE(hexOf(TextToGsm(QStringLiteral("\x1B"))), QStringLiteral("3F"));
}

void tst_TmdPduSms::encodeAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("serviceCentre");
    QTest::addColumn<QString>("field");

    QTest::newRow("international") << "+79161234567" << false << "0B919761214365F7";
    // The type octet does not depend on a leading plus sign: a number made of digits is marked 91
    // either way.
    QTest::newRow("national still 91") << "89161234567" << false << "0B919861214365F7";
    // Ten digits fill five octets, so no F is needed; with five digits, in the next row, the last
    // octet is F5.
    QTest::newRow("even digits") << "+7916123456" << false << "0A919761214365";
    QTest::newRow("five digits") << "12345" << false << "05912143F5";
    QTest::newRow("service centre 11 digits") << "+79168999100" << true << "07919761989901F0";
    // An empty service centre is a single zero length octet with no type octet. An empty
    // destination, in the next row, keeps its type and is written 00 81.
    QTest::newRow("service centre empty") << "" << true << "00";
    QTest::newRow("destination empty") << "" << false << "0081";
    // A name is packed as septets and marked D0. Its length counts half-octets in use: 4 x 7 = 28
    // bits, divided by 4 gives 07.
    QTest::newRow("name of 4") << "Info" << false << "07D049B7F90D";
    QTest::newRow("blanks make a name") << "12 3" << false << "07D031196806";
    // Dashes and blanks are not removed; they turn the address into a name. Seven characters are
    // 49 bits, so 12.25 half-octets round up to 13, or 0D.
    QTest::newRow("dashes make a name") << "916-123" << false << "0DD0B998AD1593CD00";
}

void tst_TmdPduSms::encodeAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, serviceCentre);
    QFETCH(QString, field);
    QCOMPARE(EncodeAddress(address, serviceCentre), field);

    // The two empty fields have 2 and 4 characters and hold nothing to decode.
    if (field.size() > 4) {
        const int length = field.left(2).toInt(nullptr, 16);
        const quint8 type = quint8(field.mid(2, 2).toInt(nullptr, 16));
        // DecodeAddress takes its length in half-octets. A service centre length of 07 octets less
        // the type octet gives 12, one more than the eleven digits, so the decoder also has to
        // leave out the F at the end.
        const int semiOctets = serviceCentre ? (length - 1) * 2 : length;
        // Digits come back without the plus sign, names unchanged.
        const QString expected = IsPhoneNumber(address) ? QString(address).remove(u'+') : address;
        QCOMPARE(DecodeAddress(field, 4, semiOctets, type), expected);
    }
}

void tst_TmdPduSms::alphanumericOriginator_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("lengthAndType");
    // The half-octet length is what tells seven characters from eight: both need 7 octets, but 0D
    // means 52 bits and so seven whole septets. Reading by octets alone would add an at sign, code
    // 00, to the name.
    QTest::newRow("7 characters") << "Beeline" << "0DD0";
    QTest::newRow("4 characters") << "Info" << "07D0";
    QTest::newRow("8 characters") << "MegaFon!" << "0ED0";
    QTest::newRow("11 characters") << "Sberbank-RU" << "14D0";
    // The length is counted in septets after conversion, not in characters: the brackets take two
    // each, so 6 x 7 = 42 bits round up to 11 half-octets, 0B.
    QTest::newRow("with escape") << "a[b]" << "0BD0";
}

void tst_TmdPduSms::alphanumericOriginator()
{
    QFETCH(QString, name);
    QFETCH(QString, lengthAndType);
    const QString address = EncodeAddress(name, false);
    QCOMPARE(address.left(4), lengthAndType);
    // Two hex characters each for length and type, then two per octet, with the septet bits
    // rounded up to whole octets.
    QCOMPARE(address.size(), 4 + 2 * ((TextToGsm(name).size() * 7 + 7) / 8));
    // An SMS-DELIVER from that originator.
    const QString pdu = QStringLiteral("0004") + address + QStringLiteral("000021102100000021") + QStringLiteral("02C834");
    TmdPduSms sms(true);
    sms.setAsPDU(pdu);
    QVERIFY(!sms.Error());
    QCOMPARE(sms.Phone(), name);
    QCOMPARE(sms.PhoneType(), quint8(0xD0));
    QCOMPARE(sms.Text(), QStringLiteral("Hi"));
}

void tst_TmdPduSms::emptyAddressRoundTrip()
{
    TmdPduSms sms(false);
    sms.setText(QStringLiteral("Hi"));
    const QString pdu = sms.AsPDU();
    // An empty destination takes two octets, 00 and 81. The decoder has to step over both, or the
    // coding, validity and text that follow would be read from the wrong place.
    QCOMPARE(pdu, QStringLiteral("00110000810000AA02C834"));
    TmdPduSms back(true);
    back.setAsPDU(pdu);
    QVERIFY(!back.Error());
    QCOMPARE(back.Phone(), QString());
    QCOMPARE(back.PhoneType(), quint8(0x81));
    QCOMPARE(back.TTLValue(), 4.0);
    QCOMPARE(back.Text(), QStringLiteral("Hi"));

    // An SMS-DELIVER with an empty originator.
    TmdPduSms deliver(true);
    deliver.setAsPDU(QStringLiteral("000400810000") + QStringLiteral("21102100000021") + QStringLiteral("02C834"));
    QCOMPARE(deliver.Phone(), QString());
    QCOMPARE(deliver.DateTime(), stamp(2012, 1, 12, 0, 0, 0, 3 * 3600));
    QCOMPARE(deliver.Text(), QStringLiteral("Hi"));
}

void tst_TmdPduSms::timeStamps_data()
{
    QTest::addColumn<QString>("scts");
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<int>("gmt");

    // Years 91 and 90 sit on either side of the century limit: 91 is taken as 1991, 90 as 2090.
    // The digits are swapped, so 19 stands for 91.
    QTest::newRow("year 91") << "19101000000000" << stamp(1991, 1, 1, 0, 0, 0, 0) << 0;
    QTest::newRow("year 12") << "21101000000000" << stamp(2012, 1, 1, 0, 0, 0, 0) << 0;
    QTest::newRow("year 90") << "09101000000000" << stamp(2090, 1, 1, 0, 0, 0, 0) << 0;
    // The last octet is the zone in quarters of an hour, digits swapped: 21 is 12 quarters, three
    // hours east.
    QTest::newRow("zone 12 east") << "21011241537021" << stamp(2012, 10, 21, 14, 35, 7, 3 * 3600) << 3;
    // Bit 3 of the zone's second hex digit is the minus sign. 9 is that bit plus the tens digit 1,
    // so 29 means minus 12 quarters.
    QTest::newRow("zone 12 west") << "21011241537029" << stamp(2012, 10, 21, 14, 35, 7, -3 * 3600) << -3;
    // A is the sign bit plus the tens digit 2: minus 22 quarters, 5 hours 30 minutes west. GMT()
    // keeps whole hours and cuts towards zero, so it gives -5, while DateTime() keeps the exact
    // offset.
    QTest::newRow("zone 22 west (-5:30)") << "2101124153702A" << stamp(2012, 10, 21, 14, 35, 7, -(5 * 3600 + 1800)) << -5;
    QTest::newRow("zone 23 east (+5:45)") << "21011241537032" << stamp(2012, 10, 21, 14, 35, 7, 5 * 3600 + 2700) << 5;
    // 31 reads as month 13. The time becomes invalid, but the zone is still reported and decoding
    // goes on: the text after the seven octets is read as usual.
    QTest::newRow("invalid month") << "21312241537021" << QDateTime() << 3;
    QTest::newRow("invalid hour") << "21011252537021" << QDateTime() << 3;
}

void tst_TmdPduSms::timeStamps()
{
    QFETCH(QString, scts);
    QFETCH(QDateTime, dateTime);
    QFETCH(int, gmt);
    TmdPduSms sms(true);
    sms.setAsPDU(QStringLiteral("00040B919761214365F70000") + scts + QStringLiteral("02C834"));
    QVERIFY(!sms.Error());
    QCOMPARE(sms.GMT(), gmt);
    QCOMPARE(sms.DateTime(), dateTime);
    // Equality of the two times does not cover the zone, so the offset is compared separately; an
    // invalid time has none worth comparing.
    if (dateTime.isValid())
        QCOMPARE(sms.DateTime().offsetFromUtc(), dateTime.offsetFromUtc());
    QCOMPARE(sms.Text(), QStringLiteral("Hi"));
}

void tst_TmdPduSms::deliverEncodeRoundTrip_data()
{
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<QString>("scts");
    QTest::addColumn<int>("gmt");
    QTest::newRow("east") << stamp(2012, 10, 21, 14, 35, 7, 3 * 3600) << "21011241537021" << 3;
    QTest::newRow("west") << stamp(2012, 10, 21, 14, 35, 7, -3 * 3600) << "21011241537029" << -3;
    // 9 hours 30 minutes are 38 quarters. The tens digit 3 with the sign bit 8 gives B, and
    // swapping the digits gives 8B.
    QTest::newRow("west -9:30") << stamp(1999, 12, 31, 23, 59, 59, -(9 * 3600 + 1800)) << "9921133295958B" << -9;
    QTest::newRow("utc") << stamp(2026, 12, 13, 19, 0, 0, 0) << "62213191000000" << 0;
}

void tst_TmdPduSms::deliverEncodeRoundTrip()
{
    QFETCH(QDateTime, dateTime);
    QFETCH(QString, scts);
    QFETCH(int, gmt);
    // Encoding an object created as incoming gives an SMS-DELIVER, with the time stamp in the
    // place where a SUBMIT has its validity.
    TmdPduSms sms(true);
    sms.setPhone(kNumber);
    sms.setDateTime(dateTime);
    sms.setText(QStringLiteral("Hi"));
    const QString pdu = sms.AsPDU();
    QCOMPARE(pdu, QStringLiteral("00040B919761214365F70000") + scts + QStringLiteral("02C834"));
    TmdPduSms back(true);
    back.setAsPDU(pdu);
    QCOMPARE(back.DateTime(), dateTime);
    QCOMPARE(back.DateTime().offsetFromUtc(), dateTime.offsetFromUtc());
    QCOMPARE(back.GMT(), gmt);
    QVERIFY(back.Incoming());
    // Bit 04 of the first octet means that no more messages are waiting, hence NotLast() is false
    // although the bit is set.
    QVERIFY(!back.NotLast());
}

void tst_TmdPduSms::validity_data()
{
    QTest::addColumn<double>("days");
    QTest::addColumn<QString>("octet");
    QTest::addColumn<double>("decoded");

    // The octet covers the range in four scales: steps of 5 minutes up to 12 hours, of 30 minutes
    // up to a day, of days up to 30, then weeks. Four days are 166 + 4 = 170, AA.
    QTest::newRow("4 days") << 4.0 << "AA" << 4.0;
    // 60 minutes are twelve steps of 5, and the octet holds one less: 0B. Decoding gives 12 of the
    // 288 such steps in a day.
    QTest::newRow("1 hour") << 1.0 / 24 << "0B" << 12.0 / 288;
    QTest::newRow("1 day") << 1.0 << "A7" << 1.0;
    QTest::newRow("10 weeks") << 70.0 << "CA" << 70.0;
    // The smallest value is five minutes, written 00. Shorter and negative periods are raised to
    // it, and periods above 63 weeks are lowered to FF, so the decoded value can differ from the
    // one set.
    QTest::newRow("under 5 minutes") << 4.0 / 1440 << "00" << 1.0 / 288;
    QTest::newRow("5 minutes") << 5.0 / 1440 << "00" << 1.0 / 288;
    // The first scale ends here: 12 x 12 - 1 = 143, 8F. The next half hour is 90, and a full day
    // is 143 + 24 = 167, A7.
    QTest::newRow("12 hours") << 0.5 << "8F" << 0.5;
    QTest::newRow("12.5 hours") << 0.5 + 1.0 / 48 << "90" << 0.5 + 1.0 / 48;
    // The last value of the day scale: 166 + 30 = 196, C4. Weeks start from 192, so ten weeks are
    // 202, CA.
    QTest::newRow("30 days") << 30.0 << "C4" << 30.0;
    QTest::newRow("63 weeks") << 441.0 << "FF" << 441.0;
    QTest::newRow("too long") << 5000.0 << "FF" << 441.0;
    QTest::newRow("negative") << -1.0 << "00" << 1.0 / 288;
}

void tst_TmdPduSms::validity()
{
    QFETCH(double, days);
    QFETCH(QString, octet);
    QFETCH(double, decoded);
    TmdPduSms sms = outgoing(QStringLiteral("Hi"));
    sms.setTTLValue(days);
    const QString pdu = sms.AsPDU();
    QCOMPARE(pdu.mid(26, 2), octet);
    TmdPduSms back(true);
    back.setAsPDU(pdu);
    QCOMPARE(back.TTLType(), ttlOffset);
    // Most of these periods are fractions of a day that a double cannot hold exactly, so the
    // difference is bounded instead of comparing for equality.
    QVERIFY(qAbs(back.TTLValue() - decoded) < 1e-9);
}

void tst_TmdPduSms::absoluteValidity()
{
    TmdPduSms sms = outgoing(QStringLiteral("Hi"));
    sms.setTTLType(ttlAbs);
    const QDateTime until(QDate(2027, 3, 4), QTime(5, 6, 7));
    sms.setTTLValue(DateTimeToDays(until));
    const QString pdu = sms.AsPDU();
    // Both validity bits are set for an absolute time: 01 + 18 = 19. The field then takes seven
    // octets instead of one.
    QCOMPARE(pdu.left(4), QStringLiteral("0019"));
    // Year 27, month 03, day 04 and the time 05:06:07 with swapped digits. The seventh octet, the
    // zone, is left out of the comparison.
    QCOMPARE(pdu.mid(26, 12), QStringLiteral("723040506070"));
    TmdPduSms back(true);
    back.setAsPDU(pdu);
    QCOMPARE(back.TTLType(), ttlAbs);
    QCOMPARE(DaysToDateTime(back.TTLValue()), until);
    QCOMPARE(back.Text(), QStringLiteral("Hi"));

    // Without a validity period the first octet is 01 and the field is absent altogether; the
    // length 02 follows the coding octet directly.
    sms.setTTLType(ttlNone);
    const QString none = sms.AsPDU();
    QCOMPARE(none, QStringLiteral("0001000B919761214365F7000002C834"));
    // The same object decoded an absolute validity before, so this also shows that decoding sets
    // the type back to none.
    back.setAsPDU(none);
    QCOMPARE(back.TTLType(), ttlNone);
    QCOMPARE(back.Text(), QStringLiteral("Hi"));
}

void tst_TmdPduSms::prefixAndShortInput_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "0011000B919761214365F70000AA02C834" << false << "Hi";
    // These four octets in front of a PDU are skipped, and the rest decodes as in the plain row.
    QTest::newRow("000000FF prefix") << "000000FF0011000B919761214365F70000AA02C834" << false << "Hi";
    QTest::newRow("lower case and blanks") << "  0011000b919761214365f70000aa02c834\r\n" << false << "Hi";
    QTest::newRow("two characters") << "00" << true << "";
    QTest::newRow("prefix only") << "000000FF" << true << "";
    QTest::newRow("empty") << "" << true << "";
    // Four characters are enough to be accepted. The fields that should follow are missing and
    // stay empty, which is not reported as an error.
    QTest::newRow("four characters") << "0011" << false << "";
}

void tst_TmdPduSms::prefixAndShortInput()
{
    QFETCH(QString, input);
    QFETCH(bool, error);
    QFETCH(QString, text);
    TmdPduSms sms(true);
    // Content from before the call; after a rejected input it has to be gone, which the check on
    // Phone() below shows.
    sms.setPhone(QStringLiteral("left over"));
    sms.setAsPDU(input);
    QCOMPARE(sms.Error(), error);
    // IsEmpty() tells whether a PDU was accepted, not whether there is text: for 0011 it is false
    // while Text() is empty.
    QCOMPARE(sms.IsEmpty(), error);
    QCOMPARE(sms.Text(), text);
    if (error)
        QCOMPARE(sms.Phone(), QString());
    else if (!text.isEmpty())
        QCOMPARE(sms.Phone(), QStringLiteral("79161234567"));
}

void tst_TmdPduSms::nonHexCharacters()
{
    // Characters that are not hex digits read as octet 0; nothing breaks.
    TmdPduSms sms(true);
    // A zero first octet also selects the message type, so the rest is read as a DELIVER. The test
    // goes no further than the octet itself and the absence of an error.
    sms.setAsPDU(QStringLiteral("00xx000B919761214365F70000AA02C834"));
    QVERIFY(!sms.Error());
    QCOMPARE(sms.FirstOctet(), quint8(0));
    sms.setAsPDU(QStringLiteral("0011000B9197612143Ж5F70000AA02C834"));
    QVERIFY(!sms.Error());
    // The fifth digit octet contains the foreign letter, so the whole octet reads as 00: both of
    // its digits, 5 and 6, turn into zeros.
    QCOMPARE(sms.Phone(), QStringLiteral("79161234007"));
    // Every length octet claims far more data than the ten octets there are. Reading has to stop
    // at the end of the string, and the call still reports no error.
    sms.setAsPDU(QStringLiteral("FFFFFFFFFFFFFFFFFFFF"));
    QVERIFY(!sms.Error());
}

void tst_TmdPduSms::publicDeliver7bit()
{
    // The SMS-DELIVER example that circulates as the textbook one.
    TmdPduSms sms(true);
    sms.setAsPDU(QStringLiteral("07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37"));
    QVERIFY(!sms.Error());
    QCOMPARE(sms.ServiceCenter(), QStringLiteral("27381000015"));
    QCOMPARE(sms.Phone(), QStringLiteral("27838890001"));
    // C8 is neither the 91 nor the D0 used elsewhere in these tests; the address is still read as
    // digits and the type is kept as received.
    QCOMPARE(sms.PhoneType(), quint8(0xC8));
    QCOMPARE(sms.Text(), QStringLiteral("hellohello"));
    // The zone octet 80 is 08 after swapping: eight quarters, two hours.
    QCOMPARE(sms.DateTime(), stamp(1999, 3, 29, 15, 16, 59, 2 * 3600));
    QCOMPARE(sms.GMT(), 2);
    QVERIFY(sms.Incoming());
    QVERIFY(!sms.NotLast());
    QVERIFY(!sms.Report());
    QCOMPARE(sms.PID(), quint8(0));
    QCOMPARE(sms.DCS(), quint8(0));
}

void tst_TmdPduSms::deliverUcs2CyrillicWithHeader()
{
    TmdPduSms sms(true);
    // The first octet 44 has the header flag 40. The length 12 hex is 18 octets: 6 for the header
    // and 12 for six UCS2 characters.
    sms.setAsPDU(QStringLiteral("07919761989901F0440B919701214365F7000821011241537021"
                                "12050003070201041F04400438043204350442"));
    QVERIFY(!sms.Error());
    QCOMPARE(sms.ServiceCenter(), QStringLiteral("79168999100"));
    QCOMPARE(sms.Phone(), QStringLiteral("79101234567"));
    QCOMPARE(sms.Text(), QStringLiteral("Привет"));
    QCOMPARE(sms.Coding(), pc16bit);
    QVERIFY(sms.IsHeader());
    QVERIFY(sms.IsConcatenated());
    // The header is returned with its own length octet in front and is not part of Text().
    QCOMPARE(sms.UserDataHeader(), QByteArray::fromHex("050003070201"));
    QCOMPARE(sms.PartId(), 7);
    QCOMPARE(sms.PartCount(), 2);
    QCOMPARE(sms.PartNumber(), 1);
    QCOMPARE(sms.DateTime(), stamp(2012, 10, 21, 14, 35, 7, 3 * 3600));
}

void tst_TmdPduSms::statusReport()
{
    TmdPduSms sms(true);
    // A DELIVER with protocol octet 41 comes first so that the object holds a value the status
    // report could overwrite.
    sms.setAsPDU(QStringLiteral("00040B919761214365F74100" "21101000000000" "00"));
    QCOMPARE(sms.PID(), quint8(0x41));
    // 06 marks a status report, D6 is the reference of the message reported on. After the
    // recipient come two time stamps of seven octets each, when the message was sent and when it
    // was dealt with, and then the status octet.
    sms.setAsPDU(QStringLiteral("0006D60B911326880736F4111011719551401110117195714000"));
    QVERIFY(!sms.Error());
    QVERIFY(sms.Report());
    QVERIFY(sms.Incoming());
    QCOMPARE(sms.RefId(), quint8(0xD6));
    QCOMPARE(sms.Phone(), QStringLiteral("31628870634"));
    QCOMPARE(sms.DateTime(), stamp(2011, 1, 11, 17, 59, 15, 3600));
    QCOMPARE(sms.ReportDateTime(), stamp(2011, 1, 11, 17, 59, 17, 3600));
    QCOMPARE(sms.ReportStatus(), quint8(0));
    QCOMPARE(sms.ParameterIndicator(), quint8(0));
    QCOMPARE(sms.Text(), QString());
    QCOMPARE(sms.PID(), quint8(0x41)); // a status report without TP-PI leaves it

    // And the encoder writes the same layout back.
    TmdPduSms out(true);
    // Together with the incoming direction, the report flag makes AsPDU write the status report
    // layout in place of a DELIVER.
    out.setReport(true);
    out.setRefId(0xD6);
    out.setPhone(QStringLiteral("31628870634"));
    out.setDateTime(sms.DateTime());
    out.setReportDateTime(sms.ReportDateTime());
    out.setReportStatus(0);
    QCOMPARE(out.AsPDU(), QStringLiteral("0006D60B911326880736F4111011719551401110117195714000"));
}

void tst_TmdPduSms::statusReportOptionalParameters_data()
{
    QTest::addColumn<QString>("tail");
    QTest::addColumn<int>("pi");
    QTest::addColumn<int>("pid");
    QTest::addColumn<int>("dcs");
    QTest::addColumn<QString>("text");

    // The first octet of the tail announces what follows: bit 01 protocol, 02 coding, 04 user
    // data. Each announced field has to be consumed in this order for the next to be found.
    QTest::newRow("PID DCS UD") << "07" "00" "00" "02C834" << 7 << 0 << 0 << "Hi";
    QTest::newRow("PID only") << "01" "7F" << 1 << 0x7F << 0x55 << "";
    QTest::newRow("DCS UCS2 + UD") << "06" "08" "0400480069" << 6 << 0x41 << 8 << "Hi";
    // The coding octet 55 from the earlier message is still reported by DCS(), but it must not
    // steer the text: it selects 8-bit, while user data without its own coding octet is read in
    // the GSM alphabet.
    QTest::newRow("UD only, default alphabet") << "04" "02C834" << 4 << 0x41 << 0x55 << "Hi";
    // Bit 80 says that another indicator octet follows. It has to be stepped over; otherwise its
    // 00 would be taken as the length and the text would be lost.
    QTest::newRow("extension octet") << "84" "00" "02C834" << 0x84 << 0x41 << 0x55 << "Hi";
    QTest::newRow("nothing announced") << "00" << 0 << 0x41 << 0x55 << "";
    // User data that is announced but missing gives an empty text and no error.
    QTest::newRow("UD announced, absent") << "04" << 4 << 0x41 << 0x55 << "";
}

void tst_TmdPduSms::statusReportOptionalParameters()
{
    QFETCH(QString, tail);
    QFETCH(int, pi);
    QFETCH(int, pid);
    QFETCH(int, dcs);
    QFETCH(QString, text);
    TmdPduSms sms(true);
    // PID and DCS left from an earlier message stay unless announced.
    sms.setAsPDU(QStringLiteral("00040B919761214365F7415521101000000000") + QStringLiteral("00"));
    // Confirms the starting values: the rows expecting 41 and 55 mean nothing unless the first
    // decode has stored them.
    QCOMPARE(sms.PID(), quint8(0x41));
    sms.setAsPDU(QStringLiteral("0006D60B911326880736F4111011719551401110117195714000") + tail);
    QVERIFY(!sms.Error());
    QVERIFY(sms.Report());
    QCOMPARE(sms.ReportStatus(), quint8(0));
    QCOMPARE(sms.ReportDateTime(), stamp(2011, 1, 11, 17, 59, 17, 3600));
    QCOMPARE(int(sms.ParameterIndicator()), pi);
    QCOMPARE(int(sms.PID()), pid);
    QCOMPARE(int(sms.DCS()), dcs);
    QCOMPARE(sms.Text(), text);
}

void tst_TmdPduSms::concatenation16bitReference()
{
    // UDHL 06, IE 08 (16-bit reference 1234), total 3, sequence 2; the header
    // fills 7 octets = 8 septets exactly, so no fill bits.
    TmdPduSms sms(true);
    // The length 0A counts septets from the start of the header: 8 for its seven octets and 2 for
    // the text.
    sms.setAsPDU(QStringLiteral("00440B919761214365F70000211021000000210A06080412340302C834"));
    QVERIFY(!sms.Error());
    QVERIFY(sms.IsConcatenated());
    QCOMPARE(sms.PartId(), 0x1234);
    QCOMPARE(sms.PartCount(), 3);
    QCOMPARE(sms.PartNumber(), 2);
    QCOMPARE(sms.Text(), QStringLiteral("Hi"));
}

void tst_TmdPduSms::headerWithOtherElementFirst()
{
    // UDHL 0A: IE 05 (application port, 4 octets) then IE 00 (ref 2A, 2 of 2),
    // UCS2 text.
    TmdPduSms sms(true);
    sms.setAsPDU(QStringLiteral("00440B919761214365F7000821102100000021") + QStringLiteral("10")
                 + QStringLiteral("0B0504158A0000") + QStringLiteral("00032A0202") + QStringLiteral("00480069"));
    // The elements have to be walked by their own lengths, as the concatenation data is second:
    // the header length 0B covers 6 octets for the port element and 5 for the other. The user data
    // length 10 hex is 12 octets of header and 4 of text.
    QVERIFY(sms.IsConcatenated());
    QCOMPARE(sms.PartId(), 0x2A);
    QCOMPARE(sms.PartCount(), 2);
    QCOMPARE(sms.PartNumber(), 2);
    QCOMPARE(sms.Text(), QStringLiteral("Hi"));

    // A header without a concatenation element leaves the cleared values.
    sms.setAsPDU(QStringLiteral("00440B919761214365F7000821102100000021") + QStringLiteral("09")
                 + QStringLiteral("060504158A0000") + QStringLiteral("0048"));
    // The object still held part 2 of 2 with reference 2A, so decoding has to reset these before
    // it reads the header.
    QVERIFY(!sms.IsConcatenated());
    QCOMPARE(sms.PartId(), 0);
    QCOMPARE(sms.PartCount(), 1);
    QCOMPARE(sms.PartNumber(), 1);
    QCOMPARE(sms.Text(), QStringLiteral("H"));
}

void tst_TmdPduSms::sevenBitPartWithHeader()
{
    // 153 letters fill part 1, and the eight left over share part 2 with the header: 7 + 8 = 15
    // septets.
    TmdPduSms sms = outgoing(QString(153, u'x') + QStringLiteral("ABCDEFGH"));
    QCOMPARE(sms.PartCount(), 2);
    sms.setPartNumber(2);
    const QString pdu = sms.AsPDU();
    QCOMPARE(udlOf(pdu), 0x0F);
    TmdPduSms back(true);
    back.setAsPDU(pdu);
    QCOMPARE(back.Text(), QStringLiteral("ABCDEFGH"));
    // The eight octets after the header have 64 bits. With one fill bit gone there is room for
    // nine septets, so the number of characters must come from the length field and not from the
    // size of the data.
    QCOMPARE(back.Text7bit().size(), 8);
}

void tst_TmdPduSms::dataCodingGroups_data()
{
    QTest::addColumn<QString>("dcs");
    QTest::addColumn<QString>("ud");
    QTest::addColumn<int>("coding");
    QTest::addColumn<bool>("classZero");

    QTest::newRow("00 default") << "00" << "02C834" << int(pc7bit) << false;
    QTest::newRow("10 class 0") << "10" << "02C834" << int(pc7bit) << true;
    // A class other than 0 is not a flash message, although bit 10 is set as in the row above.
    QTest::newRow("11 class 1") << "11" << "02C834" << int(pc7bit) << false;
    QTest::newRow("04 8-bit") << "04" << "024869" << int(pc8bit) << false;
    QTest::newRow("08 UCS2") << "08" << "0400480069" << int(pc16bit) << false;
    QTest::newRow("18 UCS2 class 0") << "18" << "0400480069" << int(pc16bit) << true;
    // An alphabet value with no meaning assigned falls back to 7-bit.
    QTest::newRow("0C reserved alphabet") << "0C" << "02C834" << int(pc7bit) << false;
    QTest::newRow("48 auto-delete UCS2") << "48" << "0400480069" << int(pc16bit) << false;
    QTest::newRow("C0 MWI discard") << "C0" << "02C834" << int(pc7bit) << false;
    // In this group bit 08 tells whether the waiting indicator is switched on. Read as alphabet
    // bits it would mean UCS2 and garble the text; the same holds for D8, and for bit 04 in D4.
    QTest::newRow("C8 MWI discard, active") << "C8" << "02C834" << int(pc7bit) << false;
    QTest::newRow("D8 MWI store, voicemail active") << "D8" << "02C834" << int(pc7bit) << false;
    QTest::newRow("D4 MWI store") << "D4" << "02C834" << int(pc7bit) << false;
    // UCS2 follows from the group E itself: the alphabet bits used by the general groups are 0 in
    // this octet.
    QTest::newRow("E0 MWI store UCS2") << "E0" << "0400480069" << int(pc16bit) << false;
    QTest::newRow("E8 MWI store UCS2 active") << "E8" << "0400480069" << int(pc16bit) << false;
    QTest::newRow("F0 class 0 7-bit") << "F0" << "02C834" << int(pc7bit) << true;
    QTest::newRow("F1 class 1 7-bit") << "F1" << "02C834" << int(pc7bit) << false;
    QTest::newRow("F2 class 2 7-bit") << "F2" << "02C834" << int(pc7bit) << false;
    // In group F bit 04 alone chooses between 8-bit and 7-bit, and the low two bits are the class.
    // The next row sets bit 08 as well, which is ignored.
    QTest::newRow("F5 class 1 8-bit") << "F5" << "024869" << int(pc8bit) << false;
    QTest::newRow("F9 reserved bit, class 1 7-bit") << "F9" << "02C834" << int(pc7bit) << false;
}

void tst_TmdPduSms::dataCodingGroups()
{
    QFETCH(QString, dcs);
    QFETCH(QString, ud);
    QFETCH(int, coding);
    QFETCH(bool, classZero);
    TmdPduSms sms(true);
    sms.setAsPDU(QStringLiteral("00040B919761214365F700") + dcs + QStringLiteral("21102100000021") + ud);
    QVERIFY(!sms.Error());
    QCOMPARE(int(sms.Coding()), coding);
    QCOMPARE(sms.Alert(), classZero);
    // The ud column holds the same two letters in the matching coding, so a wrongly chosen
    // alphabet shows up as a different text.
    QCOMPARE(sms.Text(), QStringLiteral("Hi"));
    QCOMPARE(sms.DCS(), quint8(dcs.toInt(nullptr, 16)));
}

void tst_TmdPduSms::ucs2TextStartingWith80()
{
    // The text's first octet is 80, the value that HexToUcs2Text skips as a marker. A message has
    // to keep it; losing one octet would shift every character after it.
    const QString text = QStringLiteral("\u8000\u8001 ok");
    TmdPduSms sms = outgoing(text);
    TmdPduSms back(true);
    back.setAsPDU(sms.AsPDU());
    QCOMPARE(back.Text(), text);
    // The phone-book routine still skips the SIM's 80 marker.
    QCOMPARE(HexToUcs2Text(QStringLiteral("80041F0440")), QStringLiteral("Пр"));
}

void tst_TmdPduSms::mutations_data()
{
    QTest::addColumn<QString>("pdu");
    QTest::addColumn<int>("textOctet");   // index of the first user-data octet of the text
    QTest::addColumn<int>("unitBits");    // 7 for septets, 16 for UCS2

    // The index 27 is the sum of 8 octets of service centre, 1 + 8 for first octet and originator,
    // 2 for protocol and coding, 7 for the time stamp and 1 for the length. The next row adds its
    // 6 header octets: 33.
    QTest::newRow("deliver 7bit") << "07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37" << 27 << 7;
    QTest::newRow("deliver ucs2 udh") << "07919761989901F0440B919701214365F700082101124153702112050003070201041F04400438043204350442"
                                      << 33 << 16;
    // No text, so -1 turns the text checks off and the unit size is not used.
    QTest::newRow("status report") << "0006D60B911326880736F4111011719551401110117195714000" << -1 << 0;
    QTest::newRow("submit") << "0011000B919761214365F70000AA02C834" << 15 << 7;
}

void tst_TmdPduSms::mutations()
{
    QFETCH(QString, pdu);
    QFETCH(int, textOctet);
    QFETCH(int, unitBits);

    TmdPduSms original(true);
    original.setAsPDU(pdu);
    QVERIFY(!original.Error());

    const QByteArray octets = bytesOf(pdu);
    for (int i = 0; i < octets.size(); ++i) {
        // One pass each with all bits of the octet flipped, the lowest bit, and the highest bit.
        for (const unsigned char mask : {0xFFu, 0x01u, 0x80u}) {
            QByteArray mutated = octets;
            mutated[i] = char(mutated[i] ^ mask);
            TmdPduSms sms(true);
            sms.setAsPDU(hexOf(mutated));
            // Covers altered length, type and coding octets too: a field that now claims more data
            // than there is must not lead to an error or to a read past the end.
            QVERIFY2(!sms.Error(), qPrintable(hexOf(mutated)));
            // Whatever was decoded encodes again without harm.
            sms.setAutoCutText(true);
            QVERIFY(!sms.AsPDU().isEmpty());

            if (textOctet >= 0 && i >= textOctet) {
                // A changed text octet changes only the characters (septets)
                // it holds, and those only when it holds text bits.
                QCOMPARE(sms.Phone(), original.Phone());
                QCOMPARE(sms.ServiceCenter(), original.ServiceCenter());
                QCOMPARE(sms.DateTime(), original.DateTime());
                // Septets are compared before conversion to characters. A flipped bit can create
                // an escape, which joins or drops characters, so the decoded text could change its
                // length while the septet count does not.
                const auto unitsOf = [unitBits](const TmdPduSms &m) {
                    QList<int> units;
                    if (unitBits == 7) {
                        for (const char c : m.Text7bit())
                            units << int(c);
                    } else {
                        for (const QChar c : m.Text())
                            units << c.unicode();
                    }
                    return units;
                };
                const QList<int> before = unitsOf(original);
                const QList<int> after = unitsOf(sms);
                // The count comes from the length field, which lies before the text and is
                // unchanged here. It also keeps the index into both lists valid.
                QCOMPARE(after.size(), before.size());
                // The units that share bits with this octet. For the second octet of 7-bit text
                // bit is 8, so first is 8 / 7 = 1 and last is 15 / 7 = 2: septet 1 covers bits 7
                // to 13, septet 2 bits 14 to 20. All others must be unchanged.
                const int bit = (i - textOctet) * 8;
                const int first = bit / unitBits;
                const int last = (bit + 7) / unitBits;
                for (int c = 0; c < after.size(); ++c) {
                    if (c < first || c > last)
                        QCOMPARE(after.at(c), before.at(c));
                }
                // Position of the lowest bit that was flipped; masks 01 and FF touch bit 0, mask
                // 80 touches bit 7 alone. Ten septets use 70 bits of nine octets, so flipping the
                // top bit of the last octet, bit 71, must leave the text as it was.
                const int lowestFlipped = bit + (mask & 1 ? 0 : 7);
                if (lowestFlipped < before.size() * unitBits)
                    QVERIFY2(after != before, qPrintable(hexOf(mutated)));
                else
                    QCOMPARE(after, before); // only fill bits changed
            }
        }
    }
}

void tst_TmdPduSms::roundTrip_data()
{
    QTest::addColumn<int>("coding");
    QTest::addRow("7bit") << int(pc7bit);
    QTest::addRow("8bit") << int(pc8bit);
    QTest::addRow("ucs2") << int(pc16bit);
    QTest::addRow("auto") << int(pcAuto);
}

void tst_TmdPduSms::roundTrip()
{
    QFETCH(int, coding);
    // Seeded, so that a failure can be reproduced.
    QRandomGenerator random(20261213u + quint32(coding));

    // Characters the coding can carry.
    QString pool;
    switch (coding) {
    case pc7bit:
        // The scan ends below 0x400, which takes in the Latin and Greek letters; the euro sign
        // lies above and is added by hand. The repeated brackets make escape pairs more frequent,
        // so that more of them meet the end of a part.
        for (char16_t ch = 0; ch < 0x400; ++ch) {
            if (GsmCodeOf(ch) >= 0 || GsmExtensionCodeOf(ch) >= 0)
                pool += QChar(ch);
        }
        pool += QStringLiteral("€[]{}^~|\\[[[");
        break;
    case pc8bit:
        for (char16_t ch = 0x20; ch < 0x100; ++ch)
            pool += QChar(ch);
        break;
    // Contains characters whose high octet is 80, so that a part can begin with the value the
    // phone-book routine would skip.
    case pc16bit:
        pool = QStringLiteral("abc ЖжЯя€ΔΣ漢字\u8000\u80FFé");
        break;
    // Plain letters, an 8-bit letter and a Cyrillic one: which coding is detected depends on the
    // characters drawn, and short texts can get any of the three.
    default:
        pool = QStringLiteral("abc[Жé");
        break;
    }

    for (int length = 0; length <= 1000; ++length) {
        QString text;
        while (text.size() < length) {
            // A surrogate pair adds two units, so it is drawn just when both still fit. Otherwise
            // the text would overshoot the length under test.
            if (coding == pc16bit && random.bounded(10) == 0 && text.size() + 2 <= length)
                text += QStringLiteral("\U0001F600");
            else
                text += pool.at(random.bounded(pool.size()));
        }
        TmdPduSms sms = outgoing(text, TmdPduCoding(coding));
        // Kept below 256, because the outgoing header has one octet for the reference and a larger
        // value would come back reduced.
        const int ref = random.bounded(256);
        sms.setPartId(ref);
        const QStringList parts = encodeParts(sms);
        QVERIFY(!parts.isEmpty());
        QCOMPARE(parts.size(), sms.PartCount());

        QString joined;
        for (int n = 0; n < parts.size(); ++n) {
            TmdPduSms back(true);
            back.setAsPDU(parts[n]);
            QVERIFY(!back.Error());
            QCOMPARE(back.Phone(), QStringLiteral("79161234567"));
            // The reference travels in the header, which a message of one part does not have.
            if (parts.size() > 1) {
                QVERIFY(back.IsConcatenated());
                QCOMPARE(back.PartNumber(), n + 1);
                QCOMPARE(back.PartCount(), parts.size());
                QCOMPARE(back.PartId(), ref);
            }
            const int udl = udlOf(parts[n]);
            // The limit includes the header: 160 septets or 140 octets. An overfull part could
            // still join correctly below, so it needs its own check.
            QVERIFY2(udl <= (back.Coding() == pc7bit ? 160 : 140), qPrintable(parts[n]));
            joined += back.Text();
        }
        // The joined text shows that no character is lost, doubled or damaged at the borders
        // between parts. The random sequence is fixed, so the length is enough to find the case
        // again.
        QVERIFY2(joined == text, qPrintable(QStringLiteral("length %1").arg(length)));
    }
}

void tst_TmdPduSms::routines()
{
    QCOMPARE(HexToByte(u"0A", 0), quint8(0x0A));
    // Lower-case digits are not hex digits to this routine and the octet reads as 0, so a caller
    // must convert to upper case first. The same 0 stands for half an octet, a wrong character and
    // a position past the end.
    QCOMPARE(HexToByte(u"0a", 0), quint8(0));
    QCOMPARE(HexToByte(u"A", 0), quint8(0));
    QCOMPARE(HexToByte(u"G1", 0), quint8(0));
    // The position counts characters, not octets.
    QCOMPARE(HexToByte(u"00FF", 2), quint8(0xFF));
    QCOMPARE(HexToByte(u"00FF", 4), quint8(0));
    QCOMPARE(SwappedBcdToInt(0x21), 12);
    QCOMPARE(SwappedBcdToInt(0x99), 99);
    // Nothing limits the half-octets to 0..9: 1 x 10 + 15 = 25. A caller has to check ranges
    // itself.
    QCOMPARE(SwappedBcdToInt(0xF1), 25);

    QCOMPARE(HexToLatin1Text(u"48E9"), QStringLiteral("Hé"));
    QCOMPARE(HexToLatin1Text(u"0048E9", 2), QStringLiteral("Hé"));
    QCOMPARE(Latin1TextToHex(QStringLiteral("Hé")), QStringLiteral("48E9"));
    // Just the low octet of 0416 is written, so text outside Latin-1 is cut, not replaced.
    QCOMPARE(Latin1TextToHex(QStringLiteral("Ж")), QStringLiteral("16"));

    QCOMPARE(HexToUcs2Text(u"041F0440"), QStringLiteral("Пр"));
    // A leading octet 80 is skipped as a marker, so text that really begins with such a character
    // must not go through this routine.
    QCOMPARE(HexToUcs2Text(u"80041F0440"), QStringLiteral("Пр"));
    QCOMPARE(HexToUcs2Text(u"XX041F", 2), QStringLiteral("П"));
    // An incomplete character at the end is dropped; if nothing else is there, the result is
    // empty.
    QCOMPARE(HexToUcs2Text(u"0"), QString());
    QCOMPARE(HexToUcs2Text(u"041F04"), QStringLiteral("П"));
    QCOMPARE(Ucs2TextToHex(QStringLiteral("Пр")), QStringLiteral("041F0440"));

    // The empty string and a lone plus sign count as numbers, so an empty address is encoded as a
    // number without digits and not as a name.
    QVERIFY(IsPhoneNumber(u""));
    QVERIFY(IsPhoneNumber(u"+"));
    QVERIFY(IsPhoneNumber(u"+123"));
    QVERIFY(IsPhoneNumber(u"0123456789"));
    // A plus sign is accepted once and in first place.
    QVERIFY(!IsPhoneNumber(u"1+2"));
    QVERIFY(!IsPhoneNumber(u"12 3"));
    QVERIFY(!IsPhoneNumber(u"+7-916"));
    QVERIFY(!IsPhoneNumber(u"++7"));

    // Day 0 is 30 December 1899 and the fraction is the time of day, so noon on the 31st is 1.5.
    QCOMPARE(DateTimeToDays(QDateTime(QDate(1899, 12, 31), QTime(12, 0))), 1.5);
    QCOMPARE(DaysToDateTime(1.5), QDateTime(QDate(1899, 12, 31), QTime(12, 0)));
    // 0 stands for no date in both directions: an invalid date gives 0, and 0 gives an invalid
    // date.
    QCOMPARE(DateTimeToDays(QDateTime()), 0.0);
    QVERIFY(!DaysToDateTime(0).isValid());
}

void tst_TmdPduSms::parseModemDateTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    QTest::newRow("slashes") << "2009/11/20,14:30" << QDateTime(QDate(2009, 11, 20), QTime(14, 30));
    // Outer blanks are trimmed and other separators are accepted. The seconds are dropped:
    // 14:30:59 gives 14:30:00.
    QTest::newRow("blanks and seconds") << "  2009-11-20 14:30:59  " << QDateTime(QDate(2009, 11, 20), QTime(14, 30));
    QTest::newRow("leap day") << "2012/02/29,10:00" << QDateTime(QDate(2012, 2, 29), QTime(10, 0));
    // Each part of the date is in a plausible range, but the day does not exist in that year, so
    // the result is invalid and not moved to 1 March.
    QTest::newRow("no leap day") << "2009/02/29,10:00" << QDateTime();
    QTest::newRow("month 13") << "2009/13/20,14:30" << QDateTime();
    QTest::newRow("hour 24") << "2009/11/20,24:30" << QDateTime();
    QTest::newRow("letters") << "abcd/11/20,14:30" << QDateTime();
    QTest::newRow("cut short") << "2009/11/20" << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
}

void tst_TmdPduSms::parseModemDateTime()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    QCOMPARE(ParseModemDateTime(text), expected);
}

void tst_TmdPduSms::detectCoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("coding");
    QTest::newRow("empty") << "" << int(pc7bit);
    QTest::newRow("ascii") << "Hello [world]" << int(pc7bit);
    // Detection goes by code point and not by the GSM tables: this letter has a 7-bit code, yet
    // the result is 8-bit. FF is the last character for 8-bit, and 0100 already needs UCS2.
    QTest::newRow("e-acute") << QStringLiteral("caf\u00E9") << int(pc8bit);
    QTest::newRow("U+00FF") << QStringLiteral("\u00FF") << int(pc8bit);
    QTest::newRow("U+0100") << QStringLiteral("a\u0100") << int(pc16bit);
    QTest::newRow("cyrillic") << QStringLiteral("Да") << int(pc16bit);
    // The euro sign could be sent as an escape pair, but its code point is above FF, so automatic
    // coding halves the room in a message.
    QTest::newRow("euro") << QStringLiteral("5€") << int(pc16bit);
}

void tst_TmdPduSms::detectCoding()
{
    QFETCH(QString, text);
    QFETCH(int, coding);
    QCOMPARE(int(DetectCoding(text)), coding);
}

void tst_TmdPduSms::septetPacking_data()
{
    QTest::addColumn<QString>("codes");
    QTest::addColumn<int>("phase");
    QTest::addColumn<QString>("packed");
    QTest::newRow("Hi") << "4869" << 0 << "C834";
    QTest::newRow("hellohello") << "68656C6C6F68656C6C6F" << 0 << "E8329BFD4697D9EC37";
    QTest::newRow("eight septets in seven octets") << "3132333435363738" << 0 << "31D98C56B3DD70";
    // Six header octets are 48 bits, so the text starts at septet 7 and one bit is left over. The
    // leading 20 is a filler of which just the top bit, a 0, falls behind the header; then 48
    // shifted by one gives 90, and 69 follows.
    QTest::newRow("after a 6-octet header") << "204869" << 6 << "9069";
    QTest::newRow("empty") << "" << 0 << "";
}

void tst_TmdPduSms::septetPacking()
{
    QFETCH(QString, codes);
    QFETCH(int, phase);
    QFETCH(QString, packed);
    const QByteArray raw = bytesOf(codes);
    QCOMPARE(PackSeptets(raw, phase), packed);
    if (phase == 0) {
        // Asking for more septets than the string holds is allowed: two octets have 16 bits, so
        // two septets come back even when seven are asked for.
        QCOMPARE(UnpackSeptets(packed, 0, int(raw.size()), 0), raw);
        // Fewer septets when the string ends first.
        QCOMPARE(UnpackSeptets(packed, 0, int(raw.size()) + 5, 0).size(), (packed.size() / 2) * 8 / 7);
    } else {
        // The filler in front is not returned, so one septet fewer is asked for and the result is
        // compared without it.
        QCOMPARE(UnpackSeptets(packed, 0, int(raw.size()) - 1, phase), raw.mid(1));
    }
}

// The unpacking rule step by step, as the codec has always defined it: a
// carry octet, counter k, c = (k + phase) mod 8, an extra septet when c = 7,
// and a filler made of the fill bits in front when the phase is not 0.
static QByteArray stepwiseUnpack(const QByteArray &octets, int count, int phase)
{
    QByteArray out;
    // With a phase the first septet produced is the filler that is removed at the end, so one more
    // has to be collected to return count septets.
    const int limit = phase != 0 ? count + 1 : count;
    unsigned carry = 0;
    qsizetype pos = 0;
    for (int k = 1; pos < octets.size() && out.size() < limit; ++k) {
        const int c = (k + phase) % 8;
        // Once per round of eight, c is 0 and no octet is used: the previous octet already gave
        // two septets.
        if (c != 0) {
            const unsigned octet = static_cast<unsigned char>(octets[pos]);
            // The low 8 - c bits of this octet go above the bits left from the previous one. For
            // C8 34: c = 1 gives (48 << 8) >> 8 = 48, H; c = 2 gives ((34 << 8) | C8) >> 7 = 69,
            // i.
            out.append(char(((((octet & (0xFFu >> c)) << 8) | carry) >> (9 - c)) & 0xFF));
            carry = octet;
            // At c = 7 the upper seven bits of the octet are a complete septet of their own. The
            // carry is then used up and must be cleared, or its bits would be mixed into the next
            // round.
            if (c == 7 && out.size() < limit) {
                out.append(char(carry >> 1));
                carry = 0;
            }
            ++pos;
        }
    }
    if (phase != 0 && !out.isEmpty())
        out.remove(0, 1);
    return out.left(count);
}

void tst_TmdPduSms::unpackMatchesStepwiseDefinition()
{
    // The fixed seed makes each run use the same 3000 cases.
    QRandomGenerator random(7u);
    for (int round = 0; round < 3000; ++round) {
        QByteArray octets(random.bounded(0, 40), Qt::Uninitialized);
        for (char &c : octets)
            c = char(random.bounded(256));
        const int phase = random.bounded(8);
        // Up to 59 septets are asked for, while 39 octets hold at most 44, so requests beyond the
        // end of the data are covered too.
        const int count = random.bounded(0, 60);
        QCOMPARE(UnpackSeptetsFromOctets(octets, count, phase), stepwiseUnpack(octets, count, phase));
    }
}

void tst_TmdPduSms::reportText()
{
    TmdPduSms sms(true);
    sms.setAsPDU(QStringLiteral("0006D60B911326880736F4111011719551401110117195714000"));
    const QString text = sms.ReportText();
    QVERIFY2(text.startsWith(QLatin1String("REPORT: Sms is Delivered to 31628870634 at ")), qPrintable(text));
    // The beginning checked above is 43 characters long, so this asks for some text after it. The
    // date format is left open; the next check looks just for the digits of the hour and minute.
    QVERIFY(text.size() > 43);
    QVERIFY(text.contains(QLatin1String("17")) && text.contains(QLatin1String("59")));

    sms.setAsPDU(QStringLiteral("0011000B919761214365F70000AA02C834"));
    // The object held a report before; after decoding another kind of message no report text may
    // remain.
    QCOMPARE(sms.ReportText(), QString());
}

// Runs the tests under a QCoreApplication, without a display. The moc output has to be included
// after the class, since the class is declared in this source and not in a header.
QTEST_GUILESS_MAIN(tst_TmdPduSms)
#include "tst_tmdpdusms.moc"
