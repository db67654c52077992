#include "ReceiveSmsPage.h"

ReceiveSmsPage::ReceiveSmsPage(Settings *settings, QWidget *parent)
    : FormPage(settings, parent)
{
    setObjectName(QStringLiteral("cxTabSheet_PriemSMS"));
}
