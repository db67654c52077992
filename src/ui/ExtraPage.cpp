#include "ExtraPage.h"

#include "BalanceWiring.h"
#include "ModemLines.h"
#include "ModemPageLogic.h"
#include "SmsGateway.h"
#include "UssdReply.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ExtraPage::ExtraPage(Settings *settings, QWidget *parent)
    : FormPage(settings, parent)
    , Edit_InterprComand(lineEdit(this, QStringLiteral("Edit_InterprComand")))
    , cxButton_InterprComand(button(this, QStringLiteral("cxButton_InterprComand"), QStringLiteral("-->>")))
    , Edit_Ussd(lineEdit(this, QStringLiteral("Edit_Ussd")))
    , cxButton_Ussd(button(this, QStringLiteral("cxButton_Ussd"), QStringLiteral("Отправить USSD")))
    , Label_UssdReply(label(this, QString(), QStringLiteral("Label_UssdReply")))
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label(this, QStringLiteral("Интерпретатор команд:")));
    auto *row = new QHBoxLayout;
    row->addWidget(Edit_InterprComand, 1);
    row->addWidget(cxButton_InterprComand);
    layout->addLayout(row);

    layout->addWidget(label(this, QStringLiteral("Запрос USSD:")));
    Edit_Ussd->setPlaceholderText(QStringLiteral("*100#"));
    Edit_Ussd->setToolTip(QStringLiteral("Код USSD: цифры, * и #"));
    auto *ussdRow = new QHBoxLayout;
    ussdRow->addWidget(Edit_Ussd, 1);
    ussdRow->addWidget(cxButton_Ussd);
    layout->addLayout(ussdRow);
    Label_UssdReply->setWordWrap(true);
    Label_UssdReply->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(Label_UssdReply);
    layout->addStretch();
    cxButton_Ussd->setEnabled(false);
}

void ExtraPage::bindGateway(SmsGateway *gateway, ModemPageLogic *logic)
{
    m_modem = logic;
    m_lines = gateway->modemLines();
    connect(cxButton_InterprComand, &QPushButton::clicked, this, &ExtraPage::cxButton_InterprComandClick);
    connect(cxButton_Ussd, &QPushButton::clicked, this, &ExtraPage::cxButton_UssdClick);
    connect(Edit_Ussd, &QLineEdit::returnPressed, this, &ExtraPage::cxButton_UssdClick);
    cxButton_Ussd->setEnabled(true);
}

void ExtraPage::cxButton_InterprComandClick()
{
    if (m_modem)
        m_modem->InterprComand(Edit_InterprComand->text());
}

void ExtraPage::cxButton_UssdClick()
{
    if (!m_lines || !cxButton_Ussd->isEnabled())
        return;
    const QString code = Edit_Ussd->text();
    const QString line = m_lines->names().value(0);
    const QPointer<ExtraPage> page(this);
    const bool asked = m_lines->balance()->ussd(line, code, [page, code](const UssdReply &reply) {
        if (page)
            page->showUssdReply(code, reply);
    });
    if (!asked) {
        Label_UssdReply->setText(QStringLiteral("Запрос USSD не отправлен: модем не подключен к шлюзу."));
        return;
    }
    // One request at a time: the answer enables the button again.
    cxButton_Ussd->setEnabled(false);
    Label_UssdReply->setText(QStringLiteral("Запрос USSD %1: ждем ответа...").arg(code));
}

void ExtraPage::showUssdReply(const QString &code, const UssdReply &reply)
{
    cxButton_Ussd->setEnabled(true);
    if (reply.ok())
        Label_UssdReply->setText(QStringLiteral("Ответ на %1 (DCS %2):\n%3").arg(code, QString::number(reply.dcs()), reply.text()));
    else
        Label_UssdReply->setText(reply.errorString());
}
