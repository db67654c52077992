// Phone-book operations of the GSM session (TS 27.007 +CPBS, +CPBR, +CPBW)
// against the virtual modem, and the diagnostic run.

#include "GsmSessionRig.h"

#include <QtTest>

namespace {

// Builds a book for the virtual modem from entries given as index, number and text. Indexes may
// have gaps, which the reading tests rely on.
ModemSimPhoneBook makeBook(int total, const QList<QPair<int, QPair<QString, QString>>> &entries)
{
    ModemSimPhoneBook book;
    book.total = total;
    for (const auto &e : entries) {
        ModemSimPhoneEntry entry;
        entry.number = e.second.first;
        // Type 145 marks an international number and 129 one of unknown form, so "+79160000001"
        // gets 145 and "112" gets 129.
        entry.type = entry.number.startsWith(QLatin1Char('+')) ? 145 : 129;
        entry.text = e.second.second;
        book.entries.insert(e.first, entry);
    }
    return book;
}

// Counts the calls of the two list handlers. The progress handler leaves its break flag alone, so
// a read watched by it runs to its natural end. The handlers capture this, so the object must stay
// in place while the session may call them.
struct BookEvents
{
    int finished = 0;
    int progress = 0;
    explicit BookEvents(TmdGsm &gsm)
    {
        gsm.setOnPhoneListFinish([this](QObject *) { ++finished; });
        gsm.setOnPhoneListProgress([this](QObject *, bool &) { ++progress; });
    }
};

} // namespace

// Tests run on a fresh rig each. Phone books are put straight into the virtual modem's state after
// the session has opened, so what is read or written can be compared with a known content.
class tst_TmdGsmPhoneBook : public QObject
{
    Q_OBJECT

private slots:
    void readUnknownUsed();
    void readStopsAtUsed();
    void progressHandlerStops();
    void writeAndDelete();
    void listState();
    void diagnostic();
    void numberRefused_data();
    void numberRefused();
    void diallingCharacters_data();
    void diallingCharacters();
    void nameStaysInItsString();
    void pinMaskedInAnyCommand();
};

void tst_TmdGsmPhoneBook::readUnknownUsed()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    BookEvents events(rig.gsm);
    // The Wavecom driver asks AT+CPBR=? for the size: Used stays unknown.
    QVERIFY(rig.openReady(QStringLiteral("Wavecom Modem")));
    rig.sim.state().phoneBooks["SM"] = makeBook(10, { { 1, { "+79160000001", "Anna/M" } },
                                                      { 4, { "84951234567", "Office" } },
                                                      { 7, { "112", "Help" } } });
    rig.gsm.setPhoneListType(pltSim);
    QCOMPARE(rig.gsm.PhoneBookMemName(), QStringLiteral("SM"));
    rig.sent.clear();
    rig.gsm.PhoneBookRead();
    // The read goes on in the background: the call returns with the session busy, and the finish
    // handler tells when it is over.
    QVERIFY(rig.gsm.IsBusy());
    QVERIFY(QTest::qWaitFor([&] { return events.finished > 0; }, 20000));
    QCOMPARE(events.finished, 1);
    // Without a known number of used places the read cannot stop early, so the seven empty ones
    // are asked for as well: one command for each index up to the total of 10, and none for 11.
    for (int i = 1; i <= 10; ++i)
        QCOMPARE(rig.sentCount(QByteArray("AT+CPBR=") + QByteArray::number(i) + "\r"), 1);
    QCOMPARE(rig.sentCount("AT+CPBR=11\r"), 0);
    QCOMPARE(events.progress, 10);
    const TmdPhoneBook *book = rig.gsm.PhoneList();
    QCOMPARE(book->Total(), 10);
    // The driver does not report this number, so it comes from the entries found during the read.
    QCOMPARE(book->Used(), 3);
    QCOMPARE(book->count(), 3);
    QCOMPARE(book->at(0)->Index(), 1);
    // The stored text "Anna/M" is split: the part before the slash becomes the caption and the M
    // gives the mobile type. "Help" has no suffix and stays whole.
    QCOMPARE(book->at(0)->Caption(), QStringLiteral("Anna"));
    QCOMPARE(book->at(0)->PhoneType(), prtMobile);
    QCOMPARE(book->at(0)->Phone(), QStringLiteral("+79160000001"));
    QCOMPARE(book->at(0)->ItemType(), pltSim);
    QCOMPARE(book->at(1)->Index(), 4);
    QCOMPARE(book->at(2)->Caption(), QStringLiteral("Help"));
    QVERIFY(!rig.gsm.IsBusy());

    // The list read from the modem goes to a file and back.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.txt"));
    QVERIFY(rig.gsm.PhoneList()->SaveToFile(path));
    TmdPhoneBook loaded;
    QVERIFY(loaded.LoadFromFile(path));
    QCOMPARE(loaded.count(), 3);
    QCOMPARE(loaded.at(1)->Phone(), QStringLiteral("84951234567"));
    // The memory an entry came from must survive the file as well, not just its name and number.
    QCOMPARE(loaded.at(1)->ItemType(), pltSim);
}

