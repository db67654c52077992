// The virtual modem on a real pseudo-terminal: line handling, SIM, sending,
// stored and delivered messages, the control commands, profiles and the
// identities that the built-in drivers detect.

#include "ModemSim.h"
#include "ModemSimClient.h"
#include "TmdCustomATDriver.h"
#include "TmdPduSms.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// 34 hex digits are 17 octets; AT+CMGS counts 16, without the leading 00, the empty SMSC field.
// The number's digits are swapped in pairs, an F filling up the odd eleventh (97 61 ... F7). C834
// is "Hi" packed in 7 bits: 48 with the low bit of 69 on top gives C8, the rest of 69 gives 34.
const QByteArray kHiPdu = "0011000B919761214365F70000AA02C834";   // "Hi" to +79161234567, 16 octets

// Resource names of the built-in model drivers, in registration order.
const QStringList kDriverTexts = {
    "mdgsm_Nokia6230i", "mdgsm_Nokia7110", "mdgsm_Nokia6120", "mdgsm_Nokia5310", "mdgsm_NokiaCS10",
    "mdgsm_Samsung_SGH_C120", "mdgsm_SET630", "mdgsm_Siemens_A65", "mdgsm_Siemens_MC35i",
    "mdgsm_Wavecom_MULTIBAND_900E", "mdgsm_Wavecom_Wireless_CPU", "mdgsm_BenQ_M22", "mdgsm_Huawei_E220",
    "mdgsm_Simcom_SIM340", "mdgsm_iTegno_iWOW", "mdgsm_Novatel_Ovation_MC950", "mdgsm_Sierra_Wireless",
    "mdgsm_ZTE"};

// The reply as it comes with echo off: ok() is the bare result, ok("+CSQ: 20,99") the information
// line in its own CR LF pair and then the result. With echo on the typed line stands in front and
// the comparison fails, so echo has to be off before this is used.
QByteArray ok(const QByteArray &info = {})
{
    return info.isEmpty() ? QByteArray("\r\nOK\r\n") : "\r\n" + info + "\r\n\r\nOK\r\n";
}

// Auto-detection as the GSM session runs it: the drivers in order, each
// gsmDetect line sent once (replies cached across drivers) and its reply fed
// byte by byte to the driver's patterns, the identity kind (109) given
// priority; a line counts when the first completed pattern is of kind 109 and
// its order equals the line number. The index of the detected driver, or -1.
int detectDriver(ModemSimClient &client)
{
    // Keyed by the bytes sent. A reply that ran into the timeout is kept too, so a line the modem
    // does not answer costs the wait once and not once per driver.
    QHash<QByteArray, QByteArray> cache;
    for (int index = 0; index < kDriverTexts.size(); ++index) {
        TmdCustomATDriver driver;
        // -2 and not -1: the tests expect -1 for a modem no driver knows, and a resource that does
        // not load must not pass for that.
        if (!driver.LoadFromString(LoadResourceText(kDriverTexts[index])))
            return -2;
        driver.ResponsesPromote(109, 0);
        // Sorted by order number, whatever order the driver lists its commands in; of several
        // gsmDetect commands with the same number the first is kept.
        QMap<int, QString> lines;
        for (int i = 0; i < driver.CommandCount(); ++i) {
            const TATCommand *c = driver.Commands(i);
            if (c->fName.compare(QLatin1String("gsmDetect"), Qt::CaseInsensitive) == 0 && !lines.contains(c->idOrder))
                lines.insert(c->idOrder, c->fCommand);
        }
        // A driver without detection lines would leave the loop below with detected still true and
        // claim the modem.
        if (lines.isEmpty())
            continue;
        bool detected = true;
        int expectedLine = 1;
        for (auto it = lines.cbegin(); it != lines.cend() && it.key() == expectedLine; ++it, ++expectedLine) {
            const QByteArray text = TmdCustomATDriver::ReplaceStr(it.value()).toLatin1();
            if (!cache.contains(text)) {
                client.write(text);
                cache.insert(text, client.readUntilFinal());
            }
            // The patterns are matched byte by byte and keep their progress between calls; half a
            // match from the reply before must not be completed by this one.
            driver.ResponsesResetState();
            int hit = -1;
            for (char ch : cache.value(text)) {
                hit = driver.IsResponse(ch);
                if (hit >= 0)
                    break;
            }
            // One line without the right answer rules the driver out; its later lines are not
            // sent.
            if (hit < 0 || driver.Responses(hit)->Tag != 109 || driver.Responses(hit)->iOrder != it.key()) {
                detected = false;
                break;
            }
        }
        // The first driver that fits wins, so the place in kDriverTexts matters: a modem that two
        // drivers would accept is given to the earlier one.
        if (detected)
            return index;
    }
    return -1;
}

// The PDU line after a "+CMT: ,<len>" / "+CDS: <len>" / "+CMGR: ..." header.
QByteArray pduAfterHeader(const QByteArray &text, const QByteArray &header)
{
    // The first place where the header stands counts. In a list of several messages it must
    // therefore name the entry, as "+CMGL: 2," does for slot 2.
    const qsizetype at = text.indexOf(header);
    if (at < 0)
        return {};
    const qsizetype lineStart = text.indexOf("\r\n", at) + 2;
    const qsizetype lineEnd = text.indexOf("\r\n", lineStart);
    return text.mid(lineStart, lineEnd - lineStart);
}

} // namespace

// Each test gets a new folder and a new modem from init(), starts the modem with startSim() and
// talks to it through m_client. Modem and client share one thread: the modem works while the
// client's reads run events, so a plain blocking wait in a test would stall both. What the client
// sees on the line is checked against what m_sim reports of itself (counters, record, state).
class TestModemSim : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void printsNothingUntilAsked();
    void echoAndLineEditing();
    void modemSurvivesClientReopening();
    void pinSequence();
    void sendAnswersReference();
    void sendWithWrongLengthRefused();
    void escapeAbandonsMessage();
    void threePartMessageRecorded();
    void incomingStoredListedReadDeleted();
    void incomingDeliveredDirectly();
    void longIncomingInParts();
    void statusReport_data();
    void statusReport();
    void incomingCall();
    void controlSocket();
    void controlOrdersAndStoresParts();
    void noticeBeforeReply();
    void noiseWithoutLineEnd();
    void injectedFailures();
    void latencyHoldsUnsolicitedBehindFinalResult();
    void submitDelayHoldsOnlyTheSubmit();
    void pinStateFromControl();
    void ussdAnswerAfterTheOk();
    void ussdControl_data();
    void ussdControl();
    void identityFromOptions();
    void dropLineServesAgain();
    void quitAndLinkRemoval();
    void profileOverridesReplies();
    void shippedProfilesLoad();
    void shippedProfileDetected_data();
    void shippedProfileDetected();
    void badOptionsRefused_data();
    void badOptionsRefused();
    void modelDetected_data();
    void modelDetected();

private:
    bool startSim(ModemSim::Options options = {});
    ModemSim::Options defaults() const;

    // Both owned here, made in init() and deleted in cleanup(). The client is one object for the
    // whole run, and its open() starts with an empty buffer.
    QTemporaryDir *m_dir = nullptr;
    ModemSim *m_sim = nullptr;
    ModemSimClient m_client;
};

void TestModemSim::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_sim = new ModemSim;
}

// Runs after a failed test as well, which may have returned with the line still open. The folder
// goes last, since the modem's link and record file lie in it. When init() fails at the folder,
// m_sim is still null, which delete accepts.
void TestModemSim::cleanup()
{
    m_client.close();
    delete m_sim;
    m_sim = nullptr;
    delete m_dir;
    m_dir = nullptr;
}

