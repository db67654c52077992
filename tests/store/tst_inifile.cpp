/*
 * Checks an ini file class against real files: what it reads from ordinary, damaged and
 * differently encoded content, and which exact bytes a write leaves behind. Tests usually put
 * bytes in place with writeFile(), work through an IniFile, then look at the file with readFile()
 * or through a second IniFile. Reading falls back to the caller's default, so failures are told
 * apart by error(). The last tests cover file permissions and writes that cannot succeed, where
 * the old content has to survive.
 */
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <csignal>

#include "AnsiCodePage.h"
#include "IniFile.h"

namespace {

// A failed check here leaves this helper only: the test is marked as failed, but the caller runs
// on. The file is closed on return, so its bytes are in place before an IniFile opens it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened looks like an empty one, so compare the result with content that is
// not empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace

class tst_IniFile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void read_data();
    void read();
    void missingFileReadsDefault();
    void longValueIsCut();
    void legacyEncodingIsRead();
    void legacyEncodingFollowsCodePage();
    void utf16WithMarkIsRead();

    void write_data();
    void write();
    void writeKeepsOtherLines();
    void writeThenReadRoundTrip();
    void lineBreakInValueStaysOneLine();
    void removeKey();
    void createdFileIsOwnerOnly();
    void looserFileIsTightenedOnWrite();
    void writeFailureKeepsFile();
    void unreadableFileIsNotOverwritten();

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// The folder lives as long as the test object, so a file left by the row before would be found by
// tests that expect none. remove() does not delete a folder of that name.
void tst_IniFile::init()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("utils.ini"));
    QFile::remove(m_path);
}

// "<default>" in the last column means that the key must not be found.
void tst_IniFile::read_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    const QByteArray basic = "[SpamSMS]\nStartAvto=-1\nTimerValue=15\n[AllSettings]\nStartUp=True\n";
    QTest::newRow("plain") << basic << "SpamSMS" << "TimerValue" << "15";
    QTest::newRow("second section") << basic << "AllSettings" << "StartUp" << "True";
    QTest::newRow("key of other section") << basic << "AllSettings" << "TimerValue" << "<default>";
    QTest::newRow("missing section") << basic << "GSMModem" << "PIN" << "<default>";
    QTest::newRow("names ignore case") << basic << "spamsms" << "STARTAVTO" << "-1";
    QTest::newRow("blanks around key and value")
        << QByteArray("[A]\n  Key  =  some value  \n") << "A" << "Key" << "some value";
    // The value runs from the first = to the end of the line; later equals signs, semicolons and
    // quotes belong to it.
    QTest::newRow("value to end of line")
        << QByteArray("[A]\nKey=a=b ; not a comment \"q\"\n") << "A" << "Key"
        << "a=b ; not a comment \"q\"";
    QTest::newRow("empty value") << QByteArray("[A]\nKey=\n") << "A" << "Key" << "";
    QTest::newRow("crlf lines") << QByteArray("[A]\r\nKey=v\r\nNext=w\r\n") << "A" << "Next" << "w";
    QTest::newRow("first of duplicate keys") << QByteArray("[A]\nK=1\nK=2\n") << "A" << "K" << "1";
    QTest::newRow("comment line is no key") << QByteArray("[A]\n;K=1\n") << "A" << "K" << "<default>";
    QTest::newRow("utf8 bom and cyrillic")
        << QByteArray("\xEF\xBB\xBF[A]\nK=\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0\n") << "A" << "K"
        << QString::fromUtf8("\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0");
    // A header without its closing bracket still opens section A, so K is found there. The line
    // before any section and the one without a key name are passed over.
    QTest::newRow("garbage lines ignored")
        << QByteArray("nonsense\n[A\nK=x\n=novalue\n") << "A" << "K" << "x";
}

void tst_IniFile::read()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    writeFile(m_path, content);
    IniFile ini(m_path);
    QCOMPARE(ini.readString(section, key, QStringLiteral("<default>")), expected);
    // A key with an empty value is present: contains() must be true there although readString()
    // gives an empty string.
    QCOMPARE(ini.contains(section, key), expected != QLatin1String("<default>"));
    QCOMPARE(ini.error(), IniFile::NoError);
}

void tst_IniFile::missingFileReadsDefault()
{
    IniFile ini(m_path);
    QCOMPARE(ini.readString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("d")), QStringLiteral("d"));
    QVERIFY(ini.sections().isEmpty());
    QCOMPARE(ini.error(), IniFile::NoError);
    QVERIFY(!QFile::exists(m_path));
}

