#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class TmdDeviceBox;

// "Добавить" of the modem list: the new modem's name (empty: its default
// name, shown as the placeholder) and its port, one of the scanned ports or
// any path typed (a pseudo-terminal too).
class AddModemDialog : public QDialog
{
    Q_OBJECT
public:
    AddModemDialog(const QString &defaultName, TmdDeviceBox *devices, QWidget *parent = nullptr);

    QString name() const;
    QString devicePath() const;

    QLineEdit *Edit_Name;
    QComboBox *cbDevicePath;
};
