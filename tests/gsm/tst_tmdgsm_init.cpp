// Start-up of the GSM session: driver detection, identity, PIN, memories,
// battery and signal, start-up errors, the state stack.

#include "BuiltinDrivers.h"
#include "GsmSessionRig.h"
#include "TATCommand.h"

#include <QtTest>

// Drives the GSM session through its start-up and checks what it sent, logged and now holds. Tests
// that need a modem build a GsmSessionRig: they set the session's options, start the simulated
// modem, open the port and wait for the after-init event. Options come before the open because
// driver detection is over when open returns, and the remaining start-up lines go out as the event
// loop runs. rig.sent, the log and the simulator's state are then compared with the expected
// dialogue. The other tests call the parsers, the placeholder expansion or a bare session with no
// port at all.
class tst_TmdGsmInit : public QObject
{
    Q_OBJECT

private slots:
    void creationDefaults();
    // QtTest pairs a slot with the slot of the same name plus _data and calls that one first to
    // fill the table. Renaming one of the two without the other breaks the pair.
    void autodetect_data();
    void autodetect();
    void autodetectUnknownModemUsesDriverZero();
    void autodetectWithoutDrivers();
    void selectedDriverWithoutDetection();
    void afterInitIdentity();
    void pinReadySkipsEntry();
    void pinNeeded_data();
    void pinNeeded();
    void wrongPin_data();
    void wrongPin();
    void initErrors_data();
    void initErrors();
    void initCommandsFollowRingSetUp();
    void noticeDuringStartUp_data();
    void noticeDuringStartUp();
    void closingClearsIdentityButNotImsi();
    void signalAndBattery();
    void newSmsModeSendsOnlyOnChange();
    void parsePinStatus_data();
    void parsePinStatus();
    void replyStripPrefix_data();
    void replyStripPrefix();
    void replyParsers_data();
    void replyParsers();
    void updateWithoutLinkDoesNothing();
    void placeholders();
};

void tst_TmdGsmInit::creationDefaults()
{
    TmdGsm gsm;
    const auto drivers = BuiltinDrivers::list();
    // A driver added to or taken from the built-in list changes this count, and so does a shift of
    // the last index, 17, checked below. Selecting by number depends on the order staying as it
    // is.
    QCOMPARE(drivers.size(), 18);
    QCOMPARE(gsm.DriverCount(), 18);
    for (int i = 0; i < gsm.DriverCount(); ++i) {
        // The session must keep its drivers in the order of the built-in list: autodetect() uses a
        // position in that list as the expected DriverIndex.
        QCOMPARE(gsm.Drivers(i)->Caption(), drivers.at(i).first);
        // Every built-in driver text was found and parsed.
        QVERIFY2(gsm.Drivers(i)->CommandCount() > 0, qPrintable(drivers.at(i).first));
    }
    QCOMPARE(gsm.Drivers(0)->Caption(), QStringLiteral("Nokia 6230i"));
    QCOMPARE(gsm.Drivers(17)->Caption(), QStringLiteral("ZTE"));
    QCOMPARE(gsm.DriverIndex(), 0);
    QVERIFY(gsm.Autodetect());
    QCOMPARE(gsm.MemoryRead(), QStringLiteral("SM"));
    QCOMPARE(gsm.MemoryWrite(), QStringLiteral("SM"));
    QCOMPARE(gsm.MemorySpecial(), QString());
    QCOMPARE(gsm.NewSmsMode(), nsmNotifyOnly);
    QCOMPARE(gsm.TimeOut(), 7000u);
    QVERIFY(!gsm.IsBusy());
    QCOMPARE(gsm.PINStatus(), pinUnknown);
    QCOMPARE(gsm.SignalQualityMax(), 0);
    QCOMPARE(gsm.LogPrefix(), QStringLiteral("mdGsm: "));

    // Driver lines are numbered by name, whatever the case.
    const TmdCustomATDriver *d = gsm.Drivers(0);
    QVERIFY(d->IndexOfCommand(gsmSmsSendPdu, 2) >= 0);
    QVERIFY(d->IndexOfCommand(gsmDetect, 1) >= 0);
    QVERIFY(d->IndexOfSetting(gsmPhoneBookMem, pltSim) >= 0);
}

void tst_TmdGsmInit::autodetect_data()
{
    QTest::addColumn<int>("index");
    const auto drivers = BuiltinDrivers::list();
    for (int i = 0; i < drivers.size(); ++i)
        QTest::newRow(qPrintable(drivers.at(i).first)) << i;
}

