#include "ModemPage.h"

#include "AddModemDialog.h"
#include "BalanceBox.h"
#include "ModemControl.h"
#include "ModemLine.h"
#include "ModemLines.h"
#include "ModemListModel.h"
#include "ModemPageLogic.h"
#include "ModemStatus.h"
#include "Shell.h"
#include "SmsGateway.h"
#include "TmdComm.h"
#include "TmdDeviceBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

QComboBox *comboBox(QWidget *parent, const QString &name)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    return combo;
}

// The lines of a memo as the list of its lines: no text is no line, and a
// final line end does not start another line.
QStringList memoLines(const QPlainTextEdit *memo)
{
    QString text = memo->toPlainText();
    if (text.isEmpty())
        return {};
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

} // namespace

ModemPage::ModemPage(Settings *settings, QWidget *parent)
    : FormPage(settings, parent)
    , tvModems(new QTreeView(this))
    , CheckBox_AutoOpenPortGSM(checkBox(this, QStringLiteral("CheckBox_AutoOpenPortGSM"), QStringLiteral("Открыть порт")))
    , mdDeviceBox1(comboBox(this, QStringLiteral("mdDeviceBox1")))
    , lvInfo(new QTreeWidget(this))
{
    auto *page = new QVBoxLayout(this);
    tvModems->setObjectName(QStringLiteral("tvModems"));
    tvModems->setRootIsDecorated(false);
    tvModems->setItemsExpandable(false);
    tvModems->setUniformRowHeights(true);
    tvModems->setAllColumnsShowFocus(true);
    tvModems->setSelectionMode(QAbstractItemView::SingleSelection);
    tvModems->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvModems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvModems->header()->setStretchLastSection(true);
    cxButton_AddModem = button(this, QStringLiteral("cxButton_AddModem"), QStringLiteral("Добавить"));
    cxButton_RemoveModem = button(this, QStringLiteral("cxButton_RemoveModem"), QStringLiteral("Удалить"));
    cxButton_AddModem->setEnabled(false);
    cxButton_RemoveModem->setEnabled(false);
    auto *modemsLayout = new QHBoxLayout;
    modemsLayout->addWidget(tvModems, 1);
    auto *modemButtons = new QVBoxLayout;
    modemButtons->addWidget(cxButton_AddModem);
    modemButtons->addWidget(cxButton_RemoveModem);
    modemButtons->addStretch(1);
    modemsLayout->addLayout(modemButtons);
    page->addLayout(modemsLayout);

    auto *layout = new QHBoxLayout;
    page->addLayout(layout, 1);
    auto *left = new QVBoxLayout;
    layout->addLayout(left, 1);

    // The first modem's keys are the settings, both ways; a further modem's
    // are its section's (showSelected, changeSelected).
    CheckBox_AutoOpenPortGSM->setChecked(settings->flag("autoOpenPortGsm"));
    connect(CheckBox_AutoOpenPortGSM, &QCheckBox::toggled, this, [this](bool on) {
        if (firstSelected())
            this->settings()->setFlag("autoOpenPortGsm", on);
        else
            changeSelected([on](ModemSections::Modem &m) { m.autoOpenPort = on; });
    });
    settings->onChange("autoOpenPortGsm", CheckBox_AutoOpenPortGSM, [this] {
        if (firstSelected())
            CheckBox_AutoOpenPortGSM->setChecked(this->settings()->flag("autoOpenPortGsm"));
    });

    auto *port = new QHBoxLayout;
    port->addWidget(CheckBox_AutoOpenPortGSM);
    mdDeviceBox1->addItem(QStringLiteral("COM1 (Последовательный порт)"));
    mdDeviceBox1->setPlaceholderText(QStringLiteral("последовательные порты не найдены"));
    port->addWidget(mdDeviceBox1, 1);
    left->addLayout(port);
    // The box says "keep the modem open"; what the port really is, beside it.
    CheckBox_AutoOpenPortGSM->setToolTip(QStringLiteral("Держать порт модема открытым:\nнедоступный модем "
                                                        "подключается снова, пока флажок стоит"));
    Label_PortState = label(this, QString(), QStringLiteral("Label_PortState"));
    Label_PortState->setWordWrap(true);
    left->addWidget(Label_PortState);
    Box_Balance = new BalanceBox(this);
    left->addWidget(Box_Balance);

    lvInfo->setObjectName(QStringLiteral("lvInfo"));
    lvInfo->setHeaderLabels({ QStringLiteral("Name"), QStringLiteral("Value") });
    lvInfo->setRootIsDecorated(false);
    lvInfo->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvInfo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvInfo->setColumnWidth(0, 100);
    lvInfo->header()->setStretchLastSection(true);
    left->addWidget(lvInfo, 1);

    auto *driver = new QGroupBox(QStringLiteral("Настройка драйвера модема"), this);
    driver->setObjectName(QStringLiteral("GroupBox_Driver"));
    eDrivers = comboBox(driver, QStringLiteral("eDrivers"));
    cxButton_ClearDriver = button(driver, QStringLiteral("cxButton_ClearDriver"), QStringLiteral("Очистить "));
    cxButton_LoadDrivers = button(driver, QStringLiteral("cxButton_LoadDrivers"), QStringLiteral("Загрузить"));
    chAutodetect = checkBox(driver, QStringLiteral("chAutodetect"), QStringLiteral("Автоопределение GSM драйвера"));
    chAutodetect->setChecked(settings->flag("autoGsmDriver"));
    connect(chAutodetect, &QCheckBox::toggled, this, [this](bool on) {
        if (firstSelected()) {
            this->settings()->setFlag("autoGsmDriver", on);
        } else {
            changeSelected([on](ModemSections::Modem &m) { m.autoDriver = on; });
            chAutodetectClick();
        }
    });
    auto *driverLayout = new QGridLayout(driver);
    driverLayout->addWidget(label(driver, QStringLiteral("GSM драйвер:")), 0, 0);
    driverLayout->addWidget(eDrivers, 0, 1, 1, 2);
    driverLayout->addWidget(cxButton_ClearDriver, 1, 1);
    driverLayout->addWidget(cxButton_LoadDrivers, 1, 2);
    driverLayout->addWidget(chAutodetect, 2, 0, 1, 3);
    chAutodetectClick();
    settings->onChange("autoGsmDriver", driver, [this] {
        if (!firstSelected())
            return;
        chAutodetect->setChecked(this->settings()->flag("autoGsmDriver"));
        chAutodetectClick();
    });
    left->addWidget(driver);

    // Hidden controls that feed the session.
    auto *newSmsLabel = label(this, QStringLiteral("On SMS Receive :"));
    cbOnNewSms = comboBox(this, QStringLiteral("cbOnNewSms"));
    cbOnNewSms->addItems({ QStringLiteral("Notify only"), QStringLiteral("Skip Store and Show"),
                           QStringLiteral("Read and Show") });
    bindIndex(cbOnNewSms, "newSmsMode");
    ePin = bind(lineEdit(this, QStringLiteral("ePin")), "pin");
    auto *memLabel = label(this, QStringLiteral("Memory:"));
    eMem = comboBox(this, QStringLiteral("eMem"));
    settings->onChange("memTypes", eMem, [this, settings] {
        const QStringList types = settings->list("memTypes");
        eMem->clear();
        eMem->addItems(types);
        eMem->setCurrentIndex(int(types.size()) - 1);
    });
    chAlert = bind(checkBox(this, QStringLiteral("chAlert"), QStringLiteral("Alert")), "alert");
    for (QWidget *hidden : std::initializer_list<QWidget *>{ newSmsLabel, cbOnNewSms, ePin, memLabel, eMem, chAlert })
        hidden->hide();
    // The status-report request of every part sent (TP-SRR).
    chConfirm = bind(checkBox(this, QStringLiteral("chConfirm"), QStringLiteral("Запрашивать отчет о доставке")),
                     "confirm");
    left->addWidget(chConfirm);

    auto *test = new QGroupBox(QStringLiteral("Тестовое сообщение"), this);
    test->setObjectName(QStringLiteral("GroupBox_TestSMS"));
    Edit_NomerTestSMS = lineEdit(test, QStringLiteral("Edit_NomerTestSMS"));
    Edit_NomerTestSMS->setText(settings->text("nomerTestSms"));
    connect(Edit_NomerTestSMS, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (firstSelected())
            this->settings()->setText("nomerTestSms", text);
    });
    // A further modem's section is written once the number is typed.
    connect(Edit_NomerTestSMS, &QLineEdit::editingFinished, this, [this] {
        const QString text = Edit_NomerTestSMS->text();
        if (const auto modem = selectedSection(); modem && modem->testNumber != text)
            changeSelected([text](ModemSections::Modem &m) { m.testNumber = text; });
    });
    settings->onChange("nomerTestSms", Edit_NomerTestSMS, [this] {
        const QString text = this->settings()->text("nomerTestSms");
        if (firstSelected() && Edit_NomerTestSMS->text() != text)
            Edit_NomerTestSMS->setText(text);
    });
    cxSpinEdit_KoTestlSMS = new QSpinBox(test);
    cxSpinEdit_KoTestlSMS->setObjectName(QStringLiteral("cxSpinEdit_KoTestlSMS"));
    cxSpinEdit_KoTestlSMS->setRange(0, 1000000);
    cxSpinEdit_KoTestlSMS->setValue(1);
    Memo1_MessageTestSMS = new QPlainTextEdit(test);
    Memo1_MessageTestSMS->setObjectName(QStringLiteral("Memo1_MessageTestSMS"));
    Memo1_MessageTestSMS->setPlainText(QStringLiteral("Текст SMS сообщения"));
    cxButton_SendTestSMS = button(test, QStringLiteral("cxButton_SendTestSMS"), QStringLiteral("Отправить"));
    auto *testLayout = new QFormLayout(test);
    testLayout->addRow(QStringLiteral("Номер:"), Edit_NomerTestSMS);
    testLayout->addRow(QStringLiteral("Кол-во SMS (тест)"), cxSpinEdit_KoTestlSMS);
    testLayout->addRow(Memo1_MessageTestSMS);
    testLayout->addRow(cxButton_SendTestSMS);
    layout->addWidget(test, 1);
}