// The paths lie in the test's own folder, so this can be called once init() has made it. Tests
// that change an option start from here.
ModemSim::Options TestModemSim::defaults() const
{
    ModemSim::Options o;
    o.linkPath = m_dir->filePath(QStringLiteral("modem"));
    o.recordFile = m_dir->filePath(QStringLiteral("record.jsonl"));
    return o;
}

// Without a link path the default one is filled in, and the default record file if none is named.
// Options that bring a link path are taken as they are, so an empty record file stays empty there.
// The client opens the link after the modem has started, and that is the first connection the
// modem counts.
bool TestModemSim::startSim(ModemSim::Options options)
{
    if (options.linkPath.isEmpty()) {
        const ModemSim::Options d = defaults();
        options.linkPath = d.linkPath;
        if (options.recordFile.isEmpty())
            options.recordFile = d.recordFile;
    }
    if (!m_sim->start(options)) {
        qWarning() << m_sim->errorString();
        return false;
    }
    return m_client.open(options.linkPath);
}

// The client opens the link, which has to lead to the modem's present terminal. A hundred
// milliseconds of silence show that no greeting is sent without a profile.
void TestModemSim::printsNothingUntilAsked()
{
    QVERIFY(startSim());
    QVERIFY(QFileInfo(m_sim->linkPath()).isSymLink());
    QCOMPARE(QFile::symLinkTarget(m_sim->linkPath()), m_sim->slavePath());
    QCOMPARE(m_client.readFor(100), QByteArray());
    // Echo is on at the start: the typed "AT" and its CR come back, then CR LF OK CR LF, hence the
    // two CRs in a row.
    QCOMPARE(m_client.command("AT"), QByteArray("AT\r\r\nOK\r\n"));
}

void TestModemSim::echoAndLineEditing()
{
    QVERIFY(startSim());
    // This command is still echoed, because echo is on while it is typed; the next one is not.
    QCOMPARE(m_client.command("ATE0"), QByteArray("ATE0\r\r\nOK\r\n"));
    QCOMPARE(m_client.command("AT"), ok());
    // An empty line is ignored; a backspace removes the character before it.
    m_client.write("\r");
    // The X is taken back by the backspace, so the modem runs AT+CSQ.
    QCOMPARE(m_client.command("AT+CSQX\x08"), ok("+CSQ: 20,99"));
    // A line feed after the carriage return is not the start of a new command.
    m_client.write("AT+CBC\r\n");
    QCOMPARE(m_client.readUntilFinal(), ok("+CBC: 0,80"));
    // "A/" repeats the last command line without a carriage return.
    m_client.write("A/");
    QCOMPARE(m_client.readUntilFinal(), ok("+CBC: 0,80"));
    QCOMPARE(m_client.command("AT+NOSUCH"), QByteArray("\r\nERROR\r\n"));
    // ATE0, AT, AT+CSQ, AT+CBC, the repeat by "A/" and AT+NOSUCH. The repeat and the refused
    // command count; the empty line and the stray line feed do not.
    QCOMPARE(m_sim->counters().commandLines, 6);
}

void TestModemSim::modemSurvivesClientReopening()
{
    QVERIFY(startSim());
    // Set up before the close, so that the signal cannot slip past.
    QSignalSpy disconnected(m_sim, &ModemSim::clientDisconnected);
    QCOMPARE(m_client.command("ATE0"), QByteArray("ATE0\r\r\nOK\r\n"));
    QCOMPARE(m_client.command("AT+CMGF=0"), ok());
    m_client.close();
    // The modem learns of the close when events run. The count is looked at first, because wait()
    // waits for a further signal and would time out if the one expected had already come.
    QVERIFY(disconnected.count() == 1 || disconnected.wait(20000));
    QVERIFY(m_client.open(m_sim->linkPath()));
    // Same modem, same settings: no echo, PDU mode kept.
    QCOMPARE(m_client.command("AT+CMGF?"), ok("+CMGF: 0"));
    // The open in startSim() and the one above.
    QCOMPARE(m_sim->counters().connections, 2);
}

void TestModemSim::pinSequence()
{
    ModemSim::Options o = defaults();
    o.pin = QStringLiteral("1234");
    QVERIFY(startSim(o));
    QCOMPARE(m_client.command("ATE0"), QByteArray("ATE0\r\r\nOK\r\n"));
    QCOMPARE(m_client.command("AT+CPIN?"), ok("+CPIN: SIM PIN"));
    // Refused at once, without the prompt: no PDU may be typed while the SIM is locked.
    QCOMPARE(m_client.command("AT+CMGS=16"), QByteArray("\r\n+CMS ERROR: 311\r\n"));
    // A wrong PIN changes nothing, as the next query shows; the right one is then accepted in
    // quotes.
    QCOMPARE(m_client.command("AT+CPIN=0000"), QByteArray("\r\nERROR\r\n"));
    QCOMPARE(m_client.command("AT+CPIN?"), ok("+CPIN: SIM PIN"));
    QCOMPARE(m_client.command("AT+CPIN=\"1234\""), ok());
    QCOMPARE(m_client.command("AT+CPIN?"), ok("+CPIN: READY"));
    // The same command that was refused above now gets the prompt. The test ends in the middle of
    // the message, which is harmless since each test has its own modem.
    QCOMPARE(m_client.command("AT+CMGS=16"), QByteArray("\r\n> "));
}

void TestModemSim::sendAnswersReference()
{
    QVERIFY(startSim());
    // One signal for each message the modem accepted, to be compared with the lines in the record
    // file.
    QSignalSpy submitted(m_sim, &ModemSim::submitted);
    QCOMPARE(m_client.command("ATE0"), QByteArray("ATE0\r\r\nOK\r\n"));
    QCOMPARE(m_client.command("AT+CMGF=0"), ok());
    for (int expected = 1; expected <= 2; ++expected) {
        QCOMPARE(m_client.command("AT+CMGS=16"), QByteArray("\r\n> "));
        // Ctrl-Z ends the message, not a CR. The reference in the answer starts at 1 and grows by
        // one with each accepted message.
        m_client.write(kHiPdu + '\x1A');
        QCOMPARE(m_client.readUntilFinal(), ok("+CMGS: " + QByteArray::number(expected)));
    }
    QCOMPARE(submitted.count(), 2);
    const QList<QJsonObject> file = readModemSimRecord(m_dir->filePath(QStringLiteral("record.jsonl")));
    QCOMPARE(file.size(), 2);
    QCOMPARE(file[0].value("number").toString(), QStringLiteral("+79161234567"));
    QCOMPARE(file[0].value("text").toString(), QStringLiteral("Hi"));
    QCOMPARE(file[0].value("coding").toString(), QStringLiteral("7bit"));
    QCOMPARE(file[0].value("pdu").toString(), QString::fromLatin1(kHiPdu));
    // The key must be present with a JSON null: for a missing key value() gives Undefined, and
    // isNull() is false for that.
    QVERIFY(file[0].value("concat").isNull());
    QCOMPARE(file[1].value("mr").toInt(), 2);
    // The time is free to vary, so the test just asks that it can be read as an ISO date with
    // milliseconds.
    QVERIFY(QDateTime::fromString(file[0].value("time").toString(), Qt::ISODateWithMs).isValid());
}

