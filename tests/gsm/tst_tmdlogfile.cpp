// The GSM log file: entry format, size cap, options, handlers and errors.

#include "AnsiCodePage.h"
#include "TmdLogFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <thread>
#include <vector>

namespace {

// Exercises a log component by writing entries to a file in a temporary folder and comparing the
// raw bytes that arrive there. Each test starts with an empty folder, sets up its own log object
// and reads the file back through a small helper. The first entry of a log object is preceded by a
// banner, so counts of lines, callbacks and signals include one more than the test added. Further
// tests make the file impossible to write, by pointing at a folder that does not exist, and follow
// the entries through the memory buffer until a later save succeeds. An unreadable or absent file
// reads as empty bytes, so tests that must tell the two apart ask whether the file exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Replaces the whole content and reports a short write as failure. The file is closed when the
// function returns, so the log can open it straight afterwards.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

// The slots run in declared order, and those ending in _data supply rows to the slot of the same
// name. Tests share only the folder and path below, which are renewed before each run.
class tst_TmdLogFile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void defaults();
    void controlCharactersEscaped_data();
    void controlCharactersEscaped();
    void pinMasked_data();
    void pinMasked();
    void stamp_data();
    void stamp();
    void capKeepsNewestBytes();
    void entryLongerThanLimit();
    void handlerEmptiesEntry();
    void handlerRewritesEntry();
    void autoFileNameIgnoresFileName();
    void bareNameInBaseFolder();
    void detailLevel_data();
    void detailLevel();
    void format_data();
    void format();
    void addFmtError();
    void saveFailure();
    void writeFailureReportedOnce();
    void bufferCappedWhileUnwritable();
    void bufferedWithoutSafeMode();
    void utf16();
    void ansiCodePage();
    void clearDeletesFile();
    void visualOut();
    void entriesFromThreads();

private:
    // Owns the folder of the current test. Assigning a new one deletes the previous folder with
    // all its files.
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
};

// Qt Test calls this before every test function and again before every data row, so no row sees a
// file left by another. The path names a file that does not exist yet.
void tst_TmdLogFile::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    path = dir->filePath(QStringLiteral("gsm.log"));
}

// A log writing plain entries (no stamp) to `path`.
#define PLAIN_LOG(name)                                                                                              \
    TmdLogFile name;                                                                                                   \
    name.setOptions(TmdLogFile::loSafeMode);                                                                           \
    name.setFileName(path)

void tst_TmdLogFile::defaults()
{
    TmdLogFile log;
    QVERIFY(log.AnsiOnly());
    // 204800 is 200 x 1024 bytes, the limit that the size cap test below relies on without setting
    // it.
    QCOMPARE(log.SizeLimit(), 204800u);
    QCOMPARE(log.DetailLevel(), dlSimple);
    QCOMPARE(log.Options(), TmdLogFile::TLogOptions(TmdLogFile::loSafeMode | TmdLogFile::loAutoFileName
                                                    | TmdLogFile::loDate | TmdLogFile::loTime
                                                    | TmdLogFile::loDebugOut));
    QVERIFY(!log.FileName().isEmpty());
    // Spaces around a name are dropped when it is set, not when the file is opened.
    log.setFileName(QStringLiteral("  gsm.log  "));
    QCOMPARE(log.FileName(), QStringLiteral("gsm.log"));
}

void tst_TmdLogFile::controlCharactersEscaped_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("written");
    // Control characters are written as a backslash, two upper-case hex digits and an h, so CR
    // (13) becomes \0Dh. This keeps each entry on one line whatever the modem sent.
    QTest::newRow("CR LF") << QStringLiteral("AT\r\nOK") << QByteArray("AT\\0Dh\\0AhOK");
    QTest::newRow("ctrl-z and tab") << QString::fromLatin1("pdu\x1A\t") << QByteArray("pdu\\1Ah\\09h");
    QTest::newRow("NUL") << QString(QChar(0)) << QByteArray("\\00h");
    // 0x9B is the one-byte form of the terminal escape sequence start, so with 2J after it a
    // terminal could clear its screen. Escaped, it is plain text.
    QTest::newRow("DEL and C1") << QStringLiteral("a") + QChar(0x7F) + QChar(0x9B) + QStringLiteral("2J")
                                << QByteArray("a\\7Fh\\9Bh2J");
    // A backslash in the message is not doubled, so the escaping cannot be reversed with certainty
    // from the file alone.
    QTest::newRow("printable stays") << QStringLiteral("a \\ b ~") << QByteArray("a \\ b ~");
}