void ModemPage::applyAutodetect()
{
    // The driver list and its buttons serve only while no driver is
    // detected, and only the first modem (the session's choice of driver is
    // no key of a section).
    const bool first = firstSelected();
    eDrivers->setEnabled(first && !settings()->flag("autoGsmDriver"));
    cxButton_ClearDriver->setEnabled(eDrivers->isEnabled());
    cxButton_LoadDrivers->setEnabled(eDrivers->isEnabled());
}

void ModemPage::bindGateway(SmsGateway *gateway, ModemPageLogic *logic)
{
    m_gateway = gateway;
    ModemControl *modem = gateway->modem();
    ModemLines *lines = gateway->modemLines();
    Settings *s = settings();
    Box_Balance->bind(lines);

    TmdDeviceBox *box = modem->mdDeviceBox1();
    QComboBox *devices = mdDeviceBox1;
    // Paths configured in this session that the scan does not list.
    auto known = std::make_shared<QStringList>();
    m_showDevices = [this, devices, box, modem, s, known] {
        const QSignalBlocker blocker(devices);
        devices->clear();
        // The scanned ports first, in the box's order and with its captions.
        for (int i = 0; i < box->rowCount(); ++i)
            devices->addItem(box->data(box->index(i)).toString(), box->data(box->index(i), TmdDeviceBox::PortPathRole));
        // The port scan does not see pseudo-terminals (the virtual modem) or
        // a device unplugged just now: a configured path is listed all the
        // same, so the list shows what is used and one can go back to it.
        QString current;
        if (const auto section = selectedSection()) {
            current = section->devicePath.trimmed();
        } else {
            current = s->text("gsmDevicePath").trimmed();
            if (current.isEmpty())
                current = modem->mdComm1()->PortName();
        }
        if (!current.isEmpty() && box->indexOfPath(current) < 0 && !known->contains(current))
            known->append(current);
        for (const QString &path : std::as_const(*known)) {
            if (box->indexOfPath(path) < 0)
                devices->addItem(path, path);
        }
        const int scanned = box->indexOfPath(current);
        devices->setCurrentIndex(scanned >= 0 ? scanned : devices->findData(current));
    };
    m_showDevices();
    connect(box, &TmdDeviceBox::devicesChanged, devices, m_showDevices);
    s->onChange("gsmDevicePath", devices, m_showDevices);
    connect(devices, &QComboBox::activated, s, [this, devices, s](int index) {
        const QString path = devices->itemData(index).toString();
        if (!firstSelected()) {
            changeSelected([index, path](ModemSections::Modem &m) {
                m.device = index;
                m.devicePath = path;
            });
            return;
        }
        s->setNumber("gsmDevice", index);
        s->setText("gsmDevicePath", path);
    });

    QComboBox *drivers = eDrivers;
    const auto showDrivers = [drivers](const QStringList &captions) {
        const QSignalBlocker blocker(drivers);
        drivers->clear();
        drivers->addItems(captions);
        drivers->setCurrentIndex(-1);
    };
    showDrivers(logic->driverCaptions());
    connect(logic, &ModemPageLogic::driversChanged, drivers, showDrivers);
    connect(drivers, &QComboBox::currentIndexChanged, modem, &ModemControl::setSelectedDriver);
    connect(cxButton_ClearDriver, &QPushButton::clicked, logic, &ModemPageLogic::cxButton_ClearDriverClick);
    connect(cxButton_LoadDrivers, &QPushButton::clicked, logic, [this, logic] {
        const QString file = QFileDialog::getOpenFileName(window(), QString(), QString(),
                                                          QStringLiteral("*.inf (*.inf);;*.* (*)"));
        logic->cxButton_LoadDriversClick(file);
    });

    ModemStatus *status = gateway->modemStatus();
    QLabel *portState = Label_PortState;
    m_showPortState = [this, portState, modem, lines] {
        ModemControl::State state = modem->state();
        QString port = modem->mdComm1()->PortName();
        QDateTime next = modem->nextRetry();
        if (ModemLine *line = firstSelected() ? nullptr : lines->line(m_selected)) {
            const ModemLine::Facts facts = line->facts();
            state = facts.state;
            port = facts.port;
            next = {};
        }
        QString text;
        switch (state) {
        case ModemControl::State::Closed:
            text = QStringLiteral("Порт закрыт.");
            break;
        case ModemControl::State::Opening:
            text = QStringLiteral("Порт %1 открыт, модем инициализируется...").arg(port);
            break;
        case ModemControl::State::Ready:
            text = QStringLiteral("Порт %1 открыт, модем готов.").arg(port);
            break;
        case ModemControl::State::Absent:
            text = QStringLiteral("Модем недоступен (%1), порт закрыт.").arg(port);
            if (next.isValid())
                text += QStringLiteral(" Следующая попытка в %1.").arg(next.toString(QStringLiteral("HH:mm:ss")));
            break;
        case ModemControl::State::PinRejected:
            text = QStringLiteral("Порт %1 открыт, SIM карта отклонила PIN код.").arg(port);
            break;
        case ModemControl::State::PinNeeded:
            text = QStringLiteral("Порт %1 открыт, SIM карта требует PIN код.").arg(port);
            break;
        case ModemControl::State::PukNeeded:
            text = QStringLiteral("Порт %1 открыт, SIM карта требует PUK код.").arg(port);
            break;
        }
        portState->setText(text);
    };
    m_showPortState();
    connect(modem, &ModemControl::stateChanged, portState, [this] {
        if (firstSelected())
            m_showPortState();
    });

    QTreeWidget *info = lvInfo;
    m_showInfo = [this, info, logic, status, lines] {
        info->clear();
        QList<QPair<QString, QString>> rows;
        if (ModemLine *line = firstSelected() ? nullptr : lines->line(m_selected)) {
            // A further modem: what its line last said of itself.
            const ModemLine::Facts facts = line->facts();
            const QList<QPair<QString, QString>> identity{
                { QStringLiteral("Производитель"), facts.identity.manufacturer },
                { QStringLiteral("Устройство"), facts.identity.name },
                { QStringLiteral("Версия"), facts.identity.version },
                { QStringLiteral("IMEI"), facts.identity.imei },
                { QStringLiteral("ICCID"), facts.identity.iccid },
            };
            for (const auto &row : identity) {
                if (facts.state == ModemControl::State::Ready && !row.second.trimmed().isEmpty())
                    rows << row;
            }
            rows += ModemStatus::infoRows(ModemListModel::statusFacts(facts));
        } else {
            rows = logic->info();
            if (status)
                rows += ModemStatus::infoRows(status->facts());
        }
        for (const auto &row : std::as_const(rows)) {
            auto *item = new QTreeWidgetItem(QStringList{ row.first, row.second });
            item->setToolTip(0, row.first);
            item->setToolTip(1, row.second);
            info->addTopLevelItem(item);
        }
        // The captions whole (measured here: the view measures only the rows
        // it shows, none while the page is hidden); the value takes the rest.
        int width = info->header()->sectionSizeHint(0);
        for (int i = 0; i < info->topLevelItemCount(); ++i)
            width = qMax(width, info->fontMetrics().horizontalAdvance(info->topLevelItem(i)->text(0)) + 16);
        info->setColumnWidth(0, width);
    };
    m_showInfo();
    connect(logic, &ModemPageLogic::infoChanged, info, [this] {
        if (firstSelected())
            m_showInfo();
    });
    if (status) {
        connect(status, &ModemStatus::factsChanged, info, [this] {
            if (firstSelected())
                m_showInfo();
        });
    }

    connect(cxButton_SendTestSMS, &QPushButton::clicked, logic, [this, logic] {
        QPointer<QSpinBox> spin(cxSpinEdit_KoTestlSMS);
        // The first modem's message goes as one modem's always did.
        logic->cxButton_SendTestSMSClick(Edit_NomerTestSMS->text(), [spin] { return spin ? spin->value() : 0; },
                                         memoLines(Memo1_MessageTestSMS), firstSelected() ? QString() : m_selected);
    });

    // The list of the modems; the selected one is what the controls edit.
    m_modemList = new ModemListModel(lines, status, this);
    tvModems->setModel(m_modemList);
    const auto fitColumns = [this] {
        for (int column = 0; column < ModemListModel::ColumnCount - 1; ++column)
            tvModems->resizeColumnToContents(column);
        // Three modems in view whole, with room for the scroll bar long
        // ports need; more modems scroll.
        const int row = m_modemList->rowCount() > 0 ? tvModems->sizeHintForRow(0) : tvModems->fontMetrics().height() + 8;
        tvModems->setFixedHeight(tvModems->header()->sizeHint().height() + 3 * row + 2 * tvModems->frameWidth()
                                 + tvModems->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tvModems) + 2);
    };
    fitColumns();
    connect(m_modemList, &QAbstractItemModel::modelReset, this, [this, fitColumns] {
        cxButton_AddModem->setEnabled(true);
        cxButton_RemoveModem->setEnabled(m_modemList->rowCount() > 0);
        const QString keep = m_modemList->rowOf(m_selected) >= 0 ? m_selected : m_modemList->nameAt(0);
        m_selected.clear();
        selectModem(keep);
        fitColumns();
    });
    connect(m_modemList, &QAbstractItemModel::dataChanged, this, fitColumns);
    connect(tvModems->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid())
                    selectModem(m_modemList->nameAt(current.row()));
            });
    connect(lines, &ModemLines::lineChanged, this, [this](const QString &name) {
        if (name == m_selected && !firstSelected()) {
            m_showPortState();
            m_showInfo();
        }
    });
    connect(cxButton_AddModem, &QPushButton::clicked, this, &ModemPage::cxButton_AddModemClick);
    connect(cxButton_RemoveModem, &QPushButton::clicked, this, &ModemPage::cxButton_RemoveModemClick);
}

