#include "SqlOutboxPage.h"

#include "SmsGateway.h"
#include "SqlDriverNames.h"
#include "SqlOutbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

SqlOutboxPage::SqlOutboxPage(Settings *settings, QWidget *parent)
    : FormPage(settings, parent)
    , CheckBox_SQLOutbox(bind(checkBox(this, QStringLiteral("CheckBox_SQLOutbox"),
                                       QStringLiteral("Отправлять сообщения из SQL очереди (несколько шлюзов)")),
                              "sqlOutboxEnabled"))
    , CheckBox_SameConnection(bind(checkBox(this, QStringLiteral("CheckBox_SameConnection"),
                                            QStringLiteral("Соединение как для статусов (страница «Status SMS to SQL»)")),
                                   "sqlOutboxSameConnection"))
    , edtDriverID(new QComboBox(this))
    , edtServer(bind(lineEdit(this, QStringLiteral("edtOutboxServer")), "sqlOutboxServer"))
    , edtPort(bind(lineEdit(this, QStringLiteral("edtOutboxPort")), "sqlOutboxPort"))
    , edtDatabase(bind(lineEdit(this, QStringLiteral("edtOutboxDatabase")), "sqlOutboxDatabase"))
    , edtUserName(bind(lineEdit(this, QStringLiteral("edtOutboxUserName")), "sqlOutboxUserName"))
    , edtPassword(bind(lineEdit(this, QStringLiteral("edtOutboxPassword")), "sqlOutboxPassword"))
    , edtTablePrefix(bind(lineEdit(this, QStringLiteral("edtTablePrefix")), "sqlOutboxTablePrefix"))
    , edtGatewayName(bind(lineEdit(this, QStringLiteral("edtGatewayName")), "sqlOutboxGatewayName"))
    , edtBatchSize(bind(spinBox(this, QStringLiteral("edtBatchSize")), "sqlOutboxBatchSize"))
    , edtLeaseSeconds(bind(spinBox(this, QStringLiteral("edtLeaseSeconds")), "sqlOutboxLeaseSeconds"))
    , edtPollSeconds(bind(spinBox(this, QStringLiteral("edtPollSeconds")), "sqlOutboxPollSeconds"))
    , edtMaxAttempts(bind(spinBox(this, QStringLiteral("edtMaxAttempts")), "sqlOutboxMaxAttempts"))
    , Button_CreateTables(button(this, QStringLiteral("Button_CreateTables"), QStringLiteral("Создать таблицы")))
    , Label_CreateStatements(label(this,
                                   QStringLiteral("Таблицы не созданы. Передайте владельцу БД эти операторы:"),
                                   QStringLiteral("Label_CreateStatements")))
    , Memo_CreateStatements(new QPlainTextEdit(this))
{
    edtDriverID->setObjectName(QStringLiteral("edtOutboxDriverID"));
    edtDriverID->setEditable(true);
    edtDriverID->addItems(SqlDriverNames::available());
    bind(edtDriverID, "sqlOutboxDriverID");
    edtGatewayName->setPlaceholderText(SqlOutbox::gatewayName({}));
    // What each value does, under the key utils.ini keeps it by.
    const QList<std::pair<QWidget *, QString>> tips = {
        { edtDriverID, QStringLiteral("Драйвер базы данных (DriverID)") },
        { edtTablePrefix, QStringLiteral("Начало имён таблиц очереди (TablePrefix)") },
        { edtGatewayName, QStringLiteral("Имя этого шлюза в строках очереди; пусто - имя компьютера (GatewayName)") },
        { edtBatchSize, QStringLiteral("Сколько сообщений шлюз берёт из очереди за один раз (BatchSize)") },
        { edtLeaseSeconds, QStringLiteral("Сколько секунд взятое сообщение закреплено за этим шлюзом,\n"
                                          "прежде чем его сможет взять другой (LeaseSeconds)") },
        { edtPollSeconds, QStringLiteral("Через сколько секунд снова смотреть в очередь (PollSeconds)") },
        { edtMaxAttempts, QStringLiteral("Сколько раз пробовать отправить сообщение,\nпрежде чем отметить "
                                         "его ошибкой (MaxAttempts)") },
    };
    for (const auto &[widget, tip] : tips)
        widget->setToolTip(tip);
    CheckBox_SameConnection->setToolTip(QStringLiteral("Брать драйвер, сервер, порт, базу, пользователя и пароль\n"
                                                       "со страницы «Status SMS to SQL»"));
    Memo_CreateStatements->setObjectName(QStringLiteral("Memo_CreateStatements"));
    Memo_CreateStatements->setReadOnly(true);
    Memo_CreateStatements->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Memo_CreateStatements->setMinimumHeight(160);
    Label_CreateStatements->setVisible(false);
    Memo_CreateStatements->setVisible(false);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(CheckBox_SQLOutbox);
    layout->addWidget(CheckBox_SameConnection);
    layout->addLayout(twoColumnForm(this, {
        {QStringLiteral("Драйвер БД:"), edtDriverID},
        {QStringLiteral("Сервер:"), edtServer},
        {QStringLiteral("Порт:"), edtPort},
        {QStringLiteral("База данных:"), edtDatabase},
        {QStringLiteral("Пользователь:"), edtUserName},
        {QStringLiteral("Пароль:"), edtPassword},
        {QStringLiteral("Префикс таблиц:"), edtTablePrefix},
        {QStringLiteral("Имя шлюза:"), edtGatewayName},
        {QStringLiteral("Сообщений за раз:"), edtBatchSize},
        {QStringLiteral("Бронь сообщения (сек.):"), edtLeaseSeconds},
        {QStringLiteral("Опрос очереди (сек.):"), edtPollSeconds},
        {QStringLiteral("Попыток отправки:"), edtMaxAttempts},
    }));
    layout->addWidget(Button_CreateTables, 0, Qt::AlignLeft);
    layout->addWidget(Label_CreateStatements);
    layout->addWidget(Memo_CreateStatements);
    layout->addStretch();

    updateConnectionFields();
    connect(CheckBox_SameConnection, &QCheckBox::toggled, this, &SqlOutboxPage::updateConnectionFields);
}

void SqlOutboxPage::updateConnectionFields()
{
    const bool own = !CheckBox_SameConnection->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{edtDriverID, edtServer, edtPort, edtDatabase, edtUserName,
                                                       edtPassword})
        w->setEnabled(own);
}

void SqlOutboxPage::bindGateway(SmsGateway *gateway)
{
    SqlOutbox *outbox = gateway->sqlOutbox();
    connect(Button_CreateTables, &QPushButton::clicked, outbox, &SqlOutbox::createTables);
    connect(outbox, &SqlOutbox::tablesMissing, this, [this](const QString &script) {
        Memo_CreateStatements->setPlainText(script);
        Label_CreateStatements->setVisible(true);
        Memo_CreateStatements->setVisible(true);
    });
    connect(outbox, &SqlOutbox::tablesFound, this, [this] {
        Label_CreateStatements->setVisible(false);
        Memo_CreateStatements->setVisible(false);
    });
}