void tst_TmdGsmPhoneBook::readStopsAtUsed()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    BookEvents events(rig.gsm);
    // The Nokia driver reads +CPBS? (used 2 of 10) and names in UCS2.
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    rig.sim.state().phoneBooks["SM"] = makeBook(10, { { 2, { "+79161111111", "Иван" } },
                                                      { 5, { "+79162222222", "Мария/W" } } });
    rig.gsm.setPhoneListType(pltSim);
    rig.sent.clear();
    rig.gsm.PhoneBookRead();
    QVERIFY(QTest::qWaitFor([&] { return events.finished > 0; }, 20000));
    QCOMPARE(rig.sentCount("AT+CPBS=\"SM\"\r"), 1);
    // Both used entries have been found once index 5 is read, so the read ends there and 6 to 10
    // are not asked for. Index 5 counts as well as index 2, since entries and not places are
    // compared with Used.
    QCOMPARE(rig.sentCount("AT+CPBR=5\r"), 1);
    QCOMPARE(rig.sentCount("AT+CPBR=6\r"), 0);
    const TmdPhoneBook *book = rig.gsm.PhoneList();
    QCOMPARE(book->Used(), 2);
    QCOMPARE(book->Total(), 10);
    QCOMPARE(book->MaxNumberLength(), 40);
    QCOMPARE(book->MaxCaptionLength(), 14);
    QCOMPARE(book->count(), 2);
    QCOMPARE(book->at(0)->Index(), 2);
    QCOMPARE(book->at(0)->Caption(), QStringLiteral("Иван"));
    QCOMPARE(book->at(1)->Caption(), QStringLiteral("Мария"));
    // "Мария/W" loses its suffix after decoding from UCS2, and the W gives the work type.
    QCOMPARE(book->at(1)->PhoneType(), prtWork);
    // The character set was switched back after the read.
    QVERIFY(rig.sent.endsWith("AT+CSCS=\"PCCP437\"\r"));
}

void tst_TmdGsmPhoneBook::progressHandlerStops()
{
    GsmSessionRig rig;
    BookEvents events(rig.gsm);
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    rig.sim.state().phoneBooks["SM"] = makeBook(10, { { 1, { "1", "a" } }, { 2, { "2", "b" } } });
    rig.gsm.setPhoneListType(pltSim);
    // Takes the place of the counting handler that BookEvents set, which is why it raises the
    // counter itself.
    rig.gsm.setOnPhoneListProgress([&](QObject *, bool &flBreak) {
        ++events.progress;
        // Ends the read after the first entry. The finish handler must still be called, and the
        // entry already read stays in the list.
        flBreak = true;
    });
    rig.sent.clear();
    rig.gsm.PhoneBookRead();
    QVERIFY(QTest::qWaitFor([&] { return events.finished > 0; }, 20000));
    QCOMPARE(events.progress, 1);
    QCOMPARE(rig.sentCount("AT+CPBR=1\r"), 1);
    QCOMPARE(rig.sentCount("AT+CPBR=2\r"), 0);
    QCOMPARE(rig.gsm.PhoneList()->count(), 1);
}

void tst_TmdGsmPhoneBook::writeAndDelete()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    rig.sim.state().phoneBooks["SM"] = makeBook(10, {});
    rig.gsm.setPhoneListType(pltSim);
    QVERIFY(rig.gsm.PhoneBookWrite(QStringLiteral("+79163334455"), QStringLiteral("Пётр"), 3));
    // The name went out as UCS2 hex between the character-set switches.
    QCOMPARE(rig.sentCount("AT+CPBW=3,\"+79163334455\",,\"041F045104420440\"\r"), 1);
    const ModemSimPhoneBook &book = rig.sim.state().phoneBooks["SM"];
    QVERIFY(book.entries.contains(3));
    QCOMPARE(book.entries.value(3).text, QStringLiteral("Пётр"));
    QCOMPARE(book.entries.value(3).number, QStringLiteral("+79163334455"));

    QVERIFY(rig.gsm.PhoneBookDel(3));
    // Deleting is a write that gives the index and nothing else. The CR right after the 3 tells it
    // from the write above.
    QCOMPARE(rig.sentCount("AT+CPBW=3\r"), 1);
    QVERIFY(!rig.sim.state().phoneBooks["SM"].entries.contains(3));

    // With the port inactive, both operations must report failure.
    rig.comm.setActive(false);
    QVERIFY(!rig.gsm.PhoneBookWrite(QStringLiteral("1"), QStringLiteral("x"), 1));
    QVERIFY(!rig.gsm.PhoneBookDel(1));
}