void TestModemSim::sendWithWrongLengthRefused()
{
    QVERIFY(startSim());
    QCOMPARE(m_client.command("ATE0"), QByteArray("ATE0\r\r\nOK\r\n"));
    // The prompt comes all the same: the length is compared with the PDU when that has arrived, 15
    // announced against 16 octets.
    QCOMPARE(m_client.command("AT+CMGS=15"), QByteArray("\r\n> "));
    m_client.write(kHiPdu + '\x1A');
    QCOMPARE(m_client.readUntilFinal(), QByteArray("\r\n+CMS ERROR: 304\r\n"));
    QVERIFY(m_sim->record().isEmpty());
    // The modem is back in command mode and the refused PDU spent no reference.
    QCOMPARE(m_client.command("AT+CMGS=16"), QByteArray("\r\n> "));
    m_client.write(kHiPdu + '\x1A');
    QCOMPARE(m_client.readUntilFinal(), ok("+CMGS: 1"));
}

void TestModemSim::escapeAbandonsMessage()
{
    // Echo is left on here, so the command itself stands before the prompt.
    QVERIFY(startSim());
    QCOMPARE(m_client.command("AT+CMGS=16"), QByteArray("AT+CMGS=16\r\r\n> "));
    m_client.write("0011\x1B");
    // With echo on the typed PDU digits come back before the result.
    QCOMPARE(m_client.readUntilFinal(), QByteArray("0011\r\nOK\r\n"));
    // Nothing was recorded, and the command after it shows that the modem has left message entry.
    QVERIFY(m_sim->record().isEmpty());
    QCOMPARE(m_client.command("AT"), QByteArray("AT\r\r\nOK\r\n"));
}

void TestModemSim::threePartMessageRecorded()
{
    QVERIFY(startSim());
    QCOMPARE(m_client.command("ATE0"), QByteArray("ATE0\r\r\nOK\r\n"));
    QString text;
    for (int i = 0; text.size() < 400; ++i)
        text += QStringLiteral("Part of a long message number %1. ").arg(i);
    // Exactly 400 characters. A part of a long message holds 153 of them in 7 bits, 7 fewer than a
    // single message, so the text takes 153 + 153 + 94, three parts.
    text.truncate(400);
    TmdPduSms sms(false);
    sms.setPhone(QStringLiteral("+79001234567"));
    sms.setAutoCutText(true);
    sms.setText(text);
    // All three parts carry this reference, by which a receiver puts them together; the record
    // below has to show it again.
    sms.setPartId(0x2A);
    QCOMPARE(sms.PartCount(), 3);
    for (int part = 1; part <= 3; ++part) {
        sms.setPartNumber(part);
        const QByteArray pdu = sms.AsPDU().toLatin1();
        // Two hex digits make an octet, and the SMSC octet at the start is not counted: 34 digits
        // would give 34 / 2 - 1 = 16.
        QCOMPARE(m_client.command("AT+CMGS=" + QByteArray::number(pdu.size() / 2 - 1)), QByteArray("\r\n> "));
        m_client.write(pdu + '\x1A');
        QCOMPARE(m_client.readUntilFinal(), ok("+CMGS: " + QByteArray::number(part)));
    }
    const QList<QJsonObject> file = readModemSimRecord(m_dir->filePath(QStringLiteral("record.jsonl")));
    QCOMPARE(file.size(), 3);
    QString joined;
    for (int i = 0; i < 3; ++i) {
        const QJsonObject concat = file[i].value("concat").toObject();
        // The long message's own reference stays the same over the parts, while "mr", the one the
        // modem gives each submit, runs 1, 2, 3.
        QCOMPARE(concat.value("ref").toInt(), 0x2A);
        QCOMPARE(concat.value("total").toInt(), 3);
        QCOMPARE(concat.value("seq").toInt(), i + 1);
        QCOMPARE(file[i].value("mr").toInt(), i + 1);
        QCOMPARE(file[i].value("number").toString(), QStringLiteral("+79001234567"));
        QCOMPARE(file[i].value("coding").toString(), QStringLiteral("7bit"));
        joined += file[i].value("text").toString();
    }
    // Every part was decoded on its own; joined in order they must give the text back without a
    // lost or doubled character at the seams.
    QCOMPARE(joined, text);
    QCOMPARE(m_sim->record().size(), 3);
    QCOMPARE(m_sim->record().at(2).submission.concatSeq, 3);
}

void TestModemSim::incomingStoredListedReadDeleted()
{
    QVERIFY(startSim());
    QCOMPARE(m_client.command("ATE0"), QByteArray("ATE0\r\r\nOK\r\n"));
    // The 1 in second place asks for storing: the message goes to the SIM and the line tells just
    // its slot with +CMTI.
    QCOMPARE(m_client.command("AT+CNMI=2,1,,2"), ok());
    QString detail;
    QVERIFY(m_sim->deliverSms(QStringLiteral("+79001112233"), QStringLiteral("First"), &detail));
    QCOMPARE(detail, QStringLiteral("parts=1 SM:1"));
    QCOMPARE(m_client.readUntil("\r\n+CMTI: \"SM\",1\r\n"), QByteArray("\r\n+CMTI: \"SM\",1\r\n"));
    // Cyrillic is not in the 7-bit alphabet, so this message also takes the other coding through
    // the store and the decoder.
    QVERIFY(m_sim->deliverSms(QStringLiteral("+79004445566"), QString::fromUtf8("Второе"), &detail));
    QCOMPARE(m_client.readUntil("\r\n+CMTI: \"SM\",2\r\n"), QByteArray("\r\n+CMTI: \"SM\",2\r\n"));

    const QByteArray list = m_client.command("AT+CMGL=4");
    // The 0 after the slot number means received and unread.
    QVERIFY2(list.startsWith("\r\n+CMGL: 1,0,,") && list.contains("\r\n+CMGL: 2,0,,") && list.endsWith(ok()),
             list.constData());
    TmdPduSms decoded(true);
    decoded.setAsPDU(QString::fromLatin1(pduAfterHeader(list, "+CMGL: 2,")));
    QVERIFY(!decoded.Error());
    // The decoder gives the digits of the number without the plus sign.
    QCOMPARE(decoded.Phone(), QStringLiteral("79004445566"));
    QCOMPARE(decoded.Text(), QString::fromUtf8("Второе"));

    const QByteArray read = m_client.command("AT+CMGR=1");
    // Status 1, read: the listing above has already turned both messages from unread to read.
    QVERIFY2(read.startsWith("\r\n+CMGR: 1,,"), read.constData());
    decoded.setAsPDU(QString::fromLatin1(pduAfterHeader(read, "+CMGR:")));
    QCOMPARE(decoded.Text(), QStringLiteral("First"));

    QCOMPARE(m_client.command("AT+CMGD=1"), ok());
    // An empty slot is answered with a bare OK, not with an error.
    QCOMPARE(m_client.command("AT+CMGR=1"), ok());
    // Slot 2 keeps its number after slot 1 was deleted; slots are not closed up.
    QVERIFY(m_client.command("AT+CMGL=4").startsWith("\r\n+CMGL: 2,1,,"));
    // One of 20 places is in use, told three times because reading, writing and receiving each
    // name their store.
    QCOMPARE(m_client.command("AT+CPMS?"), ok("+CPMS: \"SM\",1,20,\"SM\",1,20,\"SM\",1,20"));
}

