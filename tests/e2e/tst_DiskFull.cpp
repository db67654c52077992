/*
 * Takes one gateway through three states of its disk, with room, full and with room again, and
 * then through a restart. Messages come in both over HTTP, where the status code tells whether the
 * program took them, and as files in the outgoing folder. Each text the program answers for is
 * added to a list, and at the end every entry has to be in the simulator's record or in the unsent
 * queue. The steps depend on each other: the snapshots of the journal and the unsent queue taken
 * just after the disk fills are what the later comparisons rest on.
 */
#include "E2eRig.h"
#include "TmpfsMount.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>

// The program folder on a small file system of its own that fills up while
// the gateway runs: nothing is acknowledged that is not on the disk, the
// files keep their last good content, the log says so once, and once space
// is back and the gateway restarted every acknowledged message is sent or
// waits in the unsent queue.
class tst_DiskFull : public QObject
{
    Q_OBJECT
private slots:
    void fullProgramFolder();
};

namespace {
// Written into the settings and sent in the Authorization header, so the client knows the token
// without reading a generated one back from the ini file.
constexpr char kToken[] = "test-token-0123456789-abcdefghijklmnop";
const QString kReady = QStringLiteral("GSM модем инициализирован. ");
const QString kFinish = QStringLiteral("Финиш автоматической проверки папки исходящих SMS. ");
const QString kFull = QStringLiteral("Диск заполнен: ");
const QString kWritable = QStringLiteral("Запись на диск снова возможна.");

// Counts by the beginning of a line, for messages whose end varies, such as the cause of a failed
// write.
int countStarting(const QStringList &lines, const QString &start)
{
    return int(std::count_if(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.startsWith(start); }));
}

// Reduces the record to its texts. Each message in this test has a text of its own, so the text
// alone identifies it.
QStringList texts(const QList<RecordedSms> &record)
{
    QStringList out;
    for (const RecordedSms &m : record)
        out << m.text;
    return out;
}

QStringList texts(const QList<UnsentQueue::Row> &rows)
{
    QStringList out;
    for (const UnsentQueue::Row &r : rows)
        out << r.textSms;
    return out;
}

// The table's file as another program reads it: whole, with its tail.
bool readsWhole(const QString &fileName, const QList<LocalField> &fields, QStringList *column, int field)
{
    // The values are appended to the caller's list, so that list has to be empty beforehand. On
    // failure it is left as it was.
    LocalTable t;
    t.setFileName(fileName);
    t.setFields(fields);
    // Both checks are needed: a table that opens but reports an error does not count as whole.
    if (!t.open() || t.error() != LocalTable::NoError)
        return false;
    for (int i = 0; i < t.rowCount(); ++i)
        *column << t.valueAt(i, field).toString();
    return true;
}
} // namespace

