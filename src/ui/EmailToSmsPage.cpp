#include "EmailToSmsPage.h"

#include "EmailToSms.h"
#include "TimeText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

EmailToSmsPage::EmailToSmsPage(Settings *settings, QWidget *parent)
    : FormPage(settings, parent)
    , cxCheckBox_EmailEnabled(bind(checkBox(this, QStringLiteral("cxCheckBox_EmailEnabled"),
                                            QStringLiteral("Отправлять письма из почтового ящика как SMS")),
                                   "emailToSmsEnabled"))
    , edtEmailServer(bind(lineEdit(this, QStringLiteral("edtEmailServer")), "emailToSmsServer"))
    , edtEmailPort(bind(spinBox(this, QStringLiteral("edtEmailPort")), "emailToSmsPort"))
    , edtEmailSecurity(new QComboBox(this))
    , edtEmailUser(bind(lineEdit(this, QStringLiteral("edtEmailUser")), "emailToSmsUser"))
    , edtEmailPassword(bind(lineEdit(this, QStringLiteral("edtEmailPassword")), "emailToSmsPassword"))
    , edtEmailFolder(bind(lineEdit(this, QStringLiteral("edtEmailFolder")), "emailToSmsFolder"))
    , edtEmailDoneFolder(bind(lineEdit(this, QStringLiteral("edtEmailDoneFolder")), "emailToSmsDoneFolder"))
    , edtEmailPollSeconds(bind(spinBox(this, QStringLiteral("edtEmailPollSeconds")), "emailToSmsPollSeconds"))
    , edtEmailAllowedSenders(bind(lineEdit(this, QStringLiteral("edtEmailAllowedSenders")),
                                  "emailToSmsAllowedSenders"))
    , edtEmailMaxParts(bind(spinBox(this, QStringLiteral("edtEmailMaxParts")), "emailToSmsMaxParts"))
    , Label_EmailLastPoll(label(this, QStringLiteral("Последняя проверка: еще не было"),
                                QStringLiteral("Label_EmailLastPoll")))
    , btnEmailPollNow(button(this, QStringLiteral("btnEmailPollNow"), QStringLiteral("Проверить сейчас")))
{
    setObjectName(QStringLiteral("cxTabSheet_EmailToSms"));
    edtEmailSecurity->setObjectName(QStringLiteral("edtEmailSecurity"));
    edtEmailSecurity->addItems({QStringLiteral("tls"), QStringLiteral("starttls"), QStringLiteral("none")});
    bind(edtEmailSecurity, "emailToSmsSecurity");
    edtEmailAllowedSenders->setPlaceholderText(QStringLiteral("zabbix@example.org, @example.org"));
    btnEmailPollNow->setEnabled(false);
    Label_EmailLastPoll->setWordWrap(true);
    Label_EmailLastPoll->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(cxCheckBox_EmailEnabled);
    layout->addLayout(twoColumnForm(this, {
        {QStringLiteral("Сервер IMAP:"), edtEmailServer},
        {QStringLiteral("Порт:"), edtEmailPort},
        {QStringLiteral("Защита соединения:"), edtEmailSecurity},
        {QStringLiteral("Пользователь:"), edtEmailUser},
        {QStringLiteral("Пароль:"), edtEmailPassword},
        {QStringLiteral("Папка писем:"), edtEmailFolder},
        {QStringLiteral("Папка обработанных:"), edtEmailDoneFolder},
        {QStringLiteral("Проверять каждые, сек:"), edtEmailPollSeconds},
        {QStringLiteral("Частей SMS не больше:"), edtEmailMaxParts},
    }));
    auto *senders = new QGridLayout;
    senders->addWidget(label(this, QStringLiteral("Разрешенные отправители:")), 0, 0);
    senders->addWidget(edtEmailAllowedSenders, 0, 1);
    senders->setColumnStretch(1, 1);
    layout->addLayout(senders);
    auto *note = label(this, QStringLiteral("Номер получателя: первое число в теме письма или <номер>@... в адресе "
                                            "«Кому». Текст SMS: текст письма одной строкой. Разрешенные "
                                            "отправители: адреса или @домен через запятую; пустой список "
                                            "отклоняет все письма. Обработанные письма переносятся в папку "
                                            "обработанных. Защита: tls (порт 993), starttls (порт 143) или "
                                            "none (только к локальному адресу)."));
    note->setWordWrap(true);
    layout->addWidget(note);
    auto *poll = new QGridLayout;
    poll->addWidget(Label_EmailLastPoll, 0, 0);
    poll->addWidget(btnEmailPollNow, 0, 1, Qt::AlignTop);
    poll->setColumnStretch(0, 1);
    layout->addLayout(poll);
    layout->addStretch();
}

void EmailToSmsPage::bindMailbox(EmailToSms *mailbox)
{
    btnEmailPollNow->setEnabled(true);
    connect(btnEmailPollNow, &QPushButton::clicked, mailbox, &EmailToSms::pollNow);
    const auto show = [this, mailbox] {
        if (!mailbox->lastPoll().isValid())
            return;
        Label_EmailLastPoll->setText(QStringLiteral("Последняя проверка: %1 — %2%3")
                                         .arg(TimeText::format(mailbox->lastPoll()),
                                              mailbox->lastPollFailed() ? QStringLiteral("ошибка: ") : QString(),
                                              mailbox->lastResult()));
    };
    show();
    connect(mailbox, &EmailToSms::pollFinished, this, show);
}
