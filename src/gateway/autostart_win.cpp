#include "Autostart.h"

#include <QDir>
#include <QSettings>

// The machine-wide Run key, as the earlier Windows program used it. Writing it
// needs administrator rights; without them every operation fails quietly.

namespace {
const QString runKey = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString valueName = QStringLiteral("Pelicar");
}

QString Autostart::location()
{
    return runKey + u'\\' + valueName;
}

bool Autostart::install(const QString &programPath)
{
    QSettings key(runKey, QSettings::NativeFormat);
    if (!key.isWritable())
        return false;
    key.setValue(valueName, QDir::toNativeSeparators(programPath));
    key.sync();
    return key.status() == QSettings::NoError;
}

bool Autostart::remove()
{
    QSettings key(runKey, QSettings::NativeFormat);
    if (!key.isWritable())
        return false;
    key.remove(valueName);
    key.sync();
    return key.status() == QSettings::NoError;
}

bool Autostart::isInstalled()
{
    return QSettings(runKey, QSettings::NativeFormat).contains(valueName);
}

QString Autostart::installedProgram()
{
    return QSettings(runKey, QSettings::NativeFormat).value(valueName).toString();
}
