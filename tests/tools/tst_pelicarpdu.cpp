// Runs the built pelicar-pdu tool: JSON fields of decoded PDUs, the PDUs and
// AT+CMGS lengths it encodes, and its exit codes.

#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtTest/QtTest>

namespace {

// Result of one tool run. The exit code stays -1 when the tool does not start, times out or
// crashes, which keeps those cases apart from the codes 0, 1 and 2 the tests expect.
struct Run
{
    int exitCode = -1;
    QStringList out;
    QStringList err;
};

QString toolPath()
{
    return QStringLiteral(PELICAR_TOOLS_DIR "/pelicar-pdu/pelicar-pdu");
}

// Runs the tool to its end, with optional standard input, and splits both output streams into
// lines. It does not fail the test itself: callers notice a failed run by the exit code -1.
Run run(const QStringList &args, const QByteArray &input = {})
{
    Run result;
    QProcess process;
    process.start(toolPath(), args);
    if (!process.waitForStarted(30000))
        return result;
    if (!input.isEmpty())
        process.write(input);
    // Done even without input, so that a tool reading standard input sees its end instead of
    // waiting until the timeout. Data already written is still delivered first.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    // Splitting "a\n" gives "a" and an empty string, and the last one is dropped. Empty output
    // thus becomes an empty list, while further blank lines stay visible to the size checks.
    const auto lines = [](const QByteArray &bytes) {
        QStringList list = QString::fromUtf8(bytes).split(u'\n');
        if (!list.isEmpty() && list.constLast().isEmpty())
            list.removeLast();
        return list;
    };
    result.out = lines(process.readAllStandardOutput());
    result.err = lines(process.readAllStandardError());
    return result;
}

// Parses one output line. Anything that is not a JSON object gives an empty object, so the value
// checks that follow fail instead of crashing.
QJsonObject object(const QString &line)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    return doc.object();
}

} // namespace

class tst_PelicarPdu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void decode_data();
    void decode();
    void decodeAllFields();
    void decodeStandardInput();
    void decodeErrorExitsOne();
    void encode_data();
    void encode();
    void encodeParts();
    void encodeStandardInput();
    void badArguments_data();
    void badArguments();
    void help();
};

// Qt Test runs this first and skips the other tests if it fails, so an unbuilt tool gives one
// clear message.
void tst_PelicarPdu::initTestCase()
{
    QVERIFY2(QFileInfo(toolPath()).isExecutable(), qPrintable(toolPath() + QStringLiteral(" is not built")));
}

// An empty coding or scts column means that the JSON field has to be null. Numbers are stored with
// swapped digits: 9761214365F7 reads as 79161234567, with F as filler.
void tst_PelicarPdu::decode_data()
{
    QTest::addColumn<QString>("pdu");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("coding");
    QTest::addColumn<QString>("scts");

    QTest::newRow("submit") << "0011000B919761214365F70000AA02C834" << "submit" << "79161234567" << "Hi"
                            << "7bit" << QString();
    QTest::newRow("deliver 7bit") << "07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37"
                                  << "deliver" << "27838890001" << "hellohello" << "7bit"
                                  << "1999-03-29T15:16:59+02:00";
    // The last timestamp octet is the zone in quarter hours, digits swapped, with the sign in the
    // top bit of the first stored nibble's partner. Here 29 gives minus 12 quarters, -03:00, while
    // 21 in the next row gives +03:00.
    QTest::newRow("deliver 8bit west") << "00040B919761214365F7000421011241537029024869" << "deliver" << "79161234567"
                                       << "Hi" << "8bit" << "2012-10-21T14:35:07-03:00";
    // The length 12 hex is 18 octets: 6 of header and 12 of text. The header must not leak into
    // the six characters expected.
    QTest::newRow("deliver ucs2 udh")
        << "07919761989901F0440B919701214365F700082101124153702112050003070201041F04400438043204350442"
        << "deliver" << "79101234567" << QStringLiteral("Привет") << "ucs2" << "2012-10-21T14:35:07+03:00";
    QTest::newRow("status report") << "0006D60B911326880736F4111011719551401110117195714000" << "status-report"
                                   << "31628870634" << "" << QString() << "2011-01-11T17:59:15+01:00";
}

