/*
 * Shows one SchedulerEvent as form fields and builds an edited copy from them. setEvent keeps the
 * given event in m_event and fills the widgets, leaving the recurrence to showRule; event() goes
 * the other way, starting from m_event and taking the recurrence from ruleText. Whatever has no
 * widget therefore passes through unchanged. A recurrence rule that cannot be parsed is held as
 * text in m_keptRule and returned as it was. The dialog closes with OK only when
 * SchedulerCalendar::problem finds nothing wrong with event().
 */
#include "SchedulerEventDialog.h"

#include "SchedulerCalendar.h"
#include "SchedulerCommands.h"
#include "SchedulerRecurrenceRule.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Returns the widget with its own type, so a member can be created and given its object name
// within the initializer list.
template <typename W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The layout is created without a parent, so the caller must add it to another layout, which takes
// ownership. The widgets get their parent when that layout is installed on one. The stretch at the
// end keeps them at their natural width on the left.
QHBoxLayout *row(std::initializer_list<QWidget *> widgets, bool stretch = true)
{
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget *w : widgets)
        layout->addWidget(w);
    if (stretch)
        layout->addStretch();
    return layout;
}

} // namespace

// The widgets start without a parent and are adopted as the layouts are put together. Signals are
// connected after that, and a default event is loaded last, so the dialog is consistent even if
// setEvent is never called from outside.
SchedulerEventDialog::SchedulerEventDialog(QWidget *parent)
    : QDialog(parent)
    , Edit_Caption(named(new QLineEdit, "Edit_Caption"))
    , Edit_Location(named(new QLineEdit, "Edit_Location"))
    , DateEdit_Start(named(new QDateEdit, "DateEdit_Start"))
    , TimeEdit_Start(named(new QTimeEdit, "TimeEdit_Start"))
    , DateEdit_Finish(named(new QDateEdit, "DateEdit_Finish"))
    , TimeEdit_Finish(named(new QTimeEdit, "TimeEdit_Finish"))
    , CheckBox_AllDay(named(new QCheckBox(QStringLiteral("Весь день")), "CheckBox_AllDay"))
    , CheckBox_Reminder(named(new QCheckBox(QStringLiteral("Напоминание за")), "CheckBox_Reminder"))
    , SpinEdit_ReminderMinutes(named(new QSpinBox, "SpinEdit_ReminderMinutes"))
    , Memo_Message(named(new QPlainTextEdit, "Memo_Message"))
    , GroupBox_Recurrence(named(new QGroupBox(QStringLiteral("Повторение")), "GroupBox_Recurrence"))
    , Label_KeptRule(named(new QLabel, "Label_KeptRule"))
    , Radio_Daily(named(new QRadioButton(QStringLiteral("Ежедневно")), "Radio_Daily"))
    , Radio_Weekly(named(new QRadioButton(QStringLiteral("Еженедельно")), "Radio_Weekly"))
    , Radio_Monthly(named(new QRadioButton(QStringLiteral("Ежемесячно")), "Radio_Monthly"))
    , Radio_Yearly(named(new QRadioButton(QStringLiteral("Ежегодно")), "Radio_Yearly"))
    , SpinEdit_Interval(named(new QSpinBox, "SpinEdit_Interval"))
    , Label_IntervalUnit(new QLabel)
    , Panel_WeekDays(named(new QWidget, "Panel_WeekDays"))
    , Panel_Month(named(new QWidget, "Panel_Month"))
    , Combo_Month(named(new QComboBox, "Combo_Month"))
    , Radio_DayOfMonth(named(new QRadioButton(QStringLiteral("День")), "Radio_DayOfMonth"))
    , SpinEdit_MonthDay(named(new QSpinBox, "SpinEdit_MonthDay"))
    , Radio_WeekdayOfMonth(named(new QRadioButton(QStringLiteral("День недели:")), "Radio_WeekdayOfMonth"))
    , Combo_WeekOfMonth(named(new QComboBox, "Combo_WeekOfMonth"))
    , Combo_Weekday(named(new QComboBox, "Combo_Weekday"))
    , Radio_EndNever(named(new QRadioButton(QStringLiteral("Без даты окончания")), "Radio_EndNever"))
    , Radio_EndAfter(named(new QRadioButton(QStringLiteral("Завершить после")), "Radio_EndAfter"))
    , SpinEdit_Count(named(new QSpinBox, "SpinEdit_Count"))
    , Radio_EndOn(named(new QRadioButton(QStringLiteral("Завершить до")), "Radio_EndOn"))
    , DateEdit_Until(named(new QDateEdit, "DateEdit_Until"))
{
    setObjectName(QStringLiteral("SchedulerEventDialog"));
    setWindowTitle(QStringLiteral("Событие"));
    Edit_Caption->setMaxLength(255);
    // The captions that run a command, offered; any other text stays allowed.
    auto *commands = new QCompleter(SchedulerCommands::commandWords(), Edit_Caption);
    commands->setObjectName(QStringLiteral("Completer_Caption"));
    commands->setCaseSensitivity(Qt::CaseInsensitive);
    // The popup lists all the commands whatever has been typed, so it works as a list of choices
    // rather than a filter.
    commands->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    Edit_Caption->setCompleter(commands);
    Edit_Caption->setPlaceholderText(SchedulerCommands::commandWords().join(QStringLiteral(" или ")));
    Edit_Caption->setToolTip(QStringLiteral("По напоминанию события с темой TrueConnectDB или FalseConnectDB\n"
                                            "проверяют базы данных и отправляют администраторам список\n"
                                            "доступных (TrueConnectDB) или недоступных (FalseConnectDB) баз"));
    QAction *offer = Edit_Caption->addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    offer->setObjectName(QStringLiteral("Action_CaptionCommands"));
    offer->setToolTip(QStringLiteral("Команды"));
    connect(offer, &QAction::triggered, commands, [commands] {
        // Text typed earlier may have left a prefix in the completer. Clearing it lets the arrow
        // open the list independently of that text.
        commands->setCompletionPrefix(QString());
        commands->complete();
    });
    Edit_Location->setMaxLength(255);
    for (QDateEdit *d : {DateEdit_Start, DateEdit_Finish, DateEdit_Until}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    }
    for (QTimeEdit *t : {TimeEdit_Start, TimeEdit_Finish})
        t->setDisplayFormat(QStringLiteral("HH:mm"));
    // From 0, a reminder at the start itself, to 7 * 24 * 60 = 10080 minutes, a week ahead.
    SpinEdit_ReminderMinutes->setRange(0, 7 * 24 * 60);
    SpinEdit_ReminderMinutes->setSuffix(QStringLiteral(" мин. до начала"));
    // Tab moves on to the next field as elsewhere in the form, so it cannot be typed into the
    // message.
    Memo_Message->setTabChangesFocus(true);
    Memo_Message->setFixedHeight(Memo_Message->fontMetrics().lineSpacing() * 3 + 12);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Тема:"), Edit_Caption);
    form->addRow(QStringLiteral("Место:"), Edit_Location);
    form->addRow(QStringLiteral("Начало:"), row({DateEdit_Start, TimeEdit_Start, CheckBox_AllDay}));
    form->addRow(QStringLiteral("Окончание:"), row({DateEdit_Finish, TimeEdit_Finish}));
    form->addRow(QString(), row({CheckBox_Reminder, SpinEdit_ReminderMinutes}));
    form->addRow(QStringLiteral("Сообщение:"), Memo_Message);

    // Recurrence.
    GroupBox_Recurrence->setCheckable(true);
    GroupBox_Recurrence->setChecked(false);
    // The frequency and ending buttons end up with the same parent, m_ruleEditor, where Qt would
    // treat them as one exclusive set. Separate groups let one of each be checked at the same
    // time.
    auto *frequency = new QButtonGroup(this);
    for (QRadioButton *r : {Radio_Daily, Radio_Weekly, Radio_Monthly, Radio_Yearly})
        frequency->addButton(r);
    SpinEdit_Interval->setRange(1, 999);
    static const char *const kDays[] = {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};
    auto *daysLayout = new QHBoxLayout(Panel_WeekDays);
    daysLayout->setContentsMargins(0, 0, 0, 0);
    // Box d stands for weekday d + 1, the numbering of QDate::dayOfWeek with Monday as 1. showRule
    // and ruleText rely on the boxes being added in this order.
    for (int d = 0; d < 7; ++d) {
        auto *box = new QCheckBox(QString::fromUtf8(kDays[d]));
        box->setObjectName(QStringLiteral("CheckBox_WeekDay%1").arg(d + 1));
        CheckBox_WeekDays << box;
        daysLayout->addWidget(box);
    }
    daysLayout->addStretch();

    static const char *const kMonths[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                          "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
    // The month number is stored as item data, so showRule and ruleText work with 1 to 12 and not
    // with list positions.
    for (int m = 0; m < 12; ++m)
        Combo_Month->addItem(QString::fromUtf8(kMonths[m]), m + 1);
    // 0 is not a day but the spin box's way to offer the last day of the month: Qt shows the
    // special text at the minimum. The rule has -1 for it, and showRule and ruleText convert
    // between the two.
    SpinEdit_MonthDay->setRange(0, 31);
    SpinEdit_MonthDay->setSpecialValueText(QStringLiteral("последний"));
    static const char *const kWeeks[] = {"1-й", "2-й", "3-й", "4-й", "последний"};
    // The numbers run parallel to kWeeks, with -1 for the last such weekday of the month. There is
    // no fifth entry, which is why showRule limits its suggestion to 4.
    static const int kWeekNumbers[] = {1, 2, 3, 4, -1};
    for (int i = 0; i < 5; ++i)
        Combo_WeekOfMonth->addItem(QString::fromUtf8(kWeeks[i]), kWeekNumbers[i]);
    static const char *const kWeekdays[] = {"понедельник", "вторник", "среда", "четверг",
                                            "пятница",     "суббота", "воскресенье"};
    for (int d = 0; d < 7; ++d)
        Combo_Weekday->addItem(QString::fromUtf8(kWeekdays[d]), d + 1);
    auto *monthBy = new QButtonGroup(this);
    monthBy->addButton(Radio_DayOfMonth);
    monthBy->addButton(Radio_WeekdayOfMonth);
    auto *monthLayout = new QVBoxLayout(Panel_Month);
    monthLayout->setContentsMargins(0, 0, 0, 0);
    // Kept as a member because updateRecurrencePanels hides it together with Combo_Month.
    m_monthLabel = new QLabel(QStringLiteral("Месяц:"));
    monthLayout->addLayout(row({m_monthLabel, Combo_Month}));
    monthLayout->addLayout(row({Radio_DayOfMonth, SpinEdit_MonthDay}));
    monthLayout->addLayout(
        row({Radio_WeekdayOfMonth, Combo_Weekday, new QLabel(QStringLiteral("по счёту в месяце:")), Combo_WeekOfMonth}));

    SpinEdit_Count->setRange(1, 9999);
    SpinEdit_Count->setSuffix(QStringLiteral(" повторений"));
    auto *ending = new QButtonGroup(this);
    for (QRadioButton *r : {Radio_EndNever, Radio_EndAfter, Radio_EndOn})
        ending->addButton(r);

    Label_KeptRule->setWordWrap(true);
    Label_KeptRule->setVisible(false);
    auto *outer = new QVBoxLayout(GroupBox_Recurrence);
    outer->addWidget(Label_KeptRule);
    // Holds all the rule's controls apart from Label_KeptRule, so that showRule can hide them in
    // one step and leave the label visible.
    m_ruleEditor = new QWidget;
    outer->addWidget(m_ruleEditor);
    auto *recurrence = new QVBoxLayout(m_ruleEditor);
    recurrence->setContentsMargins(0, 0, 0, 0);
    recurrence->addLayout(row({Radio_Daily, Radio_Weekly, Radio_Monthly, Radio_Yearly}));
    recurrence->addLayout(row({new QLabel(QStringLiteral("Каждые")), SpinEdit_Interval, Label_IntervalUnit}));
    recurrence->addWidget(Panel_WeekDays);
    recurrence->addWidget(Panel_Month);
    recurrence->addLayout(row({Radio_EndNever}));
    recurrence->addLayout(row({Radio_EndAfter, SpinEdit_Count}));
    recurrence->addLayout(row({Radio_EndOn, DateEdit_Until}));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("ОК"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    // accept is virtual, so although the base class is named here, OK runs this dialog's own
    // accept with its check.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(GroupBox_Recurrence);
    layout->addWidget(buttons);

    // A change of frequency emits toggled twice, for the button going off and the one going on.
    // That does no harm, since the slot works out everything from the current state.
    for (QRadioButton *r : {Radio_Daily, Radio_Weekly, Radio_Monthly, Radio_Yearly})
        connect(r, &QRadioButton::toggled, this, &SchedulerEventDialog::updateRecurrencePanels);
    connect(CheckBox_AllDay, &QCheckBox::toggled, this, &SchedulerEventDialog::updateAllDay);
    connect(CheckBox_Reminder, &QCheckBox::toggled, SpinEdit_ReminderMinutes, &QWidget::setEnabled);

    // Rounded down to the full hour: opened at 14:47, the dialog suggests 14:00 to 14:30.
    const QDateTime start(QDate::currentDate(), QTime(QTime::currentTime().hour(), 0));
    SchedulerEvent e;
    e.start = start;
    e.finish = start.addSecs(30 * 60);
    // Comes after the connections and the filling of the combo boxes, because showRule looks up
    // entries in them.
    setEvent(e);
}

void SchedulerEventDialog::setEvent(const SchedulerEvent &event)
{
    // The whole event is kept, not just what is shown: event() starts from this copy and later
    // needs its type and exception dates.
    m_event = event;
    Edit_Caption->setText(event.caption);
    Edit_Location->setText(event.location);
    Memo_Message->setPlainText(event.message);
    const bool allDay = SchedulerCalendar::isAllDay(event);
    CheckBox_AllDay->setChecked(allDay);
    DateEdit_Start->setDate(event.start.date());
    TimeEdit_Start->setTime(event.start.time());
    // Without a valid finish the start is shown, so the finish fields do not keep values from an
    // event loaded before.
    const QDateTime finish = event.finish.isValid() ? event.finish : event.start;
    // An all-day event ends at midnight after its last day. One from 5 May 0:00 to 6 May 0:00 is
    // shown as ending on 5 May, the day a user would name.
    DateEdit_Finish->setDate(allDay ? finish.date().addDays(-1) : finish.date());
    TimeEdit_Finish->setTime(finish.time());
    CheckBox_Reminder->setChecked(event.hasReminder());
    SpinEdit_ReminderMinutes->setValue(event.reminderMinutes);
    // Set directly as well, because toggled is not emitted when the check box already had this
    // state. The call to updateAllDay below is there for the same reason.
    SpinEdit_ReminderMinutes->setEnabled(event.hasReminder());
    updateAllDay();

    // A changed occurrence follows its pattern's rule.
    GroupBox_Recurrence->setVisible(event.type != SchedulerEvent::ChangedOccurrence);
    // Only a pattern brings a rule of its own. For other types the rule is empty, which unticks
    // the group and makes showRule fill in suggestions.
    const QString rule = event.type == SchedulerEvent::Pattern ? event.rrule() : QString();
    GroupBox_Recurrence->setChecked(!rule.isEmpty());
    // Must follow the setting of DateEdit_Start, from which showRule takes its suggestions.
    showRule(rule);
}

void SchedulerEventDialog::showRule(const QString &rrule)
{
    SchedulerRecurrenceRule r;
    // Cleared first, so an unreadable rule from an event loaded before cannot be returned for this
    // one.
    m_keptRule.clear();
    if (!rrule.isEmpty() && !SchedulerRecurrenceRule::fromRRule(rrule, &r))
        m_keptRule = rrule;
    // What the choices the rule leaves open start from: the start's weekday,
    // day and month, a month's run.
    const QDate day = DateEdit_Start->date();
    // A weekly choice then starts with the day of the event ticked instead of with no day at all.
    if (r.weekDays.isEmpty())
        r.weekDays = {day.dayOfWeek()};
    // Monthly and yearly rules keep their own values; for the others these fields are only
    // suggestions for when the user changes the frequency.
    if (r.frequency != SchedulerRecurrenceRule::Monthly && r.frequency != SchedulerRecurrenceRule::Yearly) {
        r.monthDay = day.day();
        r.weekday = day.dayOfWeek();
        // Which occurrence of its weekday the start is within the month: day 17 gives 16 / 7 + 1 =
        // 3, the third. Day 31 gives 5, which is lowered to 4 because the list has no fifth.
        r.weekOfMonth = std::min(4, (day.day() - 1) / 7 + 1);
        r.month = day.month();
    }
    // A rule with no end date still needs a date for the field; a month after the start is
    // suggested.
    if (!r.until.isValid())
        r.until = day.addMonths(1);
    Label_KeptRule->setText(QStringLiteral("Правило повторения: %1 (сохраняется без изменений)").arg(m_keptRule));
    Label_KeptRule->setVisible(!m_keptRule.isEmpty());

    (r.frequency == SchedulerRecurrenceRule::Daily    ? Radio_Daily
     : r.frequency == SchedulerRecurrenceRule::Weekly ? Radio_Weekly
     : r.frequency == SchedulerRecurrenceRule::Monthly ? Radio_Monthly
                                                       : Radio_Yearly)
        ->setChecked(true);
    SpinEdit_Interval->setValue(r.interval);
    for (int d = 0; d < 7; ++d)
        CheckBox_WeekDays.at(d)->setChecked(r.weekDays.contains(d + 1));
    Combo_Month->setCurrentIndex(Combo_Month->findData(r.month));
    (r.monthlyBy == SchedulerRecurrenceRule::DayOfMonth ? Radio_DayOfMonth : Radio_WeekdayOfMonth)->setChecked(true);
    // The rule's -1 for the last day becomes 0, which the spin box shows as its special text.
    SpinEdit_MonthDay->setValue(r.monthDay < 0 ? 0 : r.monthDay);
    Combo_WeekOfMonth->setCurrentIndex(Combo_WeekOfMonth->findData(r.weekOfMonth));
    Combo_Weekday->setCurrentIndex(Combo_Weekday->findData(r.weekday));
    (r.ending == SchedulerRecurrenceRule::Never        ? Radio_EndNever
     : r.ending == SchedulerRecurrenceRule::AfterCount ? Radio_EndAfter
                                                       : Radio_EndOn)
        ->setChecked(true);
    SpinEdit_Count->setValue(r.count);
    DateEdit_Until->setDate(r.until);
    // A rule kept as it is cannot be half-edited.
    m_ruleEditor->setVisible(m_keptRule.isEmpty());
    // Called directly too, since checking a button that was already checked emits no signal and
    // the panels could stay as they were.
    updateRecurrencePanels();
}

// The counterpart of showRule: it turns the controls back into rule text. Controls in hidden
// panels are read too, since hiding them does not clear their values.
QString SchedulerEventDialog::ruleText() const
{
    // While a rule is kept, the controls hold mere suggestions, so they must not be read.
    // m_keptRule changes only in showRule, so the text stays in force until another event is
    // loaded.
    if (!m_keptRule.isEmpty())
        return m_keptRule;
    SchedulerRecurrenceRule r;
    r.frequency = Radio_Daily->isChecked()     ? SchedulerRecurrenceRule::Daily
                  : Radio_Weekly->isChecked()  ? SchedulerRecurrenceRule::Weekly
                  : Radio_Monthly->isChecked() ? SchedulerRecurrenceRule::Monthly
                                               : SchedulerRecurrenceRule::Yearly;
    r.interval = SpinEdit_Interval->value();
    for (int d = 0; d < 7; ++d)
        if (CheckBox_WeekDays.at(d)->isChecked())
            r.weekDays << d + 1;
    r.month = Combo_Month->currentData().toInt();
    r.monthlyBy = Radio_DayOfMonth->isChecked() ? SchedulerRecurrenceRule::DayOfMonth
                                                : SchedulerRecurrenceRule::WeekdayOfMonth;
    // Back from the special value: 0 becomes -1, the last day, while 15 stays 15.
    r.monthDay = SpinEdit_MonthDay->value() == 0 ? -1 : SpinEdit_MonthDay->value();
    r.weekOfMonth = Combo_WeekOfMonth->currentData().toInt();
    r.weekday = Combo_Weekday->currentData().toInt();
    r.ending = Radio_EndAfter->isChecked() ? SchedulerRecurrenceRule::AfterCount
               : Radio_EndOn->isChecked()  ? SchedulerRecurrenceRule::OnDate
                                           : SchedulerRecurrenceRule::Never;
    r.count = SpinEdit_Count->value();
    r.until = DateEdit_Until->date();
    return r.toRRule();
}

// Takes no argument, so it does not override Qt's event handler of the same name. It changes
// nothing in the dialog and can be called repeatedly, as accept does for its check.
SchedulerEvent SchedulerEventDialog::event() const
{
    SchedulerEvent e = m_event;
    e.caption = Edit_Caption->text();
    e.location = Edit_Location->text();
    e.message = Memo_Message->toPlainText();
    if (CheckBox_AllDay->isChecked()) {
        // The finish field holds the last day itself here, not the midnight after it, matching how
        // setEvent shows an all-day event. The time fields are ignored.
        SchedulerCalendar::setAllDay(&e, DateEdit_Start->date(), DateEdit_Finish->date());
    } else {
        e.start = QDateTime(DateEdit_Start->date(), TimeEdit_Start->time());
        e.finish = QDateTime(DateEdit_Finish->date(), TimeEdit_Finish->time());
    }
    e.setReminder(CheckBox_Reminder->isChecked());
    // The minutes are stored even with the reminder off, so the number is still there when the
    // event is opened again.
    e.reminderMinutes = SpinEdit_ReminderMinutes->value();
    // A changed occurrence keeps its type and recurrence data as they came; its recurrence group
    // is hidden, so the state of that group must not count.
    if (e.type != SchedulerEvent::ChangedOccurrence) {
        if (GroupBox_Recurrence->isChecked()) {
            e.type = SchedulerEvent::Pattern;
            // Exception dates are carried over only from an event that was already a pattern. One
            // that is just becoming a pattern starts with an empty list.
            e.setRecurrence(ruleText(), m_event.type == SchedulerEvent::Pattern ? m_event.exceptionDates()
                                                                               : QList<QDateTime>());
        } else {
            e.type = SchedulerEvent::Single;
            // An event that used to repeat would otherwise still carry its old rule after becoming
            // a single one.
            e.recurrenceInfo.clear();
        }
    }
    return e;
}

void SchedulerEventDialog::accept()
{
    // Checks the event exactly as callers will get it from event(). A non-empty text is shown as a
    // warning, and the return leaves the dialog open with the input intact.
    const QString problem = SchedulerCalendar::problem(event());
    if (!problem.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), problem);
        return;
    }
    QDialog::accept();
}

void SchedulerEventDialog::updateRecurrencePanels()
{
    const bool weekly = Radio_Weekly->isChecked();
    const bool monthly = Radio_Monthly->isChecked();
    const bool yearly = Radio_Yearly->isChecked();
    Panel_WeekDays->setVisible(weekly);
    // Monthly and yearly rules share this panel, both choosing a day by number or by weekday. Only
    // the yearly one needs a month, so the month and its label are shown separately.
    Panel_Month->setVisible(monthly || yearly);
    Combo_Month->setVisible(yearly);
    m_monthLabel->setVisible(yearly);
    Label_IntervalUnit->setText(Radio_Daily->isChecked() ? QStringLiteral("дн.")
                                : weekly                 ? QStringLiteral("нед.")
                                : monthly                ? QStringLiteral("мес.")
                                                         : QStringLiteral("г."));
}

void SchedulerEventDialog::updateAllDay()
{
    const bool allDay = CheckBox_AllDay->isChecked();
    // The times are disabled, not cleared, so unticking the box brings back what was entered. The
    // dates stay editable because an all-day event may span several days.
    TimeEdit_Start->setEnabled(!allDay);
    TimeEdit_Finish->setEnabled(!allDay);
}
