#include "Shell.h"

#include "ActivityLog.h"
#include "AnsiCodePage.h"
#include "Autostart.h"
#include "FileVersion.h"
#include "IniFile.h"
#include "LocalTable.h"
#include "ProgramFolder.h"
#include "Settings.h"
#include "TDataModule2.h"

#include <QDir>
#include <QTimer>

#include <cstdio>

Shell::Shell(QObject *parent)
    : QObject(parent)
    , m_settings(new Settings(this))
    , m_dataModule(new TDataModule2(this))
    , m_title(applicationTitle())
{
    m_settings->onChange("startUp", this, [this] { onStartUpChanged(m_settings->flag("startUp")); });
    m_settings->onChange("ansiCodePage", this, [this] { applyAnsiCodePage(m_settings->text("ansiCodePage")); });
}

Shell::~Shell() = default;

Settings *Shell::settings() const
{
    return m_settings;
}

TDataModule2 *Shell::dataModule() const
{
    return m_dataModule;
}

ActivityLog *Shell::activityLog() const
{
    return m_activityLog;
}

QString Shell::applicationTitle()
{
    return QStringLiteral("Pelicar");
}

void Shell::createDataModule()
{
    m_dataModule->DataModuleCreate();
    if (!m_activityLog) {
        m_activityLog = new ActivityLog(m_dataModule->ClientDataSet_Log, this);
        m_activityLog->setProgramFolder(ProgramFolder::path());
        // Until the settings are read the configured limit is not known: a
        // line logged before then archives nothing (0), rather than
        // archiving a log between the default and the configured limit.
        m_activityLog->setMaxRowsSource(
            [this] { return m_settingsRead ? m_settings->number("maxKolStrokLog") : 0; });
        m_activityLog->setMaxArchivesSource([settings = m_settings] { return settings->number("maxLogArchives"); });
    }
}

void Shell::logTableProblems()
{
    // Tables opened before the log existed: a file cut short or set aside
    // as corrupt must not go unnoticed.
    for (LocalTable *table : m_dataModule->tables()) {
        if (table == m_dataModule->ClientDataSet_Log)
            continue; // the activity log reports its own table
        if (table->error() == LocalTable::NoError)
            continue;
        AddTocxMemo_Log(QStringLiteral("Ошибка чтения таблицы. ") + QDir::toNativeSeparators(table->fileName())
                            + QStringLiteral(" - ") + table->errorString(),
                        true, QString(), QStringLiteral("Error"));
    }
}

void Shell::FormCreate()
{
    // 1.
    m_closeFromTray = false;

    // 2. The version of the program file under its fixed name.
    m_programFileVersion = FileVersion::GetFileVersion(ProgramFolder::executableFolder()
                                                       + FileVersion::executableName());
    m_title = applicationTitle() + QStringLiteral(" - v. ") + m_programFileVersion;
    emit windowTitleChanged(m_title);

    logTableProblems();

    // 6. (Steps 3 to 5 are the window's pages and the modem page's lists.)
    LoadINI();

    // Files an earlier run left readable by every local user: they hold
    // message texts and numbers. (After the settings: the line may rotate
    // the log, which must follow the configured row limit.)
    const QStringList restricted = ProgramFolder::restrictDataFiles(ProgramFolder::path());
    if (!restricted.isEmpty())
        AddTocxMemo_Log(QStringLiteral("Доступ к файлам программы оставлен только владельцу: ")
                            + restricted.join(QStringLiteral(", ")),
                        true);

    // 7.
    if (m_settings->flag("spamSmsStartAvto")) {
        AddTocxMemo_Log(QStringLiteral("Старт автоматической проверки папки исходящих SMS. "), false);
        if (m_spamSms)
            m_spamSms();
        AddTocxMemo_Log(QStringLiteral("Финиш автоматической проверки папки исходящих SMS. "), false);
    }

    // 8.
    if (m_settings->flag("spamSmsTimer")) {
        m_dataModule->Timer_OutboxScan->setInterval(m_settings->number("spamSmsTimerValue") * 60000);
        m_dataModule->Timer_OutboxScan->start();
    }
}

