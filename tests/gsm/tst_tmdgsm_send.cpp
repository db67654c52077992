// Sending SMS through the GSM session: PDU-mode AT+CMGS (TS 27.005 3.5.1),
// multi-part messages, references, and failed sends.

#include "GsmSessionRig.h"

#include <QtTest>

namespace {

// Drives a GSM session against a simulated modem and checks what goes out on the wire, what the
// session reports back and what state it leaves behind. A typical test opens a rig, scripts the
// simulator's references or failures, makes a blocking send, then compares the returned reference,
// the recorded callbacks and the simulator's own record of accepted messages. The recorder is
// attached before the session is opened, and the byte log is cleared just before a send so that
// set-up traffic does not count. Many tests end by checking that the part queue is empty and the
// session idle, because leftovers would be matched to the next message.
struct SentPart
{
    QString mem;
    int id = 0;
    bool hasSms = false;
    QString text;
    QString phone;
    int partNumber = 0;
};

// Records every OnSmsSent and OnGsmError of a session.
struct SendEvents
{
    // Parts in the order they were confirmed, which for a message with a refused part is not the
    // full list of its parts.
    QList<SentPart> sent;
    QStringList errors;

    // Installs both handlers on the session. They capture this object by address, so it must stay
    // where it is for as long as the session may call them. A test that later sets its own sent
    // handler replaces the one here, while the error handler keeps working.
    explicit SendEvents(TmdGsm &gsm)
    {
        gsm.setOnSmsSent([this](QObject *, const QString &aMem, int idSms, TmdPduSms *aSms) {
            SentPart p;
            p.mem = aMem;
            p.id = idSms;
            // The message object may be null, so its presence is recorded on its own and its
            // fields are read only when it is there. Copying the values here also means the later
            // checks do not depend on how long the object lives.
            p.hasSms = aSms != nullptr;
            if (aSms) {
                p.text = aSms->Text();
                p.phone = aSms->Phone();
                p.partNumber = aSms->PartNumber();
            }
            sent << p;
        });
        gsm.setOnGsmError([this](QObject *, const QString &text) { errors << text; });
    }
};

// Builds exactly 70 characters, the most that fit one UCS-2 message (70 x 2 = 140 octets). The
// phrase has 13 characters, so five rounds give 65, the sixth gives 78, and the cut brings it back
// to 70.
QString cyrillic70()
{
    const QString word = QStringLiteral("Привет, мир! ");
    QString text;
    while (text.size() < 70)
        text += word;
    return text.left(70);
}

// Builds 200 characters that differ along their length, so swapped or repeated parts would show.
// Rounds 0 to 9 add 13 characters each and rounds 10 to 14 add 14 each: 130 + 70 = 200. In the
// 7-bit alphabet that is over the 160 of a single message and splits into two parts of at most
// 153.
QString latin200()
{
    QString text;
    for (int i = 0; text.size() < 200; ++i)
        text += QStringLiteral("Part test %1. ").arg(i);
    return text.left(200);
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test itself but supplies the rows for the slot of the same name without that ending.
class tst_TmdGsmSend : public QObject
{
    Q_OBJECT

private slots:
    void onePartCyrillicExactBytes();
    void twoPartsOf7bitText();
    void referenceText();
    void refusedPartDoesNotStopTheRest();
    void lateReferenceCountsForItsOwnMessage();
    void tryWithChosenParts();
    void failedSendLeavesNoParts_data();
    void failedSendLeavesNoParts();
    void twoMessagesInARow();
    void closedPortFailsAtOnce();
    void withoutSentHandler();
    void messageObjectWithoutCutting();
    void sendUsesProperties();
    void callDuringSendStillCompletes();
    void referenceWithAcknowledgementPdu();
};

// Compares the complete byte stream of a send with a PDU built separately by the codec, so a
// change in command order, length or terminator shows up here first.
void tst_TmdGsmSend::onePartCyrillicExactBytes()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    SendEvents events(rig.gsm);
    QVERIFY(rig.openReady(QStringLiteral("Siemens M35i[t]")));

    const QString text = cyrillic70();
    const QString phone = QStringLiteral("+79161234567");
    // What the codec makes of the message, the way the session asks for it.
    TmdPduSms expected(false);
    expected.setPhone(phone);
    // These settings have to match those the session uses, and the part number is chosen only
    // after the text is set, once the split into parts is known. A difference in any of them would
    // change the PDU and fail the byte comparison.
    expected.setAutoCutText(true);
    expected.setText(text);
    QCOMPARE(expected.PartCount(), 1);
    expected.setPartNumber(1);
    const QString pdu = expected.AsPDU();
    // Two hex digits make one octet, and AT+CMGS counts the octets without the service centre
    // field. With no service centre set, that field is the single octet 00, hence the minus one: a
    // PDU of 40 hex digits would be announced as 19.
    const int length = int(pdu.size() / 2) - 1;

    rig.sent.clear();
    const QString ref = rig.gsm.SmsSendWaitRefID(phone, text, false);
    QCOMPARE(ref, QStringLiteral(" 1"));
    // Nothing else may be sent between or after these pieces: PDU mode, the length, then the PDU
    // closed by Ctrl-Z.
    QCOMPARE(rig.sent, QByteArray("AT+CMGF=0\rAT+CMGS=") + QByteArray::number(length) + "\r"
                 + pdu.toLatin1() + "\x1a");
    QCOMPARE(events.sent.size(), 1);
    // The text keeps the space that follows the colon in the modem's reply, while the id is the
    // number read from it.
    QCOMPARE(events.sent.at(0).mem, QStringLiteral(" 1"));
    QCOMPARE(events.sent.at(0).id, 1);
    QVERIFY(events.sent.at(0).hasSms);
    QCOMPARE(events.sent.at(0).text, text);

    const auto record = rig.sim.record();
    QCOMPARE(record.size(), 1);
    QCOMPARE(record.at(0).submission.text, text);
    QCOMPARE(record.at(0).submission.number, phone);
    QCOMPARE(record.at(0).submission.coding, QStringLiteral("ucs2"));
    QVERIFY(rig.gsm.SentPartQueue().isEmpty());
    QVERIFY(!rig.gsm.IsBusy());
    QCOMPARE(rig.gsm.StateDepth(), 0);
    QVERIFY(rig.log.containsText(QStringLiteral("SmsSendWaitRefID (\"+79161234567\" , \"")));
    // The two spaces are intended: one belongs to the log text and one to the reference " 1"
    // itself.
    QCOMPARE(rig.log.count(QStringLiteral("mdGsm: ... SmsSendWaitRefID done:  1")), 1);
}

void tst_TmdGsmSend::twoPartsOf7bitText()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    SendEvents events(rig.gsm);
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    // The simulator hands out references from here, one per accepted part, so the parts get 7 and
    // 8 and the call returns the last one.
    rig.sim.state().nextReference = 7;
    // Read before the send, because sending a multi-part message moves this counter on.
    const int partId = rig.gsm.IdMultiPartPDU();
    const QString text = latin200();

