#pragma once

#include "FormPage.h"

#include <QPointer>

class ModemPageLogic;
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
    void bindGateway(ModemPageLogic *logic);
    void cxButton_InterprComandClick();

    QLineEdit *Edit_InterprComand;
    QPushButton *cxButton_InterprComand;

private:
    QPointer<ModemPageLogic> m_modem;
};