void tst_DiskFull::fullProgramFolder()
{
    E2eRig rig;
    // Mounted before anything is written to the home folder, so that the settings and all the
    // program's files land on this 1 MiB file system. Mounted later, it would hide them.
    TmpfsMount disk(rig.home(), 1024 * 1024);
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted over the program folder (%1); this needs root")
                             .arg(disk.error())));
    QVERIFY(rig.startSim());
    quint16 port = 0;
    rig.writeIni(rig.apiSettings(&port)
                     .setText(QStringLiteral("HttpApi"), QStringLiteral("Address"), QStringLiteral("127.0.0.1"))
                     .setText(QStringLiteral("HttpApi"), QStringLiteral("Token"), QLatin1String(kToken)));
    QVERIFY(port != 0);
    QNetworkAccessManager client;
    // Sends one request and waits for its end while the event loop runs, then returns the HTTP
    // status. Without an HTTP answer, after a refused connection or 30 seconds of silence, the
    // attribute is not set and the result is 0, which matches none of the expected codes.
    const auto request = [&](const QByteArray &method, const QString &path, const QByteArray &body = {}) {
        QNetworkRequest r(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
        r.setRawHeader("Authorization", QByteArray("Bearer ") + kToken);
        r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = client.sendCustomRequest(r, method, body);
        (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, 30000);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    };
    // Returns 202 when the program takes the message and 503 when it refuses it because it cannot
    // store it.
    const auto post = [&](const QString &text) {
        return request("POST", QStringLiteral("/api/v1/messages"),
                       QJsonDocument(QJsonObject{{QStringLiteral("number"), QStringLiteral("+79160000001")},
                                                 {QStringLiteral("text"), text}})
                           .toJson(QJsonDocument::Compact));
    };
    // Waits until all the wanted texts are in the record, in whatever order and among whatever
    // others.
    const auto waitSent = [&](const QStringList &wanted) {
        return QTest::qWaitFor(
            [&] {
                const QStringList sent = texts(rig.record());
                return std::all_of(wanted.cbegin(), wanted.cend(), [&](const QString &t) { return sent.contains(t); });
            },
            120000);
    };
    // Writes a file into the outgoing folder and waits until one more scan has ended. The number
    // of finished scans is taken before the file is written; taken afterwards, it could already
    // include the scan being waited for.
    const auto scan = [&](const QString &name, const QString &text) {
        // The folder's watch asks for a scan of its own.
        const int finished = int(rig.lines().count(kFinish));
        rig.writeSms(name, ("+79160000002\n" + text + "\n").toUtf8());
        return QTest::qWaitFor([&] { return rig.lines().count(kFinish) > finished; }, 60000);
    };
    const QString journalFile = QDir(rig.home()).filePath(QStringLiteral("sendjournal.json"));
    const QString unsentFile = QDir(rig.home()).filePath(QStringLiteral("unsentsms.xml"));
    const QString logFile = QDir(rig.home()).filePath(QStringLiteral("log.xml"));
    // What must not be lost: texts answered with 202 and texts of files handed over through the
    // folder. Refused posts are deliberately not added.
    QStringList acknowledged;

    rig.startPelicar();
    QVERIFY2(rig.waitForLine(kReady), qPrintable(rig.lines().join(QLatin1Char('\n'))));
    // The line about the modem says nothing about the HTTP API, so the API is asked until it
    // answers.
    QVERIFY(QTest::qWaitFor([&] { return request("GET", QStringLiteral("/api/v1/status")) == 200; }, 20000));

    // With room: one message refused by the network twice waits in the
    // unsent queue, one goes, one file of the folder goes.
    QVERIFY(rig.control(QStringLiteral("fail 2 cms 500")).startsWith(QLatin1String("OK")));
    QCOMPARE(post(QStringLiteral("kept unsent")), 202);
    acknowledged << QStringLiteral("kept unsent");
    QVERIFY2(QTest::qWaitFor([&] { return texts(rig.unsent()).contains(QStringLiteral("kept unsent")); }, 120000),
             qPrintable(rig.lines().join(QLatin1Char('\n'))));
    QCOMPARE(post(QStringLiteral("sent before")), 202);
    acknowledged << QStringLiteral("sent before");
    QVERIFY(scan(QStringLiteral("before.sms"), QStringLiteral("folder before")));
    acknowledged << QStringLiteral("folder before");
    QVERIFY(waitSent({QStringLiteral("sent before"), QStringLiteral("folder before")}));
    // With the journal empty, no sending in progress can change it between the snapshot and the
    // comparison below.
    QVERIFY(QTest::qWaitFor([&] { return rig.journalEmpty(); }, 60000));

    // Full: nothing more is taken, and what the files held stays.
    QVERIFY(disk.fill());
    // Taken after the disk is full, so this is the last good content, which every failed write has
    // to leave in place.
    const QByteArray journalBefore = rig.journal();
    QVERIFY(QJsonDocument::fromJson(journalBefore).isObject());
    QStringList unsentBefore;
    QVERIFY(readsWhole(unsentFile, UnsentQueue::fields(), &unsentBefore, 2));
    QVERIFY(unsentBefore.contains(QStringLiteral("kept unsent")));

    // HTTP and folder are tried in turn, twice each, so that the log gets four occasions to repeat
    // its message about the full disk.
    QCOMPARE(post(QStringLiteral("refused 1")), 503);
    QVERIFY(scan(QStringLiteral("during.sms"), QStringLiteral("folder during")));
    QCOMPARE(post(QStringLiteral("refused 2")), 503);
    QVERIFY(scan(QStringLiteral("during2.sms"), QStringLiteral("folder during 2")));
    // The scan has ended, yet the file is still there: it may be deleted only after its message
    // has been noted on the disk.
    QVERIFY(QFile::exists(rig.outFile(QStringLiteral("during.sms"))));
    QVERIFY(QFile::exists(rig.outFile(QStringLiteral("during2.sms"))));
    QVERIFY(!rig.lines().contains(QStringLiteral("Файл удален. during.sms")));
    QVERIFY(!rig.lines().contains(QStringLiteral("Файл удален. during2.sms")));
    // Files that stayed in the folder are taken once there is room again.
    acknowledged << QStringLiteral("folder during") << QStringLiteral("folder during 2");

    // Byte for byte the same: a failed write must not leave the journal cut short or empty.
    QCOMPARE(rig.journal(), journalBefore);
    QStringList unsentNow;
    QVERIFY(readsWhole(unsentFile, UnsentQueue::fields(), &unsentNow, 2));
    QCOMPARE(unsentNow, unsentBefore);
    QStringList logged;
    QVERIFY(readsWhole(logFile, ActivityLog::logFields(), &logged, 2));
    QVERIFY(logged.contains(QStringLiteral("Файл удален. before.sms")));
    // One line for the four attempts above.
    QCOMPARE(countStarting(rig.lines(), kFull), 1);
    const QStringList lines = rig.lines();
    // The count just checked is 1, so the search finds a line and its result can be dereferenced.
    const QString fullLine =
        *std::find_if(lines.cbegin(), lines.cend(), [](const QString &l) { return l.startsWith(kFull); });
    QVERIFY2(fullLine.contains(QLatin1String("No space left on device"))
                 && fullLine.contains(QStringLiteral("Сообщения не принимаются, пока запись невозможна.")),
             qPrintable(fullLine));
    QCOMPARE(countStarting(rig.lines(), kWritable), 0);
    // Not again for each file each message touches.
    QCOMPARE(countStarting(rig.lines(), QStringLiteral("Ошибка записи журнала отправки")), 0);
    QCOMPARE(countStarting(rig.lines(), QStringLiteral("HTTP API: ошибка записи")), 0);

    // Room again: taken and said once.
    QVERIFY(disk.release());
    // Posted without waiting for the line about the disk: the program has to notice the free space
    // when it next writes, with no restart.
    QCOMPARE(post(QStringLiteral("after")), 202);
    acknowledged << QStringLiteral("after");
    QVERIFY(QTest::qWaitFor([&] { return rig.lines().contains(kWritable); }, 20000));
    // The new file starts a scan, and that scan has to take the two files left from the full disk
    // along with its own.
    QVERIFY(scan(QStringLiteral("after.sms"), QStringLiteral("folder after")));
    acknowledged << QStringLiteral("folder after");
    QVERIFY2(waitSent({QStringLiteral("after"), QStringLiteral("folder during"), QStringLiteral("folder during 2"),
                       QStringLiteral("folder after")}),
             qPrintable(rig.lines().join(QLatin1Char('\n'))));
    QCOMPARE(countStarting(rig.lines(), kFull), 1);
    QCOMPARE(countStarting(rig.lines(), kWritable), 1);

    // A clean stop and a new start lose nothing and set nothing aside.
    rig.stopPelicar();
    rig.startPelicar();
    QVERIFY2(rig.waitForLine(kReady), qPrintable(rig.lines().join(QLatin1Char('\n'))));
    // After the restart the journal must drain again, so nothing may be left in it that the
    // program cannot finish.
    QVERIFY(QTest::qWaitFor([&] { return rig.journalEmpty(); }, 60000));
    rig.stopPelicar();
    // No file may have been put aside as unreadable, neither during the full disk nor at the
    // restart.
    QCOMPARE(QDir(rig.home()).entryList({QStringLiteral("*.bad*")}, QDir::Files | QDir::Hidden), QStringList());
    for (const QString &line : rig.lines())
        QVERIFY2(!line.startsWith(QStringLiteral("Ошибка чтения")), qPrintable(line));
    QVERIFY(QDir(rig.out()).entryList({QStringLiteral("*.sms")}, QDir::Files).isEmpty());
    const QStringList sent = texts(rig.record());
    QStringList unsent;
    QVERIFY(readsWhole(unsentFile, UnsentQueue::fields(), &unsent, 2));
    // Either place will do: "kept unsent" was last seen in the queue and may have been sent since,
    // which is no loss.
    for (const QString &text : std::as_const(acknowledged))
        QVERIFY2(sent.contains(text) || unsent.contains(text), qPrintable(QStringLiteral("lost: ") + text));
    // A client told 503 may send the message again, so sending the refused one later would deliver
    // it twice.
    for (const QString &text : {QStringLiteral("refused 1"), QStringLiteral("refused 2")})
        QVERIFY2(!sent.contains(text), qPrintable(QStringLiteral("sent although refused: ") + text));
}

QTEST_GUILESS_MAIN(tst_DiskFull)
#include "tst_DiskFull.moc"