void TestModemSim::incomingDeliveredDirectly()
{
    QVERIFY(startSim());
    QCOMPARE(m_client.command("ATE0"), QByteArray("ATE0\r\r\nOK\r\n"));
    // Has to come before the delivery: with this service level a message handed over directly
    // wants an acknowledgement, the AT+CNMA below.
    QCOMPARE(m_client.command("AT+CSMS=1"), ok("+CSMS: 1,1,1"));
    QCOMPARE(m_client.command("AT+CNMI=2,2,0,1,0"), ok());
    QString detail;
    QVERIFY(m_sim->deliverSms(QStringLiteral("+79001112233"), QStringLiteral("Direct"), &detail));
    // "direct" stands where a stored message would have its slot.
    QCOMPARE(detail, QStringLiteral("parts=1 direct"));
    // Three reads take the notice apart: up to the empty name field, the length to the end of its
    // line, and the PDU line.
    QByteArray urc = m_client.readUntil("\r\n+CMT: ,");
    urc += m_client.readUntil("\r\n");
    urc += m_client.readUntil("\r\n");
    QVERIFY2(urc.startsWith("\r\n+CMT: ,"), urc.constData());
    TmdPduSms decoded(true);
    decoded.setAsPDU(QString::fromLatin1(pduAfterHeader(urc, "+CMT:")));
    QCOMPARE(decoded.Text(), QStringLiteral("Direct"));
    QCOMPARE(decoded.Phone(), QStringLiteral("79001112233"));
    // The length starts at 9, behind the CR LF and the seven characters "+CMT: ,", and ends at the
    // next CR LF; the search starts at 2 to step over the first one. On the other side the octets
    // of the PDU are less the SMSC's length octet and the field itself.
    QCOMPARE(urc.mid(9, urc.indexOf("\r\n", 2) - 9).toInt(),
             int(pduAfterHeader(urc, "+CMT:").size() / 2) - 1 - 7);   // TPDU octets after a 7-octet SMSC field
    // Nothing was stored, and the acknowledgement is taken once.
    QCOMPARE(m_client.command("AT+CMGL=4"), ok());
    QCOMPARE(m_client.command("AT+CNMA"), ok());
    QCOMPARE(m_client.command("AT+CNMA"), QByteArray("\r\n+CMS ERROR: 340\r\n"));
}

void TestModemSim::longIncomingInParts()
{
    ModemSim::Options o = defaults();
    // Room for exactly the two parts below.
    o.storage = 2;
    QVERIFY(startSim(o));
    // Commands joined by semicolons make one line: one echo, one result.
    QCOMPARE(m_client.command("ATE0;+CNMI=2,1"), QByteArray("ATE0;+CNMI=2,1\r\r\nOK\r\n"));
    QString detail;
    // 200 characters are over the 160 of a single message, so they go as 153 + 47. Each part takes
    // a slot and is announced by itself.
    QVERIFY(m_sim->deliverSms(QStringLiteral("+79001112233"), QString(200, QLatin1Char('x')), &detail));
    QCOMPARE(detail, QStringLiteral("parts=2 SM:1,SM:2"));
    QCOMPARE(m_client.readUntil("+CMTI: \"SM\",2\r\n"), QByteArray("\r\n+CMTI: \"SM\",1\r\n\r\n+CMTI: \"SM\",2\r\n"));
    // The SIM is full now: the next message is refused, not lost silently.
    QVERIFY(!m_sim->deliverSms(QStringLiteral("+79001112233"), QStringLiteral("one more"), &detail));
    QCOMPARE(detail, QStringLiteral("parts=1 memory full"));
    // Parts are counted, not messages, and the refused one adds nothing.
    QCOMPARE(m_sim->counters().delivered, 2);
}

void TestModemSim::statusReport_data()
{
    QTest::addColumn<QByteArray>("cnmi");
    QTest::addColumn<QByteArray>("expectedStart");
    // The last number of AT+CNMI chooses the way: 1 puts the report itself on the line, 2 stores
    // it and announces the slot.
    QTest::newRow("direct +CDS") << QByteArray("AT+CNMI=2,1,0,1") << QByteArray("\r\n+CDS: ");
    QTest::newRow("stored +CDSI") << QByteArray("AT+CNMI=2,1,0,2") << QByteArray("\r\n+CDSI: \"SM\",1\r\n");
}

void TestModemSim::statusReport()
{
    QFETCH(QByteArray, cnmi);
    QFETCH(QByteArray, expectedStart);
    QVERIFY(startSim());
    QCOMPARE(m_client.command("ATE0"), QByteArray("ATE0\r\r\nOK\r\n"));
    QCOMPARE(m_client.command(cnmi), ok());
    QCOMPARE(m_client.command("AT+CMGS=16"), QByteArray("\r\n> "));
    // The usual PDU with 31 for 11 in its first octet: the added 20 asks for a status report,
    // without which there would be none to deliver.
    m_client.write("0031000B919761214365F70000AA02C834\x1A");   // TP-SRR set
    QCOMPARE(m_client.readUntilFinal(), ok("+CMGS: 1"));
    QString detail;
    QVERIFY(!m_sim->deliverStatusReport(9, 0, &detail));   // no such reference
    QVERIFY(m_sim->deliverStatusReport(1, 0, &detail));
    QByteArray urc = m_client.readUntil(expectedStart);
    // readUntil() returns all that came up to the marker, so being equal means that nothing else
    // was sent before the report.
    QCOMPARE(urc, expectedStart);
    QByteArray pdu;
    if (expectedStart.contains("+CDS: ")) {
        // The rest of the header line, the length, is passed over; the PDU is the line after it.
        m_client.readUntil("\r\n");
        pdu = m_client.readUntil("\r\n").trimmed();
    } else {
        pdu = pduAfterHeader(m_client.command("AT+CMGR=1"), "+CMGR:");
    }
    TmdPduSms report(true);
    report.setAsPDU(QString::fromLatin1(pdu));
    QVERIFY(!report.Error());
    QVERIFY(report.Report());
    // The report is tied to the message by the reference 1 of its +CMGS answer, and its number is
    // the recipient's.
    QCOMPARE(int(report.RefId()), 1);
    QCOMPARE(int(report.ReportStatus()), 0);
    QCOMPARE(report.Phone(), QStringLiteral("79161234567"));
}

void TestModemSim::incomingCall()
{
    QVERIFY(startSim());
    QCOMPARE(m_client.command("ATE0"), QByteArray("ATE0\r\r\nOK\r\n"));
    m_sim->incomingCall(QStringLiteral("+79001112233"));
    // The caller's number is left out until AT+CLIP=1 asks for it; the second call below brings
    // it.
    QCOMPARE(m_client.readUntil("RING\r\n"), QByteArray("\r\nRING\r\n"));
    QCOMPARE(m_client.command("AT+CLIP=1"), ok());
    m_sim->incomingCall(QStringLiteral("+79001112233"));
    QCOMPARE(m_client.readUntil(",145\r\n"), QByteArray("\r\nRING\r\n\r\n+CLIP: \"+79001112233\",145\r\n"));
    // Answered, then hung up. With no call left the second ATA has nothing to take and gets NO
    // CARRIER.
    QCOMPARE(m_client.command("ATA"), ok());
    QCOMPARE(m_client.command("ATH"), ok());
    QCOMPARE(m_client.command("ATA"), QByteArray("\r\nNO CARRIER\r\n"));
    QCOMPARE(m_sim->counters().calls, 2);
}