void tst_PelicarPdu::decode()
{
    QFETCH(QString, pdu);
    QFETCH(QString, kind);
    QFETCH(QString, number);
    QFETCH(QString, text);
    QFETCH(QString, coding);
    QFETCH(QString, scts);

    const Run r = run({QStringLiteral("decode"), pdu});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out.size(), 1);
    const QJsonObject o = object(r.out[0]);
    QVERIFY2(!o.isEmpty(), qPrintable(r.out[0]));
    QCOMPARE(o.value(u"kind").toString(), kind);
    QCOMPARE(o.value(u"number").toString(), number);
    QCOMPARE(o.value(u"text").toString(), text);
    // isNull is false for an absent key, so the field must be present and null. Comparing toString
    // with an empty string would not tell these apart.
    if (coding.isEmpty())
        QVERIFY(o.value(u"coding").isNull());
    else
        QCOMPARE(o.value(u"coding").toString(), coding);
    if (scts.isEmpty())
        QVERIFY(o.value(u"scts").isNull());
    else
        QCOMPARE(o.value(u"scts").toString(), scts);
    // The default is the opposite of the expected value, so a missing or non-boolean field fails
    // too.
    QCOMPARE(o.value(u"error").toBool(true), false);
}

// Decodes three PDUs in one call, which also shows that the output has one line per argument in
// the same order. Fields that do not apply to a kind of PDU are expected as null.
void tst_PelicarPdu::decodeAllFields()
{
    const Run r = run({QStringLiteral("decode"),
                       QStringLiteral("07919761989901F0640B919701214365F700182101124153702112050003070201041F04400438043204350442"),
                       QStringLiteral("0031D60B919761214365F70000A702C834"),
                       QStringLiteral("0006D60B911326880736F4111011719551401110117195714045")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out.size(), 3);

    const QJsonObject deliver = object(r.out[0]);
    QCOMPARE(deliver.value(u"smsc").toString(), QStringLiteral("79168999100"));
    QCOMPARE(deliver.value(u"toa").toString(), QStringLiteral("91"));
    QCOMPARE(deliver.value(u"dcs").toInt(), 0x18);
    QCOMPARE(deliver.value(u"class0").toBool(), true);
    QCOMPARE(deliver.value(u"udh").toString(), QStringLiteral("050003070201"));
    // Read from the header 050003070201, whose last three octets are reference 07, total 02 and
    // sequence 01.
    const QJsonObject concat = deliver.value(u"concat").toObject();
    QCOMPARE(concat.value(u"ref").toInt(), 7);
    QCOMPARE(concat.value(u"total").toInt(), 2);
    QCOMPARE(concat.value(u"seq").toInt(), 1);
    QVERIFY(deliver.value(u"validity").isNull());
    QVERIFY(deliver.value(u"mr").isNull());
    QVERIFY(deliver.value(u"status").isNull());
    // The default -1 keeps an absent pid from passing as 0.
    QCOMPARE(deliver.value(u"pid").toInt(-1), 0);

    const QJsonObject submit = object(r.out[1]);
    QCOMPARE(submit.value(u"kind").toString(), QStringLiteral("submit"));
    QCOMPARE(submit.value(u"smsc").toString(), QString());
    QCOMPARE(submit.value(u"mr").toInt(), 0xD6);
    // Validity is given in days: the octet A7 is 167, and relative values from 167 to 196 count as
    // the value minus 166 days, here 1.
    QCOMPARE(submit.value(u"validity").toDouble(), 1.0);
    QCOMPARE(submit.value(u"class0").toBool(true), false);
    QVERIFY(submit.value(u"udh").isNull());
    QVERIFY(submit.value(u"concat").isNull());
    QVERIFY(submit.value(u"scts").isNull());

    const QJsonObject report = object(r.out[2]);
    QCOMPARE(report.value(u"kind").toString(), QStringLiteral("status-report"));
    QCOMPARE(report.value(u"mr").toInt(), 0xD6);
    QCOMPARE(report.value(u"status").toInt(), 0x45);
    // The second timestamp of the report, two seconds after its scts.
    QCOMPARE(report.value(u"discharge").toString(), QStringLiteral("2011-01-11T17:59:17+01:00"));
}

void tst_PelicarPdu::decodeStandardInput()
{
    // The input mixes a blank line, surrounding spaces, a CRLF ending and extra leading digits
    // 000000FF. Two equal output lines show that none of these changes the result or adds a line.
    const Run r = run({QStringLiteral("decode"), QStringLiteral("-")},
                      "0011000B919761214365F70000AA02C834\n\n  000000FF0011000B919761214365F70000AA02C834 \r\n");
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out.size(), 2);
    QCOMPARE(r.out[0], r.out[1]);
    QCOMPARE(object(r.out[1]).value(u"text").toString(), QStringLiteral("Hi"));
}

