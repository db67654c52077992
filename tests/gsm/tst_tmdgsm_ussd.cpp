// USSD requests of the GSM session against the virtual modem (TS 27.007 7.15
// +CUSD, TS 23.038 data coding schemes), a request asked for while a long
// message is being sent (the session's gate), and the identity of the modem
// and its SIM (IMEI, ICCID). A USSD request is handed over from another
// thread here: run under ThreadSanitizer in CI.

#include "GsmSessionRig.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Fixes the model, so that rows differ by their quirks alone; identity() sets its own IMEI and
// ICCID on top before the modem starts.
ModemSim::Options withQuirks(const QStringList &quirks)
{
    ModemSim::Options options;
    options.model = QStringLiteral("Huawei E220");
    options.quirks = quirks;
    return options;
}

// The pieces are 16 characters long up to number 9 and 17 after it, so the loop stops at 415 and
// the cut gives 400 exactly. Every character is in the GSM default alphabet: 153 fit in a part of
// a long message, so 400 make three parts (153 + 153 + 94), the count
// requestDuringLongSendWaitsItsTurn() relies on.
QString latin400()
{
    QString text;
    for (int i = 0; text.size() < 400; ++i)
        text += QStringLiteral("Long message %1. ").arg(i);
    return text.left(400);
}

} // namespace

// Each test function builds its own rig, and a data-driven one does so for every row, so quirks,
// character set and counters do not leak from one case to the next. The checks look from both
// ends: rig.sent holds what the session wrote, rig.sim.state() what the modem made of it.
class tst_TmdGsmUssd : public QObject
{
    Q_OBJECT

private slots:
    void answer_data();
    void answer();
    void silentNetworkTimesOut();
    void hostileCodeRefusedBeforeTheModem_data();
    void hostileCodeRefusedBeforeTheModem();
    void resultWithoutRequestIsNotAnAnswer();
    void requestDuringLongSendWaitsItsTurn();
    void identity_data();
    void identity();
};

// A row sets up the modem and names the outcome at once: reply, dcs and mode go into the simulated
// answer and are also what answer() expects back. In the rows without a reply the dcs given here
// is not the expected one, since a result code without a string carries none.
void tst_TmdGsmUssd::answer_data()
{
    QTest::addColumn<QStringList>("quirks");
    QTest::addColumn<QByteArray>("charset"); // the modem's +CSCS
    QTest::addColumn<QString>("reply");      // what the network says
    QTest::addColumn<int>("dcs");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("delayMs");        // of the +CUSD after the OK
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("error");      // a part of the error text

    const QStringList none;
    const int ok = UssdReply::NoFailure;
    QTest::newRow("7-bit packed in hex") << QStringList{"cusd-packed"} << QByteArray("IRA")
                                         << QStringLiteral("Balance: 12.34 RUB") << 15 << 0 << 0 << ok << QString();
    // Seven characters take 49 of the 56 bits in seven octets. The seven bits left over are enough
    // for an eighth character, which must not show up in the text.
    QTest::newRow("7-bit packed, CR in the spare bits") << QStringList{"cusd-packed"} << QByteArray("IRA")
                                                        << QStringLiteral("1234567") << 15 << 0 << 0 << ok << QString();
    // 72 is 0x48: the general group, not compressed, UCS2 alphabet.
    QTest::newRow("UCS2 in hex") << none << QByteArray("IRA") << QStringLiteral("Баланс: 123,45 р.") << 72 << 0 << 0
                                 << ok << QString();
    QTest::newRow("plain text in IRA") << none << QByteArray("IRA") << QStringLiteral("Balance: 12.34 RUB") << 15 << 0
                                       << 0 << ok << QString();
    // The underscore and the at sign have other codes in the GSM alphabet than in ASCII (0x11 and
    // 0x00), so this text survives only if the reply is read by the modem's character set.
    QTest::newRow("plain text in GSM") << none << QByteArray("GSM") << QStringLiteral("Bonus_5 @ home") << 15 << 0
                                       << 0 << ok << QString();
    // The code goes out in UCS2 too, or the modem would not know it.
    QTest::newRow("default alphabet under UCS2") << none << QByteArray("UCS2") << QStringLiteral("Balance 5") << 15
                                                 << 0 << 0 << ok << QString();
    // The line ends are inside the quotes, so the result code goes on over three lines. Mode 1
    // means the network waits for the user, which makes answer() expect the closing AT+CUSD=2.
    QTest::newRow("menu over lines, session closed") << none << QByteArray("IRA")
                                                     << QStringLiteral("Menu\r\n1. Balance\r\n2. Tariff") << 15 << 1 << 0
                                                     << ok << QString();
    // The result code comes while the command still waits for its OK; it has to be kept for the
    // request and not dropped with the command's reply.
    QTest::newRow("before the OK") << QStringList{"cusd-before-ok"} << QByteArray("IRA")
                                   << QStringLiteral("Balance: 7 RUB") << 15 << 0 << 0 << ok << QString();
    // Longer than the time-out of a command line: the wait is the request's own.
    QTest::newRow("seconds after the OK") << none << QByteArray("IRA") << QStringLiteral("Balance: 8 RUB") << 15 << 0
                                          << 1500 << ok << QString();
    QTest::newRow("terminated by network") << none << QByteArray("IRA") << QString() << 15 << 2 << 0
                                           << int(UssdReply::NetworkEnded)
                                           << QStringLiteral("сеанс USSD завершен сетью");
    QTest::newRow("not supported") << none << QByteArray("IRA") << QString() << 15 << 4 << 0
                                   << int(UssdReply::NetworkEnded) << QStringLiteral("операция не поддерживается");
    // The network itself reports this time-out with mode 5. It is a failure apart from NoAnswer,
    // where no result code comes at all; see silentNetworkTimesOut().
    QTest::newRow("network time-out") << none << QByteArray("IRA") << QString() << 15 << 5 << 0
                                      << int(UssdReply::NetworkTimedOut)
                                      << QStringLiteral("истекло время ожидания сети");
}

