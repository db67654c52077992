// The pelicar-modemsim executable as a third-party client sees it: Debian's
// gammu sends a 7-bit and a long Cyrillic message through it, and the record
// file holds both with the right text.

#include "ModemSimClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// PELICAR_TOOLS_DIR has to expand to a string literal, because the path is put together by literal
// concatenation at compile time.
const QString kTool = QStringLiteral(PELICAR_TOOLS_DIR "/pelicar-modemsim/pelicar-modemsim");

} // namespace

// Each slot starts its own process and leaves nothing behind for the next one, so the slots can be
// run singly or in another order.
class TestModemSimGammu : public QObject
{
    Q_OBJECT

private slots:
    void helpExplainsOptionsAndControl();
    void listsTheDriverModels();
    void refusesMissingLink();
    void gammuSendsThroughTheModem();
};

void TestModemSimGammu::helpExplainsOptionsAndControl()
{
    QProcess p;
    p.start(kTool, {QStringLiteral("--help")});
    // A tool that cannot be started also makes this wait return false, so a missing binary fails
    // here and not at the exit code.
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QString help = QString::fromLocal8Bit(p.readAllStandardOutput());
    // These are plain substring matches, so the spacing and capitals of the help text matter. The
    // text that was not found becomes the failure message.
    for (const char *text : {"--link", "--model", "--profile", "--pin", "--latency-ms", "--record", "--control",
                             "--storage", "sms NUMBER TEXT", "report MR", "call NUMBER", "urc LINE",
                             "fail N cms CODE", "latency MS", "pin ready|pin|puk", "drop", "counters", "quit"})
        QVERIFY2(help.contains(QLatin1String(text)), text);
}

void TestModemSimGammu::listsTheDriverModels()
{
    QProcess p;
    p.start(kTool, {QStringLiteral("--list-models")});
    QVERIFY(p.waitForFinished(30000));
    // Skipping empty parts drops the piece after the last newline, which would otherwise count as
    // one more line.
    const QStringList lines = QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Count and order are both pinned: a model added to or removed from the list means changing
    // 18, and one placed at either end means changing the name below too.
    QCOMPARE(lines.size(), 18);
    QCOMPARE(lines.first(), QStringLiteral("Nokia 6230i"));
    QCOMPARE(lines.last(), QStringLiteral("ZTE"));
}