// A bad PDU still gets its own output line with error set, and the good one before it is decoded
// as usual. Just the exit code tells that something failed.
void tst_PelicarPdu::decodeErrorExitsOne()
{
    const Run r = run({QStringLiteral("decode"), QStringLiteral("0011000B919761214365F70000AA02C834"), QStringLiteral("00")});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out.size(), 2);
    QCOMPARE(object(r.out[0]).value(u"error").toBool(true), false);
    QCOMPARE(object(r.out[1]).value(u"error").toBool(false), true);
}

// The AT+CMGS length counts the octets without the leading service centre field. The worked
// example has 17 octets, one of them the 00 for no service centre, hence 16.
void tst_PelicarPdu::encode_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("pdu");
    QTest::addColumn<QString>("cmgs");

    const QString to = QStringLiteral("+79161234567");
    QTest::newRow("worked example") << QStringList{"--to", to, "Hi"} << "0011000B919761214365F70000AA02C834"
                                    << "AT+CMGS=16";
    QTest::newRow("report") << QStringList{"--report", "--to", to, "Hi"} << "0031000B919761214365F70000AA02C834"
                            << "AT+CMGS=16";
    QTest::newRow("flash") << QStringList{"--to=" + to, "--flash", "Hi"} << "0011000B919761214365F70010AA02C834"
                           << "AT+CMGS=16";
    // Two characters take four octets in UCS-2 against two in the packed 7-bit form, so the length
    // grows from 16 to 18.
    QTest::newRow("ucs2") << QStringList{"--to", to, "--coding", "ucs2", "Hi"}
                          << "0011000B919761214365F70008AA0400480069" << "AT+CMGS=18";
    QTest::newRow("8bit") << QStringList{"--to", to, "--coding", "8bit", "Hi"}
                          << "0011000B919761214365F70004AA024869" << "AT+CMGS=16";
    QTest::newRow("auto cyrillic") << QStringList{"--to", to, QStringLiteral("Да")}
                                   << "0011000B919761214365F70008AA0404140430" << "AT+CMGS=18";
    QTest::newRow("validity 1 day") << QStringList{"--to", to, "--validity", "1", "Hi"}
                                    << "0011000B919761214365F70000A702C834" << "AT+CMGS=16";
    // Zero leaves the validity octet out altogether: AA is gone, the first octet after the 00
    // changes from 11 to 01, and the length drops to 15.
    QTest::newRow("no validity") << QStringList{"--to", to, "--validity", "0", "Hi"}
                                 << "0001000B919761214365F7000002C834" << "AT+CMGS=15";
    // The service centre field grows from one octet to eight, yet the length stays 16 because that
    // field is not counted.
    QTest::newRow("smsc") << QStringList{"--to", to, "--smsc", "+79168999100", "Hi"}
                          << "07919761989901F011000B919761214365F70000AA02C834" << "AT+CMGS=16";
    // Without the separator a text that begins with a dash could be taken for an option.
    QTest::newRow("text after --") << QStringList{"--to", to, "--", "-5"} << "0011000B919761214365F70000AA02AD1A"
                                   << "AT+CMGS=16";
}

// Compares whole lists, so an additional line on either stream fails. PDUs go to standard output
// and the AT commands to standard error, which keeps the PDUs usable as input for decode.
void tst_PelicarPdu::encode()
{
    QFETCH(QStringList, args);
    QFETCH(QString, pdu);
    QFETCH(QString, cmgs);
    const Run r = run(QStringList{QStringLiteral("encode")} + args);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringList{pdu});
    QCOMPARE(r.err, QStringList{cmgs});
}