void tst_TmdGsmUssd::answer()
{
    QFETCH(QStringList, quirks);
    QFETCH(QByteArray, charset);
    QFETCH(QString, reply);
    QFETCH(int, dcs);
    QFETCH(int, mode);
    QFETCH(int, delayMs);
    QFETCH(int, failure);
    QFETCH(QString, error);

    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    // The order matters: the modem must run before the port opens, and the start-up commands must
    // be over before the settings below are changed. The && stops at the first step that fails.
    QVERIFY(rig.startSim(withQuirks(quirks)) && rig.open() && rig.waitAfterInit());
    // Shorter than the 1500 ms delay of the slowest row, so that row passes only if the wait for
    // the result code does not use this time-out.
    rig.gsm.setTimeOut(1000);
    // Set in the modem directly, after the start-up: the session has not set it itself and must
    // encode the code and read the answer by the set now in force.
    rig.sim.state().cscs = charset;
    rig.sim.setUssdDelay(delayMs);
    // The second field is false for an empty reply; the answer then has no string and its dcs is
    // expected to be -1 below.
    rig.sim.setUssdAnswer("*100#", ModemSimUssdAnswer { reply, !reply.isEmpty(), dcs, mode, false });

    // Drops the start-up traffic, so that the counts below cover this one request.
    rig.sent.clear();
    const UssdReply answer = rig.gsm.Ussd(QStringLiteral("*100#"));
    QCOMPARE(int(answer.failure()), failure);
    QCOMPARE(answer.ok(), failure == UssdReply::NoFailure);
    QCOMPARE(answer.mode(), mode);
    QCOMPARE(answer.text(), reply);
    QCOMPARE(answer.dcs(), reply.isEmpty() ? -1 : dcs);
    QVERIFY2(answer.errorString().contains(error), qPrintable(answer.errorString()));
    // The modem lists the code after decoding it, so *100# is expected under UCS2 as well. The
    // count on the next line stops at the comma because the string after it depends on the
    // character set.
    QCOMPARE(rig.sim.state().ussdRequests, QList<QByteArray> { "*100#" });
    QCOMPARE(rig.sentCount("AT+CUSD=1,"), 1);
    // The network's session is left open only while it waits for the user,
    // and the session closes it then.
    QCOMPARE(rig.sentCount("AT+CUSD=2\r"), mode == UssdReply::FurtherActionRequired ? 1 : 0);
    QVERIFY(!rig.sim.state().ussdOpen);
    // The session is free for the next command.
    QCOMPARE(rig.gsm.PINGetStatus(), QStringLiteral("Ready"));
}

