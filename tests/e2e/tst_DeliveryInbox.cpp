/*
 * Drives incoming traffic through a running gateway: control commands make the virtual modem hand
 * over messages and delivery reports, and the tests then compare log lines, table rows and files.
 * A test starts the simulator first, then writes the settings, starts the program and waits for
 * the line that says the modem is ready. Only storedBeforeStart() loads the SIM before the program
 * runs. Since a report is addressed by the reference of a sent part, the tests either read the
 * references back from the simulator's record or set its counter beforehand. Results are mostly
 * polled with a time limit, because the gateway is a separate process.
 */
#include "E2eRig.h"

#include "Inbox.h"

#include <QJsonArray>

// Status reports and received messages through the real gateway and the
// virtual modem: what the log, inbox.xml and the inbox folder end up with.
class tst_DeliveryInbox : public QObject
{
    Q_OBJECT
private slots:
    void longMessageInReverseOrder();
    void reportsOfTwoPartMessages();
    void wrappedReferencesAndRestart();
    void storedMessagesLeaveTheSim();
    void storedBeforeStart();

private:
    // The settings of writeIni() plus the report request and the inbox folder.
    static void writeIni(E2eRig &rig, const QString &folder);
    static QList<int> references(const E2eRig &rig, const QString &number);
    static QList<QStringList> inboxRows(const E2eRig &rig);
    static int count(const QStringList &lines, const QString &line) { return int(lines.count(line)); }
};

// Callers that do not look at the saved files pass an empty folder. The scan of the outgoing
// folder at start is left to storedBeforeStart(), which builds its own settings.
void tst_DeliveryInbox::writeIni(E2eRig &rig, const QString &folder)
{
    rig.writeIni(rig.settings(true, false)
                     .setFlag(QStringLiteral("GSMModem"), QStringLiteral("Confirm"), true)
                     .setFlag(QStringLiteral("ReceiveSMS"), QStringLiteral("SaveToFolder"), true)
                     .setText(QStringLiteral("ReceiveSMS"), QStringLiteral("Folder"), folder));
}

// Reads the simulator's record, one JSON object per line, and returns the references of the parts
// sent to one number in the order they were sent. A three-part message gives three entries, such
// as 254, 255, 0. A file that cannot be opened gives an empty list, which the waiting callers take
// as "not yet".
QList<int> tst_DeliveryInbox::references(const E2eRig &rig, const QString &number)
{
    QList<int> out;
    QFile f(rig.recordFile());
    if (!f.open(QIODevice::ReadOnly))
        return out;
    while (!f.atEnd()) {
        const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
        if (o.value(QStringLiteral("number")).toString() == number)
            out << o.value(QStringLiteral("mr")).toInt();
    }
    return out;
}

// Reads inbox.xml with the program's own table class and returns each row as strings. The tests
// use column 1 for the sender, 2 for the text, 3 for the time and 4 for the number of parts. A
// table that does not open looks the same as an empty one, so callers compare the number of rows
// before they index into them.
QList<QStringList> tst_DeliveryInbox::inboxRows(const E2eRig &rig)
{
    LocalTable t;
    t.setFileName(QDir(rig.home()).filePath(QStringLiteral("inbox.xml")));
    t.setFields(Inbox::fields());
    QList<QStringList> rows;
    if (!t.open())
        return rows;
    for (int i = 0; i < t.rowCount(); ++i) {
        QStringList row;
        for (int f = 0; f < t.fieldCount(); ++f)
            row << t.valueAt(i, f).toString();
        rows << row;
    }
    return rows;
}

