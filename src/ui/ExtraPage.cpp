#include "ExtraPage.h"

#include "ModemPageLogic.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ExtraPage::ExtraPage(Settings *settings, QWidget *parent)
    : FormPage(settings, parent)
    , Edit_InterprComand(lineEdit(this, QStringLiteral("Edit_InterprComand")))
    , cxButton_InterprComand(button(this, QStringLiteral("cxButton_InterprComand"), QStringLiteral("-->>")))
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label(this, QStringLiteral("Интерпретатор команд:")));
    auto *row = new QHBoxLayout;
    row->addWidget(Edit_InterprComand, 1);
    row->addWidget(cxButton_InterprComand);
    layout->addLayout(row);
    layout->addStretch();
}

void ExtraPage::bindGateway(ModemPageLogic *logic)
{
    m_modem = logic;
    connect(cxButton_InterprComand, &QPushButton::clicked, this, &ExtraPage::cxButton_InterprComandClick);
}

void ExtraPage::cxButton_InterprComandClick()
{
    if (m_modem)
        m_modem->InterprComand(Edit_InterprComand->text());
}
