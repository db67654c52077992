#pragma once

#include <QObject>

class QWidget;
class SmsGateway;

// Binds the window's sending controls, found by their object names, to the
// sending side: the page "Настройка GSM модема" (device list, driver list and
// its buttons, information list, test message), the interpreter on
// "Дополнительно", and the folder check button and its time label on
// "Рассылка SMS". The widgets are the window's; the logic is the gateway's.
class GsmModemPage : public QObject
{
    Q_OBJECT
public:
    // Binds the controls under form and shows the gateway's current state.
    static GsmModemPage *bind(QWidget *form, SmsGateway *gateway);

private:
    GsmModemPage(QWidget *form, SmsGateway *gateway);
    void bindModemPage();
    void bindTestMessage();
    void bindInterpreter();
    void bindFolderCheck();

    QWidget *m_form;
    SmsGateway *m_gateway;
};