void TestModemSim::controlSocket()
{
    ModemSim::Options o = defaults();
    o.controlSocket = m_dir->filePath(QStringLiteral("control"));
    QVERIFY(startSim(o));
    QCOMPARE(m_client.command("ATE0;+CNMI=2,1;+CLIP=1"), QByteArray("ATE0;+CNMI=2,1;+CLIP=1\r\r\nOK\r\n"));

    QLocalSocket socket;
    socket.connectToServer(o.controlSocket);
    QVERIFY(socket.waitForConnected(20000));
    // The modem serves the socket from this thread, so the wait runs events through pump() instead
    // of blocking on the socket. What pump() reads from the line meanwhile stays in the client's
    // buffer for the next readUntil().
    auto ask = [&](const QByteArray &line) {
        socket.write(line + '\n');
        socket.flush();
        QDeadlineTimer deadline(20000);
        while (!socket.canReadLine() && !deadline.hasExpired())
            m_client.pump(5);
        return socket.readLine().trimmed();
    };
    // The socket line carries a backslash and an n, since a real line feed would end the command;
    // the stored text has the line feed.
    QCOMPARE(ask("sms +79001112233 Hello\\nworld"), QByteArray("OK parts=1 SM:1"));
    QCOMPARE(m_client.readUntil("+CMTI: \"SM\",1\r\n"), QByteArray("\r\n+CMTI: \"SM\",1\r\n"));
    TmdPduSms decoded(true);
    decoded.setAsPDU(QString::fromLatin1(pduAfterHeader(m_client.command("AT+CMGR=1"), "+CMGR:")));
    QCOMPARE(decoded.Text(), QStringLiteral("Hello\nworld"));
    QCOMPARE(ask("call +79001112233"), QByteArray("OK"));
    QCOMPARE(m_client.readUntil(",145\r\n"), QByteArray("\r\nRING\r\n\r\n+CLIP: \"+79001112233\",145\r\n"));
    QCOMPARE(ask("urc +CUSTOM: 1,\"x\""), QByteArray("OK"));
    QCOMPARE(m_client.readUntil("\"x\"\r\n"), QByteArray("\r\n+CUSTOM: 1,\"x\"\r\n"));
    // No message was submitted in this test, so every reference is unknown.
    QCOMPARE(ask("report 77"), QByteArray("ERROR no submitted message has reference 77"));
    QCOMPARE(ask("fail 1 bogus"), QByteArray("ERROR usage: fail N cms CODE | fail N error | fail N silent"));
    QCOMPARE(ask("latency -5"), QByteArray("ERROR usage: latency MS"));
    QCOMPARE(ask("latency 0"), QByteArray("OK"));
    QCOMPARE(ask("pin sometimes"), QByteArray("ERROR usage: pin ready|pin|puk"));
    // A number without text is refused and not sent as an empty message.
    QCOMPARE(ask("sms +7900"), QByteArray("ERROR usage: sms NUMBER TEXT"));
    QCOMPARE(ask("signal 31 0"), QByteArray("OK"));
    QCOMPARE(ask("battery 1 55"), QByteArray("OK"));
    // The values set over the socket show in the ordinary queries; both information lines share
    // one frame and one OK.
    QCOMPARE(m_client.command("AT+CSQ;+CBC"), ok("+CSQ: 31,0\r\n+CBC: 1,55"));
    QCOMPARE(ask("signal 40"), QByteArray("ERROR usage: signal RSSI(0-31,99) [BER(0-7,99)]"));
    QCOMPARE(ask("battery 1"), QByteArray("ERROR usage: battery BCS(0-3) LEVEL(0-100)"));
    QCOMPARE(ask("frobnicate"), QByteArray("ERROR unknown command \"frobnicate\""));
    // Three command lines: the joined one at the start, AT+CMGR and the joined AT+CSQ. Four
    // unsolicited lines: +CMTI, RING, +CLIP and +CUSTOM, so a call with its number counts twice.
    // The refused socket commands leave no trace.
    QCOMPARE(ask("counters"), QByteArray("OK commands=3 submitted=0 failed=0 delivered=1 reports=0 calls=1 "
                                         "unsolicited=4 connections=1 drops=0 routingoffs=0"));
    QSignalSpy quit(m_sim, &ModemSim::quitRequested);
    QCOMPARE(ask("quit"), QByteArray("OK"));
    // The reply to "quit" may be here before the signal, so the signal is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(quit.count(), 1, 20000);
}

void TestModemSim::controlOrdersAndStoresParts()
{
    QVERIFY(startSim());
    // Direct delivery asked for; -store keeps the parts all the same.
    QCOMPARE(m_client.command("ATE0;+CNMI=2,2"), QByteArray("ATE0;+CNMI=2,2\r\r\nOK\r\n"));
    const QString text(200, QLatin1Char('x')); // two 7-bit parts
    // control() takes the same lines as the socket and returns the answer directly, without the
    // line's end.
    QCOMPARE(m_sim->control(QStringLiteral("sms -store -order=2,1 +79001112233 ") + text),
             QStringLiteral("OK parts=2 SM:1,SM:2"));
    QCOMPARE(m_client.readUntil("+CMTI: \"SM\",2\r\n"), QByteArray("\r\n+CMTI: \"SM\",1\r\n\r\n+CMTI: \"SM\",2\r\n"));
    TmdPduSms decoded(true);
    decoded.setAsPDU(QString::fromLatin1(pduAfterHeader(m_client.command("AT+CMGR=1"), "+CMGR:")));
    // The order 2,1 sent the second part first, so it is the one in slot 1.
    QCOMPARE(decoded.PartNumber(), 2);
    QCOMPARE(m_sim->control(QStringLiteral("stored")), QStringLiteral("OK 2"));
    QCOMPARE(m_sim->control(QStringLiteral("sms -order=3 +79001112233 short")),
             QStringLiteral("ERROR the message has 1 parts"));
    // The reference is one octet: 255 is the last that fits and is accepted.
    QCOMPARE(m_sim->control(QStringLiteral("mr 256")), QStringLiteral("ERROR usage: mr N (0 to 255)"));
    QCOMPARE(m_sim->control(QStringLiteral("mr 255")), QStringLiteral("OK"));
    QCOMPARE(m_sim->state().nextReference, 255);
}

void TestModemSim::noticeBeforeReply()
{
    QVERIFY(startSim());
    QCOMPARE(m_client.command("ATE0"), QByteArray("ATE0\r\r\nOK\r\n"));
    // Armed for one command, whose case does not matter: "at+csq" is set off by AT+CSQ below. The
    // backslash and n in the line split it in two, as a +CMT header and its PDU are.
    QCOMPARE(m_sim->control(QStringLiteral("urcbefore at+csq +CMT: ,3\\n000102")), QStringLiteral("OK"));
    QCOMPARE(m_sim->control(QStringLiteral("urcbefore AT+CSQ")), QStringLiteral("ERROR usage: urcbefore COMMAND LINE"));
    // Another command in between neither sets the notice off nor uses it up.
    QCOMPARE(m_client.command("AT"), ok());
    // The notice stands before the whole reply, between the command and its information line,
    // where a reader may take it for the answer.
    QCOMPARE(m_client.command("AT+CSQ"), "\r\n+CMT: ,3\r\n000102\r\n" + ok("+CSQ: 20,99"));
    // Once only.
    QCOMPARE(m_client.command("AT+CSQ"), ok("+CSQ: 20,99"));
    // Header and PDU line went out as one notice.
    QCOMPARE(m_sim->counters().unsolicited, 1);
}

