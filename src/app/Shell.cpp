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
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>

namespace {

const QString sectionSpamSms = QStringLiteral("SpamSMS");
const QString sectionAllSettings = QStringLiteral("AllSettings");
const QString sectionGsmModem = QStringLiteral("GSMModem");
const QString sectionInternet = QStringLiteral("InternetSettings");
const QString sectionSql = QStringLiteral("SMSStatusToSQL");

// Boolean values: any number other than zero and the word "True" read as
// true, zero and "False" as false (words in any letter case); anything else
// cannot be read.
bool readBoolean(const QString &text, bool *value)
{
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        *value = true;
        return true;
    }
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        *value = false;
        return true;
    }
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!number.match(text).hasMatch())
        return false;
    bool ok = false;
    const double parsed = text.toDouble(&ok);
    if (!ok)
        return false;
    *value = parsed != 0.0;
    return true;
}

bool readInteger(const QString &text, int *value)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?\\d+$"));
    if (!number.match(text).hasMatch())
        return false;
    bool ok = false;
    const int parsed = text.toInt(&ok);
    if (ok)
        *value = parsed;
    return ok;
}

QString writeBoolean(bool value)
{
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}

} // namespace

Shell::Shell(QObject *parent)
    : QObject(parent)
    , m_settings(new Settings(this))
    , m_dataModule(new TDataModule2(this))
    , m_title(applicationTitle())
{
    connect(m_settings, &Settings::startUpChanged, this, &Shell::onStartUpChanged);
    connect(m_settings, &Settings::ansiCodePageChanged, this, &Shell::applyAnsiCodePage);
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
        m_activityLog->setMaxRowsSource([settings = m_settings] { return settings->maxKolStrokLog(); });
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
    if (m_settings->spamSmsStartAvto()) {
        AddTocxMemo_Log(QStringLiteral("Старт автоматической проверки папки исходящих SMS. "), false);
        if (m_spamSms)
            m_spamSms();
        AddTocxMemo_Log(QStringLiteral("Финиш автоматической проверки папки исходящих SMS. "), false);
    }

    // 8.
    if (m_settings->spamSmsTimer()) {
        m_dataModule->Timer_OutboxScan->setInterval(m_settings->spamSmsTimerValue() * 60000);
        m_dataModule->Timer_OutboxScan->start();
    }
}

QString Shell::iniFileName() const
{
    return ProgramFolder::path() + QStringLiteral("utils.ini");
}

void Shell::LoadINI()
{
    IniFile ini(iniFileName());
    Settings *s = m_settings;

    const auto text = [&](const QString &section, const QString &key, void (Settings::*set)(const QString &)) {
        (s->*set)(ini.readString(section, key));
    };
    // Added keys whose absence keeps the built-in value.
    const auto textIfPresent = [&](const QString &section, const QString &key,
                                   void (Settings::*set)(const QString &)) {
        if (ini.contains(section, key))
            (s->*set)(ini.readString(section, key));
    };
    const auto boolean = [&](const QString &section, const QString &key, void (Settings::*set)(bool)) {
        bool value = false;
        if (readBoolean(ini.readString(section, key), &value))
            (s->*set)(value);
    };
    const auto integer = [&](const QString &section, const QString &key, void (Settings::*set)(int)) {
        int value = 0;
        if (readInteger(ini.readString(section, key), &value))
            (s->*set)(value);
    };

    text(sectionAllSettings, QStringLiteral("MaxKolSimSMS"), &Settings::setMaxKolSimSmsText);
    text(sectionAllSettings, QStringLiteral("MaxKolStrokLog"), &Settings::setMaxKolStrokLogText);
    // The autostart box may not write the entry while its stored value is applied.
    m_startUpLoaded = false;
    boolean(sectionAllSettings, QStringLiteral("StartUp"), &Settings::setStartUp);
    m_startUpLoaded = true;
    boolean(sectionAllSettings, QStringLiteral("CheckNewWer"), &Settings::setCheckNewWer);
    textIfPresent(sectionAllSettings, QStringLiteral("AnsiCodePage"), &Settings::setAnsiCodePage);

    integer(sectionGsmModem, QStringLiteral("GSMDevice"), &Settings::setGsmDevice);
    integer(sectionGsmModem, QStringLiteral("GSMDeviceComPort"), &Settings::setGsmDeviceComPort);
    text(sectionGsmModem, QStringLiteral("GSMDevicePath"), &Settings::setGsmDevicePath);
    boolean(sectionGsmModem, QStringLiteral("AutoGSMDriver"), &Settings::setAutoGsmDriver);
    boolean(sectionGsmModem, QStringLiteral("AutoOpenPortGSM"), &Settings::setAutoOpenPortGsm);
    text(sectionGsmModem, QStringLiteral("NomerTestSMS"), &Settings::setNomerTestSms);
    textIfPresent(sectionGsmModem, QStringLiteral("PIN"), &Settings::setPin);

    boolean(sectionSpamSms, QStringLiteral("Timer"), &Settings::setSpamSmsTimer);
    boolean(sectionSpamSms, QStringLiteral("StartAvto"), &Settings::setSpamSmsStartAvto);
    integer(sectionSpamSms, QStringLiteral("TimerValue"), &Settings::setSpamSmsTimerValue);
    text(sectionSpamSms, QStringLiteral("PapkaMonitoringa"), &Settings::setPapkaMonitoringa);

    boolean(sectionInternet, QStringLiteral("IntenetBaseAutent"), &Settings::setIntenetBaseAutent);
    text(sectionInternet, QStringLiteral("IntenetProxyServer"), &Settings::setIntenetProxyServer);
    text(sectionInternet, QStringLiteral("IntenetProxyUser"), &Settings::setIntenetProxyUser);
    text(sectionInternet, QStringLiteral("IntenetProxyPort"), &Settings::setIntenetProxyPort);
    text(sectionInternet, QStringLiteral("IntenetProxyParol"), &Settings::setIntenetProxyParol);

    boolean(sectionSql, QStringLiteral("SMSStatusToSQL"), &Settings::setSmsStatusToSql);
    text(sectionSql, QStringLiteral("edtName"), &Settings::setEdtName);
    text(sectionSql, QStringLiteral("edtDriverID"), &Settings::setEdtDriverID);
    text(sectionSql, QStringLiteral("edtServer"), &Settings::setEdtServer);
    text(sectionSql, QStringLiteral("edtPort"), &Settings::setEdtPort);
    text(sectionSql, QStringLiteral("edtDatabase"), &Settings::setEdtDatabase);
    text(sectionSql, QStringLiteral("edtTableName"), &Settings::setEdtTableName);
    text(sectionSql, QStringLiteral("edtUserName"), &Settings::setEdtUserName);
    text(sectionSql, QStringLiteral("edtPassword"), &Settings::setEdtPassword);
}

