#pragma once

#include "SchedulerOccurrence.h"

#include <QAbstractScrollArea>
#include <QDate>
#include <QFont>
#include <QList>
#include <QSet>

// The calendar's day view: one day on a time ruler of half-hour slots that
// shows the minutes of each slot, working hours (9:00 to 18:00) on the light
// background and in sight when the view appears, a bell on the occurrences
// that have a reminder (the tooltip says when it fires), all-day occurrences in a strip above the hours and timed ones
// side by side where they overlap.
//
// It only shows what it is given and says what the user asks for: a double
// click on an occurrence or Enter edits it, a double click on an empty slot
// creates an event there, Delete removes the selected occurrence; the
// context menu offers the same.
//
// Grouping by resource puts one column per resource side by side; the
// calendar has no resources, so both groupings show the same single column.
class SchedulerDayView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    enum Grouping { NoGrouping, GroupByResource };
    Q_ENUM(Grouping)

    explicit SchedulerDayView(QWidget *parent = nullptr);

    QDate selectedDate() const;
    void setSelectedDate(const QDate &date);

    Grouping grouping() const;
    void setGrouping(Grouping grouping);

    // The occurrences of the selected day; recurring names the events whose
    // occurrences carry the recurrence sign.
    void setOccurrences(const QList<SchedulerOccurrence> &occurrences, const QSet<int> &recurring = {});
    QList<SchedulerOccurrence> occurrences() const;

    // The selected occurrence (-1: none), an index into occurrences().
    int selectedIndex() const;
    void setSelectedIndex(int index);

    static QTime workStart() { return QTime(9, 0); }
    static QTime workFinish() { return QTime(18, 0); }
    static constexpr int slotMinutes = 30;

    // Where things are on the viewport, for the context menu and tests.
    QRect occurrenceRect(int index) const;
    int occurrenceAt(const QPoint &viewportPos) const;
    QDateTime timeAt(const QPoint &viewportPos) const;
    // Scrolls so that the time is at the top of the hours.
    void scrollToTime(const QTime &time);

Q_SIGNALS:
    void selectedDateChanged(const QDate &date);
    void groupingChanged(SchedulerDayView::Grouping grouping);
    void editRequested(const SchedulerOccurrence &occurrence);
    void removeRequested(const SchedulerOccurrence &occurrence);
    // A new event over the slot (all-day when the strip was clicked).
    void createRequested(const QDateTime &start, const QDateTime &finish, bool allDay);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;

private:
    struct Placed
    {
        int column = 0;
        int columns = 1;
        bool allDay = false;
        int allDayRow = 0;
    };

    // The height of a half hour: the working hours fit the view whole
    // where the small font allows.
    int slotHeight() const;
    QFont smallFont() const;
    // The slots are too low for the view's font.
    bool tight() const;
    int rulerWidth() const;
    int headerHeight() const;
    int titleHeight() const;
    int minutesToY(int minutes) const;
    void layoutOccurrences();
    void updateScrollRange();
    void requestCreateAt(const QPoint &pos);

    QDate m_date;
    Grouping m_grouping = NoGrouping;
    QList<SchedulerOccurrence> m_occurrences;
    QList<Placed> m_placed;
    QSet<int> m_recurring;
    int m_allDayRows = 0;
    int m_selected = -1;
    bool m_scrolledOnce = false;
    // The slot height the scroll range was last set for.
    int m_slot = 0;
};