void tst_TmdLogFile::controlCharactersEscaped()
{
    QFETCH(QString, message);
    QFETCH(QByteArray, written);
    // The macro declares the log and sets loSafeMode as its only option. That also turns off the
    // automatic file name, without which the path would be ignored, and the time stamp, so the
    // bytes can be compared exactly.
    PLAIN_LOG(log);
    log.Add(message);
    const QByteArray file = readFile(path);
    // CR LF before each entry, none after the last; the banner comes first.
    QVERIFY(file.startsWith("\r\n"));
    QVERIFY(file.endsWith("\r\n" + written));
    // One line break belongs to the banner and one to the entry. A CR LF inside the message must
    // not add a third.
    QCOMPARE(file.count("\r\n"), 2);
    QVERIFY(file.contains("Pelicar"));
}

void tst_TmdLogFile::pinMasked_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("written");
    // The mask runs from the equals sign to the first control character, so the CR that ended the
    // command is still logged.
    QTest::newRow("send") << QStringLiteral("mdGsm: send:AT+CPIN=1234\r") << QByteArray("mdGsm: send:AT+CPIN=****\\0Dh");
    // The command is found in any letter case and anywhere in the entry, and its own spelling is
    // kept. The reply after it survives.
    QTest::newRow("quoted, echo in reply") << QStringLiteral("OK Returned !!! at+cpin=\"4321\"\r\r\nOK\r\n")
                                           << QByteArray("OK Returned !!! at+cpin=****\\0Dh\\0Dh\\0AhOK\\0Dh\\0Ah");
    // Both codes go under one mask of four stars, so neither their number nor their length can be
    // read from the log.
    QTest::newRow("puk and new pin") << QStringLiteral("AT+CPIN=\"12345678\",\"0000\"")
                                     << QByteArray("AT+CPIN=****");
    // The query has no equals sign and carries no code, so it stays readable.
    QTest::newRow("status query untouched") << QStringLiteral("AT+CPIN?") << QByteArray("AT+CPIN?");
    QTest::newRow("placeholder line") << QStringLiteral("cmd: AT+CPIN=<PIN><cr>") << QByteArray("cmd: AT+CPIN=****");
}

void tst_TmdLogFile::pinMasked()
{
    QFETCH(QString, message);
    QFETCH(QByteArray, written);
    PLAIN_LOG(log);
    // Created before the entry is added, since a spy sees only signals emitted after it. The
    // signal has to carry the masked text too, because its receivers may show or store it.
    QSignalSpy spy(&log, &TmdLogFile::entryAdded);
    log.Add(message);
    const QByteArray file = readFile(path);
    QVERIFY2(file.endsWith("\r\n" + written), file.constData());
    QVERIFY(!file.contains("1234"));
    QVERIFY(!spy.last().at(0).toString().contains(QLatin1String("1234")));
}

void tst_TmdLogFile::stamp_data()
{
    QTest::addColumn<int>("options");
    QTest::addColumn<QString>("pattern");
    // The date is matched loosely because its form is not fixed here, while the time must have
    // two-digit minutes and seconds.
    QTest::newRow("date and time") << int(TmdLogFile::loDate | TmdLogFile::loTime) << "^\\[.+ \\d\\d?:\\d\\d:\\d\\d\\] hello$";
    QTest::newRow("with msec") << int(TmdLogFile::loDate | TmdLogFile::loTime | TmdLogFile::loMSec)
                               << "^\\[.+ \\d\\d?:\\d\\d:\\d\\d \\+\\d{3}\\] hello$";
    QTest::newRow("time only") << int(TmdLogFile::loTime) << "^\\[\\d\\d?:\\d\\d:\\d\\d\\] hello$";
    QTest::newRow("none") << 0 << "^hello$";
}