    rig.sent.clear();
    const QString ref = rig.gsm.SmsSendWaitRefID(QStringLiteral("+79031112233"), text, false);
    QCOMPARE(ref, QStringLiteral(" 8"));
    QCOMPARE(rig.sent.count("AT+CMGF=0\r"), 2);
    QCOMPARE(rig.sent.count("AT+CMGS="), 2);
    QCOMPARE(rig.sent.count("\x1a"), 2);
    QCOMPARE(events.sent.size(), 2);
    QCOMPARE(events.sent.at(0).id, 7);
    QCOMPARE(events.sent.at(0).partNumber, 1);
    QCOMPARE(events.sent.at(1).id, 8);
    QCOMPARE(events.sent.at(1).partNumber, 2);
    // Joined in the order of confirmation, the parts must give back the text with nothing lost or
    // doubled at the cut.
    QCOMPARE(events.sent.at(0).text + events.sent.at(1).text, text);

    const auto record = rig.sim.record();
    QCOMPARE(record.size(), 2);
    QCOMPARE(record.at(0).submission.concatTotal, 2);
    QCOMPARE(record.at(0).submission.concatSeq, 1);
    QCOMPARE(record.at(1).submission.concatSeq, 2);
    // The concatenation header carries an 8-bit reference, so only the low byte of the session's
    // counter arrives: 300 would be seen as 44.
    QCOMPARE(record.at(0).submission.concatRef, partId % 256);
    QCOMPARE(record.at(1).submission.concatRef, partId % 256);
    QCOMPARE(record.at(0).submission.coding, QStringLiteral("7bit"));
    // The counter moves by one for the whole message, not once for each of its two parts.
    QCOMPARE(rig.gsm.IdMultiPartPDU(), partId + 1);
    QVERIFY(rig.gsm.SentPartQueue().isEmpty());
}

