// The readers of the device state for the SIM's identity and the TE
// character set: AT+CCID answers, READ BINARY of EF_ICCID with AT+CRSM
// (TS 27.007 8.18, BCD with each octet's nibbles swapped, TS 102 221 13.2)
// and +CSCS? (TS 27.007 5.5).

#include "GsmDeviceState.h"

#include <QtTest>

// Feeds modem replies as text to three static readers of GsmDeviceState and compares what they
// return, so no device is needed. Each reader has a table of good replies and of replies it must
// refuse; a refused one gives an empty result, not a partial value.
class tst_GsmDeviceState : public QObject
{
    Q_OBJECT

private slots:
    void parseIccid_data();
    void parseIccid();
    void parseSimIccid_data();
    void parseSimIccid();
    void parseCharset_data();
    void parseCharset();
};

void tst_GsmDeviceState::parseIccid_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("iccid");
    QTest::newRow("+CCID") << "+CCID: 89701012345678901234" << "89701012345678901234";
    QTest::newRow("quoted") << "+CCID: \"89701012345678901234\"" << "89701012345678901234";
    QTest::newRow("bare") << "89701012345678901234" << "89701012345678901234";
    QTest::newRow("Siemens ^SCID") << "^SCID: 8970199123456789012" << "8970199123456789012";
    // The closing F only fills up the last octet and is dropped, leaving 19 digits. Any other
    // letter, as in the row with A at the end, makes the whole reply invalid.
    QTest::newRow("+ICCID, F filler") << "+ICCID: 8970199123456789012F" << "8970199123456789012";
    QTest::newRow("blanks and line ends") << "\r\n+CCID:  897019912345678901 \r\n" << "897019912345678901";
    QTest::newRow("too short") << "+CCID: 8970101234" << "";
    QTest::newRow("letters") << "+CCID: 8970101234567890123A" << "";
    // The digits of an error code must not be taken for a card number.
    QTest::newRow("an error") << "+CME ERROR: 10" << "";
    QTest::newRow("nothing") << "" << "";
}

void tst_GsmDeviceState::parseIccid()
{
    QFETCH(QString, reply);
    QFETCH(QString, iccid);
    QCOMPARE(GsmDeviceState::ParseIccid(reply), iccid);
}

void tst_GsmDeviceState::parseSimIccid_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("iccid");
    // Swapping each pair turns 98 07 01 21 into 89 70 10 12, and so on up to 43, which gives 34.
    QTest::newRow("20 digits") << "\r\n+CRSM: 144,0,\"98070121436587092143\"\r\n\r\nOK\r\n" << "89701012345678901234";
    QTest::newRow("19 digits and F") << "+CRSM: 144,0,\"980791193254769810F2\"" << "8970199123456789012";
    QTest::newRow("lower case, unquoted") << "+CRSM: 144,0,980791193254769810f2" << "8970199123456789012";
    // 145 is 91 in hex and counts as success just like 144, which is 90.
    QTest::newRow("91 xx is a normal ending") << "+CRSM: 145,32,\"98070121436587092143\"" << "89701012345678901234";
    QTest::newRow("file not found") << "+CRSM: 106,130" << "";
    // The data is well formed here, so the refusal comes from the status 105 alone.
    QTest::newRow("security status not satisfied") << "+CRSM: 105,130,\"98070121436587092143\"" << "";
    QTest::newRow("odd hex") << "+CRSM: 144,0,\"9807012143658709214\"" << "";
    // The pair A9 swaps to 9A, and A is not a digit.
    QTest::newRow("not BCD") << "+CRSM: 144,0,\"98070121436587A92143\"" << "";
    QTest::newRow("an error") << "\r\nERROR\r\n" << "";
}

void tst_GsmDeviceState::parseSimIccid()
{
    QFETCH(QString, reply);
    QFETCH(QString, iccid);
    QCOMPARE(GsmDeviceState::ParseSimIccid(reply), iccid);
}

void tst_GsmDeviceState::parseCharset_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QByteArray>("charset");
    QTest::newRow("IRA") << "\r\n+CSCS: \"IRA\"\r\n\r\nOK\r\n" << QByteArray("IRA");
    // Names come back in upper case, however the modem writes them.
    QTest::newRow("lower case") << "+CSCS: \"gsm\"" << QByteArray("GSM");
    QTest::newRow("8859-1") << "+CSCS: \"8859-1\"" << QByteArray("8859-1");
    // While UCS2 is in force some modems name it in UCS2 as well.
    QTest::newRow("UCS2 named in UCS2") << "+CSCS: \"0055004300530032\"" << QByteArray("UCS2");
    QTest::newRow("an error") << "\r\nERROR\r\n" << QByteArray();
    QTest::newRow("no reply") << "" << QByteArray();
}

void tst_GsmDeviceState::parseCharset()
{
    QFETCH(QString, reply);
    QFETCH(QByteArray, charset);
    QCOMPARE(GsmDeviceState::ParseCharset(reply), charset);
}

QTEST_GUILESS_MAIN(tst_GsmDeviceState)
#include "tst_gsmdevicestate.moc"
