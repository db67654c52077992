/*
 * Checks that Autostart writes, reads back and removes the desktop entry that starts the program
 * with the user's session. Before each test, init points XDG_CONFIG_HOME at a temporary folder, so
 * the entry of the real session is not touched; relativeConfigHomeIsIgnored swaps in another value
 * but asks for nothing except the location. One folder serves the whole run, so cleanup deletes
 * the entry and puts the saved value back before the next test or data row begins.
 */
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include "Autostart.h"

class tst_Autostart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void locationFollowsXdgConfigHome();
    void relativeConfigHomeIsIgnored();
    void installWritesDesktopEntry();
    void programPath_data();
    void programPath();
    void execLineEscapes();
    void controlCharacterRefused();
    void removeDeletesEntry();
    void removeOfAbsentEntrySucceeds();
    void failureIsReported();

private:
    QTemporaryDir m_dir;
    QByteArray m_oldConfigHome;
};

void tst_Autostart::init()
{
    QVERIFY(m_dir.isValid());
    m_oldConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
}

void tst_Autostart::cleanup()
{
    qputenv("XDG_CONFIG_HOME", m_oldConfigHome);
    QFile::remove(m_dir.filePath(QStringLiteral("autostart/Pelicar.desktop")));
}

void tst_Autostart::locationFollowsXdgConfigHome()
{
    QCOMPARE(Autostart::location(), m_dir.path() + QStringLiteral("/autostart/Pelicar.desktop"));
}

void tst_Autostart::relativeConfigHomeIsIgnored()
{
    qputenv("XDG_CONFIG_HOME", "relative/config");
    QCOMPARE(Autostart::location(), QDir::homePath() + QStringLiteral("/.config/autostart/Pelicar.desktop"));
}

void tst_Autostart::installWritesDesktopEntry()
{
    // Holds because cleanup removed the entry of the test before; without that, the success seen
    // below could be a leftover.
    QVERIFY(!Autostart::isInstalled());
    QVERIFY(Autostart::install(QStringLiteral("/opt/pelicar/pelicar")));
    QVERIFY(Autostart::isInstalled());
    QFile file(Autostart::location());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    QVERIFY(text.contains("\nType=Application\n"));
    QVERIFY(text.contains("\nName=Pelicar\n"));
    QVERIFY(text.contains("\nExec=\"/opt/pelicar/pelicar\"\n"));
}

void tst_Autostart::programPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << QStringLiteral("/usr/bin/pelicar");
    QTest::newRow("blank") << QStringLiteral("/home/u/My Programs/pelicar");
    // The quote, backtick, dollar and backslash need escaping inside a quoted Exec argument, and a
    // percent sign would start a field code.
    QTest::newRow("reserved characters") << QStringLiteral("/tmp/a\"b`c$d\\e%f/pelicar");
    QTest::newRow("cyrillic") << QString::fromUtf8("/home/u/\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3/pelicar");
    // A folder name that tries to add keys of its own.
    QTest::newRow("line break") << QStringLiteral("/tmp/x\nExec=/tmp/evil\n[Desktop Entry]\nHidden=true/pelicar");
    QTest::newRow("break, blank and quote") << QStringLiteral("/home/u/My \"Apps\"\r\n\tnew/pelicar");
    // The path holds real backslashes followed by n and s, and a doubled percent sign. Reading
    // back must not turn them into a line feed, a blank or a single percent.
    QTest::newRow("escape lookalikes") << QStringLiteral("/tmp/a\\nb\\sc%%d/pelicar");
}

void tst_Autostart::programPath()
{
    QFETCH(QString, path);
    QVERIFY(Autostart::install(path));
    QCOMPARE(Autostart::installedProgram(), path);
    QFile file(Autostart::location());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The entry keeps to its own lines whatever the path holds: one key per
    // line, each key once, and no control character inside a line.
    const QByteArray text = file.readAll();
    QVERIFY(text.endsWith('\n'));
    QStringList keys;
    // The last line feed is cut off first, as split would otherwise yield an empty line at the end
    // and an extra key.
    for (const QByteArray &line : text.chopped(1).split('\n')) {
        // The cast matters where char is signed: the Cyrillic byte 0xD0 would be negative there
        // and count as a control character.
        for (const char c : line)
            QVERIFY2(uchar(c) >= 0x20, line.constData());
        // The group header has no equals sign and is kept whole, so a second header smuggled in by
        // the path would show up in the list.
        const qsizetype equals = line.indexOf('=');
        keys << QString::fromUtf8(equals < 0 ? line : line.left(equals));
    }
    QCOMPARE(keys, QStringList({ "[Desktop Entry]", "Type", "Name", "Comment", "Icon", "Exec", "Terminal",
                                 "X-GNOME-Autostart-enabled" }));
}

void tst_Autostart::execLineEscapes()
{
    // Exec quoting (\" and \\ inside the quotes), then the string escapes
    // applied on top: a literal backslash becomes four, a line feed \n.
    QVERIFY(Autostart::install(QStringLiteral("/a b/\"q\"\\z\n/p")));
    QFile file(Autostart::location());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Without the C++ escapes, the quote stands in the file as two backslashes and a quote, the
    // backslash as four, and the line feed as a backslash and n.
    QVERIFY(file.readAll().contains("\nExec=\"/a b/\\\\\"q\\\\\"\\\\\\\\z\\n/p\"\n"));
}

void tst_Autostart::controlCharacterRefused()
{
    // Only line breaks and tabs have a string escape; other control
    // characters cannot be written into the entry at all.
    QVERIFY(!Autostart::install(QStringLiteral("/tmp/a\x1B[2Jb/pelicar")));
    QVERIFY(!Autostart::isInstalled());
}

void tst_Autostart::removeDeletesEntry()
{
    QVERIFY(Autostart::install(QStringLiteral("/usr/bin/pelicar")));
    QVERIFY(Autostart::remove());
    QVERIFY(!Autostart::isInstalled());
    QVERIFY(!QFile::exists(Autostart::location()));
    QVERIFY(Autostart::installedProgram().isEmpty());
}

void tst_Autostart::removeOfAbsentEntrySucceeds()
{
    QVERIFY(Autostart::remove());
    QVERIFY(!Autostart::isInstalled());
}

void tst_Autostart::failureIsReported()
{
    // A file where the autostart folder should be: nothing can be created in it.
    QVERIFY(QDir(m_dir.filePath(QStringLiteral("autostart"))).removeRecursively());
    // The folder had to go first, since cleanup deletes the entry but leaves the autostart folder
    // of earlier tests behind.
    QFile blocker(m_dir.filePath(QStringLiteral("autostart")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!Autostart::install(QStringLiteral("/usr/bin/pelicar")));
    QVERIFY(!Autostart::isInstalled());
    // Cleanup does not know this file, and a later install would fail on it.
    QVERIFY(QFile::remove(blocker.fileName()));
}

QTEST_GUILESS_MAIN(tst_Autostart)
#include "tst_autostart.moc"
