#pragma once

#include "FormPage.h"

#include <QPointer>

class ModemControl;
class QLineEdit;
class QPushButton;
class SmsGateway;

// "Дополнительно": the command interpreter.
class ExtraPage : public FormPage
{
    Q_OBJECT

public:
    explicit ExtraPage(Settings *settings, QWidget *parent = nullptr);

    // "-->>" runs the typed command in the modem control.
    void bindGateway(SmsGateway *gateway);
    void cxButton_InterprComandClick();

    QLineEdit *Edit_InterprComand;
    QPushButton *cxButton_InterprComand;

private:
    QPointer<ModemControl> m_modem;
};