void tst_TmdGsmSend::referenceText()
{
    GsmSessionRig rig;
    SendEvents events(rig.gsm);
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    rig.sim.state().nextReference = 45;
    // The last argument asks for a status report, which the simulator sees as a flag in the
    // submission it decoded.
    const QString ref = rig.gsm.SmsSendWaitRefID(QStringLiteral("123"), QStringLiteral("hi"), true);
    QCOMPARE(ref, QStringLiteral(" 45"));
    QCOMPARE(events.sent.size(), 1);
    QCOMPARE(events.sent.at(0).mem, QStringLiteral(" 45"));
    QCOMPARE(events.sent.at(0).id, 45);
    // An accepted part leaves 0 here. The test with a refused part expects 3 in the same field.
    QCOMPARE(rig.gsm.ReplyLastSentSms()->idResponse, 0);
    QVERIFY(rig.sim.record().at(0).submission.statusReport);
}

// Covers a refusal with a CMS error at either end of a two-part message, then a normal message on
// the same session to show that neither refusal left anything behind.
void tst_TmdGsmSend::refusedPartDoesNotStopTheRest()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    SendEvents events(rig.gsm);
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    rig.sim.failNextSubmits(1, ModemSim::Failure::CmsError, 500);

    rig.sent.clear();
    const QString ref = rig.gsm.SmsSendWaitRefID(QStringLiteral("+79031112233"), latin200(), false);
    // The message failed as a whole, but its second part still went out, so
    // that a second try needs to send only the first.
    QCOMPARE(ref, QString());
    QCOMPARE(events.errors, QStringList({ " 500" }));
    QCOMPARE(events.sent.size(), 1);
    QCOMPARE(events.sent.at(0).partNumber, 2);
    QCOMPARE(rig.sent.count("AT+CMGS="), 2);
    QVERIFY(rig.gsm.SentPartQueue().isEmpty());
    // Still 3 although part 2 was accepted afterwards, so the refusal is not overwritten by a
    // later success in the same message.
    QCOMPARE(rig.gsm.ReplyLastSentSms()->idResponse, 3);
    QCOMPARE(rig.log.count(QStringLiteral("mdGsm: GSM Error:  500")), 1);
    QVERIFY(!rig.gsm.IsBusy());

    // A refused last part ends the wait at once: long before a wait time
    // that no loaded machine comes near.
    rig.gsm.setSmsSendWaitTime(120000);
    // The last argument lets one submission through before the failure, so part 1 is accepted and
    // part 2 is refused with 304.
    rig.sim.failNextSubmits(1, ModemSim::Failure::CmsError, 304, 1);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(rig.gsm.SmsSendWaitRefID(QStringLiteral("+79031112233"), latin200(), false), QString());
    QVERIFY(clock.elapsed() < 60000);
    QCOMPARE(events.errors.size(), 2);
    QCOMPARE(events.sent.size(), 2);
    // The earlier message confirmed only part 2, so this second entry is the part 1 that went out
    // before the refusal.
    QCOMPARE(events.sent.at(1).partNumber, 1);

    // The next message is sent at once and gets its own reference.
    const QString next = rig.gsm.SmsSendWaitRefID(QStringLiteral("555"), QStringLiteral("after"), false);
    QVERIFY(!next.isEmpty());
    QCOMPARE(events.sent.size(), 3);
    QCOMPARE(events.sent.at(2).text, QStringLiteral("after"));
    QVERIFY(rig.gsm.SentPartQueue().isEmpty());
}

