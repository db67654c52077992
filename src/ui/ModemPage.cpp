#include "ModemPage.h"

#include "BalanceBox.h" // the SIM's balance
#include "ModemControl.h"
#include "ModemPageLogic.h"
#include "ModemStatus.h"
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
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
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
    , CheckBox_AutoOpenPortGSM(bind(checkBox(this, QStringLiteral("CheckBox_AutoOpenPortGSM"),
                                             QStringLiteral("Открыть порт")),
                                    "autoOpenPortGsm"))
    , mdDeviceBox1(comboBox(this, QStringLiteral("mdDeviceBox1")))
    , lvInfo(new QTreeWidget(this))
{
    auto *layout = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    layout->addLayout(left, 1);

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
    left->addWidget(new BalanceBox(this)); // the SIM's balance, bound below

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
    chAutodetect = bind(checkBox(driver, QStringLiteral("chAutodetect"), QStringLiteral("Автоопределение GSM драйвера")),
                        "autoGsmDriver");
    auto *driverLayout = new QGridLayout(driver);
    driverLayout->addWidget(label(driver, QStringLiteral("GSM драйвер:")), 0, 0);
    driverLayout->addWidget(eDrivers, 0, 1, 1, 2);
    driverLayout->addWidget(cxButton_ClearDriver, 1, 1);
    driverLayout->addWidget(cxButton_LoadDrivers, 1, 2);
    driverLayout->addWidget(chAutodetect, 2, 0, 1, 3);
    chAutodetectClick();
    settings->onChange("autoGsmDriver", driver, [this] { chAutodetectClick(); });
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
    Edit_NomerTestSMS = bind(lineEdit(test, QStringLiteral("Edit_NomerTestSMS")), "nomerTestSms");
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
    // The driver list and its buttons serve only while no driver is detected.
    eDrivers->setEnabled(!settings()->flag("autoGsmDriver"));
    cxButton_ClearDriver->setEnabled(eDrivers->isEnabled());
    cxButton_LoadDrivers->setEnabled(eDrivers->isEnabled());
}

void ModemPage::bindGateway(SmsGateway *gateway, ModemPageLogic *logic)
{
    ModemControl *modem = gateway->modem();
    Settings *s = settings();
    findChild<BalanceBox *>()->bind(gateway->modemLines()); // the SIM's balance

    TmdDeviceBox *box = modem->mdDeviceBox1();
    QComboBox *devices = mdDeviceBox1;
    // Paths configured in this session that the scan does not list.
    auto known = std::make_shared<QStringList>();
    const auto showDevices = [devices, box, modem, s, known] {
        const QSignalBlocker blocker(devices);
        devices->clear();
        // The scanned ports first, in the box's order and with its captions.
        for (int i = 0; i < box->rowCount(); ++i)
            devices->addItem(box->data(box->index(i)).toString(), box->data(box->index(i), TmdDeviceBox::PortPathRole));
        // The port scan does not see pseudo-terminals (the virtual modem) or
        // a device unplugged just now: a configured path is listed all the
        // same, so the list shows what is used and one can go back to it.
        QString current = s->text("gsmDevicePath").trimmed();
        if (current.isEmpty())
            current = modem->mdComm1()->PortName();
        if (!current.isEmpty() && box->indexOfPath(current) < 0 && !known->contains(current))
            known->append(current);
        for (const QString &path : std::as_const(*known)) {
            if (box->indexOfPath(path) < 0)
                devices->addItem(path, path);
        }
        const int scanned = box->indexOfPath(current);
        devices->setCurrentIndex(scanned >= 0 ? scanned : devices->findData(current));
    };
    showDevices();
    connect(box, &TmdDeviceBox::devicesChanged, devices, showDevices);
    s->onChange("gsmDevicePath", devices, showDevices);
    connect(devices, &QComboBox::activated, s, [devices, s](int index) {
        s->setNumber("gsmDevice", index);
        s->setText("gsmDevicePath", devices->itemData(index).toString());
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
    const auto showPortState = [portState, modem] {
        QString text;
        switch (modem->state()) {
        case ModemControl::State::Closed:
            text = QStringLiteral("Порт закрыт.");
            break;
        case ModemControl::State::Opening:
            text = QStringLiteral("Порт %1 открыт, модем инициализируется...").arg(modem->mdComm1()->PortName());
            break;
        case ModemControl::State::Ready:
            text = QStringLiteral("Порт %1 открыт, модем готов.").arg(modem->mdComm1()->PortName());
            break;
        case ModemControl::State::Absent: {
            const QDateTime next = modem->nextRetry();
            text = QStringLiteral("Модем недоступен (%1), порт закрыт.").arg(modem->mdComm1()->PortName());
            if (next.isValid())
                text += QStringLiteral(" Следующая попытка в %1.").arg(next.toString(QStringLiteral("HH:mm:ss")));
            break;
        }
        case ModemControl::State::PinRejected:
            text = QStringLiteral("Порт %1 открыт, SIM карта отклонила PIN код.").arg(modem->mdComm1()->PortName());
            break;
        case ModemControl::State::PinNeeded:
            text = QStringLiteral("Порт %1 открыт, SIM карта требует PIN код.").arg(modem->mdComm1()->PortName());
            break;
        case ModemControl::State::PukNeeded:
            text = QStringLiteral("Порт %1 открыт, SIM карта требует PUK код.").arg(modem->mdComm1()->PortName());
            break;
        }
        portState->setText(text);
    };
    showPortState();
    connect(modem, &ModemControl::stateChanged, portState, showPortState);

    QTreeWidget *info = lvInfo;
    const auto showInfo = [info, logic, status] {
        info->clear();
        QList<QPair<QString, QString>> rows = logic->info();
        if (status)
            rows += ModemStatus::infoRows(status->facts());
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
    showInfo();
    connect(logic, &ModemPageLogic::infoChanged, info, showInfo);
    if (status)
        connect(status, &ModemStatus::factsChanged, info, showInfo);

    connect(cxButton_SendTestSMS, &QPushButton::clicked, logic, [this, logic] {
        QPointer<QSpinBox> spin(cxSpinEdit_KoTestlSMS);
        logic->cxButton_SendTestSMSClick(Edit_NomerTestSMS->text(), [spin] { return spin ? spin->value() : 0; },
                                         memoLines(Memo1_MessageTestSMS));
    });
}
