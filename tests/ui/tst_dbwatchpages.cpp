// The window's pages of the database watch, the SQL status table and the
// SQL outbox, bound to a gateway as main() binds them, under the offscreen
// platform.

#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>

#include "ActivityLog.h"
#include "ConnectDbPage.h"
#include "GeneralSettingsPage.h"
#include "GridView.h"
#include "LocalTable.h"
#include "LocalTableModel.h"
#include "Settings.h"
#include "GatewayRig.h"
#include "SpamSmsPage.h"
#include "SqlOutbox.h"
#include "SqlOutboxPage.h"
#include "SqlStatusPage.h"
#include "TDataModule2.h"
#include "TForm1.h"

// A new rig and a new window are made for each test function, so rows, settings and memo lines
// left by one are not seen through the objects of the next. The tests act on the window's controls
// and then look at the other end: the file, the setting or the memo line.
class tst_DbWatchPages : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void connectDbListEditedInWindow();
    void adminListEditedInWindow();
    void sqlStatusPage();
    void testConnectUsesThePage();
    void sqlOutboxPage();
    void windowRespondsDuringSlowProbe();

private:
    // Opens the cell's editor, types the text and confirms with Enter.
    static void typeInto(GridView *grid, int row, int column, const QString &text);
    // Reads a file of the rig's program folder as UTF-8 text.
    QString fileText(const QString &name) const;
    QString memo() const { return m_form->cxMemo_Log->toPlainText(); }

    // Holds the shell and the gateway the window works with. It is declared before the window, so
    // that even without cleanup() the window would be destroyed first.
    QScopedPointer<GatewayRig> m_rig;
    QScopedPointer<TForm1> m_form;
};

void tst_DbWatchPages::init()
{
    m_rig.reset(new GatewayRig);
    // A failed check in init() makes Qt Test skip the test function, so no test runs without its
    // temporary folder.
    QVERIFY(m_rig->dir.isValid());
    m_rig->build();
    m_form.reset(new TForm1(m_rig->shell.get(), m_rig->gateway.get()));
    m_form->show();
    // The tests send mouse and key events to the widgets, which need a window that is already
    // exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_form.data()));
}

void tst_DbWatchPages::cleanup()
{
    m_form.reset(); // before the gateway it is bound to
    m_rig.reset();
}

// The checks in here return from this helper alone: after a failure the caller goes on with its
// next line, though the test is already recorded as failed.
void tst_DbWatchPages::typeInto(GridView *grid, int row, int column, const QString &text)
{
    const QModelIndex index = grid->model()->index(row, column);
    QVERIFY(index.isValid());
    grid->setCurrentIndex(index);
    grid->edit(index);
    // The view hands out the open editor as the widget of its index. The cast gives null when no
    // editor opened or when it is not a line edit.
    auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(index));
    QVERIFY2(editor, "no editor for the cell");
    // With the old text selected, the insertion replaces it instead of adding to it.
    editor->selectAll();
    editor->insert(text); // keyClicks takes Latin-1 only
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate may commit on Enter only once the event loop runs, so the model is polled until
    // it holds the text. When this returns normally, the caller can read the cell or type into the
    // next one.
    QTRY_COMPARE(grid->model()->data(index).toString(), text);
}

