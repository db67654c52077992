#include "TForm1.h"

#include "AboutPage.h"
#include "ActivityLog.h"
#include "ConnectDbPage.h"
#include "ErrorDialogs.h"
#include "ExtraPage.h"
#include "GeneralSettingsPage.h"
#include "LogPage.h"
#include "ModemPage.h"
#include "ReceiveSmsPage.h"
#include "SchedulerPage.h"
#include "Shell.h"
#include "SpamSmsPage.h"
#include "SmsGateway.h"
#include "SqlStatusPage.h"
#include "TForm3.h"
#include "VersionCheck.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSessionManager>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QIcon makeIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x1f, 0x6f, 0xb2));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(2, 6, 28, 20), 4, 4);
    painter.setPen(QPen(Qt::white, 2.5));
    painter.drawLine(QPointF(4, 9), QPointF(16, 18));
    painter.drawLine(QPointF(28, 9), QPointF(16, 18));
    return QIcon(pixmap);
}

} // namespace

TForm1::TForm1(Shell *shell, SmsGateway *gateway, QWidget *parent)
    : QMainWindow(parent)
    , m_shell(shell)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(Shell::applicationTitle());
    setWindowIcon(makeIcon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    splitter->setChildrenCollapsible(false);

    Settings *settings = shell->settings();
    cxPageControl1 = new QTabWidget(splitter);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    connectDbPage = new ConnectDbPage(settings, shell->dataModule());
    spamSmsPage = new SpamSmsPage(settings, shell->dataModule());
    receiveSmsPage = new ReceiveSmsPage(settings);
    logPage = new LogPage(shell);
    auto *settingsSheet = new QWidget;
    settingsSheet->setObjectName(QStringLiteral("cxTabSheet_Settings"));
    schedulerPage = new SchedulerPage(settings);
    aboutPage = new AboutPage;
    cxPageControl1->addTab(connectDbPage, QStringLiteral("Коннект DB"));
    cxPageControl1->addTab(spamSmsPage, QStringLiteral("Рассылка SMS"));
    cxPageControl1->addTab(receiveSmsPage, QStringLiteral("Прием SMS"));
    cxPageControl1->addTab(logPage, QStringLiteral("Общий лог"));
    cxPageControl1->addTab(settingsSheet, QStringLiteral("Настройки"));
    cxPageControl1->addTab(schedulerPage, QStringLiteral("Планировщик"));
    cxPageControl1->addTab(aboutPage, QStringLiteral("О программе"));

    auto *settingsLayout = new QVBoxLayout(settingsSheet);
    settingsLayout->setContentsMargins(2, 2, 2, 2);
    cxPageControl2 = new QTabWidget(settingsSheet);
    cxPageControl2->setObjectName(QStringLiteral("cxPageControl2"));
    settingsLayout->addWidget(cxPageControl2);
    generalSettingsPage = new GeneralSettingsPage(shell);
    modemPage = new ModemPage(settings);
    extraPage = new ExtraPage(settings);
    sqlStatusPage = new SqlStatusPage(settings);
    cxPageControl2->addTab(generalSettingsPage, QStringLiteral("Общие настройки"));
    cxPageControl2->addTab(modemPage, QStringLiteral("Настройка GSM модема"));
    cxPageControl2->addTab(extraPage, QStringLiteral("Дополнительно"));
    cxPageControl2->addTab(new QWidget, QStringLiteral("EMail to SMS"));
    cxPageControl2->addTab(sqlStatusPage, QStringLiteral("Status SMS to SQL"));

    if (gateway) {
        connectDbPage->bindGateway(gateway);
        spamSmsPage->bindGateway(gateway);
        sqlStatusPage->bindGateway(gateway);
        modemPage->bindGateway(gateway);
        extraPage->bindGateway(gateway);
        // Without a display the log line is the whole notice.
        if (!isHeadless()) {
            Form3 = new TForm3(this);
            connect(gateway->versionCheck(), &VersionCheck::newVersionFound, Form3, &TForm3::showNotice);
        }
    }

    cxMemo_Log = new QPlainTextEdit(splitter);
    cxMemo_Log->setObjectName(QStringLiteral("cxMemo_Log"));
    cxMemo_Log->setReadOnly(true);
    cxMemo_Log->setLineWrapMode(QPlainTextEdit::NoWrap);
    cxMemo_Log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cxMemo_Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cxMemo_Log->setMinimumHeight(40);
    cxMemo_Log->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *memoMenu = new QMenu(cxMemo_Log);
    memoMenu->setObjectName(QStringLiteral("PopupMenu_Memo"));
    QAction *n1 = memoMenu->addAction(QStringLiteral("Очистить лог"));
    n1->setObjectName(QStringLiteral("N1"));
    connect(n1, &QAction::triggered, this, &TForm1::N1Click);
    connect(cxMemo_Log, &QWidget::customContextMenuRequested, memoMenu,
            [this, memoMenu](const QPoint &pos) { memoMenu->popup(cxMemo_Log->viewport()->mapToGlobal(pos)); });

    splitter->addWidget(cxPageControl1);
    splitter->addWidget(cxMemo_Log);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    setCentralWidget(splitter);

    StatusPanel0 = new QLabel(QStringLiteral("Status"), this);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setFixedWidth(200);
    StatusPanel1 = new QLabel(this);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->addWidget(StatusPanel0);
    statusBar()->addWidget(StatusPanel1, 1);
    statusBar()->setSizeGripEnabled(false);

    setFixedSize(784, 517);
    splitter->setSizes({ 517 - 111, 111 });
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The memo shows every activity log line of this run.
    if (ActivityLog *log = m_shell->activityLog())
        log->attachMemo(cxMemo_Log, [memo = cxMemo_Log](const QString &line) { memo->appendPlainText(line); });
    connect(m_shell, &Shell::windowTitleChanged, this, &QWidget::setWindowTitle);
    connect(m_shell, &Shell::hideRequested, this, &QWidget::hide);
    connect(m_shell, &Shell::showRequested, this, [this] {
        show();
        setWindowState(windowState() & ~Qt::WindowMinimized);
        raise();
        activateWindow();
    });
    connect(m_shell, &Shell::quitRequested, this, [this] {
        close();
        QCoreApplication::quit();
    });
    if (!isHeadless()) {
        auto *dialogs = new ErrorDialogs(this);
        m_shell->setErrorDisplay([this, dialogs](const QString &text) {
            dialogs->show(text, isVisible() ? this : nullptr);
        });
    }

    buildTray();
    FormCreate();
}

