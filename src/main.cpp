#include "ActivityLog.h"
#include "FileVersion.h"
#include "Shell.h"
#include "SmsGateway.h"
#include "StandardTranslations.h"
#include "TForm1.h"
#include "TForm3.h"

#include <QApplication>
#include <QSessionManager>

// The file version, placed in the executable where GetFileVersion finds it
// when reading this file from disk.
extern "C" {
extern const char pelicarFileVersionMarker[];
[[gnu::used]] const char pelicarFileVersionMarker[] = PELICAR_FILE_VERSION_MARKER_PREFIX PELICAR_FILE_VERSION;
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(Shell::applicationTitle());
    QApplication::setApplicationDisplayName(Shell::applicationTitle());
    // Closing the window only hides it; the tray menu ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!StandardTranslations::install(&app))
        qWarning("Qt's Russian texts (%s in %s) are missing: standard dialogs speak English",
                 qPrintable(StandardTranslations::catalogue()), qPrintable(StandardTranslations::folder()));
    QApplication::setWindowIcon(TForm1::programIcon());

    Shell shell;
    shell.createDataModule();
    if (TForm1::isHeadless())
        shell.activityLog()->setEchoToStandardOutput(true);

    // The sending side exists before the window loads the settings, which
    // may open the modem port and scan the outgoing folder.
    SmsGateway gateway(&shell);
    TForm1 form(&shell, &gateway);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, &TForm1::commitDataRequest);
    TForm3 notice;
    notice.hide();

    form.show();
    return app.exec();
}
