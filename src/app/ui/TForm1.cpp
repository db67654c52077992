#include "TForm1.h"

#include "ActivityLog.h"
#include "ErrorDialogs.h"
#include "GridView.h"
#include "LocalTable.h"
#include "LocalTableModel.h"
#include "Settings.h"
#include "Shell.h"
#include "TDataModule2.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QSpinBox>
#include <QSplitter>
#include <QSqlDatabase>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString noData = QStringLiteral("нет данных для отображения");

// A spin editor whose text may also be empty (it then reads as its lower
// bound) or hold what the settings file held.
class TextSpinBox : public QSpinBox
{
public:
    using QSpinBox::QSpinBox;
    using QSpinBox::lineEdit;
};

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

QLabel *label(QWidget *parent, const QString &text, const QString &name = QString())
{
    auto *l = new QLabel(text, parent);
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

QPushButton *button(QWidget *parent, const QString &name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

} // namespace

TForm1::TForm1(Shell *shell, QWidget *parent)
    : QMainWindow(parent)
    , m_shell(shell)
    , m_settings(shell->settings())
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(Shell::applicationTitle());
    setWindowIcon(makeIcon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    splitter->setChildrenCollapsible(false);

    cxPageControl1 = new QTabWidget(splitter);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    const QStringList pages = { QStringLiteral("Коннект DB"), QStringLiteral("Рассылка SMS"),
                                QStringLiteral("Прием SMS"), QStringLiteral("Общий лог"),
                                QStringLiteral("Настройки"), QStringLiteral("Планировщик"),
                                QStringLiteral("О программе") };
    QList<QWidget *> page;
    for (const QString &caption : pages) {
        auto *w = new QWidget;
        cxPageControl1->addTab(w, caption);
        page << w;
    }
    page[0]->setObjectName(QStringLiteral("cxTabSheet_ConnectDB"));
    page[1]->setObjectName(QStringLiteral("cxTabSheet_SpamSMS"));
    page[2]->setObjectName(QStringLiteral("cxTabSheet_PriemSMS"));
    page[3]->setObjectName(QStringLiteral("cxTabSheet_Log"));
    page[4]->setObjectName(QStringLiteral("cxTabSheet_Settings"));
    page[5]->setObjectName(QStringLiteral("cxTabSheet_Scheduler"));
    page[6]->setObjectName(QStringLiteral("cxTabSheet_About"));

    buildConnectDbPage(page[0]);
    buildSpamSmsPage(page[1]);
    buildLogPage(page[3]);

    auto *settingsLayout = new QVBoxLayout(page[4]);
    settingsLayout->setContentsMargins(2, 2, 2, 2);
    cxPageControl2 = new QTabWidget(page[4]);
    cxPageControl2->setObjectName(QStringLiteral("cxPageControl2"));
    settingsLayout->addWidget(cxPageControl2);
    const QStringList subPages = { QStringLiteral("Общие настройки"), QStringLiteral("Настройка GSM модема"),
                                   QStringLiteral("Дополнительно"), QStringLiteral("EMail to SMS"),
                                   QStringLiteral("Status SMS to SQL") };
    QList<QWidget *> sub;
    for (const QString &caption : subPages) {
        auto *w = new QWidget;
        cxPageControl2->addTab(w, caption);
        sub << w;
    }
    buildGeneralSettingsPage(sub[0]);
    buildModemPage(sub[1]);
    buildExtraPage(sub[2]);
    buildSqlPage(sub[4]);
    buildSchedulerPage(page[5]);
    buildAboutPage(page[6]);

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
    if (ActivityLog *log = m_shell->activityLog()) {
        connect(log, &ActivityLog::memoLine, cxMemo_Log, &QPlainTextEdit::appendPlainText);
    }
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
    if (auto *calendar = findChild<QCalendarWidget *>(QStringLiteral("cxScheduler1")))
        calendar->setSelectedDate(QDate::currentDate());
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

GridView *TForm1::makeGrid(QWidget *parent, const QString &name, LocalTableModel *model)
{
    auto *grid = new GridView(parent);
    grid->setObjectName(name);
    grid->setModel(model);
    grid->setEmptyText(noData);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->horizontalHeader()->setStretchLastSection(true);
    connect(model, &LocalTableModel::currentRowChanged, grid, [grid, model](int row) {
        if (row >= 0)
            grid->scrollTo(model->index(row, 0));
    });
    return grid;
}

QCheckBox *TForm1::bindCheck(QWidget *parent, const QString &name, const QString &caption,
                             bool (Settings::*get)() const, void (Settings::*set)(bool),
                             void (Settings::*changed)(bool))
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setChecked((m_settings->*get)());
    connect(box, &QCheckBox::toggled, m_settings, set);
    connect(m_settings, changed, box, &QCheckBox::setChecked);
    return box;
}

QLineEdit *TForm1::bindText(QWidget *parent, const QString &name, QString (Settings::*get)() const,
                            void (Settings::*set)(const QString &), void (Settings::*changed)(const QString &))
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setText((m_settings->*get)());
    connect(edit, &QLineEdit::textChanged, m_settings, set);
    connect(m_settings, changed, edit, [edit](const QString &text) {
        if (edit->text() != text)
            edit->setText(text);
    });
    return edit;
}