// Starts the simulator under the caption of each built-in driver in turn and expects detection to
// settle on that very driver, not on an earlier one in the list that also fits the replies.
void tst_TmdGsmInit::autodetect()
{
    QFETCH(int, index);
    const QString caption = BuiltinDrivers::list().at(index).first;
    GsmSessionRig rig;
    // Declared after rig, so it is destroyed first, while rig.log still exists. Swapping the two
    // declarations would leave it with a dangling reference.
    DumpLogOnFailure dump { rig.log };
    QVERIFY(rig.startSim(caption));
    QVERIFY(rig.open());
    // Detection is over when the port has opened; count its commands now,
    // before the start-up queue asks for the identity again.
    const QByteArray detection = rig.sent;
    QCOMPARE(rig.gsm.DriverIndex(), index);
    QCOMPARE(rig.gsm.Driver()->Caption(), caption);
    QCOMPARE(rig.log.count(QStringLiteral("mdGsm: === Autodetect driver: ") + caption), 1);
    // Several drivers may be tested by the same identity query, yet the modem may see it once at
    // most. Zero is allowed too, since detection may end before a query is needed.
    for (const char *command : { "ATI\r", "ATI3\r", "ATI0\r", "AT+CGMI\r", "AT+CGMM\r" })
        QVERIFY2(detection.count(command) <= 1, command);
    // The flag must be down again after detection, so that later commands are answered by the
    // modem itself.
    QVERIFY(!rig.gsm.CashReply());
    QVERIFY(rig.waitAfterInit());
    QVERIFY(!rig.gsm.IsBusy());
}

// When no driver recognises the modem, the session falls back to driver 0 and still starts up.
void tst_TmdGsmInit::autodetectUnknownModemUsesDriverZero()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    QVERIFY(rig.startSim(QStringLiteral("Generic")));
    QVERIFY(rig.open());
    QCOMPARE(rig.gsm.DriverIndex(), 0);
    QCOMPARE(rig.log.count(QStringLiteral("mdGsm: === Autodetect failed. Use default driver: Nokia 6230i")), 1);
    for (const char *command : { "ATI\r", "ATI3\r", "ATI0\r", "AT+CGMI\r", "AT+CGMM\r" })
        QVERIFY2(rig.sent.count(command) <= 1, command);
    // The query counts above must be taken before this wait, because the start-up queue may ask
    // for the identity again and push a count to 2.
    QVERIFY(rig.waitAfterInit());
    // The fallback driver's own start-up lines still read the identity of the unknown modem.
    QCOMPARE(rig.gsm.DeviceManufacturer(), QStringLiteral("Pelicar"));
}

// With the driver list emptied there is nothing to detect or fall back to. Opening must still
// succeed, and start-up must end without leaving the session busy.
void tst_TmdGsmInit::autodetectWithoutDrivers()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    rig.gsm.DriversClearAll();
    QCOMPARE(rig.gsm.DriverCount(), 0);
    QVERIFY(rig.startSim(QStringLiteral("Nokia 6230i")));
    QVERIFY(rig.open());
    // The caption after the colon is empty here, as no driver exists to be named.
    QVERIFY(rig.log.containsText(QStringLiteral("=== Autodetect failed. Use default driver: ")));
    // -1 stands for no driver at all, unlike an unknown modem with drivers present, which gives 0.
    QCOMPARE(rig.gsm.DriverIndex(), -1);
    QVERIFY(!rig.gsm.CashReply());
    // The default driver has no commands: the start-up queue ends at once.
    QVERIFY(rig.waitAfterInit());
    QCOMPARE(rig.gsm.StateDepth(), 0);
    QVERIFY(!rig.gsm.IsBusy());
}

void tst_TmdGsmInit::selectedDriverWithoutDetection()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    // Both settings must be made before the port opens, since opening is what would start
    // detection. Index 7 is the Siemens A65, the model simulated below, so the driver fits the
    // modem.
    rig.gsm.setAutodetect(false);
    QVERIFY(rig.gsm.setDriverIndex(7));
    QVERIFY(rig.startSim(QStringLiteral("Siemens A65")));
    QVERIFY(rig.open());
    QCOMPARE(rig.log.count(QStringLiteral("mdGsm: === Use selected driver: Siemens A65")), 1);
    // Only the first start-up line has gone out yet: nothing was detected.
    QCOMPARE(rig.sent, QByteArray("AT\r"));
    QVERIFY(rig.waitAfterInit());
    // Counting the bare prefix covers ATI, ATI0 and ATI3 in one check, this time over the whole
    // start-up.
    QCOMPARE(rig.sent.count("ATI"), 0);
    QCOMPARE(rig.gsm.DriverIndex(), 7);
}