void tst_TmdGsmSend::lateReferenceCountsForItsOwnMessage()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    SendEvents events(rig.gsm);
    QList<quint32> confirmedMessages;
    // Takes the place of the handler set by the recorder above and fills the same list, adding the
    // number of the message each confirmation was credited to. The sent part can be null, which is
    // stored as 0 and would fail the comparison below.
    rig.gsm.setOnSmsSent([&](QObject *, const QString &, int, TmdPduSms *aSms) {
        confirmedMessages << (rig.gsm.SmsSentPart() ? rig.gsm.SmsSentPart()->message : 0);
        events.sent << SentPart { {}, 0, aSms != nullptr, aSms ? aSms->Text() : QString(),
                                  aSms ? aSms->Phone() : QString(), aSms ? aSms->PartNumber() : 0 };
    });
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    // The network answers the first message after its command timed out
    // and its wait ended.
    rig.gsm.setTimeOut(600);
    rig.gsm.setSmsSendWaitTime(700);
    // With these times the command gives up at 600 ms and the wait at 700 ms, while the answer
    // comes at about 1200 ms, when the caller already has an empty result.
    rig.sim.setSubmitDelay(1200);
    TmdSmsSubmit first;
    first.phone = QStringLiteral("111");
    first.text = QStringLiteral("first");
    // The call writes the message number back into the structure, and that number is what ties the
    // late answer to this message further down.
    QCOMPARE(rig.gsm.SmsSendWaitRefID(first), QString());
    QVERIFY(events.sent.isEmpty());
    rig.sim.setSubmitDelay(0);
    // The next message is refused. Its command waited for the late answer,
    // which belongs to the first message, not to it.
    rig.sim.failNextSubmits(1, ModemSim::Failure::CmsError, 500);
    TmdSmsSubmit second;
    second.phone = QStringLiteral("222");
    second.text = QStringLiteral("second");
    rig.gsm.SmsSendWaitRefID(second);
    // The late answer is handled by the event loop, so the test has to keep it running until the
    // confirmation appears or the limit passes.
    QVERIFY(QTest::qWaitFor([&] { return !events.sent.isEmpty(); }, 3000));
    QCOMPARE(events.sent.size(), 1);
    QCOMPARE(events.sent.at(0).phone, QStringLiteral("111"));
    QCOMPARE(confirmedMessages, QList<quint32>({ first.message }));
    QVERIFY(first.message != second.message);
    QVERIFY(QTest::qWaitFor([&] { return !events.errors.isEmpty(); }, 5000));
    QCOMPARE(events.errors, QStringList({ " 500" }));
    // Only the first message counts as accepted. The refused one leaves no entry in the
    // simulator's record.
    QCOMPARE(rig.sim.record().size(), 1);
    QVERIFY(rig.sim.record().at(0).submission.number.endsWith(QStringLiteral("111")));
    // The late answer's final result was not taken for the next command's.
    QVERIFY(rig.log.containsText(QStringLiteral("Final result of an earlier message's part: skipped")));
}