// Parts that arrive last to first must come out as one message everywhere: one log line, one row,
// one file. The second half restarts the gateway with an unusable folder and checks that this
// costs the file but not the row.
void tst_DeliveryInbox::longMessageInReverseOrder()
{
    E2eRig rig;
    QVERIFY(rig.startSim());
    const QString folder = rig.dir.filePath(QStringLiteral("inbox"));
    QVERIFY(QDir().mkpath(folder));
    writeIni(rig, folder);
    rig.startPelicar();
    QVERIFY2(rig.waitForLine(QStringLiteral("GSM модем инициализирован. ")), qPrintable(rig.lines().join('\n')));

    // 151 UCS-2 characters: three parts of at most 67.
    const QString text = QStringLiteral("Привет! Это длинное сообщение на русском языке, проверка склейки частей. ").repeated(2)
        + QStringLiteral("Конец");
    // The sentence has 73 characters: twice that and the 5 of the last word make 151, cut into 67,
    // 67 and 17. A change of the text that leaves fewer than 135 or more than 201 characters
    // changes the number of parts expected below.
    QCOMPARE(text.size(), 151);
    const QString answer = rig.control(QStringLiteral("sms -order=3,2,1 +79161112233 ") + text);
    QVERIFY2(answer.startsWith(QStringLiteral("OK parts=3")), qPrintable(answer));
    const QString logLine = QStringLiteral("Сообщение принято.  текст: ") + text;
    QVERIFY2(rig.waitForLine(logLine, 30000), qPrintable(rig.lines().join('\n')));
    QTest::qWait(300); // nothing more follows
    QCOMPARE(count(rig.lines(), logLine), 1);
    // No line may announce a single part or a half-joined text: whatever starts like a received
    // message has to be the complete one.
    for (const QString &l : rig.lines())
        QVERIFY2(!l.startsWith(QStringLiteral("Сообщение принято.")) || l == logLine, qPrintable(l));

    const QList<QStringList> rows = inboxRows(rig);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][1], QStringLiteral("+79161112233"));
    QCOMPARE(rows[0][2], text);
    QCOMPARE(rows[0][4], QStringLiteral("3"));
    QVERIFY(QDateTime::fromString(rows[0][3], Qt::ISODate).isValid()); // the centre's time stamp

    const QStringList files = QDir(folder).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    // The file name carries the number without its plus sign, while the content below keeps it.
    QVERIFY2(files[0].endsWith(QStringLiteral("_79161112233.sms")), qPrintable(files[0]));
    QFile file(QDir(folder).filePath(files[0]));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared byte by byte: a UTF-8 byte order mark, the number, then the text, each of the two
    // lines ended by CR LF. Programs that read the folder depend on this layout.
    QCOMPARE(file.readAll(), "\xEF\xBB\xBF" + QStringLiteral("+79161112233\r\n%1\r\n").arg(text).toUtf8());
    QVERIFY(QFile::exists(QDir(rig.home()).filePath(QStringLiteral("inboxparts.xml"))));

    // A folder that cannot be written: said in the log, the message kept.
    rig.stopPelicar();
    // The folder is never created, so the file cannot be written there. The settings are changed
    // while the gateway is stopped and take effect with the next start.
    writeIni(rig, rig.dir.filePath(QStringLiteral("no-such-folder")));
    rig.startPelicar();
    QVERIFY2(rig.waitForLine(QStringLiteral("GSM модем инициализирован. ")), qPrintable(rig.lines().join('\n')));
    QVERIFY(rig.control(QStringLiteral("sms +79160000009 second")).startsWith(QStringLiteral("OK")));
    QVERIFY2(rig.waitForLine(QStringLiteral("Сообщение принято.  текст: second"), 30000),
             qPrintable(rig.lines().join('\n')));
    // Waited for separately from the line about the received message, so the test does not depend
    // on which of the two comes first. Only the beginning is compared, as the rest names the
    // folder and the cause.
    QVERIFY(QTest::qWaitFor([&] {
        const QStringList l = rig.lines();
        return std::any_of(l.cbegin(), l.cend(), [](const QString &s) {
            return s.startsWith(QStringLiteral("Ошибка записи принятого SMS в папку "));
        });
    }, 5000));
    // The row from before the restart is still there and the new one follows it.
    QCOMPARE(inboxRows(rig).size(), 2);
    QCOMPARE(inboxRows(rig).at(1).at(2), QStringLiteral("second"));
}