void tst_TmdGsmInit::afterInitIdentity()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    QString manufacturer, model, imei;
    // The identity is copied inside the callback, so the checks below prove that it was already
    // known when the event fired, not merely once openReady() had returned.
    rig.gsm.setOnAfterInit([&](QObject *sender) {
        // A failing QCOMPARE normally returns from the lambda alone, not from the test. The
        // strings would then stay empty and the count below would not rise.
        QCOMPARE(sender, &rig.gsm);
        manufacturer = rig.gsm.DeviceManufacturer();
        model = rig.gsm.DeviceName();
        imei = rig.gsm.DeviceIMEI();
        ++rig.afterInit;
    });
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    const ModemSimModel &m = rig.sim.state().model;
    QCOMPARE(manufacturer, QString::fromLatin1(m.manufacturer));
    QCOMPARE(model, QString::fromLatin1(m.model));
    QCOMPARE(imei, QString::fromLatin1(m.imei));
    QCOMPARE(rig.gsm.DeviceVersion(), QString::fromLatin1(m.revision));
    QCOMPARE(rig.gsm.DeviceIMSI(), QString::fromLatin1(m.imsi));
    // Memory types of the Nokia 6230i driver: write ME,SM / read ME,SM / special MT.
    QCOMPARE(rig.gsm.MemTypesWrite(), QStringList({ "ME", "SM" }));
    QCOMPARE(rig.gsm.MemTypesRead(), QStringList({ "ME", "SM" }));
    QCOMPARE(rig.gsm.MemTypesSpecial(), QStringList({ "MT" }));
    // +CPMS? named the three memories with their counts.
    QCOMPARE(rig.gsm.MemoryRead(), QString::fromLatin1(rig.sim.state().mem1));
    QCOMPARE(rig.gsm.MemReadTotal(), rig.sim.state().storageTotal(rig.sim.state().mem1));
    QCOMPARE(rig.gsm.MemReadUsed(), 0);
    QCOMPARE(rig.gsm.GsmAT(), gtNokia);
    // Start-up must announce its end exactly once. A second event would make the application
    // repeat its after-init work.
    QCOMPARE(rig.afterInit, 1);
    // PDU mode and the notifications were set up.
    QCOMPARE(rig.sim.state().cmgf, 0);
    QVERIFY(rig.sim.state().clip);
    // This is the line for nsmNotifyOnly, the mode a new session has: the second value, 1, asks
    // for a +CMTI notice of a stored message rather than the message itself.
    QCOMPARE(rig.sentCount("AT+CNMI=2,1,,2\r"), 1);
}

// A PIN set by the user must not be sent to a SIM that reports READY.
void tst_TmdGsmInit::pinReadySkipsEntry()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    rig.gsm.setPIN(QStringLiteral("1234"));
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    QCOMPARE(rig.gsm.PINStatus(), pinReady);
    QCOMPARE(rig.sentCount("AT+CPIN?\r"), 1);
    // The prefix ends in "=", so it matches the entry of a PIN but not the query AT+CPIN? counted
    // above.
    QCOMPARE(rig.sentCount("AT+CPIN="), 0);
    // The IMEI query comes after the PIN line in the queue. Seeing it shows that the skipped line
    // did not stop the start-up.
    QCOMPARE(rig.sentCount("AT+CGSN\r"), 1);
    QVERIFY(!rig.gsm.DeviceIMEI().isEmpty());
    QCOMPARE(rig.log.count(QStringLiteral("mdGsm: PIN is READY")), 1);
}

void tst_TmdGsmInit::pinNeeded_data()
{
    QTest::addColumn<QString>("pin");
    QTest::newRow("with PIN") << "4321";
    QTest::newRow("without PIN") << "";
}

