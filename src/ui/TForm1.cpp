#include "TForm1.h"

#include "AboutPage.h"
#include "ActivityLog.h"
#include "CompactTabStyle.h"
#include "ConnectDbPage.h"
#include "EmailToSmsPage.h"
#include "ErrorDialogs.h"
#include "ErrorNotices.h"
#include "ExtraPage.h"
#include "EventsPage.h"
#include "HttpApiPage.h"
#include "GeneralSettingsPage.h"
#include "LogPage.h"
#include "ModemPage.h"
#include "ModemPageLogic.h"
#include "ModemStatus.h"
#include "ReceiveSmsPage.h"
#include "SchedulerDayView.h"
#include "SchedulerPage.h"
#include "Settings.h"
#include "Shell.h"
#include "SpamSmsPage.h"
#include "SmsGateway.h"
#include "SqlOutboxPage.h"
#include "SqlStatusPage.h"
#include "TForm3.h"
#include "VersionCheck.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QSessionManager>
#include <QSplitter>
#include <QTextDocument>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

// In the resources of a static library: registered by hand.
static void initIconResource()
{
    Q_INIT_RESOURCE(pelicar_icons);
}

namespace {

// Drawn when the SVG icon engine is missing.
QIcon drawnIcon()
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

QIcon TForm1::programIcon()
{
    initIconResource();
    QIcon icon(QStringLiteral(":/icons/pelicar.svg"));
    if (icon.availableSizes().isEmpty() && icon.pixmap(32, 32).isNull())
        return drawnIcon();
    return icon;
}

TForm1::TForm1(Shell *shell, SmsGateway *gateway, QWidget *parent)
    : QMainWindow(parent)
    , m_shell(shell)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(Shell::applicationTitle());
    setWindowIcon(programIcon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    Splitter1 = splitter;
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
    schedulerPage = new SchedulerPage(settings, shell->dataModule());
    // Month and day names in Russian like the rest of the window, whatever
    // the system's locale (only the calendar: numbers and times keep theirs).
    schedulerPage->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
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
    // Eight captions side by side in the first size: little room beside each.
    auto *compact = new CompactTabStyle(2);
    compact->setParent(cxPageControl2);
    cxPageControl2->tabBar()->setStyle(compact);
    settingsLayout->addWidget(cxPageControl2);
    generalSettingsPage = new GeneralSettingsPage(shell);
    modemPage = new ModemPage(settings);
    extraPage = new ExtraPage(settings);
    sqlStatusPage = new SqlStatusPage(settings);
    sqlOutboxPage = new SqlOutboxPage(settings);
    httpApiPage = new HttpApiPage(settings);
    eventsPage = new EventsPage(settings);
    emailToSmsPage = new EmailToSmsPage(settings);
    // A settings page taller than the room above the memo scrolls, so that
    // the memo keeps its height whatever the fonts.
    const auto scrolled = [](QWidget *page) {
        auto *area = new QScrollArea;
        area->setObjectName(page->objectName() + QStringLiteral("_Scroll"));
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setWidget(page);
        return area;
    };
    cxPageControl2->addTab(scrolled(generalSettingsPage), QStringLiteral("Общие настройки"));
    cxPageControl2->addTab(scrolled(modemPage), QStringLiteral("Настройка GSM модема"));
    cxPageControl2->addTab(scrolled(extraPage), QStringLiteral("Дополнительно"));
    cxPageControl2->addTab(scrolled(emailToSmsPage), QStringLiteral("EMail to SMS"));
    cxPageControl2->addTab(scrolled(sqlStatusPage), QStringLiteral("Status SMS to SQL"));
    cxPageControl2->addTab(scrolled(sqlOutboxPage), QStringLiteral("SQL очередь"));
    cxPageControl2->addTab(scrolled(httpApiPage), QStringLiteral("HTTP API"));
    cxPageControl2->addTab(scrolled(eventsPage), QStringLiteral("События"));

    if (gateway) {
        modemPageLogic = new ModemPageLogic(gateway->modem(), gateway->dispatch(), shell->activityLog(),
                                            [shell](const QString &text) { shell->showError(text); }, this);
        connectDbPage->bindGateway(gateway);
        spamSmsPage->bindGateway(gateway);
        sqlStatusPage->bindGateway(gateway);
        sqlOutboxPage->bindGateway(gateway);
        modemPage->bindGateway(gateway, modemPageLogic);
        receiveSmsPage->bindGateway(gateway);
        extraPage->bindGateway(gateway, modemPageLogic);
        emailToSmsPage->bindMailbox(gateway->mail());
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
    // Seven lines in its 111 pixels, as with the 8-point font it was laid
    // out for.
    QFont memoFont = cxMemo_Log->font();
    memoFont.setPointSizeF(8);
    cxMemo_Log->setFont(memoFont);
    cxMemo_Log->document()->setDocumentMargin(2);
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

    // The first size is also the smallest: every caption fits in it.
    setMinimumSize(FirstWidth, FirstHeight);
    resize(FirstWidth, FirstHeight);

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
        savePlacement();
        close();
        QCoreApplication::quit();
    });
    if (!isHeadless()) {
        m_errorDialogs = new ErrorDialogs(this);
        m_shell->setErrorDisplay([this](const QString &text) {
            // An error of the start (an absent modem) waits for the window:
            // shown before it, the box would end up behind it.
            if (!m_shownOnce) {
                m_pendingErrors.append(text);
                return;
            }
            m_errorDialogs->show(text, isVisible() ? this : nullptr);
        });
    }

