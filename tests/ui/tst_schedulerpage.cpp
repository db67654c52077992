// The page "Планировщик" bound to a gateway as main() binds it, under the
// offscreen platform: an event created on an empty slot and edited in the
// event editor reaches scheduler.xml and the reminders; one occurrence of a
// recurring event edited on its own; Delete on a recurring event removes one
// occurrence (an EXDATE line) or the series.

#include <QtTest>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>

#include "LocalTable.h"
#include "SchedulerCalendar.h"
#include "SchedulerDayView.h"
#include "SchedulerEventDialog.h"
#include "SchedulerPage.h"
#include "SchedulerRecurrence.h"
#include "SchedulerReminders.h"
#include "GatewayRig.h"
#include "TDataModule2.h"
#include "TForm1.h"

// Both tests judge the page by what reaches scheduler.xml, read back through a separate table, as
// well as by what the view shows. init() and cleanup() build and drop a rig and a window around
// each test, so ids and rows start afresh.
class tst_SchedulerPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void createAndEditEvent();
    void deleteOccurrenceAndSeries();

private:
    SchedulerPage *page() const { return m_form->schedulerPage; }
    SchedulerDayView *view() const { return page()->cxScheduler1; }
    QList<SchedulerEvent> fileEvents() const;
    SchedulerEventDialog *openedDialog() const;
    static QPoint pointAt(SchedulerDayView *view, const QTime &time);
    // Clicks a button of the page's open question.
    bool answer(const char *question, const char *button) const;

    // Members are destroyed in reverse order, so the form goes before the rig even if cleanup()
    // has not run.
    QScopedPointer<GatewayRig> m_rig;
    QScopedPointer<TForm1> m_form;
};

void tst_SchedulerPage::init()
{
    m_rig.reset(new GatewayRig);
    QVERIFY(m_rig->dir.isValid());
    m_rig->build();
    m_form.reset(new TForm1(m_rig->shell.get(), m_rig->gateway.get()));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.data()));
    // The page must be the current tab: the view is laid out and exposed only then, and the tests
    // click at pixel positions in its viewport.
    m_form->cxPageControl1->setCurrentWidget(page());
    QVERIFY(QTest::qWaitForWindowExposed(view()));
}

void tst_SchedulerPage::cleanup()
{
    m_form.reset(); // before the gateway it is bound to
    m_rig.reset();
}

// Opens a table of its own on the file, so only saved changes are seen. A file that does not open
// gives an empty list, the same as a file with no events.
QList<SchedulerEvent> tst_SchedulerPage::fileEvents() const
{
    LocalTable table;
    table.setFileName(m_rig->homeFile(QStringLiteral("scheduler.xml")));
    table.setFields(SchedulerEvent::tableFields());
    return table.open() ? SchedulerEvent::readAll(&table) : QList<SchedulerEvent>();
}

// Gives nullptr for no visible editor and also for two, so a check on the result also proves that
// just one is open.
SchedulerEventDialog *tst_SchedulerPage::openedDialog() const
{
    // One closed earlier may wait for its deletion.
    SchedulerEventDialog *open = nullptr;
    for (SchedulerEventDialog *d : page()->findChildren<SchedulerEventDialog *>()) {
        if (d->isVisible()) {
            if (open)
                return nullptr;
            open = d;
        }
    }
    return open;
}

// Finds the question box by object name among the page's children. After the click it waits until
// the box is gone, not just hidden: the event loop run by qWaitFor() carries out the pending
// deletion, and the next question can't be mistaken for this one.
bool tst_SchedulerPage::answer(const char *question, const char *button) const
{
    auto *box = page()->findChild<QMessageBox *>(QLatin1String(question));
    auto *choice = box ? box->findChild<QPushButton *>(QLatin1String(button)) : nullptr;
    if (!choice || !box->isVisible())
        return false;
    choice->click();
    return QTest::qWaitFor([&] { return !page()->findChild<QMessageBox *>(QLatin1String(question)); });
}