// The SIM is locked in both rows. With the right PIN the session unlocks it; without one it must
// send no entry, report the error once and carry on with the queue.
void tst_TmdGsmInit::pinNeeded()
{
    QFETCH(QString, pin);
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    QStringList errors;
    rig.gsm.setOnGsmError([&](QObject *, const QString &text) { errors << text; });
    rig.gsm.setPIN(pin);
    // As the application runs it: a locked SIM refuses the SIM's own queries.
    rig.gsm.setIgnoreInitErrors(true);
    ModemSim::Options options;
    options.model = QStringLiteral("Siemens M35i[t]");
    options.pin = QStringLiteral("4321");
    QVERIFY(rig.startSim(options));
    QVERIFY(rig.open());
    // A SIM still locked refuses the later SIM queries (+CMS ERROR), so wait
    // for the IMEI rather than for the end of start-up.
    if (pin.isEmpty())
        QVERIFY(QTest::qWaitFor([&] { return !rig.gsm.DeviceIMEI().isEmpty(); }, 20000));
    else
        QVERIFY(rig.waitAfterInit());
    // The status is pinPIN in both rows, even where the PIN was accepted and the simulator is
    // Ready. It holds what the query answered before the entry, so don't read it as the SIM's
    // present state.
    QCOMPARE(rig.gsm.PINStatus(), pinPIN);
    QCOMPARE(rig.log.count(QStringLiteral("mdGsm: PIN is NECESSARY")), 1);
    QCOMPARE(rig.sentCount("AT+CGSN\r"), 1);
    QVERIFY(!rig.gsm.DeviceIMEI().isEmpty());
    if (pin.isEmpty()) {
        QCOMPARE(rig.sentCount("AT+CPIN="), 0);
        QCOMPARE(errors, QStringList({ "+CPIN: SIM PIN" }));
        QCOMPARE(rig.log.count(QStringLiteral("mdGsm: PIN is empty. Entering is skipped.")), 1);
        QCOMPARE(rig.log.count(QStringLiteral("mdGsm: GSM Error: +CPIN: SIM PIN")), 1);
        QVERIFY(rig.sim.state().sim == ModemSimSimState::Pin);
    } else {
        QCOMPARE(rig.sentCount("AT+CPIN=4321\r"), 1);
        QVERIFY(errors.isEmpty());
        QVERIFY(rig.sim.state().sim == ModemSimSimState::Ready);
        // The PIN never reaches the log.
        QVERIFY(!rig.log.containsText(QStringLiteral("4321")));
        QVERIFY(rig.log.containsText(QStringLiteral("AT+CPIN=****")));
    }
}

void tst_TmdGsmInit::wrongPin_data()
{
    QTest::addColumn<bool>("ignoreErrors");
    QTest::newRow("errors stop start-up") << false;
    QTest::newRow("errors ignored") << true;
}

// The SIM expects 4321 and is given 9999. Whether the queue survives the refusal depends on
// setIgnoreInitErrors(), and the IMEI query, queued after the PIN line, shows how far it got.
void tst_TmdGsmInit::wrongPin()
{
    QFETCH(bool, ignoreErrors);
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    rig.gsm.setPIN(QStringLiteral("9999"));
    rig.gsm.setIgnoreInitErrors(ignoreErrors);
    ModemSim::Options options;
    options.model = QStringLiteral("Nokia 6230i");
    options.pin = QStringLiteral("4321");
    QVERIFY(rig.startSim(options));
    QVERIFY(rig.open());
    QVERIFY(QTest::qWaitFor([&] { return rig.log.containsText(QStringLiteral("Enter PIN/PUK is failed!")); }, 20000));
    QCOMPARE(rig.log.count(QStringLiteral("mdGsm: Enter PIN/PUK is failed!")), 1);
    if (ignoreErrors) {
        // The queue went on past the failed PIN line.
        QVERIFY(QTest::qWaitFor([&] { return !rig.gsm.DeviceIMEI().isEmpty(); }, 20000));
        QCOMPARE(rig.sentCount("AT+CGSN\r"), 1);
    } else {
        // The queue stopped at the PIN line: nothing after it goes out.
        QTest::qWait(300);
        QCOMPARE(rig.afterInit, 0);
        QCOMPARE(rig.sentCount("AT+CGSN\r"), 0);
        // A stopped start-up is not unwound: the session stays busy in gsInit, and the after-init
        // event never came. A caller waiting for that event alone would wait on.
        QVERIFY(rig.gsm.IsBusy());
        QCOMPARE(rig.gsm.StateCurrent(), gsInit);
    }
}

void tst_TmdGsmInit::initErrors_data()
{
    QTest::addColumn<bool>("ignoreErrors");
    QTest::newRow("errors stop start-up") << false;
    QTest::newRow("errors ignored") << true;
}

// AT+CMEE=0 stands both before and after the refused command, so its count tells where the queue
// ended: 2 if it went on past the error, 1 if it stopped there. The list also mixes CR LF and
// plain LF, and both must separate commands.
void tst_TmdGsmInit::initErrors()
{
    QFETCH(bool, ignoreErrors);
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    rig.gsm.setIgnoreInitErrors(ignoreErrors);
    // The second extra command is unknown to the modem and answered ERROR.
    rig.gsm.setInitCommands(QStringLiteral("AT+CMEE=0\r\nAT+XNOSUCH\nAT+CMEE=0"));
    QVERIFY(rig.startSim(QStringLiteral("Siemens A65")));
    QVERIFY(rig.open());
    QVERIFY(QTest::qWaitFor([&] { return rig.sent.contains("AT+XNOSUCH\r"); }, 20000));
    if (ignoreErrors) {
        QVERIFY(rig.waitAfterInit());
        QCOMPARE(rig.sentCount("AT+CMEE=0\r"), 2);
        QVERIFY(!rig.gsm.IsBusy());
    } else {
        QVERIFY(QTest::qWaitFor([&] { return rig.log.containsText(QStringLiteral("ERROR Returned !!!")); }, 10000));
        // Gives a command that should not be sent time to appear. Without the wait, the count
        // below could pass simply by being read too early.
        QTest::qWait(300);
        QCOMPARE(rig.afterInit, 0);
        QCOMPARE(rig.sentCount("AT+CMEE=0\r"), 1);
        QVERIFY(rig.gsm.IsBusy());
    }
}

