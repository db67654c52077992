/*
 * Runs the program against a simulated modem and judges it by what it leaves behind: the messages
 * the modem recorded, the outgoing folder, the log, the queue of unsent messages and the journal.
 * Each test makes its own rig, so nothing carries over between them. The order is the same
 * throughout: the modem first, then the settings, then the program, with files and modem faults
 * prepared before the start unless the test is about something arriving later. As sending goes on
 * in the background, a test waits for a log line or an empty journal before it compares results.
 */
#include "E2eRig.h"

#include <QJsonArray>

class tst_SendEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void filesLeaveAsMessages();
    void droppedFileLeavesAtOnce();
    void failingModemFilesInQueue();
    void portClosedKeepsMessage();
    void receivedMessageAndCall();
};

void tst_SendEndToEnd::filesLeaveAsMessages()
{
    E2eRig rig;
    QVERIFY(rig.startSim());
    rig.writeIni();
    rig.writeSms(QStringLiteral("latin.sms"), "+79161234567\r\nHello world\r\n");
    // The byte order mark must not end up in the number. The hex escape ends at the plus sign,
    // which is no hex digit, so the literal needs no split there.
    rig.writeSms(QStringLiteral("bom.sms"), "\xEF\xBB\xBF+79160000001\n" + QStringLiteral("Привет, мир").toUtf8() + "\n");
    // Windows-1251 bytes, which are not valid UTF-8; the text expected below shows that the
    // encoding is told apart file by file.
    rig.writeSms(QStringLiteral("ansi.sms"), "+79160000002\n\xD1\xFA\xE5\xF8\xFC \xE6\xE5 \xE5\xF9\xB8\n");
    // A number with no text line: it must not be sent, and the file must stay where it is.
    rig.writeSms(QStringLiteral("short.sms"), "+79160000003\n");
    rig.startPelicar();
    QVERIFY2(rig.waitForLine(QStringLiteral("Финиш автоматической проверки папки исходящих SMS. ")),
             qPrintable(rig.lines().join(QLatin1Char('\n'))));
    // The scan hands the files over; they leave after it.
    QVERIFY(QTest::qWaitFor([&] { return rig.record().size() >= 3 && rig.journalEmpty(); }, 30000));

    // Keyed by number, so the order in which the files left does not matter.
    QMap<QString, QString> sent;
    for (const RecordedSms &m : rig.record())
        sent.insert(m.number, m.text);
    // A message from short.sms would add a fourth number.
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent.value(QStringLiteral("+79161234567")), QStringLiteral("Hello world"));
    QCOMPARE(sent.value(QStringLiteral("+79160000001")), QStringLiteral("Привет, мир"));
    QCOMPARE(sent.value(QStringLiteral("+79160000002")), QStringLiteral("Съешь же ещё"));

    QCOMPARE(QDir(rig.out()).entryList(QDir::Files), QStringList{QStringLiteral("short.sms")});
    const QList<LogRow> rows = rig.logRows();
    // The description must match in full, not in part. The lines about a deleted file carry no
    // number, hence the empty string passed for them.
    const auto has = [&](const QString &description, const QString &nomer) {
        return std::any_of(rows.cbegin(), rows.cend(), [&](const LogRow &r) {
            return r.description == description && r.nomer == nomer && r.status == QStringLiteral("Info");
        });
    };
    // The number of a sent or received line comes from the decoded PDU, whose
    // addresses are bare digits (TS 23.040 9.1.2.5: the "+" is the type of number).
    QVERIFY(has(QStringLiteral("Файл удален. latin.sms"), QString()));
    QVERIFY(has(QStringLiteral("Сообщение отправлено. latin.sms"), QStringLiteral("79161234567")));
    QVERIFY(has(QStringLiteral("Файл удален. bom.sms"), QString()));
    QVERIFY(has(QStringLiteral("Сообщение отправлено. bom.sms"), QStringLiteral("79160000001")));
    QVERIFY(has(QStringLiteral("Файл удален. ansi.sms"), QString()));
    QVERIFY(has(QStringLiteral("Сообщение отправлено. ansi.sms"), QStringLiteral("79160000002")));
    // The file left in the folder is not mentioned in the log under any status.
    for (const LogRow &r : rows)
        QVERIFY2(!r.description.contains(QStringLiteral("short.sms")), qPrintable(r.description));
    QVERIFY(rig.journalEmpty());
    QVERIFY(rig.unsent().isEmpty());
}

void tst_SendEndToEnd::droppedFileLeavesAtOnce()
{
    E2eRig rig;
    QVERIFY(rig.startSim());
    rig.writeIni(); // no periodic scan: only the arrival watch can find it
    rig.startPelicar();
    QVERIFY2(rig.waitForLine(QStringLiteral("Финиш автоматической проверки папки исходящих SMS. ")),
             qPrintable(rig.lines().join(QLatin1Char('\n'))));
    // As the README asks of other programs: a temporary name, then a rename.
    rig.writeSms(QStringLiteral("late.tmp"), "+79164440000\ndropped while running\n");
    // The rename puts the complete file under its final name in one step, so the watch cannot pick
    // up a half-written .sms file.
    QVERIFY(QFile::rename(rig.outFile(QStringLiteral("late.tmp")), rig.outFile(QStringLiteral("late.sms"))));
    QVERIFY2(rig.waitForLine(QStringLiteral("Сообщение отправлено. late.sms"), 15000),
             qPrintable(rig.lines().join(QLatin1Char('\n'))));
    // Exactly one: neither the temporary name nor a second notice of the same file led to another
    // message.
    QCOMPARE(rig.record().size(), 1);
    QCOMPARE(rig.record().at(0).text, QStringLiteral("dropped while running"));
    QVERIFY(QDir(rig.out()).isEmpty());
}