void tst_TmdGsmPhoneBook::listState()
{
    GsmSessionRig rig;
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    rig.sim.state().phoneBooks["ME"] = makeBook(250, { { 1, { "1", "a" } } });
    rig.gsm.setPhoneListType(pltMem);
    // Brings the counts and length limits up to date without a PhoneBookRead(). They are checked
    // right after the call, so it must not return before the modem has answered.
    rig.gsm.UpdatePhoneListState();
    QCOMPARE(rig.gsm.PhoneList()->Used(), 1);
    QCOMPARE(rig.gsm.PhoneList()->Total(), 250);
    QCOMPARE(rig.gsm.PhoneList()->MaxNumberLength(), 40);
    QCOMPARE(rig.gsm.PhoneList()->MaxCaptionLength(), 14);
}

void tst_TmdGsmPhoneBook::diagnostic()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    QStringList commands;
    int ends = 0;
    bool repeated = false;
    rig.gsm.setOnDiagnostic([&](QObject *, const QString &aAT, const QString &aReply, bool &flBreak) {
        // Two empty texts with the flag false mark the end of the run. Calls for a command that
        // was run come with the flag true, as checked below.
        if (aAT.isEmpty() && aReply.isEmpty() && !flBreak) {
            ++ends;
            return;
        }
        // Left true, the flag lets the run go on to the next line; set to false, it repeats the
        // current one. A failure here leaves just this handler, but the test is still recorded as
        // failed.
        QVERIFY(flBreak);
        commands << aAT;
        // Ask for the first line once more.
        if (!repeated) {
            repeated = true;
            flBreak = false;
        }
    });
    rig.sent.clear();
    rig.gsm.RunDiagnostic();
    QVERIFY(QTest::qWaitFor([&] { return ends > 0; }, 30000));
    QCOMPARE(ends, 1);
    // The repeated first line is part of the count: 38 lines of the run and one repeat.
    QCOMPARE(commands.size(), 39);
    QCOMPARE(commands.at(0), QStringLiteral("ATI<cr>"));
    QCOMPARE(commands.at(1), QStringLiteral("ATI<cr>"));
    // The handler and the log show the line end as <cr>, while the modem gets a real CR.
    QCOMPARE(rig.sentCount("ATI\r"), 2);
    QVERIFY(rig.log.containsText(QStringLiteral("mdGsm: Diagnostic:ATI<cr> Reply:")));
    QVERIFY(!rig.gsm.IsBusy());
}

void tst_TmdGsmPhoneBook::numberRefused_data()
{
    QTest::addColumn<QString>("number");
    // Each would end the quoted number and start a command of its own
    // (here: delete every stored message).
    QTest::newRow("quote and CR") << QStringLiteral("1\"\rAT+CMGD=1,4\r");
    QTest::newRow("quote and semicolon") << QStringLiteral("1\";+CMGD=1,4;\"");
    QTest::newRow("line feed") << QStringLiteral("+7916\nAT+CMGD=1,4");
    // In a driver command this text stands for the PIN, so a number holding it could carry the PIN
    // to the modem.
    QTest::newRow("placeholder") << QStringLiteral("<PIN>");
    QTest::newRow("blank") << QStringLiteral("+7 916 123");
}

void tst_TmdGsmPhoneBook::numberRefused()
{
    QFETCH(QString, number);
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    // A known PIN is set so that the search of the log for 4321 further down can find something if
    // it leaks.
    rig.gsm.setPIN(QStringLiteral("4321"));
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    rig.sim.state().phoneBooks["SM"] = makeBook(10, {});
    rig.gsm.setPhoneListType(pltSim);
    // Clears the traffic of opening and choosing the memory, so that an empty rig.sent proves the
    // refusal came before the first command, including those that select the memory or character
    // set.
    rig.sent.clear();
    QVERIFY(!rig.gsm.PhoneBookWrite(number, QStringLiteral("x"), 3));
    QVERIFY(rig.gsm.errorString().contains(QStringLiteral("Phone book number refused")));
    QVERIFY(rig.log.containsText(QStringLiteral("Phone book number refused")));
    // Nothing at all went to the modem.
    QCOMPARE(rig.sent, QByteArray());
    QVERIFY(rig.sim.state().phoneBooks["SM"].entries.isEmpty());
    QVERIFY(!rig.log.containsText(QStringLiteral("4321")));
    // The session goes on.
    QVERIFY(rig.gsm.PhoneBookWrite(QStringLiteral("+79163334455"), QStringLiteral("x"), 3));
    QVERIFY(rig.sim.state().phoneBooks["SM"].entries.contains(3));
}