QSpinBox *TForm1::bindSpinText(QWidget *parent, const QString &name, int minimum, int maximum, int step,
                               QString (Settings::*get)() const, void (Settings::*set)(const QString &),
                               void (Settings::*changed)(const QString &))
{
    auto *spin = new TextSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(minimum, maximum);
    spin->setSingleStep(step);
    // The editor shows the stored text as it is; its number follows the text
    // (an empty or unreadable text stands for the lower bound), so whatever
    // the editor shows when it tidies its text is the value the text reads as.
    const auto show = [spin](const QString &text) {
        bool ok = false;
        const int value = text.trimmed().toInt(&ok);
        const QSignalBlocker blocker(spin);
        spin->setValue(ok ? value : spin->minimum());
        spin->lineEdit()->setText(text);
    };
    show((m_settings->*get)());
    connect(spin, &QSpinBox::textChanged, m_settings, set);
    connect(m_settings, changed, spin, [spin, show](const QString &text) {
        if (spin->text() != text)
            show(text);
    });
    return spin;
}

void TForm1::buildConnectDbPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    auto *top = new QHBoxLayout;
    auto *debug = bindCheck(page, QStringLiteral("cxCheckBox_ComDebug"), QStringLiteral("Отладочный режим COM"),
                            &Settings::comDebug, &Settings::setComDebug, &Settings::comDebugChanged);
    top->addWidget(debug);
    top->addStretch();
    top->addWidget(button(page, QStringLiteral("cxButton1"), QStringLiteral("Выполнить проверку")));
    layout->addLayout(top);

    auto *model = new LocalTableModel(m_shell->dataModule()->ClientDataSet_ConnectDB, this);
    model->setObjectName(QStringLiteral("DataSource_ConnectDB"));
    model->setHeaderLabels({ QStringLiteral("COM"), QStringLiteral("Строка соединения"), QStringLiteral("Описание"),
                             QStringLiteral("Статус"), QStringLiteral("Успешное соединение"),
                             QStringLiteral("Последнее соединение") });
    layout->addWidget(makeGrid(page, QStringLiteral("cxGrid_ConnectDB"), model));
}

void TForm1::buildSpamSmsPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    auto *checks = new QGridLayout;
    checks->addWidget(label(page, QStringLiteral("Последняя проверка коннекта DB:")), 0, 0);
    checks->addWidget(label(page, QStringLiteral("---"), QStringLiteral("cxLabel10_LastCheckConnectDB")), 0, 1);
    checks->addWidget(button(page, QStringLiteral("cxButton2"), QStringLiteral("Выполнить проверку")), 0, 2);
    checks->addWidget(label(page, QStringLiteral("Последняя проверка папки сообщений:")), 1, 0);
    checks->addWidget(label(page, QStringLiteral("---"), QStringLiteral("cxLabel10_LastCheckPapkaSMS")), 1, 1);
    checks->addWidget(button(page, QStringLiteral("cxButton_SpamSMS"), QStringLiteral("Выполнить проверку")), 1, 2);
    checks->addWidget(label(page, QStringLiteral("Контроль кол-ва отправленных SMS сообщений:")), 2, 0);
    auto *counter = new QSpinBox(page);
    counter->setObjectName(QStringLiteral("cxSpinEdit_KolSendSMS"));
    counter->setReadOnly(true);
    counter->setEnabled(false);
    counter->setButtonSymbols(QAbstractSpinBox::NoButtons);
    checks->addWidget(counter, 2, 1);
    checks->setColumnStretch(1, 1);
    layout->addLayout(checks);

    layout->addWidget(label(page, QStringLiteral("Неотправленные SMS сообщения:")));
    auto *model = new LocalTableModel(m_shell->dataModule()->ClientDataSet_UnsentSms, this);
    model->setObjectName(QStringLiteral("DataSource_UnsentSms"));
    model->setHeaderLabels({ QStringLiteral("Дата"), QStringLiteral("Номер"), QStringLiteral("Текст SMS"),
                             QStringLiteral("Описание") });
    GridView *grid = makeGrid(page, QStringLiteral("cxGrid_UnsentSms"), model);
    grid->setColumnWidth(2, 330);
    layout->addWidget(grid, 1);
}