// Covers both ends of a time-out: the request gives up at its own limit and is cancelled, and a
// result code that arrives afterwards does not become the answer to the request that follows.
void tst_TmdGsmUssd::silentNetworkTimesOut()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    QVERIFY(rig.openReady(QStringLiteral("Huawei E220")));
    QCOMPARE(rig.sim.control(QStringLiteral("ussd *102# silent")), QStringLiteral("OK"));

    QElapsedTimer clock;
    clock.start();
    const UssdReply answer = rig.gsm.Ussd(QStringLiteral("*102#"), 1500ms);
    // 100 ms less than the limit, to leave room for coarse timers; the point is that the request
    // did not give up early.
    QVERIFY2(clock.elapsed() >= 1400, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(int(answer.failure()), int(UssdReply::NoAnswer));
    QVERIFY(!answer.ok());
    // No result code was read, so there is no mode to tell.
    QCOMPARE(answer.mode(), -1);
    QVERIFY2(answer.errorString().contains(QStringLiteral("Сеть не ответила на запрос USSD *102# за 1,5 с")),
             qPrintable(answer.errorString()));
    QCOMPARE(rig.sim.state().ussdRequests, QList<QByteArray> { "*102#" });
    // The request the network may still answer is cancelled.
    QCOMPARE(rig.sim.state().ussdCancels, 1);

    // An answer that comes late is no answer to the next request.
    rig.sim.sendUnsolicited("+CUSD: 0,\"Late\",15");
    // Waits until the session has read the late result and set it aside. Without this the next
    // request could start first and the line would arrive while it is in hand, which is another
    // case.
    QVERIFY(QTest::qWaitFor([&] { return rig.log.containsText(QStringLiteral("without a request in hand")); }));
    const UssdReply next = rig.gsm.Ussd(QStringLiteral("*100#"));
    QVERIFY2(next.ok(), qPrintable(next.errorString()));
    // The modem's answer to *100# when a test sets none; it differs from "Late", so a mix-up would
    // show.
    QCOMPARE(next.text(), QStringLiteral("Balance: 100.00 RUB"));
}

// The reason is the part of the error text that names the offending character or length, so a code
// refused on other grounds fails the test.
void tst_TmdGsmUssd::hostileCodeRefusedBeforeTheModem_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("reason");
    // A semicolon separates commands on one AT line: D123; would be a dial command of its own.
    QTest::newRow("a command after the code") << QStringLiteral("*100#;D123;") << QStringLiteral("«;»");
    QTest::newRow("AT") << QStringLiteral("AT") << QStringLiteral("«A»");
    // Every character is allowed here, so the length alone must refuse it; checkCode_data() in the
    // UssdReply tests puts the limit at 32.
    QTest::newRow("100 characters") << QString(100, QLatin1Char('1')) << QStringLiteral("длина 100");
    // The quote would close the string of AT+CUSD, and the rest would run as further commands,
    // here one that deletes the stored messages.
    QTest::newRow("a quote ending the string") << QStringLiteral("*100#\",15;+CMGD=1,4;+CUSD=1,\"")
                                               << QStringLiteral("«\"»");
    // A carriage return ends a command line, so what follows would be a line of its own. The error
    // gives the code point, as the raw character would break the message.
    QTest::newRow("a line end") << QStringLiteral("*100#\rAT+CFUN=0\r") << QStringLiteral("U+000D");
    QTest::newRow("empty") << QString() << QStringLiteral("пуст");
}