void TestModemSim::noiseWithoutLineEnd()
{
    QVERIFY(startSim());
    QCOMPARE(m_client.command("ATE0"), QByteArray("ATE0\r\r\nOK\r\n"));
    constexpr qint64 kCount = 1000000;
    // The lead is put before the noise and not counted in it: CR, LF and "+CLIP:" are 8 bytes, so
    // 1000008 arrive.
    QCOMPARE(m_sim->control(QStringLiteral("noise %1 \\r\\n+CLIP:").arg(kCount)), QStringLiteral("OK"));
    QByteArray received;
    QDeadlineTimer deadline(20000);
    // Reading in slices keeps the terminal drained: it holds far less than a million bytes, and
    // the modem can go on writing only as the client takes them.
    while (received.size() < kCount + 8 && !deadline.hasExpired())
        received += m_client.readFor(20);
    QCOMPARE(received.size(), kCount + 8);
    QVERIFY(received.startsWith("\r\n+CLIP:0123456789ABCDEF0123"));
    // Searched from 2, behind the lead's own CR LF: the noise must not contain a line end
    // anywhere.
    QCOMPARE(received.indexOf('\r', 2), -1);
    QCOMPARE(received.indexOf('\n', 2), -1);
    QCOMPARE(m_sim->noisePending(), 0);
    QCOMPARE(m_sim->control(QStringLiteral("noise lots")), QStringLiteral("ERROR usage: noise N [LEAD]"));
    // The modem still answers.
    QCOMPARE(m_client.command("AT"), ok());
}

void TestModemSim::injectedFailures()
{
    QVERIFY(startSim());
    QCOMPARE(m_client.command("ATE0"), QByteArray("ATE0\r\r\nOK\r\n"));
    // Leaves the answer unread, because it differs with each fault. The prompt is read by
    // command() and dropped; faults strike the submit and not the prompt.
    auto send = [&] {
        m_client.command("AT+CMGS=16");
        m_client.write(kHiPdu + '\x1A');
    };
    // Good for two submits; both are checked, and the next fault is set when these are used up.
    QCOMPARE(m_sim->control(QStringLiteral("fail 2 cms 500")), QStringLiteral("OK"));
    send();
    QCOMPARE(m_client.readUntilFinal(), QByteArray("\r\n+CMS ERROR: 500\r\n"));
    send();
    QCOMPARE(m_client.readUntilFinal(), QByteArray("\r\n+CMS ERROR: 500\r\n"));
    QCOMPARE(m_sim->control(QStringLiteral("fail 1 error")), QStringLiteral("OK"));
    send();
    QCOMPARE(m_client.readUntilFinal(), QByteArray("\r\nERROR\r\n"));
    QCOMPARE(m_sim->control(QStringLiteral("fail 1 silent")), QStringLiteral("OK"));
    send();
    // Nothing at all for 300 ms, not even an error. The AT after it shows that the modem is no
    // longer in message entry.
    QCOMPARE(m_client.readFor(300), QByteArray());
    // After the faults the modem answers normally; no reference was spent on them.
    QCOMPARE(m_client.command("AT"), ok());
    send();
    QCOMPARE(m_client.readUntilFinal(), ok("+CMGS: 1"));
    QCOMPARE(m_sim->record().size(), 1);
    // Two with the code, one plain error, one silent.
    QCOMPARE(m_sim->counters().injectedFailures, 4);
}

void TestModemSim::latencyHoldsUnsolicitedBehindFinalResult()
{
    ModemSim::Options o = defaults();
    o.latencyMs = 200;
    QVERIFY(startSim(o));
    m_client.write("ATE0\r");
    // Long enough for the modem to read ATE0, short against the 200 ms its result is held back.
    // The notice below therefore falls into the wait.
    m_client.pump(20);
    m_sim->sendUnsolicited("+EARLY: 1");
    // The command typed while the result is delayed waits its turn.
    m_client.write("AT+CSQ\r");
    // The result of ATE0 first, then the notice, then the answer to AT+CSQ. The bytes hold no echo
    // of AT+CSQ, although it was written before that first OK had come.
    QCOMPARE(m_client.readUntil("+CSQ: 20,99\r\n\r\nOK\r\n"),
             QByteArray("ATE0\r\r\nOK\r\n\r\n+EARLY: 1\r\n\r\n+CSQ: 20,99\r\n\r\nOK\r\n"));
    QCOMPARE(m_sim->latency(), 200);
}

void TestModemSim::submitDelayHoldsOnlyTheSubmit()
{
    QVERIFY(startSim());
    QCOMPARE(m_client.command("ATE0"), QByteArray("ATE0\r\r\nOK\r\n"));
    QCOMPARE(m_sim->control(QStringLiteral("submitdelay -1")), QStringLiteral("ERROR usage: submitdelay MS"));
    // Unlike the latency, which holds back the results of commands in general, this one applies to
    // submitted messages.
    QCOMPARE(m_sim->control(QStringLiteral("submitdelay 400")), QStringLiteral("OK"));
    QCOMPARE(m_sim->submitDelay(), 400);
    // Local commands answer at once ...
    QCOMPARE(m_client.command("AT+CSQ"), ok("+CSQ: 20,99"));
    m_client.command("AT+CMGS=16");
    m_client.write(kHiPdu + '\x1A');
    // ... the submit only after the network's round trip.
    QCOMPARE(m_client.readFor(250), QByteArray());
    // 250 of the 400 ms have passed in silence; the reference comes in the rest.
    QCOMPARE(m_client.readUntilFinal(), ok("+CMGS: 1"));
    QCOMPARE(m_sim->record().size(), 1);
}

void TestModemSim::pinStateFromControl()
{
    QVERIFY(startSim());
    QCOMPARE(m_client.command("ATE0"), QByteArray("ATE0\r\r\nOK\r\n"));
    // The lock changes while the modem runs, without a restart or a new connection.
    QCOMPARE(m_sim->control(QStringLiteral("pin puk")), QStringLiteral("OK"));
    QCOMPARE(m_client.command("AT+CPIN?"), ok("+CPIN: SIM PUK"));
    QString detail;
    // A locked SIM takes no incoming message either; the caller is told by the false.
    QVERIFY(!m_sim->deliverSms(QStringLiteral("+7900"), QStringLiteral("x"), &detail));
    QCOMPARE(m_sim->control(QStringLiteral("pin ready")), QStringLiteral("OK"));
    QCOMPARE(m_client.command("AT+CPIN?"), ok("+CPIN: READY"));
}

void TestModemSim::ussdAnswerAfterTheOk()
{
    QVERIFY(startSim());
    QCOMPARE(m_client.command("ATE0"), QByteArray("ATE0\r\r\nOK\r\n"));
    QCOMPARE(m_sim->control(QStringLiteral("ussddelay 300")), QStringLiteral("OK"));
    QCOMPARE(m_sim->ussdDelay(), 300);
    // Coding 72 sends the text as UCS-2 in hex: 14 characters give 56 digits, the first four,
    // 041E, being the Cyrillic capital O. The 1 at the end becomes the first number of +CUSD.
    QCOMPARE(m_sim->control(QStringLiteral("ussd *102# \"Остаток: 5 мин\" 72 1")), QStringLiteral("OK"));
    // The OK at once, the network's answer a while after it.
    QCOMPARE(m_client.command("AT+CUSD=1,\"*102#\",15"), ok());
    // Half of the 300 ms delay: the OK must not drag the answer with it.
    QCOMPARE(m_client.readFor(150), QByteArray());
    QCOMPARE(m_client.readUntil("\",72\r\n"),
             QByteArray("\r\n+CUSD: 1,\"041E0441044204300442043E043A003A002000350020043C0438043D\",72\r\n"));
    QCOMPARE(m_client.command("AT+CUSD=2"), ok());
    // The modem counts the cancelled sessions, so that a test can tell that the program closed its
    // own.
    QCOMPARE(m_sim->state().ussdCancels, 1);
    // A silent network never answers.
    QCOMPARE(m_sim->control(QStringLiteral("ussddelay 0")), QStringLiteral("OK"));
    QCOMPARE(m_sim->control(QStringLiteral("ussd *100# silent")), QStringLiteral("OK"));
    QCOMPARE(m_client.command("AT+CUSD=1,\"*100#\",15"), ok());
    // With the delay at 0 an answer would be here at once, so 300 ms of silence come from the code
    // being silent.
    QCOMPARE(m_client.readFor(300), QByteArray());
    QCOMPARE(m_sim->control(QStringLiteral("ussdcodes")), QStringLiteral("OK *102#,*100#"));
}

