#pragma once

#include "SchedulerEvent.h"

#include <QDialog>
#include <QList>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;

// The event editor: caption, start, finish, all day, reminder, location and
// message, and the recurrence editor, which shows a SchedulerRecurrenceRule.
// A rule the editor cannot show (one written by another program, such as
// every 5 minutes) is kept as it is and shown as its text.
class SchedulerEventDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SchedulerEventDialog(QWidget *parent = nullptr);

    void setEvent(const SchedulerEvent &event);
    // The event as edited: the fields it was given, with the editor's
    // values over them.
    SchedulerEvent event() const;

    void accept() override;

    QLineEdit *Edit_Caption;
    QLineEdit *Edit_Location;
    QDateEdit *DateEdit_Start;
    QTimeEdit *TimeEdit_Start;
    QDateEdit *DateEdit_Finish;
    QTimeEdit *TimeEdit_Finish;
    QCheckBox *CheckBox_AllDay;
    QCheckBox *CheckBox_Reminder;
    QSpinBox *SpinEdit_ReminderMinutes;
    QPlainTextEdit *Memo_Message;

    QGroupBox *GroupBox_Recurrence;
    QLabel *Label_KeptRule;
    QRadioButton *Radio_Daily;
    QRadioButton *Radio_Weekly;
    QRadioButton *Radio_Monthly;
    QRadioButton *Radio_Yearly;
    QSpinBox *SpinEdit_Interval;
    QLabel *Label_IntervalUnit;
    QList<QCheckBox *> CheckBox_WeekDays; // Monday first
    QWidget *Panel_WeekDays;
    QWidget *Panel_Month;
    QComboBox *Combo_Month;               // of a yearly rule
    QRadioButton *Radio_DayOfMonth;
    QSpinBox *SpinEdit_MonthDay;          // 0 shows "последний"
    QRadioButton *Radio_WeekdayOfMonth;
    QComboBox *Combo_WeekOfMonth;         // 1-й .. 4-й, последний (of the month)
    QComboBox *Combo_Weekday;             // понедельник .. воскресенье
    QRadioButton *Radio_EndNever;
    QRadioButton *Radio_EndAfter;
    QSpinBox *SpinEdit_Count;
    QRadioButton *Radio_EndOn;
    QDateEdit *DateEdit_Until;

private:
    void updateRecurrencePanels();
    void updateAllDay();
    void showRule(const QString &rrule);
    QString ruleText() const;

    QWidget *m_ruleEditor = nullptr;
    QLabel *m_monthLabel = nullptr;
    SchedulerEvent m_event;
    QString m_keptRule;
};
