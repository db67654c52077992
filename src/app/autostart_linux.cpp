#include "Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace {

QString configHome()
{
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG base directory rules ignore a relative path.
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return configured;
    return QDir::homePath() + QStringLiteral("/.config");
}

// One argument of an Exec key (Desktop Entry Specification, "The Exec key"):
// quoted, with the reserved characters escaped inside the quotes; then the
// backslashes doubled once more for the string value of the key.
QString execArgument(const QString &argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted = u'"' + quoted + u'"';
    quoted.replace(u'\\', QLatin1String("\\\\"));
    quoted.replace(u'%', QLatin1String("%%"));
    return quoted;
}

QString unescapeExecArgument(QString value)
{
    value.replace(QLatin1String("%%"), QLatin1String("%"));
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == u'\\' && i + 1 < value.size())
            ++i;
        unescaped += value.at(i);
    }
    value = unescaped;
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    unescaped.clear();
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == u'\\' && i + 1 < value.size())
            ++i;
        unescaped += value.at(i);
    }
    return unescaped;
}

} // namespace

QString Autostart::location()
{
    return configHome() + QStringLiteral("/autostart/Pelicar.desktop");
}

bool Autostart::install(const QString &programPath)
{
    const QString file = location();
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray entry = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Pelicar\n"
        "Comment=SMS gateway\n"
        "Exec=%1\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n").arg(execArgument(programPath)).toUtf8();
    if (out.write(entry) != entry.size())
        return false;
    return out.commit();
}

bool Autostart::remove()
{
    const QString file = location();
    if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink())
        return true;
    return QFile::remove(file);
}

bool Autostart::isInstalled()
{
    return QFileInfo::exists(location());
}

QString Autostart::installedProgram()
{
    QFile file(location());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("Exec=")))
            return unescapeExecArgument(line.mid(5));
    }
    return QString();
}