// The cut concerns the returned value alone: the key on the next line must still be found.
void tst_IniFile::longValueIsCut()
{
    const QByteArray longValue(5000, 'x');
    writeFile(m_path, "[A]\nK=" + longValue + "\nAfter=ok\n");
    IniFile ini(m_path);
    QCOMPARE(ini.readString(QStringLiteral("A"), QStringLiteral("K")).size(), IniFile::MaxValueLength);
    QCOMPARE(ini.readString(QStringLiteral("A"), QStringLiteral("After")), QStringLiteral("ok"));
}

void tst_IniFile::legacyEncodingIsRead()
{
    // "Папка" in Windows-1251, as the classic private-profile functions write it.
    writeFile(m_path, "[A]\nK=\xCF\xE0\xEF\xEA\xE0\n");
    // The bytes carry no mark and are not valid UTF-8, so the code page in force has to read them.
    IniFile ini(m_path);
    QCOMPARE(ini.readString(QStringLiteral("A"), QStringLiteral("K")),
             QString::fromUtf8("\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0"));
}

void tst_IniFile::legacyEncodingFollowsCodePage()
{
    // "Папка" in KOI8-R: the process-wide code page reads it.
    writeFile(m_path, "[A]\nK=\xF0\xC1\xD0\xCB\xC1\n");
    QVERIFY(AnsiCodePage::setName("KOI8-R"));
    IniFile ini(m_path);
    const QString value = ini.readString(QStringLiteral("A"), QStringLiteral("K"));
    // The page is put back before the comparison, because a failed check would leave the function
    // and later tests would read with KOI8-R. This class has no cleanup() to do it.
    QVERIFY(AnsiCodePage::setName("windows-1251"));
    QCOMPARE(value, QStringLiteral("Папка"));
}

void tst_IniFile::utf16WithMarkIsRead()
{
    const QString text = QStringLiteral("[A]\r\nK=Папка\r\n");
    QByteArray bytes("\xFF\xFE");
    for (QChar c : text)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    writeFile(m_path, bytes);
    IniFile ini(m_path);
    QCOMPARE(ini.readString(QStringLiteral("A"), QStringLiteral("K")), QStringLiteral("Папка"));
}

void tst_IniFile::write_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("new file") << QByteArray() << "A" << "K" << "v" << QByteArray("[A]\nK=v\n");
    QTest::newRow("replace value")
        << QByteArray("[A]\nK=old\nL=1\n") << "A" << "K" << "new" << QByteArray("[A]\nK=new\nL=1\n");
    // The key line is written anew with the caller's spelling, while the section header keeps its
    // own.
    QTest::newRow("replace ignoring case")
        << QByteArray("[a]\nk=old\n") << "A" << "K" << "new" << QByteArray("[a]\nK=new\n");
    // The new key goes right after K=1, not after the blank line, so the gap before the next
    // section stays.
    QTest::newRow("add key after last key of section")
        << QByteArray("[A]\nK=1\n\n[B]\nX=2\n") << "A" << "L" << "3"
        << QByteArray("[A]\nK=1\nL=3\n\n[B]\nX=2\n");
    QTest::newRow("add section at end")
        << QByteArray("; comment\n[A]\nK=1\n") << "B" << "X" << "2"
        << QByteArray("; comment\n[A]\nK=1\n[B]\nX=2\n");
    QTest::newRow("empty value") << QByteArray("[A]\nK=1\n") << "A" << "K" << ""
                                 << QByteArray("[A]\nK=\n");
    QTest::newRow("cyrillic written as utf8")
        << QByteArray() << "A" << "K" << QString::fromUtf8("\xD0\xAF")
        << QByteArray("[A]\nK=\xD0\xAF\n");
}

void tst_IniFile::write()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    // An empty "before" means that there is no file at all, not an empty one.
    if (!before.isEmpty())
        writeFile(m_path, before);
    IniFile ini(m_path);
    QVERIFY2(ini.writeString(section, key, value), qPrintable(ini.errorString()));
    QCOMPARE(readFile(m_path), after);
}

void tst_IniFile::writeKeepsOtherLines()
{
    const QByteArray before = "; kept comment\n[Unknown]\nWhatever = 7\n[A]\nK=1\n  junk line\n";
    writeFile(m_path, before);
    IniFile ini(m_path);
    QVERIFY(ini.writeString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("2")));
    // Only the line of K differs. The other section keeps even the blanks around its equals sign,
    // though keys() returns the name without them.
    QCOMPARE(readFile(m_path), QByteArray("; kept comment\n[Unknown]\nWhatever = 7\n[A]\nK=2\n  junk line\n"));
    QCOMPARE(ini.sections(), (QStringList{ QStringLiteral("Unknown"), QStringLiteral("A") }));
    QCOMPARE(ini.keys(QStringLiteral("Unknown")), QStringList{ QStringLiteral("Whatever") });
}