void tst_TmdGsmUssd::hostileCodeRefusedBeforeTheModem()
{
    QFETCH(QString, code);
    QFETCH(QString, reason);

    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    QVERIFY(rig.openReady(QStringLiteral("Huawei E220")));
    rig.sent.clear();
    // Taken after the start-up, whose command lines count too; the comparison at the end is
    // against this value, not zero.
    const int lines = rig.sim.counters().commandLines;

    const UssdReply answer = rig.gsm.Ussd(code);
    QCOMPARE(int(answer.failure()), int(UssdReply::BadCode));
    QVERIFY(!answer.ok());
    QVERIFY2(answer.errorString().startsWith(QStringLiteral("Код USSD отклонен: ")), qPrintable(answer.errorString()));
    QVERIFY2(answer.errorString().contains(reason), qPrintable(answer.errorString()));
    QVERIFY(rig.log.containsText(answer.errorString()));
    // Nothing went to the modem, and nothing reached it.
    QCOMPARE(rig.sent, QByteArray());
    // Bytes on their way need time to reach the modem; comparing the counter at once could pass
    // too early.
    QTest::qWait(100);
    QCOMPARE(rig.sim.counters().commandLines, lines);
    QVERIFY(rig.sim.state().ussdRequests.isEmpty());
}

void tst_TmdGsmUssd::resultWithoutRequestIsNotAnAnswer()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    QVERIFY(rig.openReady(QStringLiteral("Huawei E220")));
    // A network-initiated USSD with a text over two lines.
    rig.sim.sendUnsolicited("+CUSD: 0,\"Promo\r\nBonus\",15");
    // The request below must start after this result has been read, or it would count as an answer
    // to it. The second line, Bonus",15, belongs to the same result code.
    QVERIFY(QTest::qWaitFor([&] { return rig.log.containsText(QStringLiteral("without a request in hand")); }));
    rig.sim.setUssdAnswer("*100#", ModemSimUssdAnswer { QStringLiteral("Balance: 3 RUB"), true, 15, 0, false });
    const UssdReply answer = rig.gsm.Ussd(QStringLiteral("*100#"));
    QVERIFY2(answer.ok(), qPrintable(answer.errorString()));
    QCOMPARE(answer.text(), QStringLiteral("Balance: 3 RUB"));
}

// The send runs on this thread and the request comes from another. The slot holds the send after
// its first part until the request is seen waiting in the gate, so the overlap does not depend on
// timing; the order of the bytes in rig.sent then shows who went first.
void tst_TmdGsmUssd::requestDuringLongSendWaitsItsTurn()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    QVERIFY(rig.openReady(QStringLiteral("Huawei E220")));
    rig.sim.setSubmitDelay(300);
    rig.sim.setUssdAnswer("*100#", ModemSimUssdAnswer { QStringLiteral("Balance: 9 RUB"), true, 15, 0, false });

    // The asker writes the answer before it sets this flag, and the answer is read here only after
    // join(), so it needs no lock of its own.
    std::atomic<bool> done { false };
    UssdReply answer;
    std::thread asker;
    bool queuedDuringSend = false;
    int bodies = 0;
    QObject::connect(&rig.gsm, &TmdCustomATProcessor::messageBodySent, &rig.gsm, [&] {
        // The signal comes once for each part; a second thread assigned to asker while the first
        // is still joinable would end the program.
        if (++bodies != 1)
            return;
        // The first part is out: the request is asked for now, from another
        // thread, and is waiting in the gate before the send goes on.
        asker = std::thread([&] {
            answer = rig.gsm.Ussd(QStringLiteral("*100#"));
            done = true;
        });
        // The limit keeps a request that never reaches the gate from blocking the send for good.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!rig.gsm.Gate()->hasWaiting() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        // Only noted here and checked after the join: a QVERIFY that fails inside the lambda would
        // leave the lambda, not the test.
        queuedDuringSend = rig.gsm.Gate()->hasWaiting();
    });

    rig.sent.clear();
    const QString text = latin400();
    const QString ref = rig.gsm.SmsSendWaitRefID(QStringLiteral("+79031112233"), text, false);
    // Keeps this thread's events running while the request is carried out; joining straight away
    // would block them.
    QVERIFY(QTest::qWaitFor([&] { return done.load(); }, 20000));
    asker.join();

    QVERIFY(queuedDuringSend);
    QVERIFY(!ref.isEmpty());
    // One record for each of the three parts: the request in between cost none of them.
    QCOMPARE(rig.sim.record().size(), 3);
    QVERIFY2(answer.ok(), qPrintable(answer.errorString()));
    QCOMPARE(answer.text(), QStringLiteral("Balance: 9 RUB"));
    // Not between two lines of the send: after the last part's body.
    const qsizetype ussdAt = rig.sent.indexOf("AT+CUSD=1,");
    // The request asks for the character set before it sends the code, so this query is where its
    // traffic begins.
    const qsizetype charsetAt = rig.sent.indexOf("AT+CSCS?");
    QVERIFY(ussdAt > 0);
    // Ctrl+Z (0x1A) ends each message body, so the last one in the traffic marks the end of the
    // third part.
    QVERIFY(charsetAt > rig.sent.lastIndexOf('\x1a'));
    QVERIFY(ussdAt > charsetAt);
}

