#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

namespace {
QString g_programFolder;

// Creates the folder (and its parents); the folder itself, when this call
// creates it, is for its owner only: its files hold message texts and numbers.
void makeFolder(const QString &folder)
{
    if (QFileInfo::exists(folder))
        return;
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
} // namespace

QString ProgramFolder::resolve()
{
    const QString home = qEnvironmentVariable("PELICAR_HOME");
    if (!home.isEmpty()) {
        makeFolder(home);
        return withSeparator(QDir(home).absolutePath());
    }

    const QString exeFolder = executableFolder();
    if (!exeFolder.isEmpty() && QFileInfo(exeFolder).isWritable())
        return exeFolder;

    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = dataHome + QStringLiteral("/Pelicar");
    makeFolder(folder);
    return withSeparator(folder);
}

QString ProgramFolder::path()
{
    return g_programFolder;
}

void ProgramFolder::setPath(const QString &folder)
{
    g_programFolder = folder.isEmpty() ? QString() : withSeparator(folder);
}

QStringList ProgramFolder::restrictDataFiles(const QString &folder)
{
    // The files the program writes, the names of their archives and of the
    // copies set aside as unreadable included; the GSM log is named after
    // the executable.
    QStringList patterns = {QStringLiteral("utils.ini"),         QStringLiteral("log.xml*"),
                            QStringLiteral("log_*.xml"),         QStringLiteral("unsentsms.xml*"),
                            QStringLiteral("sendjournal.json*"), QStringLiteral("connectDB.xml*"),
                            QStringLiteral("AdminDB.xml*"),      QStringLiteral("scheduler.xml*"),
                            QStringLiteral("apimessages.json*"), QStringLiteral("events-*.json*")};
    if (QCoreApplication::instance())
        patterns << QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + QStringLiteral(".log");
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QStringList changed;
    const QFileInfoList entries = QDir(folder).entryInfoList(patterns, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // A link is left alone: changing it would change the file it names.
        if (entry.isSymLink() || !(entry.permissions() & others))
            continue;
        if (QFile::setPermissions(entry.filePath(), ownerOnly))
            changed << entry.fileName();
    }
    return changed;
}

QString ProgramFolder::executableFolder()
{
    if (!QCoreApplication::instance())
        return QString();
    return withSeparator(QCoreApplication::applicationDirPath());
}

QString ProgramFolder::withSeparator(const QString &folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}
