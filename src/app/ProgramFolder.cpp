#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

namespace {
QString g_programFolder;
}

QString ProgramFolder::resolve()
{
    const QString home = qEnvironmentVariable("PELICAR_HOME");
    if (!home.isEmpty()) {
        QDir().mkpath(home);
        return withSeparator(QDir(home).absolutePath());
    }

    const QString exeFolder = executableFolder();
    if (!exeFolder.isEmpty() && QFileInfo(exeFolder).isWritable())
        return exeFolder;

    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = dataHome + QStringLiteral("/Pelicar");
    QDir().mkpath(folder);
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