bool ModemPage::firstSelected() const
{
    ModemLines *lines = m_gateway ? m_gateway->modemLines() : nullptr;
    ModemLine *line = lines && !m_selected.isEmpty() ? lines->line(m_selected) : nullptr;
    return !line || !line->ownThread();
}

std::optional<ModemSections::Modem> ModemPage::selectedSection() const
{
    if (firstSelected())
        return std::nullopt;
    for (const ModemSections::Modem &modem : m_gateway->modemLines()->sections().modems) {
        if (modem.name == m_selected)
            return modem;
    }
    return std::nullopt;
}

void ModemPage::changeSelected(const std::function<void(ModemSections::Modem &)> &change)
{
    std::optional<ModemSections::Modem> modem = selectedSection();
    if (!modem)
        return;
    change(*modem);
    QString why;
    if (!m_gateway->modemLines()->changeModem(*modem, &why))
        m_gateway->shell()->showError(QStringLiteral("Настройки модема %1 не записаны: %2").arg(modem->name, why));
}

void ModemPage::selectModem(const QString &name)
{
    if (!m_modemList)
        return;
    const int row = m_modemList->rowOf(name);
    if (row >= 0 && tvModems->currentIndex().row() != row)
        tvModems->setCurrentIndex(m_modemList->index(row, 0));
    if (name == m_selected)
        return;
    m_selected = row >= 0 ? name : QString();
    showSelected();
}