void tst_SendEndToEnd::failingModemFilesInQueue()
{
    E2eRig rig;
    QVERIFY(rig.startSim());
    // Two failures cover the first try and the one retry. They are set before the program starts,
    // so the first send already meets them.
    QVERIFY(rig.control(QStringLiteral("fail 2 cms 500")).startsWith(QStringLiteral("OK")));
    rig.writeIni();
    rig.writeSms(QStringLiteral("f.sms"), "+79165550000\nretry me\n");
    rig.startPelicar();
    QVERIFY2(rig.waitForLine(QStringLiteral("Ошибка повторной отправки SMS. ")),
             qPrintable(rig.lines().join(QLatin1Char('\n'))));
    // The error line can appear before the message has left the journal, so the queue is read only
    // after this wait.
    QVERIFY(QTest::qWaitFor([&] { return rig.journalEmpty(); }, 10000));
    const QStringList lines = rig.lines();
    // One line for each of the two failed tries.
    QCOMPARE(lines.count(QStringLiteral("Ошибка GSM модема:  500")), 2);
    QVERIFY(lines.contains(QStringLiteral("Ошибка повторной отправки SMS. ")));
    QVERIFY(rig.record().isEmpty());
    const auto queued = rig.unsent();
    QCOMPARE(queued.size(), 1);
    QCOMPARE(queued.at(0).nomer, QStringLiteral("+79165550000"));
    QCOMPARE(queued.at(0).textSms, QStringLiteral("retry me"));
    QCOMPARE(queued.at(0).nameFile, QStringLiteral("f.sms"));
    // The file is gone although nothing was sent: from here on the queue row holds the number, the
    // text and the file name.
    QVERIFY(!QFile::exists(rig.outFile(QStringLiteral("f.sms"))));
    QVERIFY(rig.journalEmpty());
}

void tst_SendEndToEnd::portClosedKeepsMessage()
{
    E2eRig rig;
    QVERIFY(rig.startSim());
    // The modem is there, but the program does not open the port. The message must then take the
    // same way into the queue as after a failed send.
    rig.writeIni(/*openPort*/ false);
    rig.writeSms(QStringLiteral("c.sms"), "+79167770000\nport closed\n");
    rig.startPelicar();
    QVERIFY(rig.waitForLine(QStringLiteral("Финиш автоматической проверки папки исходящих SMS. ")));
    QVERIFY(rig.waitForLine(QStringLiteral("Модем не инициализирован. Отмена действия.")));
    QVERIFY(QTest::qWaitFor([&] { return rig.journalEmpty(); }, 10000));
    const auto queued = rig.unsent();
    QCOMPARE(queued.size(), 1);
    QCOMPARE(queued.at(0).nomer, QStringLiteral("+79167770000"));
    QCOMPARE(queued.at(0).textSms, QStringLiteral("port closed"));
    QCOMPARE(queued.at(0).nameFile, QStringLiteral("c.sms"));
    QVERIFY(rig.journalEmpty());
    QVERIFY(rig.record().isEmpty());
}

void tst_SendEndToEnd::receivedMessageAndCall()
{
    E2eRig rig;
    QVERIFY(rig.startSim());
    rig.writeIni(true, false);
    rig.startPelicar();
    // The message and the call below are set off only once the modem is initialised.
    QVERIFY2(rig.waitForLine(QStringLiteral("GSM модем инициализирован. ")),
             qPrintable(rig.lines().join(QLatin1Char('\n'))));
    QVERIFY(rig.control(QStringLiteral("sms +79161112233 Привет от модема")).startsWith(QStringLiteral("OK")));
    QVERIFY2(rig.waitForLine(QStringLiteral("Сообщение принято.  текст: Привет от модема"), 30000),
             qPrintable(rig.lines().join(QLatin1Char('\n'))));
    QVERIFY(rig.control(QStringLiteral("call +79164445566")).startsWith(QStringLiteral("OK")));
    // Just the beginning is compared, since the rest of the line is not fixed here.
    QVERIFY(QTest::qWaitFor([&] {
        const QStringList l = rig.lines();
        return std::any_of(l.cbegin(), l.cend(), [](const QString &s) { return s.startsWith(QStringLiteral("Звонок. ")); });
    }, 30000));
    const QList<LogRow> rows = rig.logRows();
    // The number came in as +79161112233 and is logged as bare digits.
    QVERIFY(std::any_of(rows.cbegin(), rows.cend(), [](const LogRow &r) {
        return r.description == QStringLiteral("Сообщение принято.  текст: Привет от модема")
            && r.nomer == QStringLiteral("79161112233");
    }));
}

QTEST_GUILESS_MAIN(tst_SendEndToEnd)
#include "tst_SendEndToEnd.moc"