// Sends one message over several calls with the same structure. The call fills in the message
// number, the reference and the counts, and a later call that finds them set continues that
// message rather than starting a new one.
void tst_TmdGsmSend::tryWithChosenParts()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    SendEvents events(rig.gsm);
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    TmdSmsSubmit submit;
    submit.phone = QStringLiteral("+79031112233");
    // 400 characters make three parts of 153, 153 and 94, which leaves a middle part to hold back.
    submit.text = latin200() + latin200();
    // The filter is asked with part numbers that start at 1. Here it picks parts 1 and 3, so the
    // total stays 3 while two are queued.
    submit.wanted = [](int n) { return n != 2; };
    QVERIFY(!rig.gsm.SmsSendWaitRefID(submit).isEmpty());
    QCOMPARE(submit.total, 3);
    QCOMPARE(submit.queued, 2);
    const quint32 message = submit.message;
    const int reference = submit.reference;
    QVERIFY(message != 0);
    // The next try of the same message: its part 2 alone, under the same
    // reference and number.
    submit.wanted = [](int n) { return n == 2; };
    QVERIFY(!rig.gsm.SmsSendWaitRefID(submit).isEmpty());
    QCOMPARE(submit.message, message);
    QCOMPARE(submit.reference, reference);
    QCOMPARE(submit.queued, 1);
    const auto record = rig.sim.record();
    QCOMPARE(record.size(), 3);
    QList<int> sequence;
    for (const auto &entry : record) {
        // Shared reference and total are what let a receiving phone join parts that were sent by
        // separate calls.
        QCOMPARE(entry.submission.concatRef, reference % 256);
        QCOMPARE(entry.submission.concatTotal, 3);
        sequence << entry.submission.concatSeq;
    }
    // The record is in order of sending, so the part held back comes last even though it is the
    // middle of the text.
    QCOMPARE(sequence, QList<int>({ 1, 3, 2 }));
    QCOMPARE(events.sent.size(), 3);
    // No part wanted: nothing is sent and nothing is waited for.
    submit.wanted = [](int) { return false; };
    rig.gsm.setSmsSendWaitTime(120000);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(rig.gsm.SmsSendWaitRefID(submit), QString());
    QCOMPARE(submit.queued, 0);
    // The wait time was raised to 120 s, so returning in under 60 s proves that an empty selection
    // does not enter the wait.
    QVERIFY(clock.elapsed() < 60000);
    QCOMPARE(rig.sim.record().size(), 3);
    QVERIFY(!rig.gsm.IsBusy());
}

void tst_TmdGsmSend::failedSendLeavesNoParts_data()
{
    // The enum travels through the table as an int and is cast back in the test.
    QTest::addColumn<int>("failure");
    QTest::newRow("error reply") << int(ModemSim::Failure::Error);
    QTest::newRow("silent modem") << int(ModemSim::Failure::NoAnswer);
}

void tst_TmdGsmSend::failedSendLeavesNoParts()
{
    QFETCH(int, failure);
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    SendEvents events(rig.gsm);
    QVERIFY(rig.openReady(QStringLiteral("Siemens A65")));
    rig.sim.state().nextReference = 20;
    // One failure is enough for a message of two parts. Unlike a CMS refusal, an ERROR reply or
    // silence stops the message, so its second part is not confirmed either.
    rig.sim.failNextSubmits(1, ModemSim::Failure(failure));

    // The first message fails: the wait runs its full time and gives nothing.
    QCOMPARE(rig.gsm.SmsSendWaitRefID(QStringLiteral("111"), latin200(), false), QString());
    QVERIFY(events.sent.isEmpty());
    QVERIFY(rig.gsm.SentPartQueue().isEmpty());
    if (failure == int(ModemSim::Failure::Error))
        QVERIFY(rig.log.containsText(QStringLiteral("ERROR Returned !!!")));
    else
        QVERIFY(rig.log.containsText(QStringLiteral("Timeout!!! 7000 ms")));

    // The second one is matched to its own part, not to a leftover.
    const QString ref = rig.gsm.SmsSendWaitRefID(QStringLiteral("222"), QStringLiteral("second"), false);
    // Reference 20 is still free here, which shows that the simulator accepted no part of the
    // failed message.
    QCOMPARE(ref, QStringLiteral(" 20"));
    QCOMPARE(events.sent.size(), 1);
    QCOMPARE(events.sent.at(0).text, QStringLiteral("second"));
    QCOMPARE(events.sent.at(0).phone, QStringLiteral("222"));
    QVERIFY(rig.gsm.SentPartQueue().isEmpty());
}