void TestModemSim::ussdControl_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("text");
    // Keeps apart an answer with no text at all from one with some. The -1 for dcs and mode marks
    // the lines that must be refused.
    QTest::addColumn<bool>("hasText");
    QTest::addColumn<int>("dcs");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("silent");

    const QString usage = QStringLiteral("ERROR usage: ussd CODE REPLY|\"REPLY TEXT\"|\"\"|silent [DCS] [MODE]");
    // Without numbers the coding is 15 and the mode 0.
    QTest::newRow("one word") << "ussd *100# Balance:5" << "OK" << "Balance:5" << true << 15 << 0 << false;
    QTest::newRow("quoted, dcs, mode") << "ussd *100# \"Ваш баланс 5 р.\" 72 1" << "OK" << "Ваш баланс 5 р." << true
                                       << 72 << 1 << false;
    QTest::newRow("escapes") << "ussd *100# \"A \\\"B\\\"\\nC\"" << "OK" << "A \"B\"\nC" << true << 15 << 0
                             << false;
    // Empty quotes mean no text, and the answer consists of its mode.
    QTest::newRow("mode alone") << "ussd *100# \"\" 15 4" << "OK" << "" << false << 15 << 4 << false;
    // The word silent sets its own flag and leaves hasText true, unlike the empty quotes.
    QTest::newRow("silent") << "ussd *100# silent" << "OK" << "" << true << 15 << 0 << true;
    QTest::newRow("no reply") << "ussd *100#" << usage << "" << false << -1 << -1 << false;
    QTest::newRow("open quote") << "ussd *100# \"Balance" << usage << "" << false << -1 << -1 << false;
    // One over what an octet holds.
    QTest::newRow("dcs out of range") << "ussd *100# x 256" << usage << "" << false << -1 << -1 << false;
    QTest::newRow("mode out of range") << "ussd *100# x 15 6" << usage << "" << false << -1 << -1 << false;
    QTest::newRow("too many numbers") << "ussd *100# x 15 0 1" << usage << "" << false << -1 << -1 << false;
}

void TestModemSim::ussdControl()
{
    QFETCH(QString, line);
    QFETCH(QString, answer);
    QFETCH(QString, text);
    QFETCH(bool, hasText);
    QFETCH(int, dcs);
    QFETCH(int, mode);
    QFETCH(bool, silent);

    QVERIFY(startSim());
    // Read before the command, since the modem may know this code from the start; a refused line
    // is compared with this and not with an empty answer.
    const ModemSimUssdAnswer before = m_sim->state().ussdAnswers.value("*100#");
    QCOMPARE(m_sim->control(line), answer);
    const ModemSimUssdAnswer after = m_sim->state().ussdAnswers.value("*100#");
    if (dcs < 0) {
        // A refused command leaves the answer as it was.
        QCOMPARE(after.text, before.text);
        QCOMPARE(after.mode, before.mode);
        return;
    }
    QCOMPARE(after.text, text);
    QCOMPARE(after.hasText, hasText);
    QCOMPARE(after.dcs, dcs);
    QCOMPARE(after.mode, mode);
    QCOMPARE(after.silent, silent);
}

void TestModemSim::identityFromOptions()
{
    ModemSim::Options o = defaults();
    o.imei = QStringLiteral("490154203237518");
    o.iccid = QStringLiteral("8970199123456789012");
    // Takes AT+CCID away and nothing else, so a program has to find the number through AT+CRSM.
    o.quirks = QStringList{QStringLiteral("no-ccid")};
    QVERIFY(startSim(o));
    QCOMPARE(m_client.command("ATE0"), QByteArray("ATE0\r\r\nOK\r\n"));
    QCOMPARE(m_client.command("AT+CGSN"), ok("490154203237518"));
    QCOMPARE(m_client.command("AT+CCID"), QByteArray("\r\nERROR\r\n"));
    // The SIM file keeps the digits swapped in pairs: 89 70 19 becomes 98 07 91. The number has 19
    // digits, so an F fills the tenth octet, and the last 2 reads F2.
    QCOMPARE(m_client.command("AT+CRSM=176,12258,0,0,10"), ok("+CRSM: 144,0,\"980791193254769810F2\""));
    QCOMPARE(m_sim->control(QStringLiteral("quirk no-ccid off")), QStringLiteral("OK"));
    QCOMPARE(m_client.command("AT+CCID"), ok("+CCID: 8970199123456789012"));
}

void TestModemSim::dropLineServesAgain()
{
    QVERIFY(startSim());
    QCOMPARE(m_client.command("ATE0"), QByteArray("ATE0\r\r\nOK\r\n"));
    const QString oldSlave = m_sim->slavePath();
    // The first two letters are enough; the answer may have more after them.
    QCOMPARE(m_sim->control(QStringLiteral("drop")).left(2), QStringLiteral("OK"));
    QDeadlineTimer deadline(20000);
    // The hang-up shows when the client next reads the terminal, so it is pumped until the flag is
    // set.
    while (!m_client.hungUp() && !deadline.hasExpired())
        m_client.pump(5);
    QVERIFY(m_client.hungUp());
    QVERIFY(QFileInfo(m_sim->linkPath()).isSymLink());
    // open() closes the dead descriptor and clears the hang-up flag; without that each read would
    // return at once.
    QVERIFY(m_client.open(m_sim->linkPath()));
    // The link has to follow the modem to the terminal it serves now.
    QCOMPARE(QFile::symLinkTarget(m_sim->linkPath()), m_sim->slavePath());
    // The settings survive the hang-up, like a modem that stayed powered.
    QCOMPARE(m_client.command("AT"), ok());
    QCOMPARE(m_sim->counters().drops, 1);
    Q_UNUSED(oldSlave);
}

void TestModemSim::quitAndLinkRemoval()
{
    QVERIFY(startSim());
    QSignalSpy quit(m_sim, &ModemSim::quitRequested);
    // Taking the link away from outside is a way to end the modem. It answers with the signal
    // alone; stopping is left to whoever listens, as done here.
    QVERIFY(QFile::remove(m_sim->linkPath()));
    QTRY_COMPARE_WITH_TIMEOUT(quit.count(), 1, 20000);
    m_sim->stop();
    QVERIFY(!m_sim->isRunning());

    // stop() removes the link it made, and only that.
    ModemSim other;
    ModemSim::Options o = defaults();
    // The same path as before, free again because the first modem's link is gone.
    QVERIFY(other.start(o));
    QVERIFY(QFileInfo(o.linkPath).isSymLink());
    other.stop();
    QVERIFY(!QFileInfo(o.linkPath).isSymLink());
}