void tst_TmdLogFile::stamp()
{
    QFETCH(int, options);
    QFETCH(QString, pattern);
    TmdLogFile log;
    // loSafeMode is added to each row so that the entry is in the file as soon as Add returns.
    log.setOptions(TmdLogFile::TLogOptions(options) | TmdLogFile::loSafeMode);
    log.setFileName(path);
    log.Add(QStringLiteral("hello"));
    const QList<QByteArray> entries = readFile(path).split('\n');
    // Splitting at the line feed gives a lone CR from the leading line break, the banner, and the
    // entry itself. The entry comes last and so has no CR to upset the end of the pattern.
    QCOMPARE(entries.size(), 3);
    const QString last = QString::fromLatin1(entries.last());
    QVERIFY2(QRegularExpression(pattern).match(last).hasMatch(), qPrintable(last));
}

void tst_TmdLogFile::capKeepsNewestBytes()
{
    PLAIN_LOG(log);
    int reached = 0;
    log.setOnReachLimit([&](QObject *sender) {
        QCOMPARE(sender, &log);
        ++reached;
    });
    // Gets the banner out of the way. The file is replaced below, and a banner written at that
    // point would spoil the byte count.
    log.Add(QStringLiteral("first"));
    QCOMPARE(reached, 0);

    // Leaves 10 bytes below the limit. The next entry needs 20, giving 204810, so the 10 oldest
    // bytes have to go: 204780 old bytes plus 20 new ones make exactly 204800.
    QByteArray old(204790, '\0');
    for (int i = 0; i < old.size(); ++i)
        old[i] = char('0' + i % 10);
    QVERIFY(writeFile(path, old));
    const QString message(18, u'M'); // CR LF + 18 = 20 bytes
    log.Add(message);
    QCOMPARE(reached, 1);
    const QByteArray file = readFile(path);
    QCOMPARE(file.size(), 204800);
    QCOMPARE(file.left(204780), old.right(204780));
    QCOMPARE(file.right(20), "\r\n" + QByteArray(18, 'M'));

    // Full file, another entry: the oldest bytes go again.
    log.Add(QStringLiteral("x"));
    // Three more bytes on a full file push out three old ones, and the handler is told each time
    // this happens, not only the first.
    QCOMPARE(reached, 2);
    QCOMPARE(readFile(path).size(), 204800);
    QVERIFY(readFile(path).endsWith("\r\nx"));
}

void tst_TmdLogFile::entryLongerThanLimit()
{
    PLAIN_LOG(log);
    log.setSizeLimit(100);
    log.Add(QStringLiteral("short"));
    QVERIFY(readFile(path).size() <= 100);
    int reached = 0;
    log.setOnReachLimit([&](QObject *) { ++reached; });
    // 153 characters plus CR LF are 155 bytes against a limit of 100. Nothing older can be kept,
    // and the entry itself is cut at the end: the file holds the line break and 98 letters,
    // without END.
    const QString message = QString(150, u'a') + QStringLiteral("END");
    log.Add(message);
    QCOMPARE(reached, 1);
    QCOMPARE(readFile(path), ("\r\n" + message.toLatin1()).left(100));
}

void tst_TmdLogFile::handlerEmptiesEntry()
{
    PLAIN_LOG(log);
    int calls = 0;
    log.setOnLogEntry([&](QObject *, QString &entry) {
        ++calls;
        if (entry == QLatin1String("secret"))
            entry.clear();
    });
    QSignalSpy spy(&log, &TmdLogFile::entryAdded);
    log.Add(QStringLiteral("secret"));
    // The banner was written before the suppressed entry.
    QCOMPARE(calls, 2);
    QCOMPARE(spy.size(), 1);
    const QByteArray file = readFile(path);
    QVERIFY(file.contains("Pelicar"));
    QVERIFY(!file.contains("secret"));
    QCOMPARE(file.count("\r\n"), 1);
}

void tst_TmdLogFile::handlerRewritesEntry()
{
    PLAIN_LOG(log);
    log.setOnLogEntry([](QObject *, QString &entry) {
        entry = entry.toUpper();
        // The text is changed before the exception is thrown, so the test can tell which state of
        // the entry is used.
        if (entry.startsWith(QLatin1String("BOOM")))
            throw std::runtime_error("handler failed");
    });
    log.Add(QStringLiteral("quiet"));
    log.Add(QStringLiteral("boom"));
    const QByteArray file = readFile(path);
    QVERIFY(file.contains("\r\nQUIET"));
    // A throwing handler does not stop the entry, as it then stood.
    QVERIFY(file.endsWith("\r\nBOOM"));
}

