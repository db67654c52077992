#ifndef PELICAR_EXTRAPAGE_H
#define PELICAR_EXTRAPAGE_H

#include "FormPage.h"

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

    QLineEdit *Edit_InterprComand;
    QPushButton *cxButton_InterprComand;
};

#endif // PELICAR_EXTRAPAGE_H