void TForm1::buildLogPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    auto *model = new LocalTableModel(m_shell->dataModule()->ClientDataSet_Log, this);
    model->setObjectName(QStringLiteral("DataSource_Log"));
    model->setHeaderLabels({ QStringLiteral("Дата"), QStringLiteral("Номер"), QStringLiteral("Описание"),
                             QStringLiteral("Статус") });
    GridView *grid = makeGrid(page, QStringLiteral("cxGrid_Log"), model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setColumnWidth(0, 130);
    grid->setColumnWidth(1, 100);
    grid->setColumnWidth(2, 400);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *menu = new QMenu(grid);
    menu->setObjectName(QStringLiteral("PopupMenu_Log"));
    QAction *clear = menu->addAction(QStringLiteral("Очистить"));
    clear->setObjectName(QStringLiteral("MenuItem_ClearLog"));
    connect(clear, &QAction::triggered, m_shell->dataModule(), [this] {
        if (ActivityLog *log = m_shell->activityLog())
            log->CleraAllLog();
    });
    connect(grid, &QWidget::customContextMenuRequested, menu,
            [grid, menu](const QPoint &pos) { menu->popup(grid->viewport()->mapToGlobal(pos)); });
    layout->addWidget(grid);
    grid->scrollToBottom();
}

void TForm1::buildGeneralSettingsPage(QWidget *page)
{
    auto *layout = new QHBoxLayout(page);

    auto *admins = new QGroupBox(QStringLiteral("Проверка коннекта к DB"), page);
    admins->setObjectName(QStringLiteral("cxGroupBox_ConnectDB"));
    auto *adminLayout = new QVBoxLayout(admins);
    auto *model = new LocalTableModel(m_shell->dataModule()->ClientDataSet_AdminDB, this);
    model->setObjectName(QStringLiteral("DataSource_AdminDB"));
    model->setHeaderLabels({ QStringLiteral("Номер SMS"), QStringLiteral("Добавить в SMS сообщение"),
                             QStringLiteral("Описание") });
    adminLayout->addWidget(makeGrid(admins, QStringLiteral("cxGrid_AdminDB"), model));
    layout->addWidget(admins, 1);

    auto *right = new QVBoxLayout;
    layout->addLayout(right, 1);

    auto *spam = new QGroupBox(QStringLiteral("Рассылка SMS"), page);
    spam->setObjectName(QStringLiteral("cxGroupBox_SpamSMS"));
    auto *spamLayout = new QGridLayout(spam);
    spamLayout->addWidget(bindCheck(spam, QStringLiteral("cxCheckBox_SpamSMS_StartAvto"),
                                    QStringLiteral("Осуществлять проверку при запуске программы."),
                                    &Settings::spamSmsStartAvto, &Settings::setSpamSmsStartAvto,
                                    &Settings::spamSmsStartAvtoChanged),
                          0, 0, 1, 2);
    spamLayout->addWidget(bindCheck(spam, QStringLiteral("cxCheckBox_SpamSMS_Timer"),
                                    QStringLiteral("Осуществлять проверку каждые (мин.)"), &Settings::spamSmsTimer,
                                    &Settings::setSpamSmsTimer, &Settings::spamSmsTimerChanged),
                          1, 0);
    auto *minutes = new QSpinBox(spam);
    minutes->setObjectName(QStringLiteral("cxSpinEdit_SpamSMS_TimerValue"));
    minutes->setRange(Settings::TimerValueMinimum, Settings::TimerValueMaximum);
    minutes->setSingleStep(10);
    minutes->setValue(m_settings->spamSmsTimerValue());
    connect(minutes, &QSpinBox::valueChanged, m_settings, &Settings::setSpamSmsTimerValue);
    connect(m_settings, &Settings::spamSmsTimerValueChanged, minutes, &QSpinBox::setValue);
    spamLayout->addWidget(minutes, 1, 1);
    spamLayout->addWidget(label(spam, QStringLiteral("Папка мониторинга:")), 2, 0, 1, 2);
    spamLayout->addWidget(bindText(spam, QStringLiteral("cxTextEdit_PapkaMonitoringa"), &Settings::papkaMonitoringa,
                                   &Settings::setPapkaMonitoringa, &Settings::papkaMonitoringaChanged),
                          3, 0, 1, 2);
    right->addWidget(spam);

    auto *general = new QGroupBox(QStringLiteral("Общие настройки"), page);
    general->setObjectName(QStringLiteral("cxGroupBox_AllSettings"));
    auto *generalLayout = new QGridLayout(general);
    generalLayout->setVerticalSpacing(2);
    generalLayout->addWidget(label(general, QStringLiteral("Максимальное кол-во символов в SMS сообщениии:")), 0, 0);
    generalLayout->addWidget(bindSpinText(general, QStringLiteral("cxSpinEdit_MaxKolSimSMS"),
                                          Settings::MaxKolSimSmsMinimum, Settings::MaxKolSimSmsMaximum, 10,
                                          &Settings::maxKolSimSmsText, &Settings::setMaxKolSimSmsText,
                                          &Settings::maxKolSimSmsTextChanged),
                             0, 1);
    generalLayout->addWidget(label(general, QStringLiteral("Максимальное кол-во строк в лог файле:")), 1, 0);
    generalLayout->addWidget(bindSpinText(general, QStringLiteral("cxSpinEdit_MaxKolStrokLog"),
                                          Settings::MaxKolStrokLogMinimum, Settings::MaxKolStrokLogMaximum, 5000,
                                          &Settings::maxKolStrokLogText, &Settings::setMaxKolStrokLogText,
                                          &Settings::maxKolStrokLogTextChanged),
                             1, 1);
    QPushButton *rows = button(general, QStringLiteral("Button_KolStrokLog"), QStringLiteral("?"));
    rows->setFixedWidth(24);
    connect(rows, &QPushButton::clicked, this, [this] {
        if (ActivityLog *log = m_shell->activityLog())
            log->Button_KolStrokLogClick();
    });
    generalLayout->addWidget(rows, 1, 2);
    generalLayout->addWidget(bindCheck(general, QStringLiteral("cxCheckBox_StartUp"),
                                       QStringLiteral("Автозагрузка (StartUp,  локально)."), &Settings::startUp,
                                       &Settings::setStartUp, &Settings::startUpChanged),
                             2, 0, 1, 3);
    generalLayout->addWidget(bindCheck(general, QStringLiteral("cxCheckBox_CheckNewWer"),
                                       QStringLiteral("Автоматически проверять наличие новой версии"),
                                       &Settings::checkNewWer, &Settings::setCheckNewWer,
                                       &Settings::checkNewWerChanged),
                             3, 0, 1, 3);
    generalLayout->addWidget(bindCheck(general, QStringLiteral("cxCheckBox_IntenetBaseAutent"),
                                       QStringLiteral("Internet - использовать базовую аутентификацию"),
                                       &Settings::intenetBaseAutent, &Settings::setIntenetBaseAutent,
                                       &Settings::intenetBaseAutentChanged),
                             4, 0, 1, 3);
    auto *proxy = new QGridLayout;
    proxy->addWidget(label(general, QStringLiteral("Server:"), QStringLiteral("Label_ProxyServer")), 0, 0);
    proxy->addWidget(bindText(general, QStringLiteral("cxTextEdit_IntenetProxyServer"), &Settings::intenetProxyServer,
                              &Settings::setIntenetProxyServer, &Settings::intenetProxyServerChanged),
                     0, 1);
    proxy->addWidget(label(general, QStringLiteral("Port:"), QStringLiteral("Label_ProxyPort")), 0, 2);
    proxy->addWidget(bindText(general, QStringLiteral("cxTextEdit_IntenetProxyPort"), &Settings::intenetProxyPort,
                              &Settings::setIntenetProxyPort, &Settings::intenetProxyPortChanged),
                     0, 3);
    proxy->addWidget(label(general, QStringLiteral("User:"), QStringLiteral("Label_ProxyUser")), 1, 0);
    proxy->addWidget(bindText(general, QStringLiteral("cxTextEdit_IntenetProxyUser"), &Settings::intenetProxyUser,
                              &Settings::setIntenetProxyUser, &Settings::intenetProxyUserChanged),
                     1, 1);
    proxy->addWidget(label(general, QStringLiteral("Pass.:"), QStringLiteral("Label_ProxyParol")), 1, 2);
    QLineEdit *parol = bindText(general, QStringLiteral("cxTextEdit_IntenetProxyParol"), &Settings::intenetProxyParol,
                                &Settings::setIntenetProxyParol, &Settings::intenetProxyParolChanged);
    parol->setEchoMode(QLineEdit::Password);
    proxy->addWidget(parol, 1, 3);
    generalLayout->addLayout(proxy, 5, 0, 1, 3);
    right->addWidget(general);

    QPushButton *save = button(page, QStringLiteral("cxButton_SaveINI"), QStringLiteral("Сохранить ВСЕ настройки"));
    connect(save, &QPushButton::clicked, m_shell, &Shell::SaveINI);
    right->addWidget(save);
    right->addStretch();
}