void tst_TmdGsmSend::twoMessagesInARow()
{
    GsmSessionRig rig;
    SendEvents events(rig.gsm);
    QVERIFY(rig.openReady(QStringLiteral("Huawei E220")));
    rig.sim.state().nextReference = 100;
    QCOMPARE(rig.gsm.SmsSendWaitRefID(QStringLiteral("1"), QStringLiteral("first"), false), QStringLiteral(" 100"));
    // The first message used 100, so the two parts here take 101 and 102, and the call returns the
    // last.
    QCOMPARE(rig.gsm.SmsSendWaitRefID(QStringLiteral("2"), latin200(), false), QStringLiteral(" 102"));
    QCOMPARE(events.sent.size(), 3);
    QCOMPARE(events.sent.at(0).text, QStringLiteral("first"));
    QCOMPARE(events.sent.at(1).id, 101);
    QCOMPARE(events.sent.at(2).id, 102);
    QVERIFY(!rig.gsm.IsBusy());
}

void tst_TmdGsmSend::closedPortFailsAtOnce()
{
    GsmSessionRig rig;
    SendEvents events(rig.gsm);
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    // The port is closed after a successful start, so the session itself is ready and only the
    // line is gone. The send must then return empty without writing a byte or leaving a part
    // queued.
    rig.comm.setActive(false);
    rig.sent.clear();
    QCOMPARE(rig.gsm.SmsSendWaitRefID(QStringLiteral("1"), QStringLiteral("x"), false), QString());
    QCOMPARE(rig.sent, QByteArray());
    QVERIFY(rig.gsm.SentPartQueue().isEmpty());
    QVERIFY(!rig.gsm.IsBusy());
    QVERIFY(events.sent.isEmpty());
}

// Leaves the sent handler unset on purpose. The references must still be matched and logged once
// per part, and the call must still return the last one.
void tst_TmdGsmSend::withoutSentHandler()
{
    GsmSessionRig rig;
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    rig.sim.state().nextReference = 3;
    QCOMPARE(rig.gsm.SmsSendWaitRefID(QStringLiteral("1"), latin200(), false), QStringLiteral(" 4"));
    QVERIFY(rig.gsm.SentPartQueue().isEmpty());
    QCOMPARE(rig.log.count(QStringLiteral("mdGsm: Sms Sent Notify:  3")), 1);
    QCOMPARE(rig.log.count(QStringLiteral("mdGsm: Sms Sent Notify:  4")), 1);
}

void tst_TmdGsmSend::messageObjectWithoutCutting()
{
    GsmSessionRig rig;
    SendEvents events(rig.gsm);
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    // This overload works on the caller's own object and changes it, as the checks on the service
    // centre and part id show.
    TmdPduSms sms(false);
    sms.setPhone(QStringLiteral("+4912345"));
    sms.setServiceCenter(QStringLiteral("+4900000"));
    sms.setAutoCutText(false);
    sms.setText(latin200());
    // Has to be read before the send, since the object is given the value the counter has at that
    // moment.
    const int partId = rig.gsm.IdMultiPartPDU();
    QCOMPARE(rig.gsm.SmsSendWaitRefID(&sms), QStringLiteral(" 1"));
    // One part with the first part's worth of text; the service centre was
    // cleared and the part id taken from the session.
    QCOMPARE(rig.sim.record().size(), 1);
    // Without cutting, the text beyond one part is not sent at all: there is one submission,
    // holding the first PartMaxLen characters.
    QCOMPARE(rig.sim.record().at(0).submission.text, latin200().left(sms.PartMaxLen()));
    QCOMPARE(sms.ServiceCenter(), QString());
    QCOMPARE(sms.PartId(), partId);
    QVERIFY(!sms.Incoming());
    QVERIFY(rig.log.containsText(QStringLiteral("SmsSendWaitRefID (pdu) done:  1")));
}

