/*
 * Connects controls that already exist in a window to the modem and the folder monitor behind an
 * SmsGateway. Controls are looked up by object name, and one that is not found leaves its part
 * unbound without an error. The device, driver and information lists are filled once at binding
 * time and refilled by the same lambda on a change signal, so the widgets only mirror the state
 * kept elsewhere. User actions go the other way, through clicked, activated and
 * currentIndexChanged.
 */
#include "GsmModemPage.h"

#include "ModemControl.h"
#include "OutboxMonitor.h"
#include "Settings.h"
#include "Shell.h"
#include "SmsGateway.h"
#include "TmdComm.h"
#include "TmdDeviceBox.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <memory>

namespace {
// The lines of a memo as the list of its lines: no text is no line, and a
// final line end does not start another line.
QStringList memoLines(const QPlainTextEdit *memo)
{
    // Typing a, b and a final Enter gives two entries, a and b. A lone Enter gives one empty
    // entry, since the check for no text comes before the chop.
    QString text = memo->toPlainText();
    if (text.isEmpty())
        return {};
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}
} // namespace

// The object is a child of form, which deletes it; the caller need not keep the result.
GsmModemPage *GsmModemPage::bind(QWidget *form, SmsGateway *gateway)
{
    return new GsmModemPage(form, gateway);
}

GsmModemPage::GsmModemPage(QWidget *form, SmsGateway *gateway)
    : QObject(form)
    , m_form(form)
    , m_gateway(gateway)
{
    setObjectName(QStringLiteral("GsmModemPage"));
    bindModemPage();
    bindTestMessage();
    bindInterpreter();
    bindFolderCheck();
}