void TForm1::buildModemPage(QWidget *page)
{
    auto *layout = new QHBoxLayout(page);
    auto *left = new QVBoxLayout;
    layout->addLayout(left, 1);

    auto *port = new QHBoxLayout;
    port->addWidget(bindCheck(page, QStringLiteral("CheckBox_AutoOpenPortGSM"), QStringLiteral("Открыть порт"),
                              &Settings::autoOpenPortGsm, &Settings::setAutoOpenPortGsm,
                              &Settings::autoOpenPortGsmChanged));
    auto *devices = new QComboBox(page);
    devices->setObjectName(QStringLiteral("mdDeviceBox1"));
    devices->addItem(QStringLiteral("COM1 (Последовательный порт)"));
    port->addWidget(devices, 1);
    left->addLayout(port);

    auto *info = new QTreeWidget(page);
    info->setObjectName(QStringLiteral("lvInfo"));
    info->setHeaderLabels({ QStringLiteral("Name"), QStringLiteral("Value") });
    info->setRootIsDecorated(false);
    info->setSelectionBehavior(QAbstractItemView::SelectRows);
    info->setEditTriggers(QAbstractItemView::NoEditTriggers);
    info->setColumnWidth(0, 100);
    info->header()->setStretchLastSection(true);
    left->addWidget(info, 1);

    auto *driver = new QGroupBox(QStringLiteral("Настройка драйвера модема"), page);
    driver->setObjectName(QStringLiteral("GroupBox_Driver"));
    auto *driverLayout = new QGridLayout(driver);
    driverLayout->addWidget(label(driver, QStringLiteral("GSM драйвер:")), 0, 0);
    auto *drivers = new QComboBox(driver);
    drivers->setObjectName(QStringLiteral("eDrivers"));
    driverLayout->addWidget(drivers, 0, 1, 1, 2);
    QPushButton *clear = button(driver, QStringLiteral("cxButton_ClearDriver"), QStringLiteral("Очистить "));
    QPushButton *load = button(driver, QStringLiteral("cxButton_LoadDrivers"), QStringLiteral("Загрузить"));
    driverLayout->addWidget(clear, 1, 1);
    driverLayout->addWidget(load, 1, 2);
    QCheckBox *autodetect = bindCheck(driver, QStringLiteral("chAutodetect"),
                                      QStringLiteral("Автоопределение GSM драйвера"), &Settings::autoGsmDriver,
                                      &Settings::setAutoGsmDriver, &Settings::autoGsmDriverChanged);
    driverLayout->addWidget(autodetect, 2, 0, 1, 3);
    // The driver list and its buttons serve only while no driver is detected.
    const auto applyAutodetect = [drivers, clear, load](bool on) {
        drivers->setEnabled(!on);
        clear->setEnabled(drivers->isEnabled());
        load->setEnabled(drivers->isEnabled());
    };
    applyAutodetect(m_settings->autoGsmDriver());
    connect(m_settings, &Settings::autoGsmDriverChanged, driver, applyAutodetect);
    left->addWidget(driver);

    // Hidden controls that feed the session.
    auto *newSmsLabel = label(page, QStringLiteral("On SMS Receive :"));
    auto *newSms = new QComboBox(page);
    newSms->setObjectName(QStringLiteral("cbOnNewSms"));
    newSms->addItems({ QStringLiteral("Notify only"), QStringLiteral("Skip Store and Show"),
                       QStringLiteral("Read and Show") });
    newSms->setCurrentIndex(m_settings->newSmsMode());
    connect(newSms, &QComboBox::currentIndexChanged, m_settings, &Settings::setNewSmsMode);
    connect(m_settings, &Settings::newSmsModeChanged, newSms, &QComboBox::setCurrentIndex);
    QLineEdit *pin = bindText(page, QStringLiteral("ePin"), &Settings::pin, &Settings::setPin, &Settings::pinChanged);
    pin->setEchoMode(QLineEdit::Password);
    auto *memLabel = label(page, QStringLiteral("Memory:"));
    auto *mem = new QComboBox(page);
    mem->setObjectName(QStringLiteral("eMem"));
    connect(m_settings, &Settings::memTypesChanged, mem, [mem](const QStringList &types) {
        mem->clear();
        mem->addItems(types);
        mem->setCurrentIndex(int(types.size()) - 1);
    });
    QCheckBox *alert = bindCheck(page, QStringLiteral("chAlert"), QStringLiteral("Alert"), &Settings::alert,
                                 &Settings::setAlert, &Settings::alertChanged);
    QCheckBox *confirm = bindCheck(page, QStringLiteral("chConfirm"), QStringLiteral("Confirm"), &Settings::confirm,
                                   &Settings::setConfirm, &Settings::confirmChanged);
    for (QWidget *hidden : { static_cast<QWidget *>(newSmsLabel), static_cast<QWidget *>(newSms),
                             static_cast<QWidget *>(pin), static_cast<QWidget *>(memLabel),
                             static_cast<QWidget *>(mem), static_cast<QWidget *>(alert),
                             static_cast<QWidget *>(confirm) })
        hidden->hide();

    auto *test = new QGroupBox(QStringLiteral("Тестовое сообщение"), page);
    test->setObjectName(QStringLiteral("GroupBox_TestSMS"));
    auto *testLayout = new QFormLayout(test);
    testLayout->addRow(QStringLiteral("Номер:"), bindText(test, QStringLiteral("Edit_NomerTestSMS"),
                                                          &Settings::nomerTestSms, &Settings::setNomerTestSms,
                                                          &Settings::nomerTestSmsChanged));
    auto *count = new QSpinBox(test);
    count->setObjectName(QStringLiteral("cxSpinEdit_KoTestlSMS"));
    count->setRange(0, 1000000);
    count->setValue(1);
    testLayout->addRow(QStringLiteral("Кол-во SMS (тест)"), count);
    auto *text = new QPlainTextEdit(test);
    text->setObjectName(QStringLiteral("Memo1_MessageTestSMS"));
    text->setPlainText(QStringLiteral("Текст SMS сообщения"));
    testLayout->addRow(text);
    testLayout->addRow(button(test, QStringLiteral("cxButton_SendTestSMS"), QStringLiteral("Отправить")));
    layout->addWidget(test, 1);
}

