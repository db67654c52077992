#pragma once

#include "WindowPlacement.h"

#include <QIcon>
#include <QMainWindow>
#include <QString>
#include <QStringList>

class AboutPage;
class ConnectDbPage;
class ExtraPage;
class EventsPage;
class EmailToSmsPage;
class HttpApiPage;
class GeneralSettingsPage;
class LogPage;
class ModemPage;
class ModemPageLogic;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSessionManager;
class QSplitter;
class QSystemTrayIcon;
class QTabWidget;
class ReceiveSmsPage;
class SchedulerPage;
class Shell;
class SmsGateway;
class SpamSmsPage;
class SqlOutboxPage;
class SqlStatusPage;
class ErrorDialogs;
class ErrorNotices;
class ModemStatus;
class TForm3;

// The main window. It assembles the pages, each of which binds its own
// controls to the shell's settings and operations; the logic runs in Shell
// and works without it. Every control carries the object name the rest of
// the program knows it by. With a gateway, the sending controls are bound to
// it before the settings are loaded.
class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    explicit TForm1(Shell *shell, SmsGateway *gateway = nullptr, QWidget *parent = nullptr);
    ~TForm1() override;

    Shell *shell() const;
    QSystemTrayIcon *trayIcon() const;

    // Running without a display: no message boxes, the log goes to standard output.
    static bool isHeadless();

    // Tray icon double click and the tray menu's "Закрыть".
    void TrayIcon1DblClick();
    void MenuItem1Click();
    // The end-of-session request: refused by the close rule, the window hides.
    void commitDataRequest(QSessionManager &manager);

    QTabWidget *cxPageControl1 = nullptr;
    QTabWidget *cxPageControl2 = nullptr;
    QPlainTextEdit *cxMemo_Log = nullptr;
    QSplitter *Splitter1 = nullptr;
    QLabel *StatusPanel0 = nullptr;
    QLabel *StatusPanel1 = nullptr;

    // The pages of cxPageControl1 and of "Настройки" (cxPageControl2).
    ConnectDbPage *connectDbPage = nullptr;
    SpamSmsPage *spamSmsPage = nullptr;
    ReceiveSmsPage *receiveSmsPage = nullptr;
    LogPage *logPage = nullptr;
    GeneralSettingsPage *generalSettingsPage = nullptr;
    ModemPage *modemPage = nullptr;
    ExtraPage *extraPage = nullptr;
    // The modem page's logic over the gateway's line (none without a gateway).
    ModemPageLogic *modemPageLogic = nullptr;
    SqlStatusPage *sqlStatusPage = nullptr;
    SqlOutboxPage *sqlOutboxPage = nullptr;
    HttpApiPage *httpApiPage = nullptr;
    EventsPage *eventsPage = nullptr;
    EmailToSmsPage *emailToSmsPage = nullptr;
    SchedulerPage *schedulerPage = nullptr;
    AboutPage *aboutPage = nullptr;
    // The new-version notice; only with a gateway and a display.
    TForm3 *Form3 = nullptr;
    // The second status panel's text and the tray's tooltip; only with a gateway.
    ModemStatus *modemStatus = nullptr;
    // Error lines of the log as tray notifications while the window is hidden.
    ErrorNotices *errorNotices = nullptr;

    // The client area of a fresh start and the memo's height in it.
    static constexpr int FirstWidth = 784;
    static constexpr int FirstHeight = 517;
    static constexpr int FirstMemoHeight = 111;
    // The program's own icon.
    static QIcon programIcon();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void FormCreate();
    void buildTray();
    void N1Click();
    // Puts the window where the placement file says, pulled onto the
    // screen; from then on the window's place is followed and written to
    // the file when the program ends.
    void restoreWindow();
    // Pulls the frame wholly onto the screen once its size is known.
    void keepFrameOnScreen();
    void rememberGeometry();
    void savePlacement();
    void showStatus(const QString &text);

    Shell *m_shell;
    QSystemTrayIcon *m_tray = nullptr;
    QMenu *m_trayMenu = nullptr;
    // The memo's height to apply once the splitter has its size.
    int m_memoHeight = FirstMemoHeight;
    bool m_memoPlaced = false;
    bool m_tracking = false;
    WindowPlacement::Stored m_placement;
    ErrorDialogs *m_errorDialogs = nullptr;
    // Errors raised before the window was first shown.
    QStringList m_pendingErrors;
    bool m_shownOnce = false;
};