void TestModemSimGammu::refusesMissingLink()
{
    QProcess p;
    // ZTE is a name the tool itself lists, which leaves the absent link as the reason for the
    // refusal.
    p.start(kTool, {QStringLiteral("--model"), QStringLiteral("ZTE")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(p.readAllStandardError().contains("--link PATH is required"));
}

// Starts the modem, points gammu at its link, sends two messages one after the other, then checks
// the record file and the shutdown. The record checks index by position, so the Latin message has
// to go first.
void TestModemSimGammu::gammuSendsThroughTheModem()
{
    const QString gammu = QStandardPaths::findExecutable(QStringLiteral("gammu"));
    if (gammu.isEmpty())
        QSKIP("gammu is not installed (scripts/install-deps.sh installs it)");

    // Declared before the modem process, so on an early return the process is destroyed, and
    // thereby killed, before the directory is removed.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("ttyGSM"));
    const QString record = dir.filePath(QStringLiteral("sent.jsonl"));
    QProcess sim;
    sim.start(kTool, {QStringLiteral("--link"), link, QStringLiteral("--record"), record});
    QVERIFY2(sim.waitForStarted(30000), qPrintable(sim.errorString()));
    // Started does not mean ready: the first output line carries the link path, and gammu must not
    // open the link before it exists.
    QVERIFY(sim.waitForReadyRead(30000));
    QCOMPARE(QString::fromLocal8Bit(sim.readLine()).trimmed(), link);
    QVERIFY(QFileInfo(link).isSymLink());

    const QString config = dir.filePath(QStringLiteral("gammurc"));
    QFile cfg(config);
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    cfg.write("[gammu]\ndevice = " + QFile::encodeName(link) + "\nconnection = at115200\n");
    cfg.close();

    // Returns an empty string on success and the reason otherwise. QVERIFY cannot be used inside,
    // since it returns without a value, so callers check the string.
    auto runGammu = [&](const QStringList &args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        // The Cyrillic text travels as a command-line argument, which gammu can read properly just
        // under a UTF-8 locale.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        p.setProcessEnvironment(env);
        p.start(gammu, QStringList{QStringLiteral("-c"), config} + args);
        if (!p.waitForFinished(180000))
            return QStringLiteral("gammu did not finish");
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return QStringLiteral("gammu failed (%1): %2 %3")
                .arg(p.exitCode())
                .arg(QString::fromLocal8Bit(p.readAllStandardOutput()), QString::fromLocal8Bit(p.readAllStandardError()));
        return QString();
    };

    const QString latin = QStringLiteral("Hello from gammu @ 10:30, 50% off!");
    QString failure = runGammu({QStringLiteral("sendsms"), QStringLiteral("TEXT"), QStringLiteral("+79001234567"),
                                QStringLiteral("-text"), latin});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // One sentence is 58 characters, so the loop stops after four copies, at 232. That is far
    // beyond the 70 characters one UCS-2 message holds.
    QString cyrillic;
    while (cyrillic.size() < 200)
        cyrillic += QString::fromUtf8("Съешь же ещё этих мягких французских булок, да выпей чаю. ");
    failure = runGammu({QStringLiteral("sendsms"), QStringLiteral("TEXT"), QStringLiteral("+79007654321"),
                        QStringLiteral("-len"), QString::number(cyrillic.size()), QStringLiteral("-unicode"),
                        QStringLiteral("-text"), cyrillic});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    const QList<QJsonObject> sent = readModemSimRecord(record);
    // One record for the Latin text and at least two parts for the Cyrillic one. This also guards
    // the fixed indexes below.
    QVERIFY2(sent.size() >= 3, qPrintable(QString::number(sent.size())));
    QCOMPARE(sent[0].value("text").toString(), latin);
    QCOMPARE(sent[0].value("number").toString(), QStringLiteral("+79001234567"));
    QCOMPARE(sent[0].value("coding").toString(), QStringLiteral("7bit"));
    QVERIFY(sent[0].value("concat").isNull());

    // Everything after the first record belongs to the long message, so a stray or missing record
    // shows up as a wrong total.
    const int parts = int(sent.size()) - 1;
    QString joined;
    for (int i = 1; i <= parts; ++i) {
        const QJsonObject concat = sent[i].value("concat").toObject();
        QCOMPARE(concat.value("total").toInt(), parts);
        QCOMPARE(concat.value("seq").toInt(), i);
        QCOMPARE(concat.value("ref").toInt(), sent[1].value("concat").toObject().value("ref").toInt());
        QCOMPARE(sent[i].value("coding").toString(), QStringLiteral("ucs2"));
        QCOMPARE(sent[i].value("number").toString(), QStringLiteral("+79007654321"));
        // The message reference runs on across messages: part 1 has 2, part 2 has 3.
        QCOMPARE(sent[i].value("mr").toInt(), i + 1);
        joined += sent[i].value("text").toString();
    }
    QCOMPARE(joined, cyrillic);

    // SIGTERM stops the modem and takes its link away.
    sim.terminate();
    QVERIFY(sim.waitForFinished(30000));
    // A process killed by an unhandled SIGTERM would be reported as CrashExit, so this shows that
    // the tool handles the signal.
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    // isSymLink is also true for a dangling link, so the link itself must be gone, not just its
    // target.
    QVERIFY(!QFileInfo(link).isSymLink());
}

QTEST_GUILESS_MAIN(TestModemSimGammu)
#include "tst_modemsim_gammu.moc"