void GsmModemPage::bindModemPage()
{
    ModemControl *modem = m_gateway->modem();
    Settings *settings = m_gateway->shell()->settings();

    if (auto *devices = m_form->findChild<QComboBox *>(QStringLiteral("mdDeviceBox1"))) {
        TmdDeviceBox *box = modem->mdDeviceBox1();
        // Paths configured in this session that the scan does not list.
        auto known = std::make_shared<QStringList>();
        // The lambda is copied into each connection below, so the shared pointer is what lets the
        // copies add to one and the same list of known paths.
        const auto showDevices = [devices, box, modem, settings, known] {
            const QSignalBlocker blocker(devices);
            devices->clear();
            // The scanned ports first, in the box's order and with its captions.
            for (int i = 0; i < box->rowCount(); ++i)
                devices->addItem(box->data(box->index(i)).toString(),
                                 box->data(box->index(i), TmdDeviceBox::PortPathRole));
            // The port scan does not see pseudo-terminals (the virtual
            // modem) or a device unplugged just now: a configured path is
            // listed all the same, so the list shows what is used and one
            // can go back to it.
            QString current = settings->gsmDevicePath().trimmed();
            if (current.isEmpty())
                current = modem->mdComm1()->PortName();
            // With two scanned ports and the configured path /dev/pts/3, the path joins known,
            // becomes item 2 and is found by findData. If a later scan lists it, the loop skips
            // it, so it is not shown twice.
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
        connect(settings, &Settings::gsmDevicePathChanged, devices, showDevices);
        // activated comes from the user's choice, not from the refills above. Setting the path can
        // run showDevices, which clears this list; itemData is read before that call is made.
        connect(devices, &QComboBox::activated, settings, [devices, settings](int index) {
            settings->setGsmDevice(index);
            settings->setGsmDevicePath(devices->itemData(index).toString());
        });
    }

    if (auto *drivers = m_form->findChild<QComboBox *>(QStringLiteral("eDrivers"))) {
        const auto showDrivers = [drivers](const QStringList &captions) {
            // A refill must not reach setSelectedDriver: without the blocker, clearing and adding
            // would report index changes the user did not make. addItems on an empty box selects
            // the first item, hence the -1 at the end.
            const QSignalBlocker blocker(drivers);
            drivers->clear();
            drivers->addItems(captions);
            drivers->setCurrentIndex(-1);
        };
        showDrivers(modem->driverCaptions());
        connect(modem, &ModemControl::driversChanged, drivers, showDrivers);
        connect(drivers, &QComboBox::currentIndexChanged, modem, &ModemControl::setSelectedDriver);
    }
    if (auto *clear = m_form->findChild<QPushButton *>(QStringLiteral("cxButton_ClearDriver")))
        connect(clear, &QPushButton::clicked, modem, &ModemControl::cxButton_ClearDriverClick);
    if (auto *load = m_form->findChild<QPushButton *>(QStringLiteral("cxButton_LoadDrivers"))) {
        connect(load, &QPushButton::clicked, modem, [this, modem] {
            const QString file = QFileDialog::getOpenFileName(m_form, QString(), QString(),
                                                              QStringLiteral("*.inf (*.inf);;*.* (*)"));
            modem->cxButton_LoadDriversClick(file);
        });
    }

    if (auto *info = m_form->findChild<QTreeWidget *>(QStringLiteral("lvInfo"))) {
        const auto showInfo = [info, modem] {
            info->clear();
            for (const auto &row : modem->info())
                info->addTopLevelItem(new QTreeWidgetItem(QStringList{row.first, row.second}));
        };
        showInfo();
        connect(modem, &ModemControl::infoChanged, info, showInfo);
    }
}

void GsmModemPage::bindTestMessage()
{
    auto *send = m_form->findChild<QPushButton *>(QStringLiteral("cxButton_SendTestSMS"));
    auto *nomer = m_form->findChild<QLineEdit *>(QStringLiteral("Edit_NomerTestSMS"));
    auto *count = m_form->findChild<QSpinBox *>(QStringLiteral("cxSpinEdit_KoTestlSMS"));
    auto *memo = m_form->findChild<QPlainTextEdit *>(QStringLiteral("Memo1_MessageTestSMS"));
    // The test needs all four controls, so one missing leaves the button unconnected.
    if (!send || !nomer || !count || !memo)
        return;
    ModemControl *modem = m_gateway->modem();
    connect(send, &QPushButton::clicked, modem, [modem, nomer, count, memo] {
        // The number and the lines are taken at the click, but the count is handed over as a
        // function, so a later call sees the spin box's value at that moment. QPointer turns null
        // when the box is destroyed, and the count then reads 0.
        QPointer<QSpinBox> spin(count);
        modem->cxButton_SendTestSMSClick(nomer->text(), [spin] { return spin ? spin->value() : 0; },
                                         memoLines(memo));
    });
}

void GsmModemPage::bindInterpreter()
{
    auto *run = m_form->findChild<QPushButton *>(QStringLiteral("cxButton_InterprComand"));
    auto *command = m_form->findChild<QLineEdit *>(QStringLiteral("Edit_InterprComand"));
    if (!run || !command)
        return;
    ModemControl *modem = m_gateway->modem();
    connect(run, &QPushButton::clicked, modem, [modem, command] { modem->InterprComand(command->text()); });
}

void GsmModemPage::bindFolderCheck()
{
    OutboxMonitor *monitor = m_gateway->monitor();
    if (auto *check = m_form->findChild<QPushButton *>(QStringLiteral("cxButton_SpamSMS")))
        connect(check, &QPushButton::clicked, monitor, &OutboxMonitor::cxButton_SpamSMSClick);
    if (auto *last = m_form->findChild<QLabel *>(QStringLiteral("cxLabel10_LastCheckPapkaSMS"))) {
        // With no check yet, the label keeps the caption the form gave it; an empty text would
        // wipe it.
        if (!monitor->lastCheck().isEmpty())
            last->setText(monitor->lastCheck());
        connect(monitor, &OutboxMonitor::lastCheckChanged, last, &QLabel::setText);
    }
}