void tst_IniFile::writeThenReadRoundTrip()
{
    IniFile ini(m_path);
    const QString text = QString::fromUtf8("C:\\Папка SMS\\ <&> \"q\" = ;x");
    QVERIFY(ini.writeString(QStringLiteral("SpamSMS"), QStringLiteral("PapkaMonitoringa"), text));
    QVERIFY(ini.writeString(QStringLiteral("SpamSMS"), QStringLiteral("Timer"), QStringLiteral("-1")));
    // A second object has nothing in memory from the writes, so the values must come from the
    // file.
    IniFile other(m_path);
    QCOMPARE(other.readString(QStringLiteral("SpamSMS"), QStringLiteral("PapkaMonitoringa")), text);
    QCOMPARE(other.readString(QStringLiteral("SpamSMS"), QStringLiteral("Timer")), QStringLiteral("-1"));
}

// Written as it is, the value would open a section B with a key X. Each line break becomes one
// blank, the CR LF pair too, so "one", "[B]" and "X=two" end up on one line.
void tst_IniFile::lineBreakInValueStaysOneLine()
{
    IniFile ini(m_path);
    QVERIFY(ini.writeString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("one\r\n[B]\nX=two")));
    QCOMPARE(ini.readString(QStringLiteral("A"), QStringLiteral("K")), QStringLiteral("one [B] X=two"));
    QCOMPARE(ini.sections(), QStringList{ QStringLiteral("A") });
}

void tst_IniFile::removeKey()
{
    writeFile(m_path, "[A]\nK=1\nL=2\n");
    IniFile ini(m_path);
    QVERIFY(ini.removeKey(QStringLiteral("A"), QStringLiteral("K")));
    // Removing what is not there counts as success and leaves the file alone.
    QVERIFY(ini.removeKey(QStringLiteral("A"), QStringLiteral("absent")));
    QVERIFY(ini.removeKey(QStringLiteral("Z"), QStringLiteral("K")));
    QCOMPARE(readFile(m_path), QByteArray("[A]\nL=2\n"));
}

void tst_IniFile::createdFileIsOwnerOnly()
{
    IniFile ini(m_path);
    QVERIFY(ini.writeString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("secret")));
    // Group and other bits alone are compared, because permissions() may also report bits for the
    // current user.
    const QFileDevice::Permissions mask = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFile::permissions(m_path) & mask, QFileDevice::Permissions());
    QVERIFY(QFile::permissions(m_path) & QFileDevice::ReadOwner);
    QVERIFY(QFile::permissions(m_path) & QFileDevice::WriteOwner);
}

void tst_IniFile::looserFileIsTightenedOnWrite()
{
    writeFile(m_path, "[A]\nK=1\n");
    // Set explicitly, since the mode of a new file depends on the umask and could already be
    // tight.
    QVERIFY(QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    IniFile ini(m_path);
    QVERIFY(ini.writeString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("2")));
    QCOMPARE(QFile::permissions(m_path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
}

void tst_IniFile::writeFailureKeepsFile()
{
    // A file-size limit makes every write of this process fail like a full
    // disk, which works for every user (permissions do not stop root).
    const QByteArray before = "[A]\nK=1\n";
    writeFile(m_path, before);
    IniFile ini(m_path);

    struct rlimit old {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process; when it is ignored, the write returns an error
    // instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old;
    // Four bytes are less than the content to be written. Only the soft limit is lowered, so a
    // process without special rights can raise it again.
    tiny.rlim_cur = 4;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // The result is kept and checked after the limit is restored. A check that failed in between
    // would return with the limit and the signal setting still in force.
    const bool written = ini.writeString(QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("2"));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!written);
    QCOMPARE(ini.error(), IniFile::WriteError);
    QVERIFY(!ini.errorString().isEmpty());
    QCOMPARE(readFile(m_path), before);
    // A failed write must not leave a temporary file beside the old one.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList{ QStringLiteral("utils.ini") });

    // The same object must recover: a later write succeeds and clears the error.
    QVERIFY(ini.writeString(QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("2")));
    QCOMPARE(ini.error(), IniFile::NoError);
}

void tst_IniFile::unreadableFileIsNotOverwritten()
{
    // A folder in place of the file: it can be neither read nor replaced.
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("utils.ini")));
    IniFile ini(m_path);
    QCOMPARE(ini.readString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("d")), QStringLiteral("d"));
    QCOMPARE(ini.error(), IniFile::ReadError);
    QVERIFY(!ini.writeString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("v")));
    QCOMPARE(ini.error(), IniFile::WriteError);
    QVERIFY(QFileInfo(m_path).isDir());
    // Needed because init() cannot remove a folder. rmdir() also fails on a folder that is not
    // empty, so it shows that nothing was left inside.
    QVERIFY(QDir(m_dir.path()).rmdir(QStringLiteral("utils.ini")));
}

QTEST_GUILESS_MAIN(tst_IniFile)
#include "tst_inifile.moc"