void ModemPage::showSelected()
{
    const std::optional<ModemSections::Modem> section = selectedSection();
    Settings *s = settings();
    {
        const QSignalBlocker openBlocker(CheckBox_AutoOpenPortGSM);
        const QSignalBlocker detectBlocker(chAutodetect);
        const QSignalBlocker numberBlocker(Edit_NomerTestSMS);
        CheckBox_AutoOpenPortGSM->setChecked(section ? section->autoOpenPort : s->flag("autoOpenPortGsm"));
        chAutodetect->setChecked(section ? section->autoDriver : s->flag("autoGsmDriver"));
        Edit_NomerTestSMS->setText(section ? section->testNumber : s->text("nomerTestSms"));
    }
    applyAutodetect();
    Box_Balance->setLine(m_selected);
    if (m_showDevices)
        m_showDevices();
    if (m_showPortState)
        m_showPortState();
    if (m_showInfo)
        m_showInfo();
}

void ModemPage::cxButton_AddModemClick()
{
    if (!m_gateway)
        return;
    const int index = m_gateway->modemLines()->sections().freeIndex();
    auto *dialog = new AddModemDialog(ModemSections::defaultName(index), m_gateway->modem()->mdDeviceBox1(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] { addModem(dialog->name(), dialog->devicePath()); });
    dialog->open();
}

