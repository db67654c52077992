#ifndef PELICAR_SQLSTATUSPAGE_H
#define PELICAR_SQLSTATUSPAGE_H

#include "FormPage.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// "Status SMS to SQL": the switch and the connection of the SQL status
// table, and its test button.
class SqlStatusPage : public FormPage
{
    Q_OBJECT

public:
    explicit SqlStatusPage(Settings *settings, QWidget *parent = nullptr);

    QCheckBox *CheckBox_SMSStatusToSQL;
    QLineEdit *edtName;
    QComboBox *edtDriverID;
    QLineEdit *edtServer;
    QLineEdit *edtPort;
    QLineEdit *edtDatabase;
    QLineEdit *edtTableName;
    QLineEdit *edtUserName;
    QLineEdit *edtPassword;
    QPushButton *Button_TestConnectTuSQL;
};

#endif // PELICAR_SQLSTATUSPAGE_H
