#include "SchedulerPage.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

SchedulerPage::SchedulerPage(Settings *settings, QWidget *parent)
    : FormPage(settings, parent)
    , cxButton3_NewEvent(button(this, QStringLiteral("cxButton3_NewEvent"), QStringLiteral("Новый Event")))
    , cxScheduler1(new QCalendarWidget(this))
{
    setObjectName(QStringLiteral("cxTabSheet_Scheduler"));
    cxScheduler1->setObjectName(QStringLiteral("cxScheduler1"));
    cxScheduler1->setGridVisible(true);
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(cxButton3_NewEvent);
    top->addStretch();
    layout->addLayout(top);
    layout->addWidget(cxScheduler1, 1);
}