void tst_TmdGsmSend::sendUsesProperties()
{
    GsmSessionRig rig;
    SendEvents events(rig.gsm);
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    rig.gsm.setPhoneNumber(QStringLiteral("+70001112233"));
    rig.gsm.setText(QStringLiteral("from properties"));
    // Starts the send and returns with the session still busy. The result is collected by the
    // separate wait two lines below.
    rig.gsm.Send();
    QVERIFY(rig.gsm.IsBusy());
    QVERIFY(rig.gsm.SmsSendWait());
    QCOMPARE(events.sent.size(), 1);
    // The number reads back from the message object without its plus sign, unlike the string that
    // was set.
    QCOMPARE(events.sent.at(0).phone, QStringLiteral("70001112233"));
    QCOMPARE(events.sent.at(0).text, QStringLiteral("from properties"));
}

void tst_TmdGsmSend::callDuringSendStillCompletes()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    SendEvents events(rig.gsm);
    QStringList rings;
    rig.gsm.setOnRing([&](QObject *, const QString &number) { rings << number; });
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    rig.sim.state().nextReference = 9;
    // A caller's number arrives between the prompt and the reference.
    bool injected = false;
    // Replaces the rig's own recording of outgoing data, so it appends to the same buffer itself.
    // The flag is set before the notice is sent, so data the session may send in response cannot
    // trigger a second one.
    rig.gsm.setOnDataSend([&](QObject *, const char *buffer, int len, bool, bool &) {
        rig.sent.append(buffer, len);
        // Ctrl-Z ends the PDU, so this is the moment when the session has sent everything and
        // waits only for the reference.
        if (!injected && QByteArray(buffer, len).endsWith("\x1a")) {
            injected = true;
            rig.sim.sendUnsolicited("+CLIP: \"+79990001122\",145");
        }
    });
    QCOMPARE(rig.gsm.SmsSendWaitRefID(QStringLiteral("1"), QStringLiteral("x"), false), QStringLiteral(" 9"));
    QVERIFY(injected);
    QCOMPARE(rings, QStringList({ "+79990001122" }));
    QCOMPARE(events.sent.size(), 1);
    QVERIFY(!rig.gsm.IsBusy());
}

void tst_TmdGsmSend::referenceWithAcknowledgementPdu()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    SendEvents events(rig.gsm);
    // A modem that appends the SMS-SUBMIT-REPORT after the reference
    // (TS 27.005 3.5.1, +CMGS: <mr>[,<ackpdu>]).
    const QString profile = rig.dir.filePath(QStringLiteral("ack.json"));
    QFile file(profile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // In the raw string the \r\n stay as JSON escapes and become real line ends only when the
    // profile is parsed. The simulator puts the reference in place of {mr}.
    file.write(R"({"name": "ack", "cmgs_reply": "\r\n+CMGS: {mr},0001000000\r\n\r\nOK\r\n"})");
    // Closing flushes the buffered text to disk, which must happen before the simulator is started
    // with this profile.
    file.close();
    ModemSim::Options options;
    options.model = QStringLiteral("Nokia 6230i");
    options.profileFile = profile;
    // The simulator needs its own options here, so starting it, opening the port and waiting for
    // the initialisation are separate steps in this order.
    QVERIFY(rig.startSim(options));
    QVERIFY(rig.open());
    QVERIFY(rig.waitAfterInit());
    rig.sim.state().nextReference = 12;
    QCOMPARE(rig.gsm.SmsSendWaitRefID(QStringLiteral("1"), QStringLiteral("x"), false),
             QStringLiteral(" 12,0001000000"));
    QCOMPARE(events.sent.size(), 1);
    QCOMPARE(events.sent.at(0).mem, QStringLiteral(" 12,0001000000"));
    // The reference is followed by more text, so the id is 0 here, and a caller who needs the 12
    // has to take it from the text.
    QCOMPARE(events.sent.at(0).id, 0);
}

// Runs the tests under a QCoreApplication, which gives the session an event loop without needing a
// display. The moc file is included below because a class with Q_OBJECT is defined in this source
// file.
QTEST_GUILESS_MAIN(tst_TmdGsmSend)
#include "tst_tmdgsm_send.moc"
