#pragma once

#include "FormPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class ModemPageLogic;
class SmsGateway;

// "Настройка GSM модема": "Открыть порт" with the device list and the
// port's actual state, the information list (with the operator, the network
// registration and the signal), the driver list with its buttons and autodetection, the
// test message, and the session's hidden values (new-message mode, PIN,
// memories, Alert, Confirm).
class ModemPage : public FormPage
{
    Q_OBJECT

public:
    explicit ModemPage(Settings *settings, QWidget *parent = nullptr);

    // The device and driver lists, the information list and the test
    // message, bound to the modem control.
    void bindGateway(SmsGateway *gateway, ModemPageLogic *logic);

    QCheckBox *CheckBox_AutoOpenPortGSM;
    QComboBox *mdDeviceBox1;
    // The port as it is (open, absent and when it is tried again).
    QLabel *Label_PortState;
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

private:
    void applyAutodetect();
};
