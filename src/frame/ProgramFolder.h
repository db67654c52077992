#pragma once

#include <QString>
#include <QStringList>

// The folder of every data file (utils.ini, the XML tables, the GSM log),
// always ending in a path separator.
//
// It is the executable's folder when that folder is writable (portable use);
// otherwise the per-user data folder $XDG_DATA_HOME/Pelicar/ (default
// ~/.local/share/Pelicar/). The environment variable PELICAR_HOME overrides
// both. The folder is created when it does not exist, for its owner only.
class ProgramFolder
{
public:
    // Works out the folder from the environment and the running executable.
    static QString resolve();

    // The folder of this run: set once at start-up by the data module.
    static QString path();
    static void setPath(const QString &folder);

    // Makes the program's data files in folder readable and writable by
    // their owner only (links are left alone); answers the names changed.
    static QStringList restrictDataFiles(const QString &folder);

    // The folder of the running executable, ending in a path separator.
    static QString executableFolder();

private:
    static QString withSeparator(const QString &folder);
};