void TestModemSim::profileOverridesReplies()
{
    const QString path = m_dir->filePath(QStringLiteral("profile.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // In this raw string \r and \n stay as two characters each and become control characters when
    // the JSON is read. {mr} is replaced by the message reference, 1 in the answer checked below.
    file.write(R"({"name": "Test modem", "echo_default": false,
                   "replies": {"AT+CGMI": "\r\nhuawei\r\n\r\nOK\r\n", "AT+CSQ": "\r\n+CSQ: 31,0\r\n\r\nOK\r\n"},
                   "cmgs_reply": "\r\n+CMGS: {mr},\"05\"\r\n\r\nOK\r\n",
                   "unsolicited": ["^BOOT:1,0", "+CPIN: READY"]})");
    file.close();
    ModemSim::Options o = defaults();
    o.profileFile = path;
    QVERIFY(startSim(o));
    QCOMPARE(m_sim->profile().name, QStringLiteral("Test modem"));
    // The lines under "unsolicited" come as soon as the client opens the line, in their order and
    // each in its own CR LF pair.
    QCOMPARE(m_client.readUntil("+CPIN: READY\r\n"), QByteArray("\r\n^BOOT:1,0\r\n\r\n+CPIN: READY\r\n"));
    // Echo is off from the start (and after ATZ); the key matches without regard to case.
    QCOMPARE(m_client.command("at+cgmi"), QByteArray("\r\nhuawei\r\n\r\nOK\r\n"));
    // Typed while echo is off, so it does not come back. ATZ is echoed, then puts echo back to the
    // profile's setting, and AT+CSQ is not echoed any more.
    QCOMPARE(m_client.command("ATE1"), QByteArray("\r\nOK\r\n"));
    QCOMPARE(m_client.command("ATZ"), QByteArray("ATZ\r\r\nOK\r\n"));
    QCOMPARE(m_client.command("AT+CSQ"), QByteArray("\r\n+CSQ: 31,0\r\n\r\nOK\r\n"));
    // Other commands keep their built-in answers.
    QCOMPARE(m_client.command("AT+CGMM"), ok("Virtual GSM Modem"));
    // The profile changes the final answer to a message; the prompt stays the built-in one.
    QCOMPARE(m_client.command("AT+CMGS=16"), QByteArray("\r\n> "));
    m_client.write(kHiPdu + '\x1A');
    QCOMPARE(m_client.readUntilFinal(), QByteArray("\r\n+CMGS: 1,\"05\"\r\n\r\nOK\r\n"));
    QCOMPARE(m_sim->record().size(), 1);
}

void TestModemSim::shippedProfilesLoad()
{
    const QDir dir(QStringLiteral(PELICAR_TEST_SOURCE_DIR "/../../tools/pelicar-modemsim/profiles"));
    const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files);
    // Guards the loop: with a wrong path the list would be empty and the test would pass without
    // loading anything.
    QVERIFY(files.size() >= 3);
    for (const QString &name : files) {
        ModemSimProfile profile;
        QVERIFY2(profile.load(dir.filePath(name)), qPrintable(profile.errorString()));
        // A profile without replies would load but change nothing, so the name and at least one
        // reply are asked for.
        QVERIFY2(!profile.name.isEmpty() && !profile.replies.isEmpty(), qPrintable(name));
    }
}

void TestModemSim::shippedProfileDetected_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("driver");
    // The number is the place in kDriverTexts, counted from 0; a driver added or moved there
    // shifts these values.
    QTest::newRow("Huawei E173") << "huawei-e173.json" << 12;        // "Huawei E220" claims it by +CGMI
    QTest::newRow("Siemens MC35i") << "siemens-mc35i.json" << 8;
    QTest::newRow("Wavecom Fastrack") << "wavecom-fastrack.json" << 9;
    QTest::newRow("SIMCom SIM800") << "simcom-sim800.json" << -1;     // no driver knows the SIM800
}

void TestModemSim::shippedProfileDetected()
{
    QFETCH(QString, file);
    QFETCH(int, driver);
    ModemSim::Options o = defaults();
    o.profileFile = QStringLiteral(PELICAR_TEST_SOURCE_DIR "/../../tools/pelicar-modemsim/profiles/") + file;
    QVERIFY(startSim(o));
    // Read away first: otherwise these lines would stand in front of the reply to the first
    // detection command and be fed to every driver's patterns with it.
    m_client.readFor(100);   // the greeting lines of the profile
    QCOMPARE(detectDriver(m_client), driver);
}

void TestModemSim::badOptionsRefused_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown model") << "model" << "unknown model \"Nokia 3310\"";
    QTest::newRow("broken profile") << "profile" << "not valid JSON";
    QTest::newRow("profile of wrong shape") << "profile-shape" << "\"replies\" must be an object";
    // Each row breaks one option and leaves the rest at values that work, so the message can come
    // from that one alone.
    QTest::newRow("short PIN") << "pin" << "the PIN must have 4 to 8 digits";
    QTest::newRow("storage") << "storage" << "the storage size must be 1 to 255";
    QTest::newRow("short IMEI") << "imei" << "the IMEI must have 14 to 16 digits";
    QTest::newRow("ICCID with letters") << "iccid" << "the ICCID must have 18 to 20 digits";
    QTest::newRow("regular file at the link") << "file" << "exists and is not a symbolic link";
    QTest::newRow("regular file at the control socket") << "socket" << "exists and is not a socket";
}

void TestModemSim::badOptionsRefused()
{
    QFETCH(QString, what);
    QFETCH(QString, error);
    ModemSim::Options o = defaults();
    const QString profile = m_dir->filePath(QStringLiteral("bad.json"));
    QFile file(profile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Cut off in the middle for "profile", for the other rows valid JSON with a list where an
    // object belongs. The rows "file" and "socket" use it as the regular file that stands in the
    // way.
    file.write(what == QLatin1String("profile") ? "{\"replies\": {" : "{\"replies\": []}");
    file.close();
    if (what == QLatin1String("model"))
        o.model = QStringLiteral("Nokia 3310");
    else if (what.startsWith(QLatin1String("profile")))
        o.profileFile = profile;
    else if (what == QLatin1String("pin"))
        o.pin = QStringLiteral("12");
    else if (what == QLatin1String("storage"))
        o.storage = 0;
    else if (what == QLatin1String("imei"))
        o.imei = QStringLiteral("35693803");
    else if (what == QLatin1String("iccid"))
        o.iccid = QStringLiteral("8970199123456789ABC");
    else if (what == QLatin1String("file"))
        o.linkPath = profile;
    else if (what == QLatin1String("socket"))
        o.controlSocket = profile;
    // Called directly and not through startSim(), which would print the expected error as a
    // warning.
    QVERIFY(!m_sim->start(o));
    // A part of the message is compared, as the full one may name the path, which differs in each
    // run.
    QVERIFY2(m_sim->errorString().contains(error), qPrintable(m_sim->errorString()));
    QVERIFY(!m_sim->isRunning());
    QVERIFY(QFileInfo(profile).isFile());   // never replaced by a link
}

void TestModemSim::modelDetected_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("driver");
    const QStringList captions = ModemSimModel::captions();
    // The index of the caption is the expected driver, so the models have to stand in the same
    // order as kDriverTexts.
    for (int i = 0; i < captions.size(); ++i)
        QTest::newRow(qPrintable(captions[i])) << captions[i] << i;
    // No model chosen: the plain modem must not be claimed by any driver.
    QTest::newRow("generic") << QString() << -1;
}

void TestModemSim::modelDetected()
{
    QFETCH(QString, model);
    QFETCH(int, driver);
    ModemSim::Options o = defaults();
    o.model = model;
    QVERIFY(startSim(o));
    // Runs through all drivers before the right one, so this also shows that none of the earlier
    // ones takes the model for its own.
    QCOMPARE(detectDriver(m_client), driver);
}

// Brings a QCoreApplication, whose events the modem and the client need, and no display.
QTEST_GUILESS_MAIN(TestModemSim)
#include "tst_modemsim.moc"