void tst_TmdGsmUssd::identity_data()
{
    QTest::addColumn<QStringList>("quirks");
    QTest::addColumn<QString>("imei");
    QTest::addColumn<QString>("iccid");
    QTest::addColumn<bool>("bySimFile"); // read with AT+CRSM

    QTest::newRow("AT+CCID") << QStringList() << QStringLiteral("490154203237518")
                             << QStringLiteral("89701012345678901234") << false;
    // With this quirk AT+CCID gives no number, and the session must fall back to reading the SIM
    // file.
    QTest::newRow("EF_ICCID with AT+CRSM") << QStringList { "no-ccid" } << QStringLiteral("356938035643809")
                                           << QStringLiteral("89701991234567890127") << true;
    // The file has room for 20 digits, two to a byte. A 19-digit number leaves one half byte over,
    // filled with F, which must not appear in the result.
    QTest::newRow("19 digits, F filler in EF_ICCID") << QStringList { "no-ccid" }
                                                     << QStringLiteral("353918054201293")
                                                     << QStringLiteral("8970199123456789012") << true;
}

void tst_TmdGsmUssd::identity()
{
    QFETCH(QStringList, quirks);
    QFETCH(QString, imei);
    QFETCH(QString, iccid);
    QFETCH(bool, bySimFile);

    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    ModemSim::Options options = withQuirks(quirks);
    options.imei = imei;
    options.iccid = iccid;
    QVERIFY(rig.startSim(options) && rig.open() && rig.waitAfterInit());
    // The start-up reads the IMEI; the ICCID is asked for after it.
    QCOMPARE(rig.gsm.DeviceIMEI(), imei);
    QVERIFY(rig.gsm.DeviceICCID().isEmpty());

    rig.sent.clear();
    QCOMPARE(rig.gsm.ReadIMEI(), imei);
    // An exact match: the IMEI known from the start-up is asked for again, with this command and
    // no other.
    QCOMPARE(rig.sent, QByteArray("AT+CGSN\r"));
    rig.sent.clear();
    QCOMPARE(rig.gsm.ReadICCID(), iccid);
    QCOMPARE(rig.gsm.DeviceICCID(), iccid);
    // Tried first in every row, also where it fails and AT+CRSM has to follow.
    QCOMPARE(rig.sentCount("AT+CCID\r"), 1);
    // 12258 is 0x2FE2, the identifier of EF_ICCID; 176 is READ BINARY, from offset 0, for the
    // file's 10 bytes.
    QCOMPARE(rig.sentCount("AT+CRSM=176,12258,0,0,10\r"), bySimFile ? 1 : 0);

    // Another SIM may answer after the port is opened again.
    rig.comm.setActive(false);
    QVERIFY(rig.gsm.DeviceICCID().isEmpty());
    QVERIFY(rig.gsm.DeviceIMEI().isEmpty());
}

// Gives the tests a QCoreApplication, whose event loop the rig and qWaitFor() need, without a
// display.
QTEST_GUILESS_MAIN(tst_TmdGsmUssd)
#include "tst_tmdgsm_ussd.moc"
