#pragma once

#include "FormPage.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class SmsGateway;

// "Status SMS to SQL": the switch and the connection of the SQL status
// table, its time-outs, and its test button. The driver list holds the
// drivers Qt has and the names the earlier database layer used for them.
class SqlStatusPage : public FormPage
{
    Q_OBJECT

public:
    explicit SqlStatusPage(Settings *settings, QWidget *parent = nullptr);

    // "Test Connect to SQL" rebuilds the gateway's connection and connects.
    void bindGateway(SmsGateway *gateway);

    QCheckBox *CheckBox_SMSStatusToSQL;
    QLineEdit *edtName;
    QComboBox *edtDriverID;
    QLineEdit *edtServer;
    QLineEdit *edtPort;
    QLineEdit *edtDatabase;
    QLineEdit *edtTableName;
    QLineEdit *edtUserName;
    QLineEdit *edtPassword;
    QSpinBox *edtConnectTimeout;
    QSpinBox *edtRetryInterval;
    QPushButton *Button_TestConnectTuSQL;
};
