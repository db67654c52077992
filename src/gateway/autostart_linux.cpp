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
// value written as a string value ("Possible value types": \\ \n \t \r), so
// that a line break in the path cannot end the line and start another key.
QString execArgument(const QString &argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted = u'"' + quoted + u'"';
    QString value;
    for (const QChar c : quoted) {
        switch (c.unicode()) {
        case u'\\': value += QLatin1String("\\\\"); break;
        case u'\n': value += QLatin1String("\\n"); break;
        case u'\t': value += QLatin1String("\\t"); break;
        case u'\r': value += QLatin1String("\\r"); break;
        case u'%': value += QLatin1String("%%"); break;
        default: value += c; break;
        }
    }
    return value;
}

// The reverse of execArgument: the string escapes first, then the quoting.
QString unescapeExecArgument(const QString &value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'%' && i + 1 < value.size() && value.at(i + 1) == u'%') {
            text += u'%';
            ++i;
        } else if (c == u'\\' && i + 1 < value.size()) {
            switch (value.at(++i).unicode()) {
            case u's': text += u' '; break;
            case u'n': text += u'\n'; break;
            case u't': text += u'\t'; break;
            case u'r': text += u'\r'; break;
            default: text += value.at(i); break;
            }
        } else {
            text += c;
        }
    }
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        text = text.mid(1, text.size() - 2);
    QString unquoted;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\\' && i + 1 < text.size())
            ++i;
        unquoted += text.at(i);
    }
    return unquoted;
}

} // namespace

QString Autostart::location()
{
    return configHome() + QStringLiteral("/autostart/Pelicar.desktop");
}

bool Autostart::install(const QString &programPath)
{
    // A string value holds no control characters but the escaped ones.
    for (const QChar c : programPath) {
        if (c.category() == QChar::Other_Control && c != u'\n' && c != u'\t' && c != u'\r')
            return false;
    }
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
        "Icon=pelicar\n"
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