// A message in parts is delivered only when every part has been reported with status 0, while one
// final failure settles the whole message as not delivered. The two files get the same long text
// but different numbers, which is how their references are told apart.
void tst_DeliveryInbox::reportsOfTwoPartMessages()
{
    E2eRig rig;
    QVERIFY(rig.startSim());
    writeIni(rig, QString());
    rig.startPelicar();
    QVERIFY2(rig.waitForLine(QStringLiteral("GSM модем инициализирован. ")), qPrintable(rig.lines().join('\n')));
    // 200 characters: a part of a joined 7-bit message holds 153, so the parts have 153 and 47.
    const QByteArray longText = QByteArray("0123456789").repeated(20); // two 7-bit parts
    rig.writeSms(QStringLiteral("both.sms"), "+79160000001\n" + longText + "\n");
    rig.writeSms(QStringLiteral("failed.sms"), "+79160000002\n" + longText + "\n");
    QVERIFY(QTest::qWaitFor([&] { return references(rig, QStringLiteral("+79160000002")).size() == 2; }, 60000));
    // The record shows what the modem took, the log what the gateway knows of it. Waiting for both
    // lines makes sure that no report is sent for a part the gateway has not yet logged as sent.
    QVERIFY(QTest::qWaitFor([&] { return count(rig.lines(), QStringLiteral("Сообщение отправлено. failed.sms")) == 2; },
                            15000));

    const QList<int> both = references(rig, QStringLiteral("+79160000001"));
    const QList<int> failed = references(rig, QStringLiteral("+79160000002"));
    QCOMPARE(both.size(), 2);
    // One part delivered: nothing yet; the centre still trying: nothing.
    QVERIFY(rig.control(QStringLiteral("report %1 0").arg(both[0])).startsWith(QStringLiteral("OK")));
    // Status 33 is a temporary one: it must neither complete the message nor fail it, so the later
    // 0 for the same part still counts.
    QVERIFY(rig.control(QStringLiteral("report %1 33").arg(both[1])).startsWith(QStringLiteral("OK")));
    QVERIFY(rig.control(QStringLiteral("report %1 0").arg(failed[0])).startsWith(QStringLiteral("OK")));
    QVERIFY(rig.control(QStringLiteral("report %1 65").arg(failed[1])).startsWith(QStringLiteral("OK")));
    const QString notDelivered = QStringLiteral("Сообщение не доставлено. failed.sms (несовместимый адресат)");
    QVERIFY2(rig.waitForLine(notDelivered, 15000), qPrintable(rig.lines().join('\n')));
    // The reports for both.sms went in before those for failed.sms. By the time the failure is
    // logged, a premature line for both.sms would have had its chance to appear.
    QVERIFY(!rig.lines().contains(QStringLiteral("Сообщение доставлено. both.sms")));
    QVERIFY(rig.control(QStringLiteral("report %1 0").arg(both[1])).startsWith(QStringLiteral("OK")));
    QVERIFY2(rig.waitForLine(QStringLiteral("Сообщение доставлено. both.sms"), 15000),
             qPrintable(rig.lines().join('\n')));

    const QList<LogRow> rows = rig.logRows();
    // Finds the first row with this description. Without a match it returns an empty row instead
    // of dereferencing the end, so the comparisons below fail and print the empty value.
    const auto row = [&](const QString &description) {
        const auto it = std::find_if(rows.cbegin(), rows.cend(),
                                     [&](const LogRow &r) { return r.description == description; });
        return it == rows.cend() ? LogRow{} : *it;
    };
    QCOMPARE(row(QStringLiteral("Сообщение доставлено. both.sms")).status, QStringLiteral("Info"));
    QCOMPARE(row(QStringLiteral("Сообщение доставлено. both.sms")).nomer, QStringLiteral("79160000001"));
    QCOMPARE(row(notDelivered).status, QStringLiteral("Error"));
    QCOMPARE(row(notDelivered).nomer, QStringLiteral("79160000002"));
    // Reports are no received messages, and none of them is an error but
    // the failure.
    for (const LogRow &r : rows) {
        QVERIFY2(!r.description.startsWith(QStringLiteral("Сообщение принято.")), qPrintable(r.description));
        QVERIFY2(r.status != QStringLiteral("Error") || r.description == notDelivered, qPrintable(r.description));
    }

    // A report that matches nothing (the message is settled): no line at all.
    const qsizetype before = rig.lines().size();
    QVERIFY(rig.control(QStringLiteral("report %1 0").arg(both[0])).startsWith(QStringLiteral("OK")));
    // A fixed wait, because there is no line to wait for: a wrong one gets a second and a half to
    // appear before the count is compared.
    QTest::qWait(1500);
    QCOMPARE(rig.lines().size(), before);
}