void tst_PelicarPdu::encodeParts()
{
    // 200 characters exceed the 160 of a single message. With a header each part holds 153, so the
    // split is 153 and 47.
    const Run r = run({QStringLiteral("encode"), QStringLiteral("--to"), QStringLiteral("+79161234567"),
                       QStringLiteral("--ref"), QStringLiteral("165"), QString(200, u'a')});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out.size(), 2);
    // Apart from the user data, each part counts 14 octets. The first adds 140, giving 154; the
    // second adds 48, giving 62.
    QCOMPARE(r.err, (QStringList{QStringLiteral("AT+CMGS=154"), QStringLiteral("AT+CMGS=62")}));
    // The first 14 octets fill 28 hex digits, so this slice is the length octet and the six header
    // octets. The header takes up 7 septets: 7 + 153 is 160, or A0, and 7 + 47 is 54, or 36.
    // Reference 165 is A5.
    QCOMPARE(r.out[0].mid(28, 14), QStringLiteral("A0050003A50201"));
    QCOMPARE(r.out[1].mid(28, 14), QStringLiteral("36050003A50202"));

    // And the tool's decoder reads its own parts back.
    const Run d = run(QStringList{QStringLiteral("decode")} + r.out);
    QCOMPARE(d.exitCode, 0);
    QString joined;
    for (const QString &line : d.out) {
        const QJsonObject o = object(line);
        QCOMPARE(o.value(u"concat").toObject().value(u"ref").toInt(), 165);
        joined += o.value(u"text").toString();
    }
    QCOMPARE(joined, QString(200, u'a'));
}

// The newline that ends the input must not become part of the message: the expected length octet
// is 04, just the two letters.
void tst_PelicarPdu::encodeStandardInput()
{
    const Run r = run({QStringLiteral("encode"), QStringLiteral("--to"), QStringLiteral("+79161234567"), QStringLiteral("-")},
                      QStringLiteral("Да\n").toUtf8());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringList{QStringLiteral("0011000B919761214365F70008AA0404140430")});
}

// The message column is a fragment that has to occur in the first line of standard error, so
// rewording the tool's messages can break these rows.
void tst_PelicarPdu::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    QTest::newRow("nothing") << QStringList{} << "no command";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << "unknown command";
    QTest::newRow("decode without PDU") << QStringList{"decode"} << "at least one PDU";
    QTest::newRow("decode unknown option") << QStringList{"decode", "--json"} << "unknown option";
    QTest::newRow("encode without --to") << QStringList{"encode", "Hi"} << "--to";
    QTest::newRow("--to without value") << QStringList{"encode", "Hi", "--to"} << "--to needs";
    QTest::newRow("encode without text") << QStringList{"encode", "--to", "123"} << "TEXT";
    QTest::newRow("two texts") << QStringList{"encode", "--to", "123", "Hi", "there"} << "more than one TEXT";
    QTest::newRow("bad coding") << QStringList{"encode", "--to", "123", "--coding", "utf8", "Hi"} << "unknown coding";
    QTest::newRow("bad validity") << QStringList{"encode", "--to", "123", "--validity", "soon", "Hi"} << "--validity";
    QTest::newRow("negative validity") << QStringList{"encode", "--to", "123", "--validity", "-1", "Hi"} << "--validity";
    // The reference takes one octet in the header, so 255 is the largest value and 256 the first
    // one refused.
    QTest::newRow("ref too big") << QStringList{"encode", "--to", "123", "--ref", "256", "Hi"} << "--ref";
    QTest::newRow("bad smsc") << QStringList{"encode", "--to", "123", "--smsc", "centre", "Hi"} << "--smsc";
    QTest::newRow("unknown option") << QStringList{"encode", "--to", "123", "--loud", "Hi"} << "unknown option";
}

// Wrong usage gives exit code 2, apart from the 1 of a failed decode, and leaves standard output
// empty so that a reader of it gets no partial result. The usage text may stand on a later line
// than the message.
void tst_PelicarPdu::badArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const Run r = run(args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY(!r.err.isEmpty());
    QVERIFY2(r.err.first().contains(message), qPrintable(r.err.first()));
    QVERIFY(r.err.join(u'\n').contains(QLatin1String("Usage:")));
}

// Help that was asked for goes to standard output with exit code 0, whereas bad arguments put the
// usage text on standard error.
void tst_PelicarPdu::help()
{
    const Run r = run({QStringLiteral("--help")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(!r.out.isEmpty());
    QVERIFY(r.out.first().startsWith(QLatin1String("Usage:")));
}

QTEST_GUILESS_MAIN(tst_PelicarPdu)
#include "tst_pelicarpdu.moc"