void tst_TmdGsmInit::initCommandsFollowRingSetUp()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    rig.gsm.setInitCommands(QStringLiteral("AT+CMEE=1\r\nAT+CREG?"));
    QVERIFY(rig.openReady(QStringLiteral("Huawei E220")));
    // indexOf gives -1 for a line that was not sent. With clip at 0 or more, the two comparisons
    // below also prove that the other two lines were sent.
    const qsizetype clip = rig.sent.indexOf("AT+CLIP=1\r");
    const qsizetype first = rig.sent.indexOf("AT+CMEE=1\r");
    const qsizetype second = rig.sent.indexOf("AT+CREG?\r");
    QVERIFY(clip >= 0);
    QVERIFY(first > clip);
    QVERIFY(second > first);
    // The extra commands close the start-up: no driver line may follow them, or it could undo what
    // the user set.
    QVERIFY(rig.sent.endsWith("AT+CREG?\r"));
}

namespace {

// A +CMT of a directly delivered message (TS 27.005 3.4.1): the header with
// the TPDU's length and the PDU line.
QList<QByteArray> directNotice(const QString &number, const QString &text)
{
    TmdPduSms sms(true);
    sms.setPhone(number);
    sms.setServiceCenter(QStringLiteral("+79168999100"));
    sms.setDateTime(QDateTime::currentDateTime());
    sms.setText(text);
    const QByteArray pdu = sms.AsPDU().toLatin1();
    // The PDU's first octet gives the size of the service centre field after it. The length in
    // +CMT leaves out both: with a first octet of 07, a PDU of 60 hex digits is 30 octets, and the
    // length is 30 - 1 - 7 = 22.
    const int smscOctets = QByteArray::fromHex(pdu.left(2)).at(0);
    const int length = int(pdu.size() / 2) - 1 - smscOctets;
    return { "+CMT: ," + QByteArray::number(length), pdu };
}

} // namespace

// Each row names a command and the unsolicited lines that the modem sends just before answering
// it, so the notice arrives while the session is waiting for a different reply. The Cyrillic text
// is outside the GSM alphabet and also checks the decoding.
void tst_TmdGsmInit::noticeDuringStartUp_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArrayList>("notice");
    QTest::newRow("+CMT before the PIN status")
        << QByteArray("AT+CPIN?") << directNotice(QStringLiteral("+79160000001"), QStringLiteral("Привет"));
    QTest::newRow("+CMTI before the PIN status") << QByteArray("AT+CPIN?") << QByteArrayList { "+CMTI: \"SM\",1" };
    QTest::newRow("+CLIP before the IMSI") << QByteArray("AT+CIMI")
                                           << QByteArrayList { "+CLIP: \"+79161234567\",145" };
}

void tst_TmdGsmInit::noticeDuringStartUp()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArrayList, notice);
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    // A PIN is set up, but the SIM asks for none: it must not be given one.
    rig.gsm.setPIN(QStringLiteral("1234"));
    QStringList rings;
    rig.gsm.setOnRing([&](QObject *, const QString &number) { rings << number; });
    QStringList received;
    rig.gsm.setOnSmsReceived([&](QObject *, const QString &mem, int id, TmdPduSms *sms) {
        // sms is null when the modem only named a storage place, so the +CMTI row yields "SM:1",
        // while the +CMT row yields the text itself.
        received << (sms ? sms->Text() : QStringLiteral("%1:%2").arg(mem).arg(id));
    });
    QVERIFY(rig.startSim(QStringLiteral("Nokia 6230i")));
    // Must be set before the port opens, because the command it waits for is sent during start-up.
    rig.sim.sendUnsolicitedBefore(command, notice);
    QVERIFY(rig.open());
    QVERIFY(rig.waitAfterInit());
    QVERIFY(rig.sent.contains(command + '\r'));
    // Without this check the test would also pass if the notice had never been sent.
    QCOMPARE(rig.sim.counters().unsolicited, 1);
    // The start-up went on from where the notice cut in: the PIN status was
    // read, the PIN line skipped, every line after it sent.
    QCOMPARE(rig.gsm.PINStatus(), pinReady);
    QVERIFY(rig.sim.state().pinsReceived.isEmpty());
    QCOMPARE(rig.sentCount("AT+CPIN=1234"), 0);
    QCOMPARE(rig.sentCount("AT+CLIP=1\r"), 1);
    QCOMPARE(rig.afterInit, 1);
    QVERIFY(!rig.gsm.DeviceIMSI().isEmpty());
    // And the notice was not lost.
    if (notice.first().startsWith("+CLIP")) {
        // The call has been reported by the end of start-up and is checked at once. Messages may
        // be handed over later, hence the wait in the other branch.
        QCOMPARE(rings, QStringList({ "+79161234567" }));
    } else {
        QVERIFY(QTest::qWaitFor([&] { return !received.isEmpty(); }, 10000));
        QCOMPARE(received, QStringList({ notice.first().startsWith("+CMTI") ? "SM:1" : "Привет" }));
    }
    // Start-up may end with notices still queued. Once they are handled, the state stack must be
    // empty again, or a state was entered and not left.
    QVERIFY(QTest::qWaitFor([&] { return rig.gsm.NoticesPending() == 0; }, 10000));
    QCOMPARE(rig.gsm.StateDepth(), 0);
}

