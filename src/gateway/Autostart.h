#pragma once

#include <QString>

// The entry that starts Pelicar when the user logs in.
// Linux: the XDG autostart entry $XDG_CONFIG_HOME/autostart/Pelicar.desktop
// (default ~/.config/autostart); Windows: the value "Pelicar" under the
// machine-wide Run key. The platform part lives in autostart_linux.cpp and
// autostart_win.cpp.
class Autostart
{
public:
    // Where the entry lives (a file path, or the registry key and value name).
    static QString location();

    // Writes the entry so that it starts programPath. False on any failure.
    static bool install(const QString &programPath);
    // Removes the entry; an absent entry counts as removed. False on failure.
    static bool remove();
    static bool isInstalled();
    // The program the entry starts, or empty when there is none.
    static QString installedProgram();
};
