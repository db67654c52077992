#pragma once

#include "FormPage.h"
#include "ModemSections.h"

#include <functional>
#include <optional>

class BalanceBox;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTreeView;
class QTreeWidget;
class ModemListModel;
class ModemPageLogic;
class SmsGateway;

// "Настройка GSM модема": the list of the gateway's modems with "Добавить"
// and "Удалить"; below it, for the modem selected there, "Открыть порт" with
// the device list and the port's actual state, the information list (with
// the operator, the network registration and the signal), the driver list
// with its buttons and autodetection and the test message; and the session's
// hidden values (new-message mode, PIN, memories, Alert, Confirm). The first
// modem is edited in the settings; a further modem in its own section of
// utils.ini, each change taking effect at once.
class ModemPage : public FormPage
{
    Q_OBJECT

public:
    explicit ModemPage(Settings *settings, QWidget *parent = nullptr);

    // The device and driver lists, the information list and the test
    // message, bound to the modem control.
    void bindGateway(SmsGateway *gateway, ModemPageLogic *logic);

    QTreeView *tvModems;
    QPushButton *cxButton_AddModem;
    QPushButton *cxButton_RemoveModem;
    QCheckBox *CheckBox_AutoOpenPortGSM;
    QComboBox *mdDeviceBox1;
    // The port as it is (open, absent and when it is tried again).
    QLabel *Label_PortState;
    // The selected modem's SIM balance and "Проверить баланс".
    BalanceBox *Box_Balance = nullptr;
    QTreeWidget *lvInfo;
    QComboBox *eDrivers;
    QPushButton *cxButton_ClearDriver;
    QPushButton *cxButton_LoadDrivers;
    QCheckBox *chAutodetect;
    QComboBox *cbOnNewSms;
    QLineEdit *ePin;
    QComboBox *eMem;
    QCheckBox *chAlert;
    QCheckBox *chConfirm;
    QLineEdit *Edit_NomerTestSMS;
    QSpinBox *cxSpinEdit_KoTestlSMS;
    QPlainTextEdit *Memo1_MessageTestSMS;
    QPushButton *cxButton_SendTestSMS;

    // "Автоопределение GSM драйвера" changed state.
    void chAutodetectClick() { applyAutodetect(); }

    ModemListModel *modemList() const { return m_modemList; }
    // The modem the controls edit and the test message goes through (empty
    // before the modems are known: the first).
    QString selectedModem() const { return m_selected; }
    void selectModem(const QString &name);
    // "Добавить": the dialog, whose answer adds the modem.
    void cxButton_AddModemClick();
    // A modem of this name (empty: its default name) on this port, its port
    // opened at once; a refusal is shown. True when it was added.
    bool addModem(const QString &name, const QString &devicePath);
    // "Удалить": the selected modem after a question (the first is refused).
    void cxButton_RemoveModemClick();

private:
    void applyAutodetect();
    bool firstSelected() const;
    // The selected further modem's keys (none for the first).
    std::optional<ModemSections::Modem> selectedSection() const;
    // A control changed a further modem's key: its section and its line.
    void changeSelected(const std::function<void(ModemSections::Modem &)> &change);
    // The controls show the selected modem.
    void showSelected();

    SmsGateway *m_gateway = nullptr;
    ModemListModel *m_modemList = nullptr;
    QString m_selected;
    std::function<void()> m_showDevices;
    std::function<void()> m_showPortState;
    std::function<void()> m_showInfo;
};