// A message reference is one byte, so it returns after 256 parts and can be pending for two
// messages at once, even to the same number. The test checks that a report goes to the newest
// message still waiting for it, that the next one goes to the older message, and that the waiting
// references survive a restart.
void tst_DeliveryInbox::wrappedReferencesAndRestart()
{
    E2eRig rig;
    QVERIFY(rig.startSim());
    writeIni(rig, QString());
    rig.startPelicar();
    QVERIFY2(rig.waitForLine(QStringLiteral("GSM модем инициализирован. ")), qPrintable(rig.lines().join('\n')));

    // "old" and "new" both go under reference 7, a wrap apart; a three-part
    // message crosses from 254 to 0.
    QVERIFY(rig.control(QStringLiteral("mr 7")).startsWith(QStringLiteral("OK")));
    rig.writeSms(QStringLiteral("old.sms"), "+79160000005\nold\n");
    // The counter may be set back only after this message has gone. Otherwise both files could be
    // sent after the second "mr 7" and get 7 and 8, and no reference would be shared.
    QVERIFY2(rig.waitForLine(QStringLiteral("Сообщение отправлено. old.sms"), 60000), qPrintable(rig.lines().join('\n')));
    QVERIFY(rig.control(QStringLiteral("mr 7")).startsWith(QStringLiteral("OK")));
    rig.writeSms(QStringLiteral("new.sms"), "+79160000005\nnew\n");
    QVERIFY2(rig.waitForLine(QStringLiteral("Сообщение отправлено. new.sms"), 15000), qPrintable(rig.lines().join('\n')));
    QVERIFY(rig.control(QStringLiteral("mr 254")).startsWith(QStringLiteral("OK")));
    // 400 characters make three parts of 153, 153 and 94, so the references run over the end of
    // the byte.
    rig.writeSms(QStringLiteral("wrap.sms"), "+79160000006\n" + QByteArray("abcdefghij").repeated(40) + "\n");
    QVERIFY(QTest::qWaitFor([&] { return count(rig.lines(), QStringLiteral("Сообщение отправлено. wrap.sms")) == 3; },
                            15000));
    QCOMPARE(references(rig, QStringLiteral("+79160000006")), (QList<int>{254, 255, 0}));

    QVERIFY(rig.control(QStringLiteral("report 7 0")).startsWith(QStringLiteral("OK")));
    QVERIFY2(rig.waitForLine(QStringLiteral("Сообщение доставлено. new.sms"), 15000), qPrintable(rig.lines().join('\n')));
    QVERIFY(!rig.lines().contains(QStringLiteral("Сообщение доставлено. old.sms")));

    // The rest arrives after a restart.
    rig.stopPelicar();
    rig.startPelicar();
    QVERIFY2(rig.waitForLine(QStringLiteral("GSM модем инициализирован. ")), qPrintable(rig.lines().join('\n')));
    // The simulator finds the newest message with a reference: the report of
    // "old" is made from the one of "new" (same number, same reference).
    QVERIFY(rig.control(QStringLiteral("report 7 0")).startsWith(QStringLiteral("OK")));
    QVERIFY2(rig.waitForLine(QStringLiteral("Сообщение доставлено. old.sms"), 15000), qPrintable(rig.lines().join('\n')));
    // One of them as a stored report (+CDSI): read, then deleted.
    QVERIFY(rig.control(QStringLiteral("report 0 0")).startsWith(QStringLiteral("OK")));
    const QString where = rig.control(QStringLiteral("report -store 254 0")); // "OK MEM:INDEX"
    QVERIFY2(where.startsWith(QStringLiteral("OK ")) && where.contains(QLatin1Char(':')), qPrintable(where));
    // Cuts the name of the memory out of the answer: "OK MEM:INDEX" without its first three
    // characters is "MEM:INDEX", and the part before the colon makes the command "stored MEM",
    // which asks how many entries are there.
    const QString stored = QStringLiteral("stored ") + where.mid(3).section(QLatin1Char(':'), 0, 0);
    QVERIFY(rig.control(QStringLiteral("report 255 0")).startsWith(QStringLiteral("OK")));
    QVERIFY2(rig.waitForLine(QStringLiteral("Сообщение доставлено. wrap.sms"), 15000), qPrintable(rig.lines().join('\n')));
    QCOMPARE(count(rig.lines(), QStringLiteral("Сообщение доставлено. wrap.sms")), 1);
    // Polled, since the stored report may be deleted only after it has been read and handled.
    QVERIFY(QTest::qWaitFor([&] { return rig.control(stored) == QStringLiteral("OK 0"); }, 5000));
}

