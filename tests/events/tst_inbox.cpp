/*
 * Tests how parts of received messages become stored messages, at two levels. The static functions
 * join(), expire(), partOf() and fileNameFor() are called on plain values with a fixed time. The
 * rest runs an Inbox over a temporary folder: load() opens its two tables, then take() either
 * leaves a part waiting in inboxparts.xml or completes a message, which goes to inbox.xml, to a
 * file in the receive folder and out through messageStored. The folder has to be named with
 * setFolderSource() before the message whose file a test looks for. Results are read back from
 * disk through separate tables, so that what was written is judged and not what the object
 * remembers.
 */
#include "Inbox.h"

#include "ActivityLog.h"
#include "LocalTable.h"
#include "Events.h"
#include "LogRateLimit.h"
#include "TmdPduSms.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>

#include <sys/stat.h>

namespace {
// The inode tells whether a file was changed in place: a file replaced by a new one under the same
// name normally gets another inode. 0 stands for a file that could not be examined, so callers
// must rule it out before comparing.
ino_t inodeOf(const QString &path)
{
    // The word struct is needed here, since the function stat() hides the type of the same name.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// A program folder with an inbox, its parts and an activity log.
struct InboxFolder
{
    // The log's lines are connected before a test can call load(), so nothing said while loading
    // is missed. The lambda holds this, so the folder must stay where it was built.
    InboxFolder()
    {
        logTable.setFileName(dir.filePath(QStringLiteral("log.xml")));
        log = std::make_unique<ActivityLog>(&logTable);
        QObject::connect(log.get(), &ActivityLog::memoLine, [this](const QString &l) { lines << l; });
        // Creating the folder does not make the inbox use it; a test names it with
        // setFolderSource().
        QDir(dir.path()).mkpath(QStringLiteral("received"));
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    // The log is set first so that load() can already write to it. A test may call this again to
    // read back what the inbox has written.
    bool load()
    {
        inbox.setLog(log.get());
        return inbox.load(path(QStringLiteral("inbox.xml")), path(QStringLiteral("inboxparts.xml")));
    }
    // Opens the file through a table of its own, so the count is of rows that reached the disk. -1
    // means the file could not be opened, which keeps it apart from a readable table with 0 rows.
    int rowsOnDisk(const QString &name, const QList<LocalField> &fields) const
    {
        LocalTable t;
        t.setFileName(path(name));
        t.setFields(fields);
        return t.open() ? t.rowCount() : -1;
    }
    // The order of the members matters on the way out, as they are destroyed from last to first:
    // the inbox goes before the log it was given, the log before its table, and the folder after
    // all that had files in it.
    QTemporaryDir dir;
    LocalTable logTable;
    std::unique_ptr<ActivityLog> log;
    Inbox inbox;
    QStringList lines;
};
} // namespace

using Part = Inbox::Part;
// Lets the data tables carry lists of Part, and lets value<Inbox::Message>() take the message out
// of a recorded signal.
Q_DECLARE_METATYPE(Inbox::Part)
Q_DECLARE_METATYPE(Inbox::Message)

class tst_Inbox : public QObject
{
    Q_OBJECT
private slots:
    void join_data();
    void join();
    void expire_data();
    void expire();
    void partOfDecodedPdu_data();
    void partOfDecodedPdu();
    void fileName_data();
    void fileName();
    void expiredAtStartStoredFromTheEventLoop();
    void partAppendedWithoutRewrite();
    void partsCapped();
    void receivedFileModes_data();
    void receivedFileModes();
    void sameCleaningForEveryStore_data();
    void sameCleaningForEveryStore();
    void keptMessageTakenOnce();
    void receivedModemInEveryStore_data();
    void receivedModemInEveryStore();
    void partsWithoutModem_data();
    void partsWithoutModem();
    void takenOncePerModem_data();
    void takenOncePerModem();

private:
    // A fixed time for the static functions, which are handed the time. Tests that go through
    // load() and take() use the real clock instead, since an Inbox object is not told what time it
    // is.
    static const QDateTime now;
    // Builds a part received secondsAgo before now, with a null time stamp of its own. The
    // defaults give one sender and one modem, so a row names these only where they matter.
    static Part part(int reference, int total, int seq, const QString &text, qint64 secondsAgo = 0,
                     const QString &number = QStringLiteral("79160000001"), const QString &modem = QStringLiteral("GSM1"))
    {
        return Part{number, text, QDateTime(), now.addSecs(-secondsAgo), reference, total, seq, modem};
    }
};

const QDateTime tst_Inbox::now = QDateTime(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC);

void tst_Inbox::join_data()
{
    QTest::addColumn<QList<Part>>("arrivals");
    QTest::addColumn<QStringList>("joined"); // the messages completed, in order
    QTest::addColumn<int>("left");           // parts still pending

    // Reference -1 with a total of 1 marks a message that was never split: it comes out at once
    // and does not enter the pending list.
    QTest::newRow("single part") << QList<Part>{part(-1, 1, 1, QStringLiteral("one"))} << QStringList{"one"} << 0;
    // The text is put together by sequence number and not by arrival: C, B, A come in and ABC goes
    // out.
    QTest::newRow("three parts in reverse order")
        << QList<Part>{part(5, 3, 3, QStringLiteral("C")), part(5, 3, 2, QStringLiteral("B")),
                       part(5, 3, 1, QStringLiteral("A"))}
        << QStringList{"ABC"} << 0;
    // The reference does not fit in 8 bits. The repeated B must not count as the missing part:
    // after two arrivals nothing is complete, and A then gives AB with no spare B left pending.
    QTest::newRow("16-bit reference, a part twice")
        << QList<Part>{part(0x1234, 2, 2, QStringLiteral("B")), part(0x1234, 2, 2, QStringLiteral("B")),
                       part(0x1234, 2, 1, QStringLiteral("A"))}
        << QStringList{"AB"} << 0;
    // Were the sender ignored, the second arrival would complete "Ax". It waits instead, and is
    // the one part left.
    QTest::newRow("one reference, two senders")
        << QList<Part>{part(5, 2, 1, QStringLiteral("A")), part(5, 2, 2, QStringLiteral("x"), 0, QStringLiteral("7")),
                       part(5, 2, 2, QStringLiteral("B"))}
        << QStringList{"AB"} << 1;
    // The highest sequence number has arrived, but two parts of three are not a message.
    QTest::newRow("a part missing") << QList<Part>{part(9, 3, 1, QStringLiteral("A")), part(9, 3, 3, QStringLiteral("C"))}
                                    << QStringList{} << 2;
    // The sender's reference is its own counter: two SIMs may each be sent
    // a message with reference 5.
    const QString number = QStringLiteral("79160000001");
    QTest::newRow("one reference on two modems")
        << QList<Part>{part(5, 2, 1, QStringLiteral("A"), 0, number, QStringLiteral("GSM1")),
                       part(5, 2, 2, QStringLiteral("x"), 0, number, QStringLiteral("GSM2")),
                       part(5, 2, 2, QStringLiteral("B"), 0, number, QStringLiteral("GSM1"))}
        << QStringList{"AB"} << 1;
    // Messages come out in the order they are completed: GSM2's second part is the third arrival
    // and GSM1's the fourth, so "xy" precedes "AB" although A came first.
    QTest::newRow("one reference on two modems, both complete")
        << QList<Part>{part(5, 2, 1, QStringLiteral("A"), 0, number, QStringLiteral("GSM1")),
                       part(5, 2, 1, QStringLiteral("x"), 0, number, QStringLiteral("GSM2")),
                       part(5, 2, 2, QStringLiteral("y"), 0, number, QStringLiteral("GSM2")),
                       part(5, 2, 2, QStringLiteral("B"), 0, number, QStringLiteral("GSM1"))}
        << QStringList{"xy", "AB"} << 0;
}

// The pending list belongs to the caller and carries over from one call to the next: join() adds a
// waiting part to it, and takes the siblings out when it returns a message.
void tst_Inbox::join()
{
    QFETCH(QList<Part>, arrivals);
    QFETCH(QStringList, joined);
    QFETCH(int, left);
    QList<Part> pending;
    QStringList out;
    for (const Part &p : arrivals) {
        if (const auto m = Inbox::join(pending, p)) {
            QVERIFY(m->complete);
            QCOMPARE(m->modem, p.modem);
            out << m->text;
        }
    }
    QCOMPARE(out, joined);
    QCOMPARE(pending.size(), left);
}

void tst_Inbox::expire_data()
{
    QTest::addColumn<QList<Part>>("pending");
    QTest::addColumn<QStringList>("expired"); // "seq/total text", oldest first
    QTest::addColumn<int>("left");

    // 23 hours is just inside the limit of a day.
    QTest::newRow("within a day") << QList<Part>{part(1, 2, 1, QStringLiteral("A"), 23 * 3600)} << QStringList{} << 1;
    // The age of a message is that of its oldest part: A is 25 hours old, so C goes too though it
    // is an hour old. X has another reference and is a minute old, so it stays.
    QTest::newRow("a day and more: the message's parts go together")
        << QList<Part>{part(1, 3, 1, QStringLiteral("A"), 25 * 3600), part(2, 2, 1, QStringLiteral("X"), 60),
                       part(1, 3, 3, QStringLiteral("C"), 3600)}
        << QStringList{"1/3 A", "3/3 C"} << 1;
    // Sender and reference agree, but the modem sets the two apart: the old part from GSM1 goes
    // and the one from GSM2 stays.
    QTest::newRow("one reference on two modems: each message its own day")
        << QList<Part>{part(1, 2, 1, QStringLiteral("A"), 25 * 3600, QStringLiteral("79160000001"), QStringLiteral("GSM1")),
                       part(1, 2, 2, QStringLiteral("x"), 3600, QStringLiteral("79160000001"), QStringLiteral("GSM2"))}
        << QStringList{"1/2 A"} << 1;
}

void tst_Inbox::expire()
{
    QFETCH(QList<Part>, pending);
    QFETCH(QStringList, expired);
    QFETCH(int, left);
    QStringList out;
    // expire() is called once, before the first pass, and removes what it returns from pending.
    // Each expired part comes back as an incomplete message of its own; parts of one message are
    // not merged.
    for (const Inbox::Message &m : Inbox::expire(pending, now)) {
        QVERIFY(!m.complete);
        out << QStringLiteral("%1/%2 %3").arg(m.seq).arg(m.total).arg(m.text);
    }
    QCOMPARE(out, expired);
    QCOMPARE(pending.size(), left);
    // In a Message the total stands before the sequence number, so 3, 1 reads "1 of 3".
    if (!expired.isEmpty())
        QCOMPARE(Inbox::partsText({QString(), QString(), QDateTime(), now, 3, 1, false}),
                 QStringLiteral("1 из 3 (неполное)"));
}

void tst_Inbox::partOfDecodedPdu_data()
{
    QTest::addColumn<QString>("udh"); // user data header, length octet first
    QTest::addColumn<int>("reference");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("seq");
    QTest::addColumn<QString>("toa"); // TP-OA type of address
    QTest::addColumn<QString>("number");
    const QString international = QStringLiteral("+79161112233");
    // In the header A5 is the reference, 03 the total and 02 the sequence number, as the next
    // three columns say.
    QTest::newRow("8-bit reference") << QStringLiteral("050003A50302") << 0xA5 << 3 << 2 << "91" << international;
    // The reference takes two octets here, BEEF, which moves the total and the sequence number one
    // octet further on.
    QTest::newRow("16-bit reference") << QStringLiteral("060804BEEF0201") << 0xBEEF << 2 << 1 << "91" << international;
    // Without a header the part must come out as a whole message: reference -1, part 1 of 1.
    QTest::newRow("no concatenation") << QString() << -1 << 1 << 1 << "91" << international;
    // Only an international number (TON 1) gets the "+" a reply needs.
    QTest::newRow("unknown type") << QString() << -1 << 1 << 1 << "81" << "79161112233";
}

void tst_Inbox::partOfDecodedPdu()
{
    QFETCH(QString, udh);
    QFETCH(int, reference);
    QFETCH(int, total);
    QFETCH(int, seq);
    QFETCH(QString, toa);
    QFETCH(QString, number);
    // SMS-DELIVER from 79161112233, UCS2, text "Да" after the header.
    const QString text = QStringLiteral("04140430");
    // The length counts octets of header and text together, and two hex digits make an octet. With
    // the 8-bit header that is 12 / 2 + 8 / 2 = 10, written 0A; with no header it is 4, written
    // 04.
    const int udl = int(udh.size() / 2 + text.size() / 2);
    // The first octet is 44 instead of 04 when a header is present; without that bit the header
    // would be read as text. 0B is the count of the number's 11 digits, which stand swapped in
    // pairs with an F to fill the last: 97 61 11 21 32 F3 is 79161112233.
    const QString pdu = QStringLiteral("00") + (udh.isEmpty() ? QStringLiteral("04") : QStringLiteral("44"))
        + QStringLiteral("0B") + toa + QStringLiteral("9761112132F30008622141800000") + QStringLiteral("00")
        + QStringLiteral("%1").arg(udl, 2, 16, QLatin1Char('0')).toUpper() + udh + text;
    TmdPduSms sms(true);
    sms.setAsPDU(pdu);
    QVERIFY(!sms.Error());
    const Part p = Inbox::partOf(sms, now);
    QCOMPARE(p.number, number);
    QCOMPARE(p.text, QStringLiteral("Да"));
    QCOMPARE(p.reference, reference);
    QCOMPARE(p.total, total);
    QCOMPARE(p.seq, seq);
    // The time of receipt is the one passed in, not one read from the PDU.
    QCOMPARE(p.received, now);
}

void tst_Inbox::fileName_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("modem");
    const QString first = QStringLiteral("GSM1");
    QTest::newRow("digits") << QStringLiteral("79161112233") << QStringLiteral("_79161112233.sms") << first;
    // The seconds of the time, then the digits: nothing in between.
    QTest::newRow("international") << QStringLiteral("+79161112233") << QStringLiteral("00_79161112233.sms") << first;
    // The eight characters before the x, two dots, two slashes and four Cyrillic letters, give the
    // eight underscores of the suffix. With the slashes gone, a sender cannot lead the file out of
    // the folder.
    QTest::newRow("a name with a path in it") << QStringLiteral("../Банк/x") << QStringLiteral("________x.sms") << first;
    // An empty number still gives a usable name.
    QTest::newRow("none") << QString() << QStringLiteral("_unknown.sms") << first;
    // A modem other than GSM1 is named before the extension. GSM1 is left out, as the rows above
    // show.
    QTest::newRow("another modem") << QStringLiteral("+79161112233") << QStringLiteral("00_79161112233.GSM2.sms")
                                   << QStringLiteral("GSM2");
    // It is the name GSM1 that is left out, not the place of the modem: a first modem called
    // Main-1 is named in the file.
    QTest::newRow("the first modem by another name") << QStringLiteral("79161112233")
                                                     << QStringLiteral("_79161112233.Main-1.sms")
                                                     << QStringLiteral("Main-1");
    // A modem name that does not suit a file name is dropped whole, where a sender's number is
    // cleaned character by character.
    QTest::newRow("a modem's name with a path in it") << QStringLiteral("79161112233")
                                                      << QStringLiteral("_79161112233.sms") << QStringLiteral("../x");
}

void tst_Inbox::fileName()
{
    QFETCH(QString, number);
    QFETCH(QString, suffix);
    QFETCH(QString, modem);
    const QString name = Inbox::fileNameFor(now, number, modem);
    QVERIFY2(name.endsWith(suffix), qPrintable(name));
    // The first 16 characters are the date (8), an underscore, the time (6) and an underscore.
    // They are in local time, though the time passed in is UTC.
    QCOMPARE(name.left(16), now.toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss_")));
    QVERIFY(!name.contains(QLatin1Char('/')));
}

// Parts left a day or more are stored as incomplete messages, but not while
// the program starts: from the event loop, in batches, and by then the
// receive folder of the settings is known.
void tst_Inbox::expiredAtStartStoredFromTheEventLoop()
{
    InboxFolder f;
    // Three full batches and 7 more, so the work cannot end in one pass and the last batch is a
    // partial one.
    constexpr int kParts = 3 * Inbox::ExpiryBatch + 7;
    {
        // The block closes the table and ends its life before load() opens the same file.
        LocalTable parts;
        parts.setFileName(f.path(QStringLiteral("inboxparts.xml")));
        parts.setFields(Inbox::partFields());
        QVERIFY(parts.create());
        // Two days on the real clock, well past the limit of one.
        const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-2);
        // Each part has a number of its own, so none is a sibling or a repeat of another, even
        // where the references start again after 255. The row stops short of the last field, the
        // modem.
        for (int i = 0; i < kParts; ++i)
            QVERIFY(parts.appendRow({old.toString(Qt::ISODate), QStringLiteral("+7916%1").arg(i, 7, 10, QLatin1Char('0')),
                                     QString::number(i % 256), QStringLiteral("2"), QStringLiteral("1"), QString(),
                                     QStringLiteral("part %1").arg(i)}));
        QVERIFY(parts.close());
    }
    QVERIFY(f.load());
    QCOMPARE(f.inbox.pending().size(), kParts);
    // Straight after load() nothing has been stored yet. The folder is named only after this, and
    // the files must still land in it.
    QCOMPARE(f.inbox.table()->rowCount(), 0);
    const QString folder = f.path(QStringLiteral("received"));
    f.inbox.setFolderSource([folder] { return folder; });
    // qWaitFor() runs the event loop, and this is what lets the batches proceed.
    QVERIFY(QTest::qWaitFor([&] { return f.inbox.table()->rowCount() == kParts; }, 60000));
    QCOMPARE(f.inbox.pending().size(), 0);
    QCOMPARE(f.rowsOnDisk(QStringLiteral("inbox.xml"), Inbox::fields()), kParts);
    QCOMPARE(f.rowsOnDisk(QStringLiteral("inboxparts.xml"), Inbox::partFields()), 0);
    // One file for each message: the distinct numbers keep the names apart even when many are
    // written within one second.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), kParts);
    QCOMPARE(f.inbox.table()->valueAt(0, 4).toString(), QStringLiteral("1 из 2 (неполное)"));
}

// A part that waits for its siblings is added to inboxparts.xml over its
// tail, not by rewriting the file.
void tst_Inbox::partAppendedWithoutRewrite()
{
    InboxFolder f;
    QVERIFY(f.load());
    const QDateTime at = QDateTime::currentDateTimeUtc();
    QVERIFY(f.inbox.take(Part{QStringLiteral("+79160000001"), QStringLiteral("a"), QDateTime(), at, 7, 3, 1}));
    const QString file = f.path(QStringLiteral("inboxparts.xml"));
    // Taken after the first part, so that whatever the first write does to the file is not held
    // against the later ones.
    const ino_t inode = inodeOf(file);
    QVERIFY(inode != 0);
    QVERIFY(f.inbox.take(Part{QStringLiteral("+79160000002"), QStringLiteral("b"), QDateTime(), at, 8, 3, 1}));
    QVERIFY(f.inbox.take(Part{QStringLiteral("+79160000001"), QStringLiteral("c"), QDateTime(), at, 7, 3, 2}));
    // Two further parts, one of another message and one of the same, were added and the file is
    // still the same one.
    QCOMPARE(inodeOf(file), inode);
    QCOMPARE(f.rowsOnDisk(QStringLiteral("inboxparts.xml"), Inbox::partFields()), 3);
    // The last part completes the message; its parts leave the file.
    QVERIFY(f.inbox.take(Part{QStringLiteral("+79160000001"), QStringLiteral("d"), QDateTime(), at, 7, 3, 3}));
    // The parts a, c and d are gone and b, with reference 8, still waits.
    QCOMPARE(f.rowsOnDisk(QStringLiteral("inboxparts.xml"), Inbox::partFields()), 1);
    QCOMPARE(f.inbox.table()->rowCount(), 1);
    QCOMPARE(f.inbox.table()->valueAt(0, 2).toString(), QStringLiteral("acd"));
}

// Parts that never complete cannot pile up: beyond the cap the oldest go,
// said in the log at a limited rate.
void tst_Inbox::partsCapped()
{
    InboxFolder f;
    QVERIFY(f.load());
    const QDateTime at = QDateTime::currentDateTimeUtc();
    // The numbers make exactly two drops. Part MaxPendingParts + 1 brings the first, which leaves
    // the list DroppedAtOnce short of that count; as many parts again bring the second with the
    // last one.
    constexpr int kParts = Inbox::MaxPendingParts + Inbox::DroppedAtOnce + 1;
    for (int i = 0; i < kParts; ++i)
        QVERIFY(f.inbox.take(Part{QStringLiteral("+7916%1").arg(i, 7, 10, QLatin1Char('0')), QStringLiteral("p"),
                                  QDateTime(), at, i % 256, 2, 1}));
    const QList<Part> pending = f.inbox.pending();
    QCOMPARE(pending.size(), kParts - 2 * Inbox::DroppedAtOnce);
    // All parts bear the same time, so the oldest are the first to have arrived: numbers 0 to 2 *
    // DroppedAtOnce - 1 are gone.
    QCOMPARE(pending.constFirst().number, QStringLiteral("+7916%1").arg(2 * Inbox::DroppedAtOnce, 7, 10, QLatin1Char('0')));
    // The drops must reach the file too, or a restart would bring the parts back.
    QCOMPARE(f.rowsOnDisk(QStringLiteral("inboxparts.xml"), Inbox::partFields()), int(pending.size()));
    // Two drops: the first said at once, the second counted for the minute.
    const auto dropLines = [&] {
        return std::count_if(f.lines.cbegin(), f.lines.cend(),
                             [](const QString &l) { return l.contains(QStringLiteral("старейших отброшено")); });
    };
    QCOMPARE(dropLines(), 1);
    // The line names the first part of the first drop, number 0, which shows that it was written
    // for that drop and not for the second.
    QVERIFY2(f.lines.constLast().contains(QStringLiteral("частей длинных сообщений без пары больше %1, %2 старейших "
                                                         "отброшено (первая от +79160000000")
                                              .arg(Inbox::MaxPendingParts)
                                              .arg(Inbox::DroppedAtOnce)),
             qPrintable(f.lines.constLast()));
    // The second drop is held back by the rate limit. flush() brings out its summary now, so the
    // test need not wait for the minute to end.
    QCOMPARE(f.inbox.dropLog()->pending(), 1);
    f.inbox.dropLog()->flush();
    QVERIFY2(f.lines.constLast().contains(QStringLiteral("Принятые SMS: за минуту отброшено еще 1 раз.")),
             qPrintable(f.lines.constLast()));
    // Dropped parts are gone for good: unlike expired ones, they are not stored as incomplete
    // messages.
    QCOMPARE(f.inbox.table()->rowCount(), 0);
}

void tst_Inbox::receivedFileModes_data()
{
    QTest::addColumn<bool>("groupReadable");
    QTest::addColumn<int>("mode");
    QTest::newRow("owner only") << false << 0600;
    QTest::newRow("group may read") << true << 0640;
}

// A received message's file holds a number and a text: as private as every
// other file of the program unless the setting lets the group in.
void tst_Inbox::receivedFileModes()
{
    QFETCH(bool, groupReadable);
    QFETCH(int, mode);
    InboxFolder f;
    QVERIFY(f.load());
    const QString folder = f.path(QStringLiteral("received"));
    f.inbox.setFolderSource([folder] { return folder; });
    // The setting is handed over as a function, like the folder, so the inbox gets its value by
    // asking.
    f.inbox.setGroupReadableSource([groupReadable] { return groupReadable; });
    // A message of one part is stored within take() itself, so its file can be examined without
    // running the event loop.
    QVERIFY(f.inbox.take(Part{QStringLiteral("+79160000001"), QStringLiteral("secret"), QDateTime(),
                              QDateTime::currentDateTimeUtc(), -1, 1, 1}));
    const QStringList files = QDir(folder).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(QDir(folder).filePath(files.constFirst())).constData(), &st), 0);
    // st_mode also holds the type of the file; the mask leaves the permission bits.
    QCOMPARE(int(st.st_mode & 0777), mode);
}

