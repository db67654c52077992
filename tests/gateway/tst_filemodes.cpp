// The program folder and the files the program writes are its owner's only:
// they hold message texts and numbers.

#include "ActivityLog.h"
#include "GatewayRig.h"
#include "LocalTable.h"
#include "ModemControl.h"
#include "SendJournal.h"
#include "TDataModule2.h"
#include "TmdLogFile.h"
#include "UnsentQueue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

namespace {

// Uses lstat, so a symbolic link reports its own mode and not that of its target. A path that
// cannot be read gives -1, which equals no mode, so a missing file fails the comparisons too.
int modeOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Drops the file type and keeps the permission, set-id and sticky bits: 0100600 becomes 0600.
    return int(st.st_mode & 07777);
}

// Start of the line that reports tightened files. The tests find the line by this text, so both
// wordings must agree.
const QString kRestricted = QStringLiteral("Доступ к файлам программы оставлен только владельцу: ");

} // namespace

// Each test starts the rig over a home folder of its own and compares modes on disk. GatewayRig
// collects the program's output in lines, where the report about changed modes is looked up.
class tst_FileModes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void newFolderAndFilesOwnerOnly();
    void existingFilesTightenedOnce();

private:
    // Starts the program's objects over home as main() does, without a window.
    void start(const QString &home);
    void stop();

    GatewayRig m_rig;
};

// With this mask a plain new file gets 0666 less 022, that is 0644, so a 0600 found later was set
// by the program and not by a strict mask of the caller.
void tst_FileModes::initTestCase()
{
    // The usual mask, which leaves new files readable by everybody.
    ::umask(022);
}

// Runs after a failed check as well, so stop can meet a rig that was never started or is already
// stopped.
void tst_FileModes::cleanup()
{
    stop();
}

void tst_FileModes::start(const QString &home)
{
    m_rig.setHome(home);
    m_rig.start();
}

void tst_FileModes::stop()
{
    m_rig.stop();
}

void tst_FileModes::newFolderAndFilesOwnerOnly()
{
    QTemporaryDir dir;
    // Neither data nor Pelicar exists yet, so the start has to make both levels. The outer one
    // keeps the 0755 that the mask leaves.
    const QString home = dir.filePath(QStringLiteral("data/Pelicar"));
    start(home);
    QCOMPARE(modeOf(home), 0700);
    QCOMPARE(modeOf(dir.filePath(QStringLiteral("data"))), 0755); // only the program's own folder

    // Every kind of file the program writes.
    m_rig.shell->activityLog()->AddTocxMemo_Log(QStringLiteral("entry"), true);
    m_rig.shell->activityLog()->CleraAllLog(); // archives log.xml as log_1.xml
    // Written after the rotation, so the log.xml checked below is the one in use once an archive
    // exists.
    m_rig.shell->activityLog()->AddTocxMemo_Log(QStringLiteral("after rotation"), true);
    LocalTable *unsent = m_rig.shell->dataModule()->ClientDataSet_UnsentSms;
    QVERIFY(unsent->appendRow({QStringLiteral("+79161234567"), QStringLiteral("text"), QStringLiteral("a.sms")}));
    // Brings the row to disk before the mode is looked at.
    QVERIFY(unsent->flush());
    LocalTable *admins = m_rig.shell->dataModule()->ClientDataSet_AdminDB;
    QVERIFY(admins->appendRow({QStringLiteral("+79161234567")}));
    QVERIFY(admins->flush());
    SendJournal journal;
    journal.setFileName(QDir(home).filePath(QStringLiteral("sendjournal.json")));
    QVERIFY(journal.add(QStringLiteral("+79161234567"), QStringLiteral("text"), QStringLiteral("a.sms")) > 0);
    TmdLogFile *gsmLog = m_rig.gateway->modem()->mdLogFile1();
    gsmLog->Add(QStringLiteral("AT"));
    const QString gsmLogName = gsmLog->EffectiveFileName();
    // The loop below builds each path from home and a bare name, which works for the GSM log only
    // if it lies in that folder.
    QCOMPARE(QFileInfo(gsmLogName).absolutePath(), QFileInfo(home).absoluteFilePath());

    const QStringList names = {QStringLiteral("log.xml"), QStringLiteral("log_1.xml"), QStringLiteral("unsentsms.xml"),
                               QStringLiteral("AdminDB.xml"), QStringLiteral("sendjournal.json"),
                               QFileInfo(gsmLogName).fileName()};
    // Fails for a file that was not written as well as for a wrong mode; the message shows the
    // mode in octal.
    for (const QString &name : names)
        QVERIFY2(modeOf(QDir(home).filePath(name)) == 0600,
                 qPrintable(name + QStringLiteral(": ") + QString::number(modeOf(QDir(home).filePath(name)), 8)));
    // Files made with the right mode need no tightening, so nothing may be reported.
    QVERIFY(!m_rig.lines.join(u'\n').contains(kRestricted));
}