void tst_TmdLogFile::autoFileNameIgnoresFileName()
{
    TmdLogFile log;
    log.setOptions(TmdLogFile::loSafeMode | TmdLogFile::loAutoFileName);
    log.setBaseFolder(dir->path());
    // The automatic name is the program's own file name without its last extension, plus .log, in
    // the base folder.
    const QString expected = dir->filePath(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()
                                           + QStringLiteral(".log"));
    QCOMPARE(log.EffectiveFileName(), expected);
    log.setFileName(path);
    QCOMPARE(log.EffectiveFileName(), expected);
    log.Add(QStringLiteral("auto"));
    QVERIFY(readFile(expected).endsWith("\r\nauto"));
    // While the automatic name is on, a name that is set is kept out of use entirely, so no second
    // file may appear.
    QVERIFY(!QFile::exists(path));
}

void tst_TmdLogFile::bareNameInBaseFolder()
{
    TmdLogFile log;
    log.setOptions(TmdLogFile::loSafeMode);
    log.setBaseFolder(dir->path());
    log.setFileName(QStringLiteral("bare.log"));
    // A name without a folder is placed in the base folder, not in the current directory of the
    // process.
    QCOMPARE(log.EffectiveFileName(), dir->filePath(QStringLiteral("bare.log")));
    log.setFileName(QString());
    QCOMPARE(log.EffectiveFileName(), QString());
    // No file name: nothing is written, and that is no error.
    QSignalSpy fatal(&log, &TmdCustomLogFile::fatalErrorRaised);
    log.Add(QStringLiteral("nowhere"));
    QVERIFY(log.Save());
    QCOMPARE(fatal.size(), 0);
}

void tst_TmdLogFile::detailLevel_data()
{
    QTest::addColumn<int>("componentLevel");
    QTest::addColumn<int>("entryLevel");
    QTest::addColumn<bool>("written");
    // An entry is written when its level is no more detailed than that of the log, in the order
    // simple, detail, debug. A debug entry is therefore dropped by a log set to detail, and an
    // equal level passes.
    QTest::newRow("debug at detail") << int(dlDetail) << int(dlDebug) << false;
    QTest::newRow("detail at detail") << int(dlDetail) << int(dlDetail) << true;
    QTest::newRow("simple at simple") << int(dlSimple) << int(dlSimple) << true;
    QTest::newRow("detail at simple") << int(dlSimple) << int(dlDetail) << false;
    QTest::newRow("simple at debug") << int(dlDebug) << int(dlSimple) << true;
}

void tst_TmdLogFile::detailLevel()
{
    QFETCH(int, componentLevel);
    QFETCH(int, entryLevel);
    QFETCH(bool, written);
    PLAIN_LOG(log);
    log.setDetailLevel(TDetailLevel(componentLevel));
    log.AddLog(TDetailLevel(entryLevel), QStringLiteral("entry"));
    // The formatted variant goes through the same filter, so both lines must be there or both
    // absent.
    log.AddLogFmt(TDetailLevel(entryLevel), QStringLiteral("fmt %d"), { 5 });
    const QByteArray file = readFile(path);
    QCOMPARE(file.contains("\r\nentry"), written);
    QCOMPARE(file.contains("\r\nfmt 5"), written);
}

