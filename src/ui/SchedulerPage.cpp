#include "SchedulerPage.h"

#include "LocalTable.h"
#include "SchedulerDayView.h"
#include "SchedulerEventDialog.h"
#include "TDataModule2.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCharFormat>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

SchedulerPage::SchedulerPage(Settings *settings, TDataModule2 *data, QWidget *parent)
    : FormPage(settings, parent)
    , cxButton3_NewEvent(button(this, QStringLiteral("cxButton3_NewEvent"), QStringLiteral("Новый Event")))
    , cxScheduler1(new SchedulerDayView(this))
    , DateNavigator_Top(new QCalendarWidget(this))
    , DateNavigator_Bottom(new QCalendarWidget(this))
    , m_table(data->ClientDataSet_Scheduler)
    , m_calendar(data->ClientDataSet_Scheduler)
{
    setObjectName(QStringLiteral("cxTabSheet_Scheduler"));
    cxScheduler1->setObjectName(QStringLiteral("cxScheduler1"));
    DateNavigator_Top->setObjectName(QStringLiteral("DateNavigator_Top"));
    DateNavigator_Bottom->setObjectName(QStringLiteral("DateNavigator_Bottom"));
    for (QCalendarWidget *c : {DateNavigator_Top, DateNavigator_Bottom}) {
        c->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        c->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
        c->setFirstDayOfWeek(Qt::Monday);
        c->setGridVisible(false);
        // One pair of arrows pages both months (below); each month's own
        // bar would page it alone.
        c->setNavigationBarVisible(false);
        connect(c, &QCalendarWidget::clicked, this, &SchedulerPage::selectDate);
        connect(c, &QCalendarWidget::activated, this, &SchedulerPage::selectDate);
    }
    // A month paged some other way (the keyboard) keeps the pair together.
    connect(DateNavigator_Top, &QCalendarWidget::currentPageChanged, this,
            [this](int year, int month) { showPages(year, month); });
    connect(DateNavigator_Bottom, &QCalendarWidget::currentPageChanged, this, [this](int year, int month) {
        const QDate first = QDate(year, month, 1).addMonths(-1);
        showPages(first.year(), first.month());
    });
    const auto arrow = [this](const QString &name, Qt::ArrowType type, const QString &tip) {
        auto *b = new QToolButton(this);
        b->setObjectName(name);
        b->setArrowType(type);
        b->setAutoRaise(true);
        b->setToolTip(tip);
        return b;
    };
    DateNavigator_Prior = arrow(QStringLiteral("DateNavigator_Prior"), Qt::LeftArrow, QStringLiteral("На месяц назад"));
    DateNavigator_Next = arrow(QStringLiteral("DateNavigator_Next"), Qt::RightArrow, QStringLiteral("На месяц вперёд"));
    connect(DateNavigator_Prior, &QToolButton::clicked, this, [this] { pageBy(-1); });
    connect(DateNavigator_Next, &QToolButton::clicked, this, [this] { pageBy(1); });
    m_topMonth = new QLabel(this);
    m_topMonth->setObjectName(QStringLiteral("DateNavigator_TopMonth"));
    m_bottomMonth = new QLabel(this);
    m_bottomMonth->setObjectName(QStringLiteral("DateNavigator_BottomMonth"));
    for (QLabel *l : {m_topMonth, m_bottomMonth}) {
        l->setAlignment(Qt::AlignCenter);
        QFont bold = l->font();
        bold.setBold(true);
        l->setFont(bold);
    }

    // The two months scroll when the window is too low for them, so that
    // the page never makes the log below it smaller.
    auto *navigatorPanel = new QWidget;
    auto *navigator = new QVBoxLayout(navigatorPanel);
    navigator->setContentsMargins(0, 0, 0, 0);
    navigator->setSpacing(2);
    auto *paging = new QHBoxLayout;
    paging->addWidget(DateNavigator_Prior);
    paging->addWidget(m_topMonth, 1);
    paging->addWidget(DateNavigator_Next);
    navigator->addLayout(paging);
    navigator->addWidget(DateNavigator_Top);
    navigator->addWidget(m_bottomMonth);
    navigator->addWidget(DateNavigator_Bottom);
    navigator->addStretch();
    auto *navigatorArea = new QScrollArea(this);
    navigatorArea->setObjectName(QStringLiteral("DateNavigator_Scroll"));
    navigatorArea->setFrameShape(QFrame::NoFrame);
    navigatorArea->setWidgetResizable(true);
    navigatorArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    navigatorArea->setWidget(navigatorPanel);
    navigatorArea->setFixedWidth(navigatorPanel->minimumSizeHint().width()
                                 + navigatorArea->verticalScrollBar()->sizeHint().width());
    // The button above the navigator: the day view gets the page's height.
    auto *side = new QVBoxLayout;
    side->addWidget(cxButton3_NewEvent);
    side->addWidget(navigatorArea, 1);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(cxScheduler1, 1);
    layout->addLayout(side);

    cxButton3_NewEvent->setToolTip(
        QStringLiteral("Переключает группировку календаря: без группировки / по ресурсам\n"
                       "(ресурсов нет, поэтому вид не меняется).\n"
                       "Новое событие создаётся двойным щелчком по времени в календаре\n"
                       "или командой «Новое событие» его контекстного меню."));

    connect(cxButton3_NewEvent, &QPushButton::clicked, this, [this] {
        cxScheduler1->setGrouping(cxScheduler1->grouping() == SchedulerDayView::NoGrouping
                                      ? SchedulerDayView::GroupByResource
                                      : SchedulerDayView::NoGrouping);
    });
    connect(cxScheduler1, &SchedulerDayView::selectedDateChanged, this, [this](const QDate &date) {
        selectDate(date);
        refresh();
    });
    connect(cxScheduler1, &SchedulerDayView::createRequested, this, &SchedulerPage::createEvent);
    connect(cxScheduler1, &SchedulerDayView::editRequested, this, &SchedulerPage::editOccurrence);
    connect(cxScheduler1, &SchedulerDayView::removeRequested, this, &SchedulerPage::removeOccurrence);

    // Whoever changes the table (this page, or the table read again).
    if (m_table) {
        for (auto signal : {&LocalTable::rowInserted, &LocalTable::rowRemoved, &LocalTable::rowChanged})
            connect(m_table, signal, this, &SchedulerPage::scheduleRefresh);
        connect(m_table, &LocalTable::resetDone, this, &SchedulerPage::scheduleRefresh);
    }
    selectDate(cxScheduler1->selectedDate());
    refresh();
}