// A stored message may be deleted from the SIM only once it is in inbox.xml, otherwise a failed
// write would lose it. The first half blocks the write and expects the message to stay, the second
// clears the way and expects it to be saved and deleted.
void tst_DeliveryInbox::storedMessagesLeaveTheSim()
{
    E2eRig rig;
    QVERIFY(rig.startSim());
    writeIni(rig, QString());
    // inbox.xml cannot be written at first: a folder stands in its place.
    const QString inbox = QDir(rig.home()).filePath(QStringLiteral("inbox.xml"));
    QVERIFY(QDir().mkpath(inbox));
    rig.startPelicar();
    QVERIFY2(rig.waitForLine(QStringLiteral("GSM модем инициализирован. ")), qPrintable(rig.lines().join('\n')));
    const QString where = rig.control(QStringLiteral("sms -store +79160000007 kept on the SIM")); // "OK parts=1 MEM:INDEX"
    QVERIFY2(where.startsWith(QStringLiteral("OK parts=1 ")), qPrintable(where));
    // The answer has three words here, so the memory is taken from the third: "MEM:INDEX" up to
    // the colon.
    const QString stored = QStringLiteral("stored ") + where.section(QLatin1Char(' '), 2).section(QLatin1Char(':'), 0, 0);
    QVERIFY2(rig.waitForLine(QStringLiteral("Сообщение принято.  текст: kept on the SIM"), 30000),
             qPrintable(rig.lines().join('\n')));
    // Gives a wrong deletion time to happen, as the log line alone does not show that the gateway
    // has finished with the message.
    QTest::qWait(500);
    QCOMPARE(rig.control(stored), QStringLiteral("OK 1"));

    rig.stopPelicar();
    // Done while the gateway is stopped, so that the next start finds the path free and can create
    // the table.
    QVERIFY(QDir(inbox).removeRecursively());
    // The next start reads what was left there.
    rig.startPelicar();
    QVERIFY2(rig.waitForLine(QStringLiteral("Сообщение принято.  текст: kept on the SIM"), 30000),
             qPrintable(rig.lines().join('\n')));
    QVERIFY(rig.control(QStringLiteral("sms -store +79160000008 stored and deleted")).startsWith(QStringLiteral("OK")));
    QVERIFY2(rig.waitForLine(QStringLiteral("Сообщение принято.  текст: stored and deleted"), 30000),
             qPrintable(rig.lines().join('\n')));
    // The count must fall to 0, not to 1: the message left over from the first run has to go as
    // well as the new one.
    QVERIFY(QTest::qWaitFor([&] { return rig.control(stored) == QStringLiteral("OK 0"); }, 5000));
    const QList<QStringList> rows = inboxRows(rig);
    // Two rows, with the older message first: the failed attempt left no row behind, and reading
    // the message again made no second one.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0][2], QStringLiteral("kept on the SIM"));
    QCOMPARE(rows[1][2], QStringLiteral("stored and deleted"));
}