// Scrolls to an hour before the wanted time, then walks down the middle of the viewport to the
// first pixel whose time equals it exactly, and goes 3 pixels further to land inside the slot. A
// null point means no match. QTime wraps at midnight, so the time should be 01:00 or later: 00:30
// would scroll to 23:30.
QPoint tst_SchedulerPage::pointAt(SchedulerDayView *view, const QTime &time)
{
    view->scrollToTime(time.addSecs(-3600));
    const int x = view->viewport()->width() / 2;
    for (int y = 0; y < view->viewport()->height(); ++y)
        if (view->timeAt(QPoint(x, y)).time() == time)
            return QPoint(x, y + 3);
    return {};
}

void tst_SchedulerPage::createAndEditEvent()
{
    // The page opens on today.
    QCOMPARE(view()->selectedDate(), QDate::currentDate());
    QCOMPARE(page()->DateNavigator_Top->selectedDate(), QDate::currentDate());
    SchedulerReminders *reminders = m_rig->gateway->schedulerReminders();
    QTRY_VERIFY(!reminders->nextDue().isValid() && fileEvents().isEmpty());

    // Tomorrow, picked on the navigator.
    const QDate day = QDate::currentDate().addDays(1);
    // The signal is emitted directly, so no date cell has to be located. Tomorrow at 10:00 lies
    // ahead at whatever hour the test runs.
    Q_EMIT page()->DateNavigator_Top->clicked(day);
    QCOMPARE(view()->selectedDate(), day);
    const QPoint slot = pointAt(view(), QTime(10, 0));
    QVERIFY(!slot.isNull());
    QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, slot);
    // The editor is looked up as soon as the double click returns, so the page must open it
    // without blocking; with exec() the click would not return until the editor closed.
    SchedulerEventDialog *dialog = openedDialog();
    QVERIFY(dialog);
    QCOMPARE(QDateTime(dialog->DateEdit_Start->date(), dialog->TimeEdit_Start->time()), QDateTime(day, QTime(10, 0)));
    QVERIFY(dialog->CheckBox_Reminder->isChecked());

    dialog->Edit_Caption->setText(QStringLiteral("FalseConnectDB"));
    dialog->Edit_Location->setText(QStringLiteral("Серверная"));
    dialog->Memo_Message->setPlainText(QStringLiteral("Проверка баз"));
    dialog->TimeEdit_Finish->setTime(QTime(10, 15));
    dialog->SpinEdit_ReminderMinutes->setValue(5);
    dialog->GroupBox_Recurrence->setChecked(true);
    dialog->Radio_Monthly->setChecked(true);
    dialog->Radio_WeekdayOfMonth->setChecked(true);
    // findText() gives -1 for a label that is not in the list, which would leave the combo without
    // a choice, so the labels must match the editor's exactly.
    dialog->Combo_WeekOfMonth->setCurrentIndex(dialog->Combo_WeekOfMonth->findText(QStringLiteral("последний")));
    dialog->Combo_Weekday->setCurrentIndex(dialog->Combo_Weekday->findText(QStringLiteral("пятница")));
    dialog->Radio_EndAfter->setChecked(true);
    dialog->SpinEdit_Count->setValue(6);
    dialog->accept();

    // Read without waiting: the save has to be finished when accept() returns.
    QList<SchedulerEvent> events = fileEvents();
    QCOMPARE(events.size(), 1);
    SchedulerEvent e = events.first();
    QCOMPARE(e.id, 1);
    QCOMPARE(e.type, int(SchedulerEvent::Pattern));
    QCOMPARE(e.caption, QStringLiteral("FalseConnectDB"));
    QCOMPARE(e.location, QStringLiteral("Серверная"));
    QCOMPARE(e.message, QStringLiteral("Проверка баз"));
    // The start stays on the picked day even if that is no last Friday. Picked on 2 March 2026,
    // the series would still have its first occurrence on Friday 27 March.
    QCOMPARE(e.start, QDateTime(day, QTime(10, 0)));
    QCOMPARE(e.finish, QDateTime(day, QTime(10, 15)));
    QVERIFY(e.hasReminder());
    QCOMPARE(e.reminderMinutes, 5);
    // "последний" and "пятница" become BYDAY=-1FR, the end after 6 times becomes COUNT=6, and the
    // untouched interval is left out of the rule.
    QCOMPARE(e.recurrenceInfo, QByteArray("RRULE:FREQ=MONTHLY;BYDAY=-1FR;COUNT=6"));

    // The running reminders follow the table.
    const QList<SchedulerOccurrence> first = SchedulerRecurrence::occurrences(e, QDateTime::currentDateTime(), {}, 1);
    QCOMPARE(first.size(), 1);
    QTRY_COMPARE(reminders->nextDue(), first.first().reminderTime());

    // Opened again on an occurrence shown that day (the first one, at its start).
    const QDate shown = first.first().start.date();
    // The other navigator is used this time, so both are shown to move the view.
    Q_EMIT page()->DateNavigator_Bottom->clicked(shown);
    QTRY_COMPARE(view()->occurrences().size(), 1);
    // The occurrence starts at 10:00, so scrolling to 09:00 brings its rectangle into the viewport
    // before its centre is clicked.
    view()->scrollToTime(QTime(9, 0));
    QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, view()->occurrenceRect(0).center());
    QVERIFY(answer("SchedulerOpenQuestion", "Button_Series"));
    dialog = openedDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->Edit_Caption->text(), QStringLiteral("FalseConnectDB"));
    QVERIFY(dialog->GroupBox_Recurrence->isChecked());
    QVERIFY(dialog->Radio_Monthly->isChecked());
    QVERIFY(dialog->Radio_WeekdayOfMonth->isChecked());
    // The item's data is the week number of the rule, -1 for the last one, as in BYDAY=-1FR.
    QCOMPARE(dialog->Combo_WeekOfMonth->currentData().toInt(), -1);
    QCOMPARE(dialog->SpinEdit_Count->value(), 6);

    dialog->Edit_Caption->setText(QStringLiteral("TrueConnectDB"));
    dialog->Radio_Weekly->setChecked(true);
    dialog->SpinEdit_Interval->setValue(2);
    // Index 0 is Monday and 4 is Friday, giving BYDAY=MO,FR; the other boxes are cleared
    // explicitly, whatever the editor had ticked.
    for (int d = 0; d < 7; ++d)
        dialog->CheckBox_WeekDays.at(d)->setChecked(d == 0 || d == 4);
    // Choosing an end date drops COUNT from the rule, although the count box still holds 6. UNTIL
    // is written as 23:59:59 of the chosen day, so an occurrence on that day still belongs to the
    // series.
    dialog->Radio_EndOn->setChecked(true);
    dialog->DateEdit_Until->setDate(QDate(2031, 3, 1));
    dialog->CheckBox_Reminder->setChecked(false);
    dialog->accept();

    events = fileEvents();
    QCOMPARE(events.size(), 1);
    e = events.first();
    QCOMPARE(e.id, 1);
    QCOMPARE(e.caption, QStringLiteral("TrueConnectDB"));
    QVERIFY(!e.hasReminder());
    QCOMPARE(e.recurrenceInfo, QByteArray("RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR;UNTIL=20310301T235959"));
    // This is the only event, so with its reminder off nothing is left to be due.
    QTRY_VERIFY(!reminders->nextDue().isValid());

    // "Новый Event" switches the grouping; with no resources it looks the same.
    QTest::mouseClick(page()->cxButton3_NewEvent, Qt::LeftButton);
    QCOMPARE(view()->grouping(), SchedulerDayView::GroupByResource);
    QTest::mouseClick(page()->cxButton3_NewEvent, Qt::LeftButton);
    QCOMPARE(view()->grouping(), SchedulerDayView::NoGrouping);
}