void SchedulerPage::selectDate(const QDate &date)
{
    if (!date.isValid())
        return;
    // A day on either month shown keeps the pages; another brings its month
    // to the top row.
    const QDate top(DateNavigator_Top->yearShown(), DateNavigator_Top->monthShown(), 1);
    const QDate first(date.year(), date.month(), 1);
    const QDate page = first == top || first == top.addMonths(1) ? top : first;
    for (QCalendarWidget *c : {DateNavigator_Top, DateNavigator_Bottom}) {
        const QSignalBlocker block(c);
        c->setSelectedDate(date);
    }
    showPages(page.year(), page.month());
    cxScheduler1->setSelectedDate(date);
}

void SchedulerPage::showPages(int year, int month)
{
    const QDate next = QDate(year, month, 1).addMonths(1);
    {
        const QSignalBlocker blockTop(DateNavigator_Top);
        const QSignalBlocker blockBottom(DateNavigator_Bottom);
        DateNavigator_Top->setCurrentPage(year, month);
        DateNavigator_Bottom->setCurrentPage(next.year(), next.month());
    }
    const QLocale russian = locale();
    const auto caption = [&russian](const QDate &first) {
        QString name = russian.standaloneMonthName(first.month());
        if (!name.isEmpty())
            name[0] = name[0].toUpper();
        return name + QLatin1Char(' ') + QString::number(first.year());
    };
    m_topMonth->setText(caption(QDate(year, month, 1)));
    m_bottomMonth->setText(caption(next));
    markBusyDays();
}

void SchedulerPage::changeEvent(QEvent *event)
{
    FormPage::changeEvent(event);
    // The month names in the language the window gives the page.
    if (event->type() == QEvent::LocaleChange && m_topMonth)
        showPages(DateNavigator_Top->yearShown(), DateNavigator_Top->monthShown());
}

void SchedulerPage::pageBy(int months)
{
    const QDate first = QDate(DateNavigator_Top->yearShown(), DateNavigator_Top->monthShown(), 1).addMonths(months);
    showPages(first.year(), first.month());
}

