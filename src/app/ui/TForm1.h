#ifndef PELICAR_TFORM1_H
#define PELICAR_TFORM1_H

#include <QMainWindow>
#include <QString>

class GridView;
class LocalTableModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSessionManager;
class QSpinBox;
class QSystemTrayIcon;
class QTabWidget;
class QTreeWidget;
class QWidget;
class Settings;
class Shell;

// The main window. It only binds controls to the shell's settings and
// operations; the logic runs in Shell and works without it. Every control
// carries the object name the rest of the program knows it by.
class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    explicit TForm1(Shell *shell, QWidget *parent = nullptr);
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
    QLabel *StatusPanel0 = nullptr;
    QLabel *StatusPanel1 = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void buildConnectDbPage(QWidget *page);
    void buildSpamSmsPage(QWidget *page);
    void buildLogPage(QWidget *page);
    void buildGeneralSettingsPage(QWidget *page);
    void buildModemPage(QWidget *page);
    void buildExtraPage(QWidget *page);
    void buildSqlPage(QWidget *page);
    void buildSchedulerPage(QWidget *page);
    void buildAboutPage(QWidget *page);
    void buildTray();
    GridView *makeGrid(QWidget *parent, const QString &name, LocalTableModel *model);

    QCheckBox *bindCheck(QWidget *parent, const QString &name, const QString &caption, bool (Settings::*get)() const,
                         void (Settings::*set)(bool), void (Settings::*changed)(bool));
    QLineEdit *bindText(QWidget *parent, const QString &name, QString (Settings::*get)() const,
                        void (Settings::*set)(const QString &), void (Settings::*changed)(const QString &));
    QSpinBox *bindSpinText(QWidget *parent, const QString &name, int minimum, int maximum, int step,
                           QString (Settings::*get)() const, void (Settings::*set)(const QString &),
                           void (Settings::*changed)(const QString &));
    void N1Click();

    Shell *m_shell;
    Settings *m_settings;
    QSystemTrayIcon *m_tray = nullptr;
    QMenu *m_trayMenu = nullptr;
};

#endif // PELICAR_TFORM1_H