void tst_TmdLogFile::format_data()
{
    QTest::addColumn<QString>("fmt");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    // Arguments are matched to the directives in order, and the doubled spaces or quotes of the
    // format stay as they are.
    QTest::newRow("timeout line") << "Timeout!!! %u ms \"%s\"" << QVariantList { 7000u, "AT" } << true
                                  << "Timeout!!! 7000 ms \"AT\"";
    QTest::newRow("fatal") << "Fatal Error: %u, %u, %s" << QVariantList { 1, 0, "x" } << true << "Fatal Error: 1, 0, x";
    QTest::newRow("hex") << "Communication Error %d:%d %X" << QVariantList { 4, 0, 255 } << true
                         << "Communication Error 4:0 FF";
    // The precision pads with zeros to three digits, so 7 milliseconds read as 007.
    QTest::newRow("msec") << "%s +%0.3d" << QVariantList { "t", 7 } << true << "t +007";
    // The width counts the sign, so -7 in five places has three zeros. A minus in the directive
    // aligns to the left.
    QTest::newRow("width") << "[%5d|%-3s|%05d]" << QVariantList { 42, "a", -7 } << true << "[   42|a  |-0007]";
    QTest::newRow("percent") << "100%%" << QVariantList {} << true << "100%";
    QTest::newRow("too few") << "%s %s" << QVariantList { "a" } << false << "";
    // A surplus argument counts as an error, whereas C's printf would ignore it.
    QTest::newRow("too many") << "%s" << QVariantList { "a", "b" } << false << "";
    QTest::newRow("text for number") << "%d" << QVariantList { "abc" } << false << "";
    QTest::newRow("unknown directive") << "%q" << QVariantList { 1 } << false << "";
    // A percent sign at the end starts a directive that never comes. A literal one has to be
    // written twice.
    QTest::newRow("dangling percent") << "50%" << QVariantList {} << false << "";
}

void tst_TmdLogFile::format()
{
    QFETCH(QString, fmt);
    QFETCH(QVariantList, args);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QString out;
    // Failure is reported by the result. The output text is compared only on success, so nothing
    // is promised about it otherwise.
    QCOMPARE(TmdCustomLogFile::FormatText(fmt, args, &out), ok);
    if (ok)
        QCOMPARE(out, text);
}

void tst_TmdLogFile::addFmtError()
{
    PLAIN_LOG(log);
    // Two directives with one argument cannot be formatted. The log then writes a fixed line in
    // place of the entry, so the caller need not handle an error.
    log.AddFmt(QStringLiteral("%s and %s"), { "one" });
    QVERIFY(readFile(path).endsWith("\r\nLog format ERROR!!!"));
}

void tst_TmdLogFile::saveFailure()
{
    TmdLogFile log;
    log.setOptions(TmdLogFile::loSafeMode);
    const QString bad = dir->filePath(QStringLiteral("missing/folder/gsm.log"));
    log.setFileName(bad);
    QStringList messages;
    bool keepBack = false;
    // The handler receives true in the last argument and may set it to false to hold back the
    // signal. The checks inside return only from this lambda when they fail, though the test is
    // still marked as failed.
    log.setOnFatalError([&](QObject *, quint32 code, quint32 detail, const QString &msg, bool &raise) {
        QCOMPARE(code, 0u);
        QCOMPARE(detail, 0u);
        QVERIFY(raise);
        messages << msg;
        raise = !keepBack;
    });
    QSignalSpy raised(&log, &TmdCustomLogFile::fatalErrorRaised);
    log.Add(QStringLiteral("lost?"));
    QVERIFY(!messages.isEmpty());
    QCOMPARE(messages.first(), QStringLiteral("Error when save log file:") + bad);
    QVERIFY(raised.size() >= 1);
    // The entries stay buffered and go out with a later successful save.
    QVERIFY(log.Buffer().contains(QLatin1String("lost?")));
    // The lambda holds this flag by reference, so from here on it suppresses the signal. Save must
    // still report the failure through its result.
    keepBack = true;
    const qsizetype before = raised.size();
    QVERIFY(!log.Save());
    QCOMPARE(raised.size(), before);
    QVERIFY(QDir().mkpath(dir->filePath(QStringLiteral("missing/folder"))));
    // The buffer was kept through the failed attempts, so with the folder in place one save writes
    // the earlier entry and empties it.
    QVERIFY(log.Save());
    QVERIFY(log.Buffer().isEmpty());
    QVERIFY(readFile(bad).endsWith("\r\nlost?"));
}

void tst_TmdLogFile::writeFailureReportedOnce()
{
    TmdLogFile log;
    log.setOptions(TmdLogFile::loSafeMode);
    const QString folder = dir->filePath(QStringLiteral("later"));
    log.setFileName(folder + QStringLiteral("/gsm.log"));
    QSignalSpy raised(&log, &TmdCustomLogFile::fatalErrorRaised);
    for (int i = 0; i < 5; ++i)
        log.Add(QStringLiteral("entry %1").arg(i));
    // Five failed writes in a row give one signal. Otherwise each log call would repeat the same
    // error for as long as the disk stays unwritable.
    QCOMPARE(raised.size(), 1);
    // A successful write ends the run of failures; the next failure is news.
    QVERIFY(QDir().mkpath(folder));
    log.Add(QStringLiteral("written"));
    QCOMPARE(raised.size(), 1);
    QVERIFY(log.Buffer().isEmpty());
    // Removes the file together with its folder, so the next write has nowhere to go and starts a
    // new run of failures.
    QVERIFY(QDir(folder).removeRecursively());
    log.Add(QStringLiteral("lost again"));
    log.Add(QStringLiteral("and again"));
    QCOMPARE(raised.size(), 2);
}

