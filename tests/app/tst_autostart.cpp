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
    // Has to come before the first call to Autostart, which would otherwise work on the real
    // autostart folder of the user running the tests.
    qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
}

void tst_Autostart::cleanup()
{
    qputenv("XDG_CONFIG_HOME", m_oldConfigHome);
    // The path is built from m_dir, not from Autostart::location(), because the variable has just
    // been put back and location() would now name the user's own entry.
    QFile::remove(m_dir.filePath(QStringLiteral("autostart/Pelicar.desktop")));
}

void tst_Autostart::locationFollowsXdgConfigHome()
{
    QCOMPARE(Autostart::location(), m_dir.path() + QStringLiteral("/autostart/Pelicar.desktop"));
}

void tst_Autostart::relativeConfigHomeIsIgnored()
{
    // The fallback lies in the real home directory, so this test asks for the location and
    // installs nothing.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    QCOMPARE(Autostart::location(), QDir::homePath() + QStringLiteral("/.config/autostart/Pelicar.desktop"));
}

void tst_Autostart::installWritesDesktopEntry()
{
    QVERIFY(!Autostart::isInstalled());
    // A path without blanks is used on purpose: the Exec value is expected in quotes even then.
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
    QTest::newRow("reserved characters") << QStringLiteral("/tmp/a\"b`c$d\\e%f/pelicar");
    QTest::newRow("cyrillic") << QString::fromUtf8("/home/u/\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3/pelicar");
}

void tst_Autostart::programPath()
{
    QFETCH(QString, path);
    QVERIFY(Autostart::install(path));
    QCOMPARE(Autostart::installedProgram(), path);
    QFile file(Autostart::location());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The entry keeps to one Exec line whatever the path holds.
    QCOMPARE(file.readAll().count("Exec="), 1);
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

// The temporary directory may still hold the autostart folder of an earlier test, so that is
// cleared before the blocking file takes its name. removeRecursively() also succeeds when there is
// no such folder, which lets the test run alone.
void tst_Autostart::failureIsReported()
{
    // A file where the autostart folder should be: nothing can be created in it.
    QVERIFY(QDir(m_dir.filePath(QStringLiteral("autostart"))).removeRecursively());
    QFile blocker(m_dir.filePath(QStringLiteral("autostart")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!Autostart::install(QStringLiteral("/usr/bin/pelicar")));
    QVERIFY(!Autostart::isInstalled());
    // cleanup() deletes just the entry below this name, so the blocking file must go here or it
    // would stay in the shared directory.
    QVERIFY(QFile::remove(blocker.fileName()));
}

QTEST_GUILESS_MAIN(tst_Autostart)
#include "tst_autostart.moc"
