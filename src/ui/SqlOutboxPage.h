#pragma once

#include "FormPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class SmsGateway;

// "SQL очередь": the shared outbox several gateways send from. The
// connection fields are those of the status table while "как для статусов"
// is checked. When the gateway could not create the tables, the CREATE
// statements are shown for the database owner.
class SqlOutboxPage : public FormPage
{
    Q_OBJECT

public:
    explicit SqlOutboxPage(Settings *settings, QWidget *parent = nullptr);

    // "Создать таблицы" asks the gateway to create them again; its refusal
    // shows the statements.
    void bindGateway(SmsGateway *gateway);

    QCheckBox *CheckBox_SQLOutbox;
    QCheckBox *CheckBox_SameConnection;
    QComboBox *edtDriverID;
    QLineEdit *edtServer;
    QLineEdit *edtPort;
    QLineEdit *edtDatabase;
    QLineEdit *edtUserName;
    QLineEdit *edtPassword;
    QLineEdit *edtTablePrefix;
    QLineEdit *edtGatewayName;
    QSpinBox *edtBatchSize;
    QSpinBox *edtLeaseSeconds;
    QSpinBox *edtPollSeconds;
    QSpinBox *edtMaxAttempts;
    QPushButton *Button_CreateTables;
    QLabel *Label_CreateStatements;
    QPlainTextEdit *Memo_CreateStatements;

private:
    void updateConnectionFields();
};