void tst_Inbox::sameCleaningForEveryStore_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cleanNumber");
    QTest::addColumn<QString>("cleanText");
    // Stands in the expected values where a character was replaced. CR and LF are replaced one by
    // one, which is why the first row has two of them.
    const QString fffd(QChar(QChar::ReplacementCharacter));
    // An alphanumeric sender is any GSM text, CR and LF among it.
    QTest::newRow("sender with CR/LF") << QStringLiteral("Bank\r\n+79160000009") << QStringLiteral("hello")
                                       << QStringLiteral("Bank%1%1+79160000009").arg(fffd) << QStringLiteral("hello");
    // A tab is replaced in a sender too. The escape \x1B ends before the o, which is not a hex
    // digit.
    QTest::newRow("sender with ESC and a tab") << QStringLiteral("Sh\x1Bop\tX") << QStringLiteral("hi")
                                               << QStringLiteral("Sh%1op%1X").arg(fffd) << QStringLiteral("hi");
    QTest::newRow("lone low surrogate") << QStringLiteral("+79160000001") << QStringLiteral("a") + QChar(0xDC00) + QStringLiteral("b")
                                        << QStringLiteral("+79160000001") << QStringLiteral("a%1b").arg(fffd);
    // The high surrogate is the last character, so the cleaning has no next character to look at
    // for its pair.
    QTest::newRow("lone high surrogate at the end") << QStringLiteral("+79160000001") << QStringLiteral("ab") + QChar(0xD83D)
                                                    << QStringLiteral("+79160000001") << QStringLiteral("ab%1").arg(fffd);
    // U+0000 is the exception: it is removed, with no replacement character in its place.
    QTest::newRow("UCS2 U+0000") << QStringLiteral("+79160000001") << QStringLiteral("nul") + QChar(0) + QStringLiteral("here")
                                 << QStringLiteral("+79160000001") << QStringLiteral("nulhere");
    // The controls above 0x7F are replaced like those below 0x20.
    QTest::newRow("C1 control") << QStringLiteral("+79160000001") << QStringLiteral("x") + QChar(0x85) + QStringLiteral("y")
                                << QStringLiteral("+79160000001") << QStringLiteral("x%1y").arg(fffd);
    // What is well formed stays as it is: line breaks of a text, a pair of
    // surrogates.
    QTest::newRow("clean") << QStringLiteral("+79160000001") << QStringLiteral("line 1\r\nline 2 ") + QChar(0xD83D) + QChar(0xDE00)
                           << QStringLiteral("+79160000001") << QStringLiteral("line 1\r\nline 2 ") + QChar(0xD83D) + QChar(0xDE00);
}

