/*
 * Collects a name and a port path in a small form and leaves their use to the caller. The port
 * list is filled once, in the constructor, so ports found later do not appear. OK closes the
 * dialog without checking the input; name() and devicePath() read the widgets afterwards and may
 * return empty strings.
 */
#include "AddModemDialog.h"

#include "TmdComm.h"
#include "TmdDeviceBox.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

AddModemDialog::AddModemDialog(const QString &defaultName, TmdDeviceBox *devices, QWidget *parent)
    : QDialog(parent)
    , Edit_Name(new QLineEdit(this))
    , cbDevicePath(new QComboBox(this))
{
    setObjectName(QStringLiteral("AddModemDialog"));
    setWindowTitle(QStringLiteral("Новый модем"));
    Edit_Name->setObjectName(QStringLiteral("Edit_Name"));
    Edit_Name->setPlaceholderText(defaultName);
    Edit_Name->setToolTip(QStringLiteral("Буквы, цифры, «-» и «_»; пусто: %1").arg(defaultName));
    cbDevicePath->setObjectName(QStringLiteral("cbDevicePath"));
    cbDevicePath->setEditable(true);
    // Without a device list the box stays empty and a path can still be typed.
    if (devices) {
        for (int i = 0; i < devices->rowCount(); ++i)
            cbDevicePath->addItem(devices->data(devices->index(i), TmdDeviceBox::PortPathRole).toString());
    }
    // Adding the first item to an empty combo box selects it; this clears the choice, so no port
    // is taken unless the user picks or types one.
    cbDevicePath->setCurrentIndex(-1);
    cbDevicePath->setMinimumContentsLength(24);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Добавить"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *form = new QFormLayout(this);
    form->addRow(QStringLiteral("Имя:"), Edit_Name);
    form->addRow(QStringLiteral("Порт:"), cbDevicePath);
    form->addRow(buttons);
}

QString AddModemDialog::name() const
{
    return Edit_Name->text().trimmed();
}

// For an editable combo box currentText() is the text in the edit field, so typed and picked paths
// come back the same way.
QString AddModemDialog::devicePath() const
{
    return cbDevicePath->currentText().trimmed();
}