bool ModemPage::addModem(const QString &name, const QString &devicePath)
{
    if (!m_gateway)
        return false;
    // A modem added in the window is meant to work now: its port opens and
    // its driver is detected.
    ModemSections::Modem modem;
    modem.name = name.trimmed();
    modem.devicePath = devicePath.trimmed();
    modem.autoOpenPort = true;
    modem.autoDriver = true;
    QString why;
    if (!m_gateway->modemLines()->addModem(modem, &why)) {
        m_gateway->shell()->showError(QStringLiteral("Модем не добавлен: %1.").arg(why));
        return false;
    }
    const QStringList names = m_gateway->modemLines()->names();
    selectModem(names.isEmpty() ? QString() : names.constLast());
    return true;
}

void ModemPage::cxButton_RemoveModemClick()
{
    if (!m_gateway || m_selected.isEmpty())
        return;
    const QString name = m_selected;
    if (firstSelected()) {
        m_gateway->shell()->showError(
            QStringLiteral("Модем %1 не удален: первый модем (раздел [GSMModem]) не удаляется.").arg(name));
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Удаление"),
                                QStringLiteral("Удалить модем %1? Его неотправленные сообщения уйдут через другие "
                                               "модемы.")
                                    .arg(name),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("ModemRemoveQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDefaultButton(QMessageBox::No);
    connect(box, &QMessageBox::finished, this, [this, name](int result) {
        if (result != QMessageBox::Yes || !m_gateway)
            return;
        QString why;
        if (!m_gateway->modemLines()->removeModem(name, &why))
            m_gateway->shell()->showError(QStringLiteral("Модем %1 не удален: %2.").arg(name, why));
    });
    box->open();
}
