#pragma once

#include "FormPage.h"
#include "SchedulerCalendar.h"

#include <QDate>
#include <QSet>

#include <functional>

class LocalTable;
class QCalendarWidget;
class QLabel;
class QPushButton;
class QToolButton;
class SchedulerDayView;
class TDataModule2;

// "Планировщик": the day view of scheduler.xml's events with a date
// navigator of two months (one pair of arrows pages both; days with events
// in bold), and "Новый Event", which switches the view's grouping between
// none and by resource (its tooltip says so, and how an event is made).
//
// A double click on an empty slot (or the context menu) creates an event, a
// double click on an event or Enter opens it in the event editor, Delete
// removes it (of a recurring event, this occurrence or the whole series, as
// the user answers). Every change is written to scheduler.xml at once; the
// reminders follow the table.
class SchedulerPage : public FormPage
{
    Q_OBJECT

public:
    SchedulerPage(Settings *settings, TDataModule2 *data, QWidget *parent = nullptr);

    // The editor for a new event over the given time / for the occurrence's
    // event (of a recurring event, this occurrence or the series, as the
    // user answers). Not modal for the caller: the event is written when the
    // editor is accepted.
    void createEvent(const QDateTime &start, const QDateTime &finish, bool allDay);
    void editOccurrence(const SchedulerOccurrence &occurrence);
    // Asks for a recurring event whether this occurrence or the series goes.
    void removeOccurrence(const SchedulerOccurrence &occurrence);

    // Shows the selected day's events again from the table.
    void refresh();

    QPushButton *cxButton3_NewEvent;
    SchedulerDayView *cxScheduler1;
    QCalendarWidget *DateNavigator_Top;
    QCalendarWidget *DateNavigator_Bottom;
    QToolButton *DateNavigator_Prior = nullptr;
    QToolButton *DateNavigator_Next = nullptr;

protected:
    void changeEvent(QEvent *event) override;

private:
    void openEditor(const SchedulerEvent &event);
    // A question with "Только это событие" / "Всю серию" / "Отмена"; answer
    // runs for the first two.
    void askOccurrenceOrSeries(const QString &title, const QString &text, const QString &name,
                               const std::function<void(bool series)> &answer);
    void selectDate(const QDate &date);
    void showPages(int year, int month);
    void pageBy(int months);
    void markBusyDays();
    void scheduleRefresh();
    void report(bool ok);

    LocalTable *m_table;
    SchedulerCalendar m_calendar;
    bool m_refreshQueued = false;
    QLabel *m_topMonth = nullptr;
    QLabel *m_bottomMonth = nullptr;
    QSet<QDate> m_busyTop;
    QSet<QDate> m_busyBottom;
};