bool Shell::SaveINI()
{
    IniFile ini(iniFileName());
    // Holds passwords: readable by its owner only.
    ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const Settings *s = m_settings;

    const QList<std::tuple<QString, QString, QString>> keys = {
        { sectionSpamSms, QStringLiteral("StartAvto"), writeBoolean(s->spamSmsStartAvto()) },
        { sectionSpamSms, QStringLiteral("Timer"), writeBoolean(s->spamSmsTimer()) },
        { sectionSpamSms, QStringLiteral("TimerValue"), QString::number(s->spamSmsTimerValue()) },
        { sectionSpamSms, QStringLiteral("PapkaMonitoringa"), s->papkaMonitoringa() },
        { sectionAllSettings, QStringLiteral("MaxKolSimSMS"), s->maxKolSimSmsText() },
        { sectionAllSettings, QStringLiteral("MaxKolStrokLog"), s->maxKolStrokLogText() },
        { sectionAllSettings, QStringLiteral("StartUp"), writeBoolean(s->startUp()) },
        { sectionAllSettings, QStringLiteral("CheckNewWer"), writeBoolean(s->checkNewWer()) },
        { sectionAllSettings, QStringLiteral("AnsiCodePage"), s->ansiCodePage() },
        { sectionGsmModem, QStringLiteral("AutoOpenPortGSM"), writeBoolean(s->autoOpenPortGsm()) },
        { sectionGsmModem, QStringLiteral("GSMDevice"), QString::number(s->gsmDevice()) },
        { sectionGsmModem, QStringLiteral("GSMDeviceComPort"), QString::number(s->gsmDeviceComPort()) },
        { sectionGsmModem, QStringLiteral("GSMDevicePath"), s->gsmDevicePath() },
        { sectionGsmModem, QStringLiteral("AutoGSMDriver"), writeBoolean(s->autoGsmDriver()) },
        { sectionGsmModem, QStringLiteral("NomerTestSMS"), s->nomerTestSms() },
        { sectionGsmModem, QStringLiteral("PIN"), s->pin() },
        { sectionInternet, QStringLiteral("IntenetBaseAutent"), writeBoolean(s->intenetBaseAutent()) },
        { sectionInternet, QStringLiteral("IntenetProxyServer"), s->intenetProxyServer() },
        { sectionInternet, QStringLiteral("IntenetProxyUser"), s->intenetProxyUser() },
        { sectionInternet, QStringLiteral("IntenetProxyPort"), s->intenetProxyPort() },
        { sectionInternet, QStringLiteral("IntenetProxyParol"), s->intenetProxyParol() },
        { sectionSql, QStringLiteral("SMSStatusToSQL"), writeBoolean(s->smsStatusToSql()) },
        { sectionSql, QStringLiteral("edtName"), s->edtName() },
        { sectionSql, QStringLiteral("edtDriverID"), s->edtDriverID() },
        { sectionSql, QStringLiteral("edtServer"), s->edtServer() },
        { sectionSql, QStringLiteral("edtPort"), s->edtPort() },
        { sectionSql, QStringLiteral("edtDatabase"), s->edtDatabase() },
        { sectionSql, QStringLiteral("edtTableName"), s->edtTableName() },
        { sectionSql, QStringLiteral("edtUserName"), s->edtUserName() },
        { sectionSql, QStringLiteral("edtPassword"), s->edtPassword() },
    };
    for (const auto &[section, key, value] : keys) {
        if (!ini.writeString(section, key, value)) {
            showError(QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(iniFileName())));
            return false;
        }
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

void Shell::showError(const QString &text)
{
    emit errorShown(text);
    if (m_errorDisplay) {
        m_errorDisplay(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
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