void tst_FileModes::existingFilesTightenedOnce()
{
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    // Sets 0755 outright, the mode that must still be there after the start.
    QVERIFY(QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                            | QFileDevice::ExeOther));
    const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                              | QFileDevice::ReadOther;
    // Files an earlier version wrote readable by everybody.
    const QStringList tables = {QStringLiteral("log.xml"), QStringLiteral("log_2.xml"), QStringLiteral("unsentsms.xml"),
                                QStringLiteral("scheduler.xml")};
    // Real tables are written here, so the start finds files it can open. All four take the log's
    // fields, as the mode is what counts.
    for (const QString &name : tables) {
        LocalTable t;
        t.setFileName(QDir(home).filePath(name));
        t.setFields(ActivityLog::logFields());
        t.setPermissions(readable);
        QVERIFY(t.create());
        QVERIFY(t.appendRow({QStringLiteral("12:00:00 01:01:2026"), QString(), QStringLiteral("old"), QStringLiteral("Info")}));
        QVERIFY(t.close());
        // Shows that the file starts out readable by others, without which the 0600 below would
        // prove nothing.
        QCOMPARE(modeOf(t.fileName()), 0644);
    }
    // The GSM log is expected under the name of the running executable: one called tst_filemodes
    // gives tst_filemodes.log.
    const QString gsmLog = QDir(home).filePath(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + QStringLiteral(".log"));
    for (const QString &path : {QDir(home).filePath(QStringLiteral("utils.ini")),
                                QDir(home).filePath(QStringLiteral("sendjournal.json")), gsmLog}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(path.endsWith(QLatin1String(".json")) ? "{\"version\":1,\"messages\":[]}\n" : "\n");
        f.close();
        QVERIFY(QFile::setPermissions(path, readable));
    }
    // A link is not followed: the file it names is not the program's.
    const QString outside = dir.filePath(QStringLiteral("outside.xml"));
    {
        QFile f(outside);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(QFile::setPermissions(outside, readable));
    }
    QVERIFY(QFile::link(outside, QDir(home).filePath(QStringLiteral("connectDB.xml"))));

    start(home);
    const QStringList restricted = m_rig.lines.filter(kRestricted);
    // One line covers the whole start, and the loop below expects each tightened file to be named
    // in it.
    QCOMPARE(restricted.size(), 1);
    for (const QString &name : tables + QStringList{QStringLiteral("utils.ini"), QStringLiteral("sendjournal.json"),
                                                     QFileInfo(gsmLog).fileName()}) {
        QCOMPARE(modeOf(QDir(home).filePath(name)), 0600);
        QVERIFY2(restricted.first().contains(name), qPrintable(restricted.first()));
    }
    // Looks at the target itself, because a mode change through the connectDB.xml link would show
    // here.
    QCOMPARE(modeOf(outside), 0644);
    QCOMPARE(modeOf(home), 0755); // a folder the user made keeps its mode
    stop();

    // Said once: the next start finds nothing to change.
    start(home);
    // Relies on the rig beginning each start with fresh lines; the report of the first start would
    // be found otherwise.
    QVERIFY(m_rig.lines.filter(kRestricted).isEmpty());
}

QTEST_MAIN(tst_FileModes)
#include "tst_filemodes.moc"