QString Shell::iniFileName() const
{
    return Settings::iniFileName();
}

void Shell::LoadINI()
{
    IniFile ini(iniFileName());
    if (!ini.isReadable()) {
        // Read key by key, a file of many megabytes would hold up the start
        // for minutes; the defaults stay in force and the file is kept.
        const QString text = QStringLiteral("Настройки не прочитаны из %1: %2")
                                 .arg(QDir::toNativeSeparators(iniFileName()), ini.errorString());
        AddTocxMemo_Log(text, true, QString(), QStringLiteral("Error"));
        showError(text, true);
        return;
    }
    // Every key first, then the handlers of what changed, in the reading
    // order: opening the port must see the PIN and the device, the proxy
    // switch its server, however the keys are ordered.
    QStringList refused;
    const QList<int> changed = m_settings->read(ini, &refused);
    for (const QString &line : std::as_const(refused))
        AddTocxMemo_Log(line, true, QString(), QStringLiteral("Error"));
    m_settingsRead = true;
    const int startUp = Settings::row("startUp").place.load;
    // The autostart box may not write the entry while its stored value is applied.
    m_startUpLoaded = false;
    for (int row : changed) {
        if (Settings::table()[size_t(row)].place.load > startUp)
            m_startUpLoaded = true;
        m_settings->announce(row);
    }
    m_startUpLoaded = true;
}

bool Shell::SaveINI()
{
    IniFile ini(iniFileName());
    // Holds passwords: readable by its owner only.
    ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!m_settings->write(ini)) {
        showError(QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(iniFileName())));
        return false;
    }
    return true;
}

void Shell::AvtoZagr(bool on)
{
    const QString program = ProgramFolder::executableFolder() + FileVersion::executableName();
    if (on) {
        if (Autostart::install(program))
            AddTocxMemo_Log(QStringLiteral("Pelicar прописан в автозагрузку. "), true);
    } else {
        if (Autostart::remove())
            AddTocxMemo_Log(QStringLiteral("Pelicar удален из автозагрузки. "), true);
    }
}

void Shell::onStartUpChanged(bool on)
{
    if (m_startUpLoaded)
        AvtoZagr(on);
}

void Shell::applyAnsiCodePage(const QString &name)
{
    // An unknown name keeps the code page in force.
    AnsiCodePage::setName(name.trimmed().toLatin1());
}

bool Shell::FormCloseQuery()
{
    if (m_closeFromTray)
        return true;
    emit hideRequested();
    m_closeFromTray = false;
    return false;
}

void Shell::MenuItem1Click()
{
    m_closeFromTray = true;
    emit quitRequested();
}

void Shell::TrayIcon1DblClick()
{
    emit showRequested();
}

void Shell::AddTocxMemo_Log(const QString &ss_log, bool addAllLog, const QString &addAllLog_Nomer,
                            const QString &addAllLog_Status)
{
    if (m_activityLog) {
        m_activityLog->AddTocxMemo_Log(ss_log, addAllLog, addAllLog_Nomer, addAllLog_Status);
        return;
    }
    // Before the data module exists there is no log to write to.
    std::fprintf(stderr, "%s\n", qPrintable(ss_log));
}

void Shell::showError(const QString &text, bool logged)
{
    emit errorShown(text);
    if (m_errorDisplay) {
        m_errorDisplay(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    if (!logged)
        AddTocxMemo_Log(text, true, QString(), QStringLiteral("Error"));
}

void Shell::setErrorDisplay(std::function<void(const QString &)> display)
{
    m_errorDisplay = std::move(display);
}

void Shell::setSpamSmsHandler(std::function<void()> handler)
{
    m_spamSms = std::move(handler);
}

QString Shell::windowTitle() const
{
    return m_title;
}

QString Shell::ProgramFileVersion() const
{
    return m_programFileVersion;
}

bool Shell::CloseFromTray() const
{
    return m_closeFromTray;
}

bool Shell::StartUpLoaded() const
{
    return m_startUpLoaded;
}