void tst_TmdGsmInit::closingClearsIdentityButNotImsi()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    QVERIFY(rig.openReady(QStringLiteral("Siemens M35i[t]")));
    QVERIFY(!rig.gsm.DeviceManufacturer().isEmpty());
    const QString imsi = rig.gsm.DeviceIMSI();
    QVERIFY(!imsi.isEmpty());
    rig.comm.setActive(false);
    QCOMPARE(rig.gsm.DeviceManufacturer(), QString());
    QCOMPARE(rig.gsm.DeviceName(), QString());
    QCOMPARE(rig.gsm.DeviceVersion(), QString());
    QCOMPARE(rig.gsm.DeviceIMEI(), QString());
    // The IMSI outlives the connection, unlike the other identity fields. After closing, a reader
    // gets the value of the last SIM read.
    QCOMPARE(rig.gsm.DeviceIMSI(), imsi);
    // The readings fail at once on a closed port and keep their values.
    const int quality = rig.gsm.SignalQuality();
    rig.gsm.UpdateSignalInfo();
    QCOMPARE(rig.gsm.SignalQuality(), quality);
    QCOMPARE(rig.gsm.PINGetStatus(), QStringLiteral("Unknown"));
    QVERIFY(!rig.gsm.PINApply());
}

void tst_TmdGsmInit::signalAndBattery()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    rig.sim.state(); // keep defaults: charging 0, level 80, rssi 20
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    QCOMPARE(rig.gsm.SignalQuality(), 20);
    QCOMPARE(rig.gsm.SignalQualityMax(), 31);
    QCOMPARE(rig.gsm.BatteryIsCharging(), false);
    QCOMPARE(rig.gsm.BatteryLevel(), 80);

    // The simulator is changed behind the open session, which must notice nothing until the Update
    // calls below ask again. These calls return with the reply already parsed, so no wait is
    // needed. An rssi of 99 is reported as 0 of 31.
    rig.sim.state().rssi = 99; // not known
    rig.sim.state().batteryCharging = 1;
    rig.sim.state().batteryLevel = 55;
    rig.gsm.UpdateSignalInfo();
    rig.gsm.UpdateBatteryInfo();
    QCOMPARE(rig.gsm.SignalQuality(), 0);
    QCOMPARE(rig.gsm.SignalQualityMax(), 31);
    QCOMPARE(rig.gsm.BatteryIsCharging(), true);
    QCOMPARE(rig.gsm.BatteryLevel(), 55);

    QCOMPARE(rig.gsm.PINGetStatus(), QStringLiteral("Ready"));
    rig.gsm.UpdateMemoryState();
    QCOMPARE(rig.gsm.MemReadTotal(), 20);
}

// Setting the mode on an open session sends AT+CNMI at once, but setting the mode already in force
// sends nothing.
void tst_TmdGsmInit::newSmsModeSendsOnlyOnChange()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    rig.sent.clear();
    rig.gsm.setNewSmsMode(nsmNotifyOnly);
    QCOMPARE(rig.sent, QByteArray());
    rig.gsm.setNewSmsMode(nsmSkipSave);
    QCOMPARE(rig.sent, QByteArray("AT+CNMI=2,2,,1\r"));
    QCOMPARE(rig.gsm.NewSmsMode(), nsmSkipSave);
    rig.sent.clear();
    rig.gsm.setNewSmsMode(nsmRead);
    // nsmRead uses the same line as nsmNotifyOnly at start-up. It is sent here because the modem
    // was switched to direct delivery, mt 2, just before.
    QCOMPARE(rig.sent, QByteArray("AT+CNMI=2,1,,2\r"));
    QCOMPARE(rig.sim.state().cnmiMt, 1);
}