QString tst_DbWatchPages::fileText(const QString &name) const
{
    // A file that cannot be opened gives a null string, so a caller that polls for some text sees
    // it as not there yet and tries again.
    QFile file(m_rig->homeFile(name));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void tst_DbWatchPages::connectDbListEditedInWindow()
{
    ConnectDbPage *page = m_form->connectDbPage;
    m_form->cxPageControl1->setCurrentWidget(page);
    GridView *grid = page->cxGrid_ConnectDB;
    QCOMPARE(grid->model()->rowCount(), 0);

    // The click alone must add the row and open its first cell; the helper below then works on a
    // row that exists.
    QTest::mouseClick(page->cxButton_ConnectDbNewRow, Qt::LeftButton);
    QCOMPARE(grid->model()->rowCount(), 1);
    // The new row's first cell is open for typing.
    QVERIFY(grid->indexWidget(grid->model()->index(0, 0)));
    typeInto(grid, 0, 0, QStringLiteral("TCP"));
    // The password is there for two checks further down: masked in what the grid displays,
    // unchanged in what the file stores.
    typeInto(grid, 0, 1, QStringLiteral("Host=127.0.0.1;Port=5432;Password=s3cret"));
    typeInto(grid, 0, 2, QStringLiteral("База склада"));

    // The check's own columns stay read-only.
    QVERIFY(!(grid->model()->flags(grid->model()->index(0, 3)) & Qt::ItemIsEditable));
    // Column 3 takes the result of a check, as the slow probe test below shows, so typing there
    // must not be possible.
    QVERIFY(!(grid->model()->flags(grid->model()->index(0, 5)) & Qt::ItemIsEditable));

    // The grid shows the password masked.
    auto *delegate = qobject_cast<QStyledItemDelegate *>(grid->itemDelegateForIndex(grid->model()->index(0, 1)));
    QVERIFY(delegate);
    // Masking happens in the delegate's display text. The model still returns the full string,
    // which is passed in here, and just the value after Password= becomes three asterisks.
    QCOMPARE(delegate->displayText(grid->model()->index(0, 1).data(), QLocale()),
             QStringLiteral("Host=127.0.0.1;Port=5432;Password=***"));

    // Each change reaches connectDB.xml.
    QTRY_VERIFY(fileText(QStringLiteral("connectDB.xml")).contains(QStringLiteral("База склада")));
    // A separate table object reads the file again with the same field list, so the values
    // compared come from the disk and not from the model behind the grid.
    LocalTable table;
    table.setFileName(m_rig->homeFile(QStringLiteral("connectDB.xml")));
    table.setFields(TDataModule2::connectDbFields());
    QVERIFY(table.open());
    QCOMPARE(table.rowCount(), 1);
    QCOMPARE(table.valueAt(0, 0).toString(), QStringLiteral("TCP"));
    // The stored connection string keeps the real password: the mask must never be written back
    // over it.
    QCOMPARE(table.valueAt(0, 1).toString(), QStringLiteral("Host=127.0.0.1;Port=5432;Password=s3cret"));
    QCOMPARE(table.valueAt(0, 2).toString(), QStringLiteral("База склада"));

    // A second row goes after the first.
    QTest::mouseClick(page->cxButton_ConnectDbNewRow, Qt::LeftButton);
    // Row index 1 with the first row still in place: a new row is appended, not inserted above.
    // The other cells of this row stay empty, and it is saved all the same.
    typeInto(grid, 1, 2, QStringLiteral("Вторая"));
    QTRY_VERIFY(fileText(QStringLiteral("connectDB.xml")).contains(QStringLiteral("Вторая")));
    QCOMPARE(m_rig->shell->dataModule()->ClientDataSet_ConnectDB->rowCount(), 2);
}

void tst_DbWatchPages::adminListEditedInWindow()
{
    GeneralSettingsPage *page = m_form->generalSettingsPage;
    // Index 4 is the settings page, which contains the inner page control selected on the next
    // line. Both have to be switched before the grid can be seen and clicked.
    m_form->cxPageControl1->setCurrentIndex(4);
    m_form->cxPageControl2->setCurrentWidget(page);
    GridView *grid = page->cxGrid_AdminDB;
    QTest::mouseClick(page->cxButton_AdminDbNewRow, Qt::LeftButton);
    QCOMPARE(grid->model()->rowCount(), 1);
    // Columns 0 and 2 are filled and column 1 is left alone, so the file check also covers a row
    // with a gap.
    typeInto(grid, 0, 0, QStringLiteral("+79001234567"));
    typeInto(grid, 0, 2, QStringLiteral("Дежурный"));

    QTRY_VERIFY(fileText(QStringLiteral("AdminDB.xml")).contains(QStringLiteral("Дежурный")));
    // As with the connection list, the file is read back through its own table object, with the
    // field list of this table.
    LocalTable table;
    table.setFileName(m_rig->homeFile(QStringLiteral("AdminDB.xml")));
    table.setFields(TDataModule2::adminDbFields());
    QVERIFY(table.open());
    QCOMPARE(table.rowCount(), 1);
    QCOMPARE(table.valueAt(0, 0).toString(), QStringLiteral("+79001234567"));
    QCOMPARE(table.valueAt(0, 2).toString(), QStringLiteral("Дежурный"));
}

void tst_DbWatchPages::sqlStatusPage()
{
    SqlStatusPage *page = m_form->sqlStatusPage;
    // Qt's drivers and the earlier names of those Qt has.
    QStringList drivers;
    for (int i = 0; i < page->edtDriverID->count(); ++i)
        drivers << page->edtDriverID->itemText(i);
    QVERIFY2(drivers.contains(QStringLiteral("QSQLITE")), qPrintable(drivers.join(u',')));
    QVERIFY2(drivers.contains(QStringLiteral("SQLite")), qPrintable(drivers.join(u',')));
    // The list must accept names it does not contain; the connection test below relies on it to
    // enter an unknown driver.
    QVERIFY(page->edtDriverID->isEditable());
    QCOMPARE(page->edtPassword->echoMode(), QLineEdit::Password);

    QStringList texts;
    // The two notes are looked up by their text among the labels of the page, so moving them
    // within the page does not break the test, but changing a character does.
    for (const QLabel *l : page->findChildren<QLabel *>())
        texts << l->text();
    QVERIFY(texts.contains(
        QStringLiteral("Внимание !!! Программа не отслеживает уникальность идентификаторов SMS сообщений !!!")));
    QVERIFY(texts.contains(
        QStringLiteral("data (datetime); nomer(string100); id(string100); status(string100); body(string200)")));
    QCOMPARE(page->Button_TestConnectTuSQL->text(), QStringLiteral("Test Connect to SQL"));

    // The time-outs are settings with their defaults, edited on the page.
    QCOMPARE(page->edtConnectTimeout->value(), 5);
    QCOMPARE(page->edtRetryInterval->value(), 30);
    // A change in the editor reaches the setting at once, without the save button: 30 becomes 45
    // here and the setting reads 45 on the next line.
    page->edtRetryInterval->setValue(45);
    QCOMPARE(m_rig->shell->settings()->number("sqlRetryInterval"), 45);
    QCOMPARE(m_form->connectDbPage->cxSpinEdit_ConnectDbTimeout->value(), 10);
}

void tst_DbWatchPages::testConnectUsesThePage()
{
    SqlStatusPage *page = m_form->sqlStatusPage;
    // The name comes back at the end of the result line in the memo, which is how the two attempts
    // in this test are told apart.
    page->edtName->setText(QStringLiteral("status"));
    // SQLite is not the name of a Qt driver; that is QSQLITE. Success here therefore also shows
    // that the earlier name is translated before the connection is opened.
    page->edtDriverID->setEditText(QStringLiteral("SQLite"));
    // The file need not exist beforehand, since SQLite creates a missing database on opening. It
    // lies in the rig's folder.
    page->edtDatabase->setText(m_rig->homeFile(QStringLiteral("status.sqlite")));
    QTest::mouseClick(page->Button_TestConnectTuSQL, Qt::LeftButton);
    // The result is polled for, because the click may return before the attempt has finished. The
    // memo text is printed if the line does not come.
    QTRY_VERIFY2(memo().contains(QStringLiteral("Соединение с БД SQL успешно. status")), qPrintable(memo()));

    // A driver nobody has: the failure line, and the window goes on.
    page->edtName->setText(QStringLiteral("other"));
    page->edtDriverID->setEditText(QStringLiteral("NoSuchDriver"));
    QTest::mouseClick(page->Button_TestConnectTuSQL, Qt::LeftButton);
    QTRY_VERIFY2(memo().contains(QStringLiteral("Соединение с БД SQL НЕ успешно. other")), qPrintable(memo()));
}

void tst_DbWatchPages::sqlOutboxPage()
{
    SqlOutboxPage *page = m_form->sqlOutboxPage;
    QTabWidget *tabs = m_form->cxPageControl2;
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i)
        captions << tabs->tabText(i);
    // On failure the captions found are printed, which shows at once whether the page is missing
    // or just renamed.
    QVERIFY2(captions.contains(QStringLiteral("SQL очередь")), qPrintable(captions.join(u',')));

    // The defaults of section SQLOutbox.
    QVERIFY(!page->CheckBox_SQLOutbox->isChecked());
    QVERIFY(page->CheckBox_SameConnection->isChecked());
    QCOMPARE(page->CheckBox_SameConnection->text(), QStringLiteral("Соединение как для статусов (страница «Status SMS to SQL»)"));
    QCOMPARE(page->edtTablePrefix->text(), QStringLiteral("pelicar_"));
    QCOMPARE(page->edtBatchSize->value(), 5);
    QCOMPARE(page->edtLeaseSeconds->value(), 120);
    QCOMPARE(page->edtPollSeconds->value(), 10);
    QCOMPARE(page->edtMaxAttempts->value(), 5);
    QCOMPARE(page->edtPassword->echoMode(), QLineEdit::Password);
    // The gateway name has a placeholder, so an empty field still tells the user something.
    QVERIFY(!page->edtGatewayName->placeholderText().isEmpty());

    // The connection fields of its own only when not shared with the statuses.
    QVERIFY(!page->edtServer->isEnabled());
    // Unticking the box must do two things together: enable the page's own connection fields and
    // store the flag, which the next two checks read from the field and from the setting.
    page->CheckBox_SameConnection->setChecked(false);
    QVERIFY(page->edtServer->isEnabled());
    QVERIFY(!m_rig->shell->settings()->flag("sqlOutboxSameConnection"));
    page->edtPassword->setText(QStringLiteral("outbox-secret"));
    QCOMPARE(m_rig->shell->settings()->text("sqlOutboxPassword"), QStringLiteral("outbox-secret"));

    // Tables that could not be created: the statements for the owner, for
    // the driver and prefix on the page.
    QCOMPARE(page->Button_CreateTables->text(), QStringLiteral("Создать таблицы"));
    QVERIFY(page->Memo_CreateStatements->isHidden());
    // The driver and the prefix are changed on the page and nothing else is called, so the script
    // that follows proves that createScript() uses the current page values. AUTO_INCREMENT is
    // MySQL's word for a self-numbering column, and site_ gives site_outbox and site_inbox.
    page->edtDriverID->setEditText(QStringLiteral("MySQL"));
    page->edtTablePrefix->setText(QStringLiteral("site_"));
    const QString script = m_rig->gateway->sqlOutbox()->createScript();
    QVERIFY2(script.startsWith(QStringLiteral("CREATE TABLE IF NOT EXISTS site_outbox (")), qPrintable(script));
    QVERIFY(script.contains(QStringLiteral("AUTO_INCREMENT")));
    QVERIFY(script.contains(QStringLiteral("CREATE TABLE IF NOT EXISTS site_inbox (")));
    // The signal is emitted by hand, so no server has to refuse the creation; what is tested is
    // the page's reaction, which is to show the memo with the script unchanged.
    emit m_rig->gateway->sqlOutbox()->tablesMissing(script);
    QVERIFY(!page->Memo_CreateStatements->isHidden());
    QCOMPARE(page->Memo_CreateStatements->toPlainText(), script);
    // A prefix that could carry SQL gives no statements at all.
    page->edtTablePrefix->setText(QStringLiteral("x; DROP TABLE t; --"));
    // The prefix becomes part of table names, which cannot be passed as bound values, so an
    // unsuitable one has to stop the script altogether. An empty result is the sign of that.
    QVERIFY(m_rig->gateway->sqlOutbox()->createScript().isEmpty());
    // The password typed above must not turn up in the memo through a logged setting change.
    QVERIFY(!memo().contains(QStringLiteral("outbox-secret")));
}