// The inbox table, the received message's file and the message every other
// store takes (the events, the SQL inbox, the log) hold one and the same
// cleaned sender and text.
void tst_Inbox::sameCleaningForEveryStore()
{
    QFETCH(QString, number);
    QFETCH(QString, text);
    QFETCH(QString, cleanNumber);
    QFETCH(QString, cleanText);
    InboxFolder f;
    QVERIFY(f.load());
    const QString folder = f.path(QStringLiteral("received"));
    f.inbox.setFolderSource([folder] { return folder; });
    // The spy must exist before take(), which emits the signal while it runs.
    QSignalSpy stored(&f.inbox, &Inbox::messageStored);
    const QDateTime sc = QDateTime::fromString(QStringLiteral("2026-12-14T10:00:00+03:00"), Qt::ISODate);
    QVERIFY(f.inbox.take(Part{number, text, sc, QDateTime::currentDateTimeUtc(), -1, 1, 1}));

    QCOMPARE(stored.size(), 1);
    const auto message = stored.at(0).at(0).value<Inbox::Message>();
    QCOMPARE(message.number, cleanNumber);
    QCOMPARE(message.text, cleanText);
    const QByteArray json = QJsonDocument(Events::receivedEvent(QStringLiteral("r1"), message)).toJson();
    QVERIFY2(!json.contains("\\u"), json.constData());
    const QJsonObject event = QJsonDocument::fromJson(json).object();
    QCOMPARE(event.value(QStringLiteral("number")).toString(), cleanNumber);
    QCOMPARE(event.value(QStringLiteral("text")).toString(), cleanText);

    // A second table reads the file the inbox has written; column 1 is the sender and column 2 the
    // text.
    LocalTable onDisk;
    onDisk.setFileName(f.path(QStringLiteral("inbox.xml")));
    onDisk.setFields(Inbox::fields());
    QVERIFY(onDisk.open());
    QCOMPARE(onDisk.rowCount(), 1);
    QCOMPARE(onDisk.valueAt(0, 1).toString(), cleanNumber);
    QCOMPARE(onDisk.valueAt(0, 2).toString(), cleanText);

    const QStringList files = QDir(folder).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    // The file begins with a UTF-8 byte order mark and ends its lines with CR LF. Since the sender
    // is the first line, a line break left in it would push the rest into the text.
    QFile file(QDir(folder).filePath(files.constFirst()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Line 1 the sender, the rest the text.
    QCOMPARE(file.readAll(),
             QByteArray("\xEF\xBB\xBF") + (cleanNumber + QStringLiteral("\r\n") + cleanText + QStringLiteral("\r\n")).toUtf8());
}

// The same message read again (the gateway stopped before the modem's copy
// was deleted) is kept once, across a restart too; parts alike in one
// message stay parts.
void tst_Inbox::keptMessageTakenOnce()
{
    // A fixed time stamp, since it is part of what makes two messages the same.
    const QDateTime sc = QDateTime::fromString(QStringLiteral("2026-12-14T10:00:00+03:00"), Qt::ISODate);
    const Part once{QStringLiteral("+79160000001"), QStringLiteral("once"), sc, QDateTime::currentDateTimeUtc(), -1, 1, 1};
    QTemporaryDir dir;
    // Each run has an Inbox of its own on the same files, which plays a restart. The first run
    // stores the message once; the second finds it in inbox.xml and stores nothing.
    for (int run = 0; run < 2; ++run) {
        Inbox inbox;
        QVERIFY(inbox.load(dir.filePath(QStringLiteral("inbox.xml")), dir.filePath(QStringLiteral("inboxparts.xml"))));
        QSignalSpy stored(&inbox, &Inbox::messageStored);
        QVERIFY(inbox.take(once));
        // A repeat still returns true: for the caller the message is taken care of, though no
        // signal is sent.
        QVERIFY(inbox.take(once));
        QCOMPARE(stored.size(), run == 0 ? 1 : 0);
        QCOMPARE(inbox.table()->rowCount(), 1);
    }
    Inbox inbox;
    QVERIFY(inbox.load(dir.filePath(QStringLiteral("inbox.xml")), dir.filePath(QStringLiteral("inboxparts.xml"))));
    QSignalSpy stored(&inbox, &Inbox::messageStored);
    // Another time stamp is another message, however alike.
    QVERIFY(inbox.take(Part{once.number, once.text, sc.addSecs(1), QDateTime::currentDateTimeUtc(), -1, 1, 1}));
    QCOMPARE(stored.size(), 1);
    // Two parts of one message that read alike.
    QVERIFY(inbox.take(Part{once.number, QStringLiteral("ab"), sc, QDateTime::currentDateTimeUtc(), 7, 2, 1}));
    // Repeats are looked for among whole messages. Sender, text and time stamp of the two parts
    // agree, and the sequence number alone keeps the second from passing for a repeat of the
    // first.
    QVERIFY(inbox.take(Part{once.number, QStringLiteral("ab"), sc, QDateTime::currentDateTimeUtc(), 7, 2, 2}));
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.at(1).at(0).value<Inbox::Message>().text, QStringLiteral("abab"));
    // Its last part read again: no incomplete copy waits for a sibling.
    QVERIFY(inbox.take(Part{once.number, QStringLiteral("ab"), sc, QDateTime::currentDateTimeUtc(), 7, 2, 2}));
    // A part left here could never be completed, and after a day it would be stored as an
    // incomplete message.
    QVERIFY(inbox.pending().isEmpty());
    // The first message, the one a second later and "abab".
    QCOMPARE(inbox.table()->rowCount(), 3);
}

void tst_Inbox::receivedModemInEveryStore_data()
{
    QTest::addColumn<QString>("modem");
    QTest::addColumn<QString>("suffix"); // of the file's name
    // GSM1 adds nothing to the name, so names for a single modem of that name stay plain.
    QTest::newRow("the first modem") << QStringLiteral("GSM1") << QStringLiteral("_79160000001.sms");
    QTest::newRow("another modem") << QStringLiteral("GSM2") << QStringLiteral("_79160000001.GSM2.sms");
}

// The modem that received a message is in the inbox table, the event, the
// message every other store takes and the file's name; the file's lines are
// the ones other programs read, as before.
void tst_Inbox::receivedModemInEveryStore()
{
    QFETCH(QString, modem);
    QFETCH(QString, suffix);
    InboxFolder f;
    QVERIFY(f.load());
    const QString folder = f.path(QStringLiteral("received"));
    f.inbox.setFolderSource([folder] { return folder; });
    QSignalSpy stored(&f.inbox, &Inbox::messageStored);
    const QDateTime sc = QDateTime::fromString(QStringLiteral("2026-12-14T10:00:00+03:00"), Qt::ISODate);
    const QDateTime at = QDateTime::currentDateTimeUtc();
    // Sent in two parts, so that the modem has to survive the joining as well as the storing.
    QVERIFY(f.inbox.take(Part{QStringLiteral("+79160000001"), QStringLiteral("A"), sc, at, 9, 2, 1, modem}));
    QVERIFY(f.inbox.take(Part{QStringLiteral("+79160000001"), QStringLiteral("B"), sc, at, 9, 2, 2, modem}));

    QCOMPARE(stored.size(), 1);
    const auto message = stored.at(0).at(0).value<Inbox::Message>();
    QCOMPARE(message.text, QStringLiteral("AB"));
    QCOMPARE(message.modem, modem);
    QCOMPARE(Events::receivedEvent(QStringLiteral("r1"), message).value(QStringLiteral("modem")).toString(), modem);

    LocalTable onDisk;
    onDisk.setFileName(f.path(QStringLiteral("inbox.xml")));
    onDisk.setFields(Inbox::fields());
    QVERIFY(onDisk.open());
    QCOMPARE(onDisk.rowCount(), 1);
    // The column is looked up by name, so this holds wherever the field stands in the table.
    QCOMPARE(onDisk.valueAt(0, onDisk.fieldIndex(QStringLiteral("Modem"))).toString(), modem);
    QCOMPARE(onDisk.valueAt(0, 2).toString(), QStringLiteral("AB"));

    const QStringList files = QDir(folder).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY2(files.constFirst().endsWith(suffix), qPrintable(files.constFirst()));
    QFile file(QDir(folder).filePath(files.constFirst()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The modem is in the name of the file but not in its lines.
    QCOMPARE(file.readAll(), QByteArray("\xEF\xBB\xBF+79160000001\r\nAB\r\n"));
}

void tst_Inbox::partsWithoutModem_data()
{
    QTest::addColumn<QString>("modem"); // of the part that comes now
    QTest::addColumn<bool>("joined");
    QTest::newRow("the first modem: joined") << QStringLiteral("GSM1") << true;
    QTest::newRow("another modem: not joined") << QStringLiteral("GSM2") << false;
}

// Parts kept before parts named their modem came through the first one.
void tst_Inbox::partsWithoutModem()
{
    QFETCH(QString, modem);
    QFETCH(bool, joined);
    InboxFolder f;
    {
        QList<LocalField> old = Inbox::partFields();
        // Takes the modem off the list to make a table without it, and at the same time checks
        // that it is the last field; were another field last, the test would write the wrong
        // table.
        QCOMPARE(old.takeLast().name, QStringLiteral("Modem"));
        LocalTable parts;
        parts.setFileName(f.path(QStringLiteral("inboxparts.xml")));
        parts.setFields(old);
        QVERIFY(parts.create());
        QVERIFY(parts.appendRow({QDateTime::currentDateTimeUtc().toString(Qt::ISODate), QStringLiteral("+79160000001"),
                                 QStringLiteral("7"), QStringLiteral("2"), QStringLiteral("1"), QString(),
                                 QStringLiteral("old ")}));
        QVERIFY(parts.close());
    }
    QVERIFY(f.load());
    QCOMPARE(f.inbox.pending().size(), 1);
    // A part read without a modem is given GSM1, and this decides which new part can join it.
    QCOMPARE(f.inbox.pending().constFirst().modem, QStringLiteral("GSM1"));
    QSignalSpy stored(&f.inbox, &Inbox::messageStored);
    QVERIFY(f.inbox.take(Part{QStringLiteral("+79160000001"), QStringLiteral("new"), QDateTime(),
                              QDateTime::currentDateTimeUtc(), 7, 2, 2, modem}));
    QCOMPARE(stored.size(), joined ? 1 : 0);
    // From GSM2 the new part finds no sibling, so both wait: the old one for GSM1 and the new one
    // for GSM2.
    QCOMPARE(f.inbox.pending().size(), joined ? 0 : 2);
    if (joined)
        QCOMPARE(stored.at(0).at(0).value<Inbox::Message>().text, QStringLiteral("old new"));
    // What waits is written with its modem, and read back so.
    QVERIFY(f.load());
    QCOMPARE(f.inbox.pending().size(), joined ? 0 : 2);
    if (!joined)
        QCOMPARE(f.inbox.pending().constLast().modem, modem);
}

void tst_Inbox::takenOncePerModem_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("stored");
    QTest::newRow("read twice from the first modem") << QStringLiteral("GSM1") << QStringLiteral("GSM1") << 1;
    QTest::newRow("read twice from another modem") << QStringLiteral("GSM2") << QStringLiteral("GSM2") << 1;
    QTest::newRow("the same message to two SIMs") << QStringLiteral("GSM1") << QStringLiteral("GSM2") << 2;
    // Neither modem is GSM1, so it is not enough to tell the first modem from the others: the
    // names themselves must be compared.
    QTest::newRow("the same message to two other SIMs") << QStringLiteral("GSM3") << QStringLiteral("GSM2") << 2;
}

// A message read again from a modem is kept once; one sender's same text to
// two SIMs within a second is two messages.
void tst_Inbox::takenOncePerModem()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, stored);
    InboxFolder f;
    QVERIFY(f.load());
    QSignalSpy spy(&f.inbox, &Inbox::messageStored);
    const QDateTime sc = QDateTime::fromString(QStringLiteral("2026-12-14T10:00:00+03:00"), Qt::ISODate);
    // The time of receipt is read anew for each part and does not count in finding a repeat;
    // sender, text and time stamp are the same in both.
    for (const QString &modem : {first, second})
        QVERIFY(f.inbox.take(Part{QStringLiteral("+79160000001"), QStringLiteral("same"), sc,
                                  QDateTime::currentDateTimeUtc(), -1, 1, 1, modem}));
    QCOMPARE(spy.size(), stored);
    // The signal and the table must agree: a message kept once is also announced once.
    QCOMPARE(f.inbox.table()->rowCount(), stored);
}

// No window is needed, but an application object is: the batches of expired parts run from its
// event loop.
QTEST_GUILESS_MAIN(tst_Inbox)
#include "tst_inbox.moc"