void tst_TmdGsmInit::parsePinStatus_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");
    QTest::newRow("ready") << QByteArray("\r\n+CPIN: READY\r\n\r\nOK\r\n") << int(pinReady);
    QTest::newRow("pin") << QByteArray("\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n") << int(pinPIN);
    // "SIM PIN" is also the beginning of "SIM PIN2", so a plain search for it would take one for
    // the other. The same holds for the PUK pair.
    QTest::newRow("pin2 is not pin") << QByteArray("\r\n+CPIN: SIM PIN2\r\n\r\nOK\r\n") << int(pinPIN2);
    QTest::newRow("puk") << QByteArray("\r\n+CPIN: SIM PUK\r\n") << int(pinPUK);
    QTest::newRow("puk2") << QByteArray("\r\n+CPIN: SIM PUK2\r\n") << int(pinPUK2);
    QTest::newRow("ph-sim") << QByteArray("\r\n+CPIN: PH-SIM PIN\r\n") << int(pinPhSimPIN);
    QTest::newRow("ph-net") << QByteArray("\r\n+CPIN: PH-NET PIN\r\n") << int(pinPhNetPIN);
    QTest::newRow("cme error") << QByteArray("\r\n+CME ERROR: 10\r\n") << int(pinError);
    QTest::newRow("nothing known") << QByteArray("\r\nOK\r\n") << int(pinUnknown);
    // A status counts only with its carriage return, so a reply cut short is not taken for a known
    // state.
    QTest::newRow("no carriage return") << QByteArray("+CPIN: READY") << int(pinUnknown);
}

void tst_TmdGsmInit::parsePinStatus()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    QCOMPARE(int(GsmDeviceState::ParsePinStatus(reply)), status);
    // Each status in the table must have a name to show, pinUnknown and pinError included.
    QCOMPARE(GsmDeviceState::PinStatusName(TGsmPinStatus(status)).isEmpty(), false);
}

void tst_TmdGsmInit::replyStripPrefix_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The line ends and the "+CSQ:" go, but the blank after the colon stays. Code that reads the
    // number must cope with " 21,99".
    QTest::newRow("prefix") << "\r\n+CSQ: 21,99\r\n" << " 21,99";
    QTest::newRow("no plus") << "  SIEMENS \r" << "SIEMENS";
    QTest::newRow("plus without colon") << "+12345" << "+12345";
    QTest::newRow("empty") << "" << "";
}

void tst_TmdGsmInit::replyStripPrefix()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(GsmDeviceState::ReplyStripPrefix(text), expected);
}

// For battery, p1 and p2 are the positions, from 1, of the charging flag and the level; for
// signal, p1 is the position of the value and p2 the maximum. In "+CBC: 1,55" with 0 and 2, there
// is no charging field, so the result is false and 55.
void tst_TmdGsmInit::replyParsers_data()
{
    QTest::addColumn<QString>("parser"); // memory, memoryNamed, battery, signal
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("command"); // of the driver line the reply answers
    QTest::addColumn<int>("p1");
    QTest::addColumn<int>("p2");
    QTest::addColumn<QString>("expected");

    QTest::newRow("battery charging") << "battery" << "+CBC: 1,80" << int(gsmGetBatteryStatus) << 1 << 2 << "true 80";
    QTest::newRow("battery not charging") << "battery" << "+CBC: 0,80" << int(gsmGetBatteryStatus) << 1 << 2
                                          << "false 80";
    QTest::newRow("battery level only") << "battery" << "+CBC: 1,55" << int(gsmGetBatteryStatus) << 0 << 2
                                        << "false 55";
    QTest::newRow("battery level not a number") << "battery" << "+CBC: 1,full" << int(gsmGetBatteryStatus) << 1
                                                << 2 << "true 0";
    // A reply to another command's line is ignored, and the readings keep their initial values.
    QTest::newRow("battery, line of another command") << "battery" << "+CBC: 1,80" << int(gsmGetSignalStatus) << 1
                                                      << 2 << "false 0";
    QTest::newRow("signal not known") << "signal" << "+CSQ: 99,99" << int(gsmGetSignalStatus) << 1 << 31 << "0/31";
    // A maximum of 0 in the driver line means 31.
    QTest::newRow("signal, maximum by default") << "signal" << "+CSQ: 20,99" << int(gsmGetSignalStatus) << 1 << 0
                                                << "20/31";
    QTest::newRow("signal, maximum of the driver") << "signal" << "+CSQ: 4,99" << int(gsmGetSignalStatus) << 1
                                                   << 5 << "4/5";
    QTest::newRow("signal, line of another command") << "signal" << "+CSQ: 20,99" << int(gsmGetBatteryStatus) << 1
                                                     << 31 << "0/0";
    // Without names the reply is three pairs of used and total, and the memory names stay as they
    // were: SM, SM and an empty one, hence the double blank before 0/0.
    QTest::newRow("memories without names") << "memory" << "+CPMS: 3,20,1,20,0,0" << 0 << 0 << 0
                                            << "SM 3/20, SM 1/20,  0/0";
    QTest::newRow("memories with names") << "memoryNamed" << "+CPMS: \"ME\",3,20,\"SM\",1,30,\"MT\",4,50" << 0 << 0
                                         << 0 << "ME 3/20, SM 1/30, MT 4/50";
    // A field that is missing or not a number becomes -1, which keeps it apart from a real count
    // of 0.
    QTest::newRow("memories, counts not numbers") << "memory" << "+CPMS: x,20" << 0 << 0 << 0
                                                  << "SM -1/20, SM -1/-1,  -1/-1";
}

