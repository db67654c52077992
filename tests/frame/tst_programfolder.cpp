/*
 * Checks which folder the program takes as its own: PELICAR_HOME when set, else the executable's
 * folder if it can be written to. The folder is expected to end in a separator, whichever way it
 * was chosen or set.
 */
#include <QtTest>

#include <QTemporaryDir>

#include "ProgramFolder.h"

class tst_ProgramFolder : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void homeOverrides_data();
    void homeOverrides();
    void executableFolderWhenWritable();
    void setPathAddsSeparator();
};

void tst_ProgramFolder::cleanup()
{
    // Runs after each test and data row, failed ones too; a variable left set would make resolve()
    // miss the executable's folder in executableFolderWhenWritable().
    qunsetenv("PELICAR_HOME");
}

void tst_ProgramFolder::homeOverrides_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("without separator") << QString();
    QTest::newRow("with separator") << QStringLiteral("/");
    // Two levels are missing, so the parent has to be created as well.
    QTest::newRow("missing folder is created") << QStringLiteral("/new/deeper");
}

void tst_ProgramFolder::homeOverrides()
{
    QFETCH(QString, suffix);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString home = dir.path() + suffix;
    qputenv("PELICAR_HOME", home.toUtf8());
    const QString folder = ProgramFolder::resolve();
    QVERIFY(folder.endsWith(u'/'));
    // absolutePath() drops a trailing separator, which makes the rows comparable.
    QCOMPARE(QDir(folder).absolutePath(), QDir(home).absolutePath());
    QVERIFY(QFileInfo(folder).isDir());
}

void tst_ProgramFolder::executableFolderWhenWritable()
{
    // The test's own folder in the build tree is writable.
    const QString exe = ProgramFolder::executableFolder();
    QCOMPARE(exe, QCoreApplication::applicationDirPath() + u'/');
    QVERIFY(QFileInfo(exe).isWritable());
    QCOMPARE(ProgramFolder::resolve(), exe);
}

void tst_ProgramFolder::setPathAddsSeparator()
{
    ProgramFolder::setPath(QStringLiteral("/srv/pelicar"));
    QCOMPARE(ProgramFolder::path(), QStringLiteral("/srv/pelicar/"));
    ProgramFolder::setPath(QStringLiteral("/srv/pelicar/"));
    QCOMPARE(ProgramFolder::path(), QStringLiteral("/srv/pelicar/"));
}

QTEST_GUILESS_MAIN(tst_ProgramFolder)
#include "tst_programfolder.moc"