void tst_TmdLogFile::bufferCappedWhileUnwritable()
{
    TmdLogFile log;
    log.setOptions(TmdLogFile::loSafeMode);
    log.setSizeLimit(2000);
    const QString folder = dir->filePath(QStringLiteral("later"));
    log.setFileName(folder + QStringLiteral("/gsm.log"));
    // Each entry takes 53 characters: 11 for the numbered start, 40 letters and the line break.
    // 500 of them make 26500, far more than may stay in memory. The number is padded to four
    // digits so that a search for one entry cannot match part of another.
    for (int i = 0; i < 500; ++i)
        log.Add(QStringLiteral("entry %1 ").arg(i, 4, 10, QLatin1Char('0')) + QString(40, u'x'));
    const QString buffer = log.Buffer();
    QVERIFY2(buffer.size() <= log.BufferLimit(), qPrintable(QString::number(buffer.size())));
    // Dropping happens many times during the loop, yet the note about it must appear once, not
    // once per drop.
    QCOMPARE(buffer.count(QStringLiteral("Log buffer full: the oldest entries were dropped")), 1);
    QVERIFY(buffer.startsWith(QStringLiteral("\r\n")));
    // The buffer begins with a line break, so section 0 is empty and section 1 is the first entry.
    // The note has to stand there, ahead of the entries that survived.
    QVERIFY(buffer.section(QStringLiteral("\r\n"), 1, 1).endsWith(QStringLiteral("Log buffer full: the oldest entries were dropped")));
    QVERIFY(buffer.endsWith(QStringLiteral("entry 0499 ") + QString(40, u'x')));
    QVERIFY(!buffer.contains(QStringLiteral("entry 0000")));
    // Every entry left is whole.
    const QStringList entries = buffer.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Starts at 1 because the note is entry 0 and does not end in the letters. An entry cut in the
    // middle by the dropping would fail here.
    for (qsizetype i = 1; i < entries.size(); ++i)
        QVERIFY2(entries.at(i).endsWith(QString(40, u'x')), qPrintable(entries.at(i)));
    // What was kept reaches the file once it can be written, the note with it.
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(log.Save());
    const QByteArray file = readFile(folder + QStringLiteral("/gsm.log"));
    QVERIFY(file.contains("Log buffer full: the oldest entries were dropped"));
    QVERIFY(file.endsWith("entry 0499 " + QByteArray(40, 'x')));
}

void tst_TmdLogFile::bufferedWithoutSafeMode()
{
    {
        // The inner block ends the life of the log before the last check, because the destructor
        // is what writes the third entry.
        TmdLogFile log;
        log.setOptions({});
        log.setFileName(path);
        log.Add(QStringLiteral("one"));
        log.Add(QStringLiteral("two"));
        // Without loSafeMode, adding only fills the buffer, and the file is not even created until
        // it is saved.
        QVERIFY(!QFile::exists(path));
        QVERIFY(log.Buffer().endsWith(QLatin1String("\r\none\r\ntwo")));
        QVERIFY(log.Save());
        QVERIFY(readFile(path).endsWith("\r\none\r\ntwo"));
        log.Add(QStringLiteral("three"));
    }
    // Destruction saves what is left.
    QVERIFY(readFile(path).endsWith("\r\ntwo\r\nthree"));
}

