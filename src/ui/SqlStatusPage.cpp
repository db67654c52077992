#include "SqlStatusPage.h"

#include "SmsGateway.h"
#include "SqlDriverNames.h"
#include "SqlStatusMirror.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

SqlStatusPage::SqlStatusPage(Settings *settings, QWidget *parent)
    : FormPage(settings, parent)
    , CheckBox_SMSStatusToSQL(
          bind(checkBox(this, QStringLiteral("CheckBox_SMSStatusToSQL"),
                        QStringLiteral("Использовать внешнюю BD (SQL) для хранения статуса SMS сообщения")),
               "smsStatusToSql"))
    , edtName(bind(lineEdit(this, QStringLiteral("edtName")), "edtName"))
    , edtDriverID(new QComboBox(this))
    , edtServer(bind(lineEdit(this, QStringLiteral("edtServer")), "edtServer"))
    , edtPort(bind(lineEdit(this, QStringLiteral("edtPort")), "edtPort"))
    , edtDatabase(bind(lineEdit(this, QStringLiteral("edtDatabase")), "edtDatabase"))
    , edtTableName(bind(lineEdit(this, QStringLiteral("edtTableName")), "edtTableName"))
    , edtUserName(bind(lineEdit(this, QStringLiteral("edtUserName")), "edtUserName"))
    , edtPassword(bind(lineEdit(this, QStringLiteral("edtPassword")), "edtPassword"))
    , edtConnectTimeout(new QSpinBox(this))
    , edtRetryInterval(new QSpinBox(this))
    , Button_TestConnectTuSQL(
          button(this, QStringLiteral("Button_TestConnectTuSQL"), QStringLiteral("Test Connect to SQL")))
{
    edtDriverID->setObjectName(QStringLiteral("edtDriverID"));
    edtDriverID->setEditable(true);
    // The driver names the database layer knows, with their other names.
    edtDriverID->addItems(SqlDriverNames::available());
    bind(edtDriverID, "edtDriverID");
    edtConnectTimeout->setObjectName(QStringLiteral("edtConnectTimeout"));
    bind(edtConnectTimeout, "sqlConnectTimeout");
    edtRetryInterval->setObjectName(QStringLiteral("edtRetryInterval"));
    bind(edtRetryInterval, "sqlRetryInterval");

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(CheckBox_SMSStatusToSQL);
    layout->addLayout(twoColumnForm(this, {
        {QStringLiteral("Name:"), edtName},
        {QStringLiteral("DriverID:"), edtDriverID},
        {QStringLiteral("Server:"), edtServer},
        {QStringLiteral("Port:"), edtPort},
        {QStringLiteral("Database:"), edtDatabase},
        {QStringLiteral("TableName:"), edtTableName},
        {QStringLiteral("UserName:"), edtUserName},
        {QStringLiteral("Password:"), edtPassword},
        {QStringLiteral("Время ожидания соединения (сек.):"), edtConnectTimeout},
        {QStringLiteral("Повтор соединения через (сек.):"), edtRetryInterval},
    }));
    layout->addWidget(Button_TestConnectTuSQL, 0, Qt::AlignLeft);
    auto *warning = label(this, QStringLiteral("Внимание !!! Программа не отслеживает уникальность идентификаторов SMS сообщений !!!"));
    warning->setWordWrap(true);
    layout->addWidget(warning);
    layout->addWidget(label(this, QStringLiteral("data (datetime); nomer(string100); id(string100); status(string100); body(string200)")));
    layout->addStretch();
}

void SqlStatusPage::bindGateway(SmsGateway *gateway)
{
    connect(Button_TestConnectTuSQL, &QPushButton::clicked, gateway->sqlStatus(), &SqlStatusMirror::ConnectToSQL);
}
