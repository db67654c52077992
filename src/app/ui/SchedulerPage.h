#ifndef PELICAR_SCHEDULERPAGE_H
#define PELICAR_SCHEDULERPAGE_H

#include "FormPage.h"

class QCalendarWidget;
class QPushButton;

// "Планировщик": the calendar of scheduled events and "Новый Event".
class SchedulerPage : public FormPage
{
    Q_OBJECT

public:
    explicit SchedulerPage(Settings *settings, QWidget *parent = nullptr);

    QPushButton *cxButton3_NewEvent;
    QCalendarWidget *cxScheduler1;
};

#endif // PELICAR_SCHEDULERPAGE_H