void tst_SchedulerPage::deleteOccurrenceAndSeries()
{
    // Saves through the data module's own table, not a second one on the file; the view is
    // expected to pick the row up from there.
    SchedulerCalendar calendar(m_rig->shell->dataModule()->ClientDataSet_Scheduler);
    SchedulerEvent pattern;
    pattern.type = SchedulerEvent::Pattern;
    pattern.start = QDateTime(QDate(2026, 3, 2), QTime(10, 0));
    pattern.finish = QDateTime(QDate(2026, 3, 2), QTime(11, 0));
    pattern.caption = QStringLiteral("FalseConnectDB");
    // Five daily occurrences, 2 to 6 March; each step below uses another day of them.
    pattern.setRecurrence(QStringLiteral("FREQ=DAILY;COUNT=5"), {});
    // save() takes a pointer, and pattern.id is read after it as the parent of the changed
    // occurrence.
    QVERIFY(calendar.save(&pattern));

    // Delete acts on the selection, so the occurrence is clicked first. The click goes to the
    // viewport, the key to the view itself. A failing check here returns only from the lambda, so
    // the caller has to ask currentTestFailed() before going on.
    const auto removeOn = [this](const QDate &date, const char *button) {
        view()->setSelectedDate(date);
        QTRY_COMPARE(view()->occurrences().size(), 1);
        view()->scrollToTime(QTime(9, 0));
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, view()->occurrenceRect(0).center());
        QCOMPARE(view()->selectedIndex(), 0);
        QTest::keyClick(view(), Qt::Key_Delete);
        QVERIFY(answer("SchedulerRemoveQuestion", button));
    };

    // One occurrence changed on its own: a row of its own.
    view()->setSelectedDate(QDate(2026, 3, 3));
    QTRY_COMPARE(view()->occurrences().size(), 1);
    view()->scrollToTime(QTime(9, 0));
    QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, view()->occurrenceRect(0).center());
    QVERIFY(answer("SchedulerOpenQuestion", "Button_Occurrence"));
    SchedulerEventDialog *dialog = openedDialog();
    QVERIFY(dialog);
    // A single occurrence can't carry a rule of its own, so the editor hides that group.
    QVERIFY(dialog->GroupBox_Recurrence->isHidden());
    dialog->Edit_Caption->setText(QStringLiteral("TrueConnectDB"));
    dialog->TimeEdit_Start->setTime(QTime(15, 0));
    dialog->TimeEdit_Finish->setTime(QTime(15, 30));
    dialog->accept();
    QList<SchedulerEvent> events = fileEvents();
    QCOMPARE(events.size(), 2);
    QCOMPARE(events.at(0).caption, QStringLiteral("FalseConnectDB"));
    QCOMPARE(events.at(1).type, int(SchedulerEvent::ChangedOccurrence));
    QCOMPARE(events.at(1).parentId.toInt(), pattern.id);
    // Occurrences are counted from 0: 2 March is 0, so 3 March is 1.
    QCOMPARE(events.at(1).recurrenceIndex.toInt(), 1);
    QCOMPARE(events.at(1).caption, QStringLiteral("TrueConnectDB"));
    QCOMPARE(events.at(1).start, QDateTime(QDate(2026, 3, 3), QTime(15, 0)));
    QTRY_COMPARE(view()->occurrences().first().start.time(), QTime(15, 0));

    removeOn(QDate(2026, 3, 4), "Button_Occurrence");
    if (QTest::currentTestFailed())
        return;
    events = fileEvents();
    // No third row: the removed day is noted in the pattern as an EXDATE with the start it would
    // have had, 4 March at 10:00.
    QCOMPARE(events.size(), 2);
    QCOMPARE(events.first().recurrenceInfo, QByteArray("RRULE:FREQ=DAILY;COUNT=5\nEXDATE:20260304T100000"));
    QTRY_VERIFY(view()->occurrences().isEmpty());

    // The series goes with its changed occurrence.
    removeOn(QDate(2026, 3, 5), "Button_Series");
    // Asked on 5 March, the removal takes both rows, the pattern and the changed occurrence of 3
    // March.
    QVERIFY(fileEvents().isEmpty());
    QTRY_VERIFY(view()->occurrences().isEmpty());
}

QTEST_MAIN(tst_SchedulerPage)
#include "tst_schedulerpage.moc"
