#include "ActivityLog.h"
#include "FileVersion.h"
#include "HttpApi.h"
#include "IniFile.h"
#include "MessageDispatch.h"
#include "OutboxDrop.h"
#include "ProgramFolder.h"
#include "Settings.h"
#include "Shell.h"
#include "SmsGateway.h"
#include "StandardTranslations.h"
#include "TForm1.h"
#include "TerminalMessages.h"
#include "TerminationSignals.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QSessionManager>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <memory>

// The file version, placed in the executable where GetFileVersion finds it
// when reading this file from disk.
extern "C" {
extern const char pelicarFileVersionMarker[];
[[gnu::used]] const char pelicarFileVersionMarker[] = PELICAR_FILE_VERSION_MARKER_PREFIX PELICAR_FILE_VERSION;
}

namespace {

enum Exit { Ok = 0, Failed = 1, Usage = 2 };

void describe(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Pelicar: шлюз SMS через GSM модем."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("send"),
                      QStringLiteral("Положить сообщение в папку исходящих SMS (из utils.ini) и выйти; "
                                     "текст \"-\" читается со стандартного ввода.")});
    parser.addOption({QStringLiteral("headless"), QStringLiteral("Работать без окна (как без дисплея).")});
    parser.addPositionalArgument(QStringLiteral("NUMBER"), QStringLiteral("Номер получателя (с --send)."),
                                 QStringLiteral("[NUMBER"));
    parser.addPositionalArgument(QStringLiteral("TEXT"), QStringLiteral("Текст сообщения или \"-\" (с --send)."),
                                 QStringLiteral("TEXT]"));
}

void toStderr(const QString &text)
{
    std::fputs(qPrintable(QStringLiteral("pelicar: ") + text + QLatin1Char('\n')), stderr);
}

// --send NUMBER TEXT: the file goes into the folder the running gateway
// watches, as another program would write it.
int sendFromCommandLine(const QStringList &positional)
{
    if (positional.size() != 2) {
        toStderr(QStringLiteral("с --send нужны ровно два аргумента: NUMBER TEXT (или \"-\" вместо TEXT)"));
        return Usage;
    }
    QString text = positional.at(1);
    if (text == QLatin1String("-")) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly)) {
            toStderr(QStringLiteral("стандартный ввод не читается"));
            return Failed;
        }
        text = QString::fromUtf8(in.readAll());
        // The line break that ends what was typed or piped is not text.
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
    }
    Settings settings;
    const QString iniName = ProgramFolder::resolve() + QStringLiteral("utils.ini");
    IniFile ini(iniName);
    settings.read(ini);
    if (ini.error() != IniFile::NoError) {
        toStderr(QStringLiteral("%1 не прочитан: %2").arg(iniName, ini.errorString()));
        return Failed;
    }
    const QString folder = settings.text("papkaMonitoringa");
    if (folder.isEmpty()) {
        toStderr(QStringLiteral("в %1 не задана папка исходящих SMS (SpamSMS/PapkaMonitoringa)").arg(iniName));
        return Failed;
    }
    QString error;
    const QString path = OutboxDrop::write(folder, positional.at(0), text, &error);
    if (path.isEmpty()) {
        toStderr(error);
        return Failed;
    }
    std::fputs(qPrintable(path + QLatin1Char('\n')), stdout);
    return Ok;
}

bool hasArgument(int argc, char *argv[], std::initializer_list<const char *> names)
{
    for (int i = 1; i < argc; ++i) {
        for (const char *name : names) {
            if (qstrcmp(argv[i], name) == 0)
                return true;
        }
    }
    return false;
}