void tst_TmdLogFile::utf16()
{
    PLAIN_LOG(log);
    log.setAnsiOnly(false);
    // A limit of 0 does not cut the entry to nothing.
    log.setSizeLimit(0);
    log.Add(QStringLiteral("Ж\r"));
    const QByteArray file = readFile(path);
    // Low byte first: Ж is U+0416 and gives 16 04, and the CR is already escaped to \0Dh before
    // encoding. The literal is split because \0 followed by the digit 0 would be read as one octal
    // escape, and the length of 14 is given because the text contains zero bytes.
    const QByteArray tail = QByteArray("\r\0\n\0\x16\x04\\\0" "0\0D\0h\0", 14);
    QVERIFY(file.endsWith(tail));
    // FF FE would be a byte order mark. None is written, so a reader has to know the encoding.
    QVERIFY(!file.startsWith("\xFF\xFE"));
}

void tst_TmdLogFile::ansiCodePage()
{
    PLAIN_LOG(log);
    log.Add(QStringLiteral("Привет ✓"));
    // These are the Windows-1251 codes of the six letters, one byte each. The check mark does not
    // exist in that code page and becomes a question mark.
    QVERIFY(readFile(path).endsWith("\r\n\xCF\xF0\xE8\xE2\xE5\xF2 ?"));
}

void tst_TmdLogFile::clearDeletesFile()
{
    PLAIN_LOG(log);
    log.Add(QStringLiteral("x"));
    QVERIFY(QFile::exists(path));
    log.Clear();
    QVERIFY(!QFile::exists(path));
    QVERIFY(log.Buffer().isEmpty());
    log.Add(QStringLiteral("y"));
    // The comparison is with the whole file: the banner belongs to the log object, not to the
    // file, and is not written again after clearing.
    QCOMPARE(readFile(path), QByteArray("\r\ny"));
}

void tst_TmdLogFile::visualOut()
{
    PLAIN_LOG(log);
    QStringList shown;
    // The view receives the text with its leading line break, just as the file does, and the
    // banner comes through here as well, so the check below looks at the last text only.
    log.setVisualOut([&](const QString &text) {
        if (text.contains(QLatin1String("fail")))
            throw std::runtime_error("view gone");
        shown << text;
    });
    bool reported = false;
    log.setOnFatalError([&](QObject *, quint32, quint32, const QString &msg, bool &raise) {
        // An exception from the view reaches the fatal error handler with an empty message, which
        // sets it apart from a failed save, where the message names the file.
        reported = msg.isEmpty();
        raise = false;
    });
    log.Add(QStringLiteral("seen"));
    QCOMPARE(shown.last(), QStringLiteral("\r\nseen"));
    log.Add(QStringLiteral("fail"));
    QVERIFY(reported);
    // The entry still reached the file.
    QVERIFY(readFile(path).endsWith("\r\nfail"));
}

void tst_TmdLogFile::entriesFromThreads()
{
    PLAIN_LOG(log);
    log.setSizeLimit(0);
    // Writes the banner and one entry first, so the lines from the threads start at a known place.
    log.Add(QStringLiteral("start"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The log is shared by reference and the thread number is copied, since the loop changes
        // it while the threads run.
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 100; ++i)
                log.Add(QStringLiteral("thread %1 entry %2 ").arg(t).arg(i) + QString(40, QChar(u'a' + t)));
        });
    }
    // All threads must have finished before the file is read and before the log goes out of scope.
    for (std::thread &th : threads)
        th.join();
    const QList<QByteArray> lines = readFile(path).split('\n');
    // One piece for the leading line break, two for the banner and the first entry, and 4 x 100
    // from the threads. Fewer would mean lost entries, more would mean a line broken apart.
    QCOMPARE(lines.size(), 1 + 2 + 400);
    // The back reference demands 40 equal letters, so text from another thread mixed into a line
    // cannot match. The CR is optional because the last line has none.
    const QRegularExpression whole(QStringLiteral("^thread (\\d) entry \\d+ ([a-d])\\2{39}\\r?$"));
    for (int i = 3; i < lines.size(); ++i) {
        const auto m = whole.match(QString::fromLatin1(lines.at(i)));
        QVERIFY2(m.hasMatch(), lines.at(i).constData());
        // Thread 0 writes a, thread 1 writes b and so on, so the start and the end of a line must
        // come from the same thread. The order of lines between threads is left open.
        QCOMPARE(m.captured(2).at(0).unicode() - u'a', m.captured(1).toInt());
    }
}

// Supplies the QCoreApplication that the automatic file name needs in order to find the path of
// the program.
QTEST_GUILESS_MAIN(tst_TmdLogFile)
#include "tst_tmdlogfile.moc"