void SchedulerPage::markBusyDays()
{
    // The days of the two months shown that have an event, in bold.
    const QDate from(DateNavigator_Top->yearShown(), DateNavigator_Top->monthShown(), 1);
    const QDate to = from.addMonths(2);
    QSet<QDate> busy;
    for (const SchedulerOccurrence &o : m_calendar.occurrences(from.startOfDay(), to.startOfDay())) {
        const QDate last = o.finish > o.start && o.finish.time() == QTime(0, 0) ? o.finish.date().addDays(-1)
                                                                               : o.finish.date();
        for (QDate d = qMax(o.start.date(), from); d <= last && d < to; d = d.addDays(1))
            busy.insert(d);
    }
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    for (QCalendarWidget *c : {DateNavigator_Top, DateNavigator_Bottom}) {
        const QSet<QDate> before = std::exchange(c == DateNavigator_Top ? m_busyTop : m_busyBottom, {});
        for (const QDate &d : before)
            c->setDateTextFormat(d, QTextCharFormat());
        const QDate first(c->yearShown(), c->monthShown(), 1);
        // Each month also shows some days of its neighbours.
        for (const QDate &d : std::as_const(busy)) {
            if (d >= first.addDays(-7) && d < first.addMonths(1).addDays(14)) {
                c->setDateTextFormat(d, bold);
                (c == DateNavigator_Top ? m_busyTop : m_busyBottom).insert(d);
            }
        }
    }
}

void SchedulerPage::scheduleRefresh()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        refresh();
    });
}

void SchedulerPage::refresh()
{
    const QList<SchedulerOccurrence> list = m_calendar.occurrencesOn(cxScheduler1->selectedDate());
    QSet<int> recurring;
    for (const SchedulerOccurrence &o : list)
        if (m_calendar.isRecurring(o))
            recurring.insert(o.eventId);
    cxScheduler1->setOccurrences(list, recurring);
    markBusyDays();
}

void SchedulerPage::report(bool ok)
{
    if (!ok)
        QMessageBox::warning(this, QStringLiteral("Планировщик"),
                             QStringLiteral("Не удалось сохранить scheduler.xml: ") + m_calendar.errorString());
    refresh();
}

void SchedulerPage::createEvent(const QDateTime &start, const QDateTime &finish, bool allDay)
{
    SchedulerEvent e;
    e.start = start;
    e.finish = finish;
    if (allDay)
        SchedulerCalendar::setAllDay(&e, start.date(), start.date());
    // Reminders fire at the start unless the user asks otherwise.
    e.setReminder(true);
    e.reminderMinutes = 0;
    openEditor(e);
}

void SchedulerPage::editOccurrence(const SchedulerOccurrence &occurrence)
{
    const SchedulerEvent e = m_calendar.event(occurrence.eventId);
    if (!e.id)
        return;
    if (e.type != SchedulerEvent::Pattern || !m_calendar.isRecurring(occurrence)) {
        openEditor(e);
        return;
    }
    askOccurrenceOrSeries(QStringLiteral("Открытие события"),
                          QStringLiteral("«%1» - повторяющееся событие. Открыть только это событие "
                                         "или всю серию?")
                              .arg(occurrence.caption),
                          QStringLiteral("SchedulerOpenQuestion"), [this, occurrence, e](bool series) {
                              openEditor(series ? e : m_calendar.changedOccurrence(occurrence));
                          });
}

void SchedulerPage::openEditor(const SchedulerEvent &e)
{
    auto *dialog = new SchedulerEventDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(!e.id && e.type != SchedulerEvent::ChangedOccurrence ? QStringLiteral("Новое событие")
                           : e.caption.isEmpty() ? QStringLiteral("Событие")
                                                 : e.caption + QStringLiteral(" - Событие"));
    dialog->setEvent(e);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        SchedulerEvent edited = dialog->event();
        report(m_calendar.save(&edited));
    });
    dialog->open();
}

void SchedulerPage::askOccurrenceOrSeries(const QString &title, const QString &text, const QString &name,
                                          const std::function<void(bool series)> &answer)
{
    auto *box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::NoButton, this);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *one = box->addButton(QStringLiteral("Только это событие"), QMessageBox::AcceptRole);
    one->setObjectName(QStringLiteral("Button_Occurrence"));
    QPushButton *series = box->addButton(QStringLiteral("Всю серию"), QMessageBox::AcceptRole);
    series->setObjectName(QStringLiteral("Button_Series"));
    box->addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    connect(box, &QMessageBox::buttonClicked, this, [one, series, answer](QAbstractButton *clicked) {
        if (clicked == one || clicked == series)
            answer(clicked == series);
    });
    box->open();
}

void SchedulerPage::removeOccurrence(const SchedulerOccurrence &occurrence)
{
    if (!m_calendar.isRecurring(occurrence)) {
        report(m_calendar.removeSeries(occurrence.eventId));
        return;
    }
    askOccurrenceOrSeries(QStringLiteral("Удаление события"),
                          QStringLiteral("«%1» - повторяющееся событие. Удалить только это событие "
                                         "или всю серию?")
                              .arg(occurrence.caption),
                          QStringLiteral("SchedulerRemoveQuestion"), [this, occurrence](bool series) {
                              report(series ? m_calendar.removeSeries(occurrence.eventId)
                                            : m_calendar.removeOccurrence(occurrence));
                          });
}