TForm1::~TForm1()
{
    m_shell->setErrorDisplay({});
}

Shell *TForm1::shell() const
{
    return m_shell;
}

QSystemTrayIcon *TForm1::trayIcon() const
{
    return m_tray;
}

bool TForm1::isHeadless()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

void TForm1::FormCreate()
{
    // 3. The pages shown at start.
    cxPageControl1->setCurrentIndex(1);
    cxPageControl2->setCurrentIndex(0);
    // 1, 2, 6, 7, 8: the shell (title, settings and what they switch on).
    m_shell->FormCreate();
    // 9. The scheduler shows today.
    schedulerPage->cxScheduler1->setSelectedDate(QDate::currentDate());
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (m_shell->FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

void TForm1::TrayIcon1DblClick()
{
    m_shell->TrayIcon1DblClick();
}

void TForm1::MenuItem1Click()
{
    m_shell->MenuItem1Click();
}

void TForm1::commitDataRequest(QSessionManager &manager)
{
    if (!m_shell->FormCloseQuery() && manager.allowsInteraction())
        manager.cancel();
}

void TForm1::N1Click()
{
    cxMemo_Log->clear();
}

void TForm1::buildTray()
{
    m_tray = new QSystemTrayIcon(windowIcon(), this);
    m_tray->setObjectName(QStringLiteral("TrayIcon1"));
    m_tray->setToolTip(Shell::applicationTitle());
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("PopupMenu_Tray"));
    QAction *close = m_trayMenu->addAction(QStringLiteral("Закрыть"));
    close->setObjectName(QStringLiteral("MenuItem1"));
    connect(close, &QAction::triggered, this, &TForm1::MenuItem1Click);
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            TrayIcon1DblClick();
    });
    // Without a tray the icon simply does not appear; the program goes on.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_tray->show();
}