void TForm1::buildExtraPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(label(page, QStringLiteral("Интерпретатор команд:")));
    auto *row = new QHBoxLayout;
    auto *command = new QLineEdit(page);
    command->setObjectName(QStringLiteral("Edit_InterprComand"));
    row->addWidget(command, 1);
    row->addWidget(button(page, QStringLiteral("cxButton_InterprComand"), QStringLiteral("-->>")));
    layout->addLayout(row);
    layout->addStretch();
}

void TForm1::buildSqlPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(bindCheck(page, QStringLiteral("CheckBox_SMSStatusToSQL"),
                                QStringLiteral("Использовать внешнюю BD (SQL) для хранения статуса SMS сообщения"),
                                &Settings::smsStatusToSql, &Settings::setSmsStatusToSql,
                                &Settings::smsStatusToSqlChanged));
    auto *form = new QGridLayout;
    int row = 0;
    const auto addRow = [&](const QString &caption, QWidget *field) {
        form->addWidget(label(page, caption), row / 2, (row % 2) * 2);
        form->addWidget(field, row / 2, (row % 2) * 2 + 1);
        ++row;
    };
    addRow(QStringLiteral("Name:"), bindText(page, QStringLiteral("edtName"), &Settings::edtName, &Settings::setEdtName,
                                             &Settings::edtNameChanged));
    auto *driver = new QComboBox(page);
    driver->setObjectName(QStringLiteral("edtDriverID"));
    driver->setEditable(true);
    // 10. The driver names the database layer knows.
    driver->addItems(QSqlDatabase::drivers());
    driver->setEditText(m_settings->edtDriverID());
    connect(driver, &QComboBox::editTextChanged, m_settings, &Settings::setEdtDriverID);
    connect(m_settings, &Settings::edtDriverIDChanged, driver, [driver](const QString &text) {
        if (driver->currentText() != text)
            driver->setEditText(text);
    });
    addRow(QStringLiteral("DriverID:"), driver);
    addRow(QStringLiteral("Server:"), bindText(page, QStringLiteral("edtServer"), &Settings::edtServer,
                                               &Settings::setEdtServer, &Settings::edtServerChanged));
    addRow(QStringLiteral("Port:"), bindText(page, QStringLiteral("edtPort"), &Settings::edtPort, &Settings::setEdtPort,
                                             &Settings::edtPortChanged));
    addRow(QStringLiteral("Database:"), bindText(page, QStringLiteral("edtDatabase"), &Settings::edtDatabase,
                                                 &Settings::setEdtDatabase, &Settings::edtDatabaseChanged));
    addRow(QStringLiteral("TableName:"), bindText(page, QStringLiteral("edtTableName"), &Settings::edtTableName,
                                                  &Settings::setEdtTableName, &Settings::edtTableNameChanged));
    addRow(QStringLiteral("UserName:"), bindText(page, QStringLiteral("edtUserName"), &Settings::edtUserName,
                                                 &Settings::setEdtUserName, &Settings::edtUserNameChanged));
    QLineEdit *password = bindText(page, QStringLiteral("edtPassword"), &Settings::edtPassword,
                                   &Settings::setEdtPassword, &Settings::edtPasswordChanged);
    password->setEchoMode(QLineEdit::Password);
    addRow(QStringLiteral("Password:"), password);
    layout->addLayout(form);
    layout->addWidget(button(page, QStringLiteral("Button_TestConnectTuSQL"), QStringLiteral("Test Connect to SQL")),
                      0, Qt::AlignLeft);
    auto *warning = label(page, QStringLiteral("Внимание !!! Программа не отслеживает уникальность идентификаторов SMS сообщений !!!"));
    warning->setWordWrap(true);
    layout->addWidget(warning);
    layout->addWidget(label(page, QStringLiteral("data (datetime); nomer(string100); id(string100); status(string100); body(string200)")));
    layout->addStretch();
}

void TForm1::buildSchedulerPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    auto *top = new QHBoxLayout;
    top->addWidget(button(page, QStringLiteral("cxButton3_NewEvent"), QStringLiteral("Новый Event")));
    top->addStretch();
    layout->addLayout(top);
    auto *calendar = new QCalendarWidget(page);
    calendar->setObjectName(QStringLiteral("cxScheduler1"));
    calendar->setGridVisible(true);
    layout->addWidget(calendar, 1);
}

void TForm1::buildAboutPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    auto *text = new QTextBrowser(page);
    text->setObjectName(QStringLiteral("Memo_About"));
    text->setPlainText(QStringLiteral(
        "Pelicar - SMS шлюз.\n\n"
        "Программа отправляет SMS сообщения через GSM модем, подключенный к последовательному порту: "
        "файлы *.sms из папки мониторинга (первая строка - номер, вторая - текст), тестовые сообщения "
        "и оповещения администраторов о доступности баз данных.\n\n"
        "Программа предоставляется \"как есть\", без каких-либо гарантий. Пользователь сам отвечает за "
        "содержание и получателей отправляемых сообщений и за соблюдение условий своего оператора связи."));
    layout->addWidget(text);
}
