#pragma once

#include <QString>

class QCoreApplication;

// Qt's own Russian texts (the standard buttons, the file dialog, the
// context menus of the editors), so that the toolkit's dialogs speak the
// language of the rest of the window whatever the system's locale. Loaded
// from Qt's translations folder (Debian: qt6-translations-l10n).
class StandardTranslations
{
public:
    // Installs the translator into app, which owns it. False when the
    // catalogue is missing; the program then goes on with Qt's English.
    static bool install(QCoreApplication *app);
    static QString folder();
    static QString catalogue();
};