// An option of the long form that neither this program nor Qt knows: said
// as an error without opening a display first.
bool hasUnknownLongOption(int argc, char *argv[])
{
    static const char *const known[] = {"--help", "--help-all", "--version", "--send", "--headless",
                                        // Qt's own (QGuiApplication, QApplication)
                                        "--platform", "--platformpluginpath", "--platformtheme", "--plugin",
                                        "--display", "--geometry", "--title", "--name", "--style", "--stylesheet",
                                        "--reverse", "--session", "--widgetcount", "--qwindowgeometry",
                                        "--qwindowicon", "--qwindowtitle", "--qmljsdebugger", "--nograb",
                                        "--dograb", "--sync", "--visual", "--ncols", "--cmap", "--graphicssystem"};
    for (int i = 1; i < argc; ++i) {
        if (qstrncmp(argv[i], "--", 2) != 0 || argv[i][2] == '\0')
            continue;
        QByteArray name(argv[i]);
        if (const qsizetype eq = name.indexOf('='); eq > 0)
            name.truncate(eq);
        if (std::none_of(std::begin(known), std::end(known), [&](const char *k) { return name == k; }))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    TerminalMessages::install();
    // The command-line jobs need no display and no window.
    if (hasArgument(argc, argv, {"--help", "-h", "-?", "--help-all", "--version", "-v", "--send"})
        || hasUnknownLongOption(argc, argv)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("pelicar"));
        QCoreApplication::setApplicationVersion(QStringLiteral(PELICAR_FILE_VERSION));
        QCommandLineParser parser;
        describe(parser);
        if (!parser.parse(QCoreApplication::arguments())) {
            toStderr(parser.errorText());
            return Usage;
        }
        if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
            std::fputs(qPrintable(parser.helpText()), stdout);
            return Ok;
        }
        if (parser.isSet(QStringLiteral("version"))) {
            std::fputs(qPrintable(QStringLiteral("pelicar " PELICAR_FILE_VERSION "\n")), stdout);
            return Ok;
        }
        return sendFromCommandLine(parser.positionalArguments());
    }
    if (hasArgument(argc, argv, {"--headless"}))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    {
        // Qt's own options are taken out by now; anything else is a mistake.
        QCommandLineParser parser;
        describe(parser);
        if (!parser.parse(QCoreApplication::arguments()) || !parser.positionalArguments().isEmpty()) {
            toStderr(parser.errorText().isEmpty() ? QStringLiteral("лишние аргументы (NUMBER TEXT идут с --send)")
                                                  : parser.errorText());
            return Usage;
        }
    }
    // No display name: the platform would add it to the window's title.
    QApplication::setApplicationName(Shell::applicationTitle());
    // Closing the window only hides it; the tray menu ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!StandardTranslations::install(&app))
        qWarning("Qt's Russian texts (%s in %s) are missing: standard dialogs speak English",
                 qPrintable(StandardTranslations::catalogue()), qPrintable(StandardTranslations::folder()));
    QApplication::setWindowIcon(TForm1::programIcon());

    Shell shell;
    shell.createDataModule();
    const bool headless = TForm1::isHeadless();
    if (headless)
        shell.activityLog()->setEchoToStandardOutput(true);

    // The sending side exists before the settings are loaded, which may open
    // the modem port and scan the outgoing folder.
    SmsGateway gateway(&shell);
    // Before the settings are loaded, which may switch it on.
    HttpApi api(gateway.apiFace());

    // systemctl stop and Ctrl+C end the program as the tray's "Закрыть"
    // does; what is in memory is written by the destructors.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &shell, [&shell] {
        shell.AddTocxMemo_Log(QStringLiteral("Программа остановлена сигналом завершения."), true);
        shell.MenuItem1Click();
    });

    // Without a display no window is built: the shell loads the settings
    // and starts what they switch on by itself.
    std::unique_ptr<TForm1> form;
    if (headless) {
        QObject::connect(&shell, &Shell::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        shell.FormCreate();
    } else {
        form = std::make_unique<TForm1>(&shell, &gateway);
        QObject::connect(&app, &QGuiApplication::commitDataRequest, form.get(), &TForm1::commitDataRequest);
        form->show();
    }
    return app.exec();
}