// The session's own names of its reply readers, called as the start-up and
// the readings call them.
void tst_TmdGsmInit::replyParsers()
{
    QFETCH(QString, parser);
    QFETCH(QString, reply);
    QFETCH(int, command);
    QFETCH(int, p1);
    QFETCH(int, p2);
    QFETCH(QString, expected);

    TmdGsm gsm;
    TATCommand line;
    line.idCmd = command;
    // The driver line stores its parameters as single bytes, so values in the table must lie
    // between 0 and 255.
    line.Data[0] = quint8(p1);
    line.Data[1] = quint8(p2);
    QString got;
    if (parser == QLatin1String("battery")) {
        gsm.ParseBatteryReply(reply, &line);
        got = QStringLiteral("%1 %2").arg(QLatin1String(gsm.BatteryIsCharging() ? "true" : "false")).arg(gsm.BatteryLevel());
    } else if (parser == QLatin1String("signal")) {
        gsm.ParseSignalReply(reply, &line);
        got = QStringLiteral("%1/%2").arg(gsm.SignalQuality()).arg(gsm.SignalQualityMax());
    } else {
        gsm.ParseMemoryState(reply, parser == QLatin1String("memoryNamed"));
        got = QStringLiteral("%1 %2/%3, %4 %5/%6, %7 %8/%9")
                  .arg(gsm.MemoryRead())
                  .arg(gsm.MemReadUsed())
                  .arg(gsm.MemReadTotal())
                  .arg(gsm.MemoryWrite())
                  .arg(gsm.MemWriteUsed())
                  .arg(gsm.MemWriteTotal())
                  .arg(gsm.MemorySpecial())
                  .arg(gsm.MemSpecUsed())
                  .arg(gsm.MemSpecTotal());
    }
    QCOMPARE(got, expected);
}

// An active session with no port attached must treat Update() as a no-op: no log line, and no busy
// state that nothing would ever end.
void tst_TmdGsmInit::updateWithoutLinkDoesNothing()
{
    TmdGsm gsm;
    MemoryLog log;
    gsm.setLog(&log);
    gsm.setActive(true);
    gsm.Update();
    QVERIFY(log.lines().isEmpty());
    QVERIFY(!gsm.IsBusy());
    // log is declared after gsm and so is destroyed before it. The pointer is taken back first, so
    // that the session's destructor cannot write to a dead log.
    gsm.setLog(nullptr);
}

void tst_TmdGsmInit::placeholders()
{
    TmdGsm gsm;
    gsm.setPIN(QStringLiteral("1111"));
    gsm.setMemoryRead(QStringLiteral("ME"));
    QCOMPARE(gsm.CmdExpandMacros(QStringLiteral("AT+CPIN=<pin><cr>")), QStringLiteral("AT+CPIN=1111\r"));
    // Placeholder names match in any case. The read memory was set to ME above, while the write
    // memory still has its default, SM.
    QCOMPARE(gsm.CmdExpandMacros(QStringLiteral("AT+CPMS=<q><SMSrmem><q>,<q><SMSWMEM><q>")),
             QStringLiteral("AT+CPMS=\"ME\",\"SM\""));
    QCOMPARE(gsm.CmdExpandMacros(QStringLiteral("AT+CMGL=<SmsStatus>")), QStringLiteral("AT+CMGL=4"));
    QCOMPARE(gsm.CmdExpandMacros(QStringLiteral("<PhBkMem>")), QStringLiteral("??"));
}

// Runs on QCoreApplication, which needs no display but provides the event loop that the waits
// depend on. The moc file is included below because the Q_OBJECT class is declared in this source
// and not in a header.
QTEST_GUILESS_MAIN(tst_TmdGsmInit)
#include "tst_tmdgsm_init.moc"
