#pragma once

#include <QObject>
#include <QString>

#include <functional>

class ActivityLog;
class IniFile;
class Settings;
class TDataModule2;

// The application shell's logic behind the main window: the process-wide
// state, start-up, the settings file, the autostart entry and the close
// rules. It runs without any widget; TForm1 binds controls to it.
class Shell : public QObject
{
    Q_OBJECT

public:
    explicit Shell(QObject *parent = nullptr);
    ~Shell() override;

    Settings *settings() const;
    TDataModule2 *dataModule() const;
    // Exists from createDataModule() on.
    ActivityLog *activityLog() const;

    // Start-up step 2: the data module sets ProgramFolder and opens the five
    // tables; the activity log is set up over log.xml.
    void createDataModule();

    // The window creation steps that are not about widgets (the window
    // itself applies the pages and the title).
    void FormCreate();

    void LoadINI();
    // Writes every key in order; on a failure stops at that key, shows
    // "Unable to write to <file>" and returns false.
    bool SaveINI();

    // Writes (true) or removes (false) the autostart entry with its log line;
    // silent on failure.
    void AvtoZagr(bool on);

    // Whether the window may close; when not, the window is asked to hide.
    // The end-of-session request follows the same rule.
    bool FormCloseQuery();
    // Tray menu "Закрыть": the one way to end the program.
    void MenuItem1Click();
    // Double click on the tray icon.
    void TrayIcon1DblClick();

    void AddTocxMemo_Log(const QString &ss_log, bool addAllLog, const QString &addAllLog_Nomer = {},
                         const QString &addAllLog_Status = QStringLiteral("Info"));

    // The application's general error display; it never blocks. By default
    // (headless) the error goes to standard error and, unless the caller
    // logged it already, the activity log; the window installs a non-modal
    // message box.
    void showError(const QString &text, bool logged = false);
    void setErrorDisplay(std::function<void(const QString &)> display);

    // Later parts hook their operations here: the start-up scan of the
    // outgoing folder (run between its two memo lines).
    void setSpamSmsHandler(std::function<void()> handler);

    QString iniFileName() const;
    QString windowTitle() const;

    // Process-wide state.
    QString ProgramFileVersion() const;
    bool CloseFromTray() const;
    bool StartUpLoaded() const;

    static QString applicationTitle();

signals:
    void windowTitleChanged(const QString &title);
    void hideRequested();
    void showRequested();
    void quitRequested();
    // Every error passed to the general error display.
    void errorShown(const QString &text);

private:
    void logTableProblems();
    void onStartUpChanged(bool on);
    void applyAnsiCodePage(const QString &name);

    Settings *m_settings;
    TDataModule2 *m_dataModule;
    ActivityLog *m_activityLog = nullptr;
    std::function<void(const QString &)> m_errorDisplay;
    std::function<void()> m_spamSms;
    QString m_title;
    QString m_programFileVersion;
    bool m_closeFromTray = false;
    bool m_startUpLoaded = false;
    bool m_settingsRead = false; // utils.ini has been read once
};