void tst_DbWatchPages::windowRespondsDuringSlowProbe()
{
    // Accepts connections (the kernel does) and never answers.
    QTcpServer silent;
    // Port 0 lets the system pick a free port, which is then put into the address of the row, so
    // parallel runs do not collide.
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    // The row goes straight into the table of the data module; the grid editing is covered by
    // another test.
    QVERIFY(m_rig->shell->dataModule()->ClientDataSet_ConnectDB->appendRow(
        { QStringLiteral("HTTP"), QStringLiteral("Url=http://127.0.0.1:%1/").arg(silent.serverPort()),
          QStringLiteral("молчун") }));
    // The time-out is taken from the page when the probe runs.
    m_form->connectDbPage->cxSpinEdit_ConnectDbTimeout->setValue(1);
    QCOMPARE(m_rig->shell->settings()->number("connectDbTimeout"), 1);

    QLabel *last = m_form->spamSmsPage->cxLabel10_LastCheckConnectDB;
    // The label holds dashes until a check has been started; the click below must replace them
    // immediately.
    QCOMPARE(last->text(), QStringLiteral("---"));
    // Ticks of the window's thread while the probe runs.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [this, &ticks] {
        // A tick counts only while the finish line is missing from the memo, so ticks after the
        // probe cannot hide a window that was frozen during it.
        ticks += memo().contains(QStringLiteral("Финиш ручной проверки коннекта DB. ")) ? 0 : 1;
    });
    timer.start(20);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(m_form->spamSmsPage->cxButton2, Qt::LeftButton);
    // No event loop runs between the click and this line, so the start line and the new label text
    // must be written within the click itself.
    QVERIFY(memo().contains(QStringLiteral("Старт ручной проверки коннекта DB. ")));
    QVERIFY(last->text() != QStringLiteral("---"));

    // While the probe waits, the window keeps handling events and input.
    QTest::qWait(300);
    // After 300 ms of a 1 s time-out the probe must still be waiting. Otherwise the input below
    // would not be tested against a running probe.
    QVERIFY(!memo().contains(QStringLiteral("Финиш ручной проверки коннекта DB. ")));
    // An edit on another page must go through to its setting while the probe is pending.
    m_form->sqlStatusPage->edtServer->setText(QStringLiteral("db.local"));
    QCOMPARE(m_rig->shell->settings()->text("edtServer"), QStringLiteral("db.local"));

    QTRY_VERIFY_WITH_TIMEOUT(memo().contains(QStringLiteral("Финиш ручной проверки коннекта DB. ")), 8000);
    // The lower bound lies a little under the 1 s time-out. A probe that gave up at once, for
    // instance on a refused connection, would fail here and not pass as a quick failure.
    QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
    // Not the default 10 s.
    QVERIFY2(clock.elapsed() < 9000, qPrintable(QString::number(clock.elapsed())));
    // A 20 ms timer could fire some fifteen times in the 300 ms above. Two ticks are enough to
    // show a live event loop without depending on the speed of the machine.
    QVERIFY2(ticks >= 2, qPrintable(QString::number(ticks)));
    QVERIFY(memo().contains(QStringLiteral("Коннект. HTTP / Url=http://127.0.0.1:%1/ - НЕуспешно").arg(silent.serverPort())));
    // The result is also written to column 3 of the row that was probed, where the grid shows it.
    const QModelIndex status = m_form->connectDbPage->DataSource_ConnectDB->index(0, 3);
    QCOMPARE(status.data().toString(), QStringLiteral("НЕуспешно"));
}

QTEST_MAIN(tst_DbWatchPages)
#include "tst_dbwatchpages.moc"