    buildTray();
    errorNotices = new ErrorNotices(m_shell->activityLog(), this);
    errorNotices->setActive([this] { return !isVisible() && m_tray && m_tray->isVisible(); });
    connect(errorNotices, &ErrorNotices::notice, this, [this](const QString &text) {
        m_tray->showMessage(Shell::applicationTitle(), text, QSystemTrayIcon::Warning);
    });
    if (gateway) {
        modemStatus = gateway->modemStatus();
        modemStatus->startReadings();
        connect(modemStatus, &ModemStatus::textChanged, this, &TForm1::showStatus);
        showStatus(modemStatus->text());
    }
    FormCreate();
    restoreWindow();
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
    aboutPage->setVersion(m_shell->ProgramFileVersion());
    // 9. The scheduler shows today.
    schedulerPage->cxScheduler1->setSelectedDate(QDate::currentDate());
}

namespace {
// The available area of each screen, the primary one first.
QList<QRect> screenAreas()
{
    QList<QRect> screens;
    if (const QScreen *primary = QGuiApplication::primaryScreen())
        screens << primary->availableGeometry();
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            screens << screen->availableGeometry();
    }
    return screens;
}
} // namespace

void TForm1::restoreWindow()
{
    const WindowPlacement::Stored saved = WindowPlacement::read(WindowPlacement::fileName());
    const QRect place
        = WindowPlacement::place(saved.window, QSize(FirstWidth, FirstHeight), screenAreas(), saved.frame);
    resize(place.size());
    move(place.topLeft());
    m_tracking = true;
    rememberGeometry();
}

void TForm1::keepFrameOnScreen()
{
    // The title bar and borders are known once the window is on screen.
    const QRect place = WindowPlacement::place(QRect(pos(), size()), QSize(FirstWidth, FirstHeight), screenAreas(),
                                               frameGeometry().size());
    if (place.size() != size())
        resize(place.size());
    if (place.topLeft() != pos())
        move(place.topLeft());
}

void TForm1::rememberGeometry()
{
    if (!m_tracking || !isVisible() || isMinimized() || isMaximized() || isFullScreen())
        return;
    m_placement.window = QRect(pos(), size());
    m_placement.frame = frameGeometry().size();
}

void TForm1::savePlacement()
{
    rememberGeometry();
    if (m_placement.window.isEmpty())
        return;
    // The program is ending: no dialog, the log keeps the reason.
    if (!WindowPlacement::write(WindowPlacement::fileName(), m_placement))
        m_shell->AddTocxMemo_Log(QStringLiteral("Unable to write to %1")
                                     .arg(QDir::toNativeSeparators(WindowPlacement::fileName())),
                                 true, QString(), QStringLiteral("Error"));
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        QTimer::singleShot(0, this, &TForm1::keepFrameOnScreen);
        // Over the window, once it is on screen.
        if (m_errorDialogs && !m_pendingErrors.isEmpty()) {
            QTimer::singleShot(0, this, [this] {
                const QStringList pending = std::exchange(m_pendingErrors, {});
                for (const QString &text : pending)
                    m_errorDialogs->show(text, isVisible() ? this : nullptr);
            });
        }
    }
    if (!m_memoPlaced) {
        // Only now has the splitter its height; the memo keeps its own when
        // the window is resized later (stretch factor 0).
        m_memoPlaced = true;
        if (layout())
            layout()->activate();
        const int room = Splitter1->height() - Splitter1->handleWidth();
        const int memo = qBound(cxMemo_Log->minimumHeight(), m_memoHeight, qMax(room - 100, cxMemo_Log->minimumHeight()));
        Splitter1->setSizes({ room - memo, memo });
    }
    rememberGeometry();
}

void TForm1::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    rememberGeometry();
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    rememberGeometry();
}

void TForm1::showStatus(const QString &text)
{
    StatusPanel1->setText(text);
    StatusPanel1->setToolTip(text);
    if (m_tray)
        m_tray->setToolTip(Shell::applicationTitle() + QLatin1Char('\n') + text);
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
