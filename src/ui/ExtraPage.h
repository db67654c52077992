#pragma once

#include "FormPage.h"

#include <QPointer>

class ModemLines;
class ModemPageLogic;
class QLabel;
class QLineEdit;
class QPushButton;
class SmsGateway;
class UssdReply;

// "Дополнительно": the command interpreter and a USSD request through the
// modem.
class ExtraPage : public FormPage
{
    Q_OBJECT

public:
    explicit ExtraPage(Settings *settings, QWidget *parent = nullptr);

    // "-->>" runs the typed command in the modem control; "Отправить USSD"
    // sends the typed code through the first modem line.
    void bindGateway(SmsGateway *gateway, ModemPageLogic *logic);
    void cxButton_InterprComandClick();
    void cxButton_UssdClick();

    QLineEdit *Edit_InterprComand;
    QPushButton *cxButton_InterprComand;
    QLineEdit *Edit_Ussd;
    QPushButton *cxButton_Ussd;
    // The network's answer decoded, or why there is none.
    QLabel *Label_UssdReply;

private:
    void showUssdReply(const QString &code, const UssdReply &reply);

    QPointer<ModemPageLogic> m_modem;
    QPointer<ModemLines> m_lines;
};