// The gateway starts with work waiting on both sides, messages on the SIM and files in the
// outgoing folder, and must neither lose nor repeat any of it. The simulator has to run first,
// since it holds the stored messages.
void tst_DeliveryInbox::storedBeforeStart()
{
    E2eRig rig;
    QVERIFY(rig.startSim());
    const QString folder = rig.dir.filePath(QStringLiteral("inbox"));
    QVERIFY(QDir().mkpath(folder));
    // The outgoing folder is scanned at start.
    rig.writeIni(rig.settings(true, true)
                     .setFlag(QStringLiteral("ReceiveSMS"), QStringLiteral("SaveToFolder"), true)
                     .setText(QStringLiteral("ReceiveSMS"), QStringLiteral("Folder"), folder));
    // Three replies reached the SIM while the gateway was off, one of them in
    // three parts out of order, and one more of which only a part came.
    const QString long3 = QStringLiteral("0123456789").repeated(32);
    const QString long2 = QStringLiteral("abcdefghij").repeated(20);
    for (const QString &command :
         {QStringLiteral("sms -store +79160000001 first reply"), QStringLiteral("sms -store -order=3,1,2 +79160000002 ") + long3,
          QStringLiteral("sms -store +79160000003 third reply"), QStringLiteral("sms -store -order=2 +79160000004 ") + long2}) {
        const QString answer = rig.control(command);
        QVERIFY2(answer.startsWith(QStringLiteral("OK")), qPrintable(answer));
    }
    // One part, three, one and one make 6 entries. The check proves that all of them lie on the
    // SIM before the program starts.
    QCOMPARE(rig.control(QStringLiteral("stored SM")), QStringLiteral("OK 6"));
    // And five files wait in the outgoing folder.
    for (int i = 1; i <= 5; ++i)
        rig.writeSms(QStringLiteral("f%1.sms").arg(i), QStringLiteral("+7926000000%1\nfile %1\n").arg(i).toUtf8());

    rig.startPelicar();
    QVERIFY2(rig.waitForLine(QStringLiteral("GSM модем инициализирован. ")), qPrintable(rig.lines().join('\n')));
    // The SIM must be emptied entirely, the lone part included, because that part is kept in
    // inboxparts.xml from then on.
    QVERIFY2(QTest::qWaitFor([&] { return rig.control(QStringLiteral("stored SM")) == QStringLiteral("OK 0"); }, 30000),
             qPrintable(rig.lines().join('\n')));
    // The end of the SIM reading says nothing about the sending, so files and rows are waited for
    // separately before the gateway is stopped.
    QVERIFY(QTest::qWaitFor([&] { return rig.record().size() == 5; }, 30000));
    QVERIFY(QTest::qWaitFor([&] { return inboxRows(rig).size() == 3; }, 10000));
    rig.stopPelicar();

    QStringList texts;
    for (const QStringList &row : inboxRows(rig))
        texts << row[2];
    // Sorted, as the joined message may be saved before or after the short ones. The expected list
    // is in sorted order too, digits ahead of letters.
    texts.sort();
    QCOMPARE(texts, (QStringList{long3, QStringLiteral("first reply"), QStringLiteral("third reply")}));
    // One file for each complete message and none for the lone part.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 3);
    // The lone part waits with the parts.
    LocalTable parts;
    parts.setFileName(QDir(rig.home()).filePath(QStringLiteral("inboxparts.xml")));
    parts.setFields(Inbox::partFields());
    QVERIFY(parts.open());
    QCOMPARE(parts.rowCount(), 1);
    // Each file went once.
    QStringList sent;
    for (const RecordedSms &r : rig.record())
        sent << r.text;
    sent.sort();
    // The wait above ended as soon as the record held five entries. Comparing the whole list also
    // catches a file sent twice, whether in place of another or afterwards.
    QCOMPARE(sent, (QStringList{QStringLiteral("file 1"), QStringLiteral("file 2"), QStringLiteral("file 3"),
                                QStringLiteral("file 4"), QStringLiteral("file 5")}));
}

QTEST_GUILESS_MAIN(tst_DeliveryInbox)
#include "tst_DeliveryInbox.moc"