void tst_TmdGsmPhoneBook::diallingCharacters_data()
{
    QTest::addColumn<QString>("number");
    // Together the rows cover the non-digit characters that must be let through: plus, star, hash,
    // p, w and comma.
    QTest::newRow("international") << QStringLiteral("+79161234567");
    QTest::newRow("service code") << QStringLiteral("*100#");
    QTest::newRow("pause and wait") << QStringLiteral("84951234567p123w4,5");
}

void tst_TmdGsmPhoneBook::diallingCharacters()
{
    QFETCH(QString, number);
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    rig.sim.state().phoneBooks["SM"] = makeBook(10, {});
    rig.gsm.setPhoneListType(pltSim);
    QVERIFY(rig.gsm.PhoneBookWrite(number, QStringLiteral("x"), 4));
    // The number goes out unchanged between its quotes. The name "x" is sent as its UCS2 code,
    // 0078.
    QCOMPARE(rig.sentCount("AT+CPBW=4,\"" + number.toLatin1() + "\",,\"0078\"\r"), 1);
}

void tst_TmdGsmPhoneBook::nameStaysInItsString()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    rig.gsm.setPIN(QStringLiteral("4321"));
    // The Nokia 7110 driver puts the name itself (not its UCS2 hex) between quotes.
    QVERIFY(rig.openReady(QStringLiteral("Nokia 7110")));
    rig.sim.state().phoneBooks["SM"] = makeBook(10, {});
    rig.gsm.setPhoneListType(pltSim);
    rig.sent.clear();
    // Taken after the setup, so the difference counts just the lines that the write below causes.
    const int before = rig.sim.counters().commandLines;
    rig.gsm.PhoneBookWrite(QStringLiteral("+7916"), QStringLiteral("A\"\rAT+CMGD=1,4\r<PIN>\\"), 2);
    // V.250 string escapes for the quote, the CR and the backslash; the
    // placeholder in the name is not expanded.
    QCOMPARE(rig.sentCount("AT+CPBW=2,\"+7916\",,\"A\\22\\0DAT+CMGD=1,4\\0D<PIN>\\5C\"\r"), 1);
    // The words AT+CMGD do stand in the name, so the search includes the CR before them: only a
    // real CR would make them a command of their own.
    QCOMPARE(rig.sentCount("\rAT+CMGD"), 0);
    // Memory, character set, entry: three lines reached the modem, no more.
    QTRY_COMPARE(rig.sim.counters().commandLines, before + 3);
    QVERIFY(!rig.log.containsText(QStringLiteral("4321")));
}

void tst_TmdGsmPhoneBook::pinMaskedInAnyCommand()
{
    GsmSessionRig rig;
    DumpLogOnFailure dump { rig.log };
    rig.gsm.setPIN(QStringLiteral("4321"));
    QVERIFY(rig.openReady(QStringLiteral("Nokia 6230i")));
    // A driver file that hands the PIN to a facility lock (TS 27.007 +CLCK).
    rig.gsm.AddDriverFromString(QStringLiteral("Lock"),
                                "include = MDGSM_AT_RESPONSES\r\n"
                                "HKR, gsmPhoneBookWrite, \"AT+CLCK=<q>SC<q>,2,<q><PIN><q><cr>\", 1, 0\r\n");
    // The session is already open with another driver, so the new one has to be chosen by hand. It
    // was added last, hence the last index.
    QVERIFY(rig.gsm.setDriverIndex(rig.gsm.DriverCount() - 1));
    rig.gsm.PhoneBookWrite(QStringLiteral("1"), QStringLiteral("x"), 1);
    // The modem must get the real PIN, as masking applies to the log and not to the traffic.
    QCOMPARE(rig.sentCount("AT+CLCK=\"SC\",2,\"4321\"\r"), 1);
    QVERIFY(rig.log.containsText(QStringLiteral("send:AT+CLCK=\"SC\",2,\"****\"")));
    // Searches the whole log, so the PIN must be absent from the lines of the opening too, not
    // just from the command above.
    QVERIFY(!rig.log.containsText(QStringLiteral("4321")));
}

QTEST_GUILESS_MAIN(tst_TmdGsmPhoneBook)
#include "tst_tmdgsm_phonebook.moc"
