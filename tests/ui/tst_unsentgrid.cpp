// The grid of the unsent queue on "Рассылка SMS", used through the view as a
// user does: a cell edited, a row deleted and the file read again with the
// navigator; every change reaches unsentsms.xml at once.

#include <QtTest>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>

#include "GridView.h"
#include "LocalTable.h"
#include "LocalTableModel.h"
#include "Shell.h"
#include "SpamSmsPage.h"
#include "TDataModule2.h"
#include "TForm1.h"
#include "UnsentQueue.h"

// Each test works on a home directory of its own holding the three initial rows, and compares the
// file with the rows it expects. The navigator buttons are clicked directly, while cells are
// edited by keyboard.
class tst_UnsentGrid : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void editCell_data();
    void editCell();
    void dateAndFileNameStay();
    void deleteRow();
    void refreshReadsFile();
    void navigatorMoves();

private:
    QList<UnsentQueue::Row> onDisk() const;
    void writeFile(const QList<UnsentQueue::Row> &rows);
    GridView *grid() const { return m_form->spamSmsPage->cxGrid_UnsentSms; }

    // The order of the members matters: destroyed in reverse, they go from the form down to the
    // directory, as in cleanup().
    QScopedPointer<QTemporaryDir> m_home;
    QScopedPointer<Shell> m_shell;
    QScopedPointer<UnsentQueue> m_queue;
    QScopedPointer<TForm1> m_form;
};

// The values follow the grid's columns: 0 date, 1 number, 2 text, 3 file name. The middle row is
// the one edited and deleted, so a change that hits a neighbour shows up.
const QList<UnsentQueue::Row> initialRows = {
    { QStringLiteral("10:00:00 01:02:2026"), QStringLiteral("+79160000001"), QStringLiteral("one"), QStringLiteral("1.sms") },
    { QStringLiteral("10:00:01 01:02:2026"), QStringLiteral("8916wrong"), QStringLiteral("two"), QStringLiteral("2.sms") },
    { QStringLiteral("10:00:02 01:02:2026"), QStringLiteral("+79160000003"), QStringLiteral("three"), QStringLiteral("3.sms") },
};

// Builds the file anew through a table of its own. The values must be given in the order of
// UnsentQueue::fields(). A failed check returns only from this helper, not from the test that
// called it.
void tst_UnsentGrid::writeFile(const QList<UnsentQueue::Row> &rows)
{
    LocalTable table;
    table.setFileName(m_home->filePath(QStringLiteral("unsentsms.xml")));
    table.setFields(UnsentQueue::fields());
    QVERIFY(table.create());
    for (const auto &r : rows)
        QVERIFY(table.appendRow({ r.data, r.nomer, r.textSms, r.nameFile }));
    QVERIFY(table.close());
}

// Reads through a separate table and not the grid's model, so an edit still held in memory does
// not count. If the file can't be opened, the list is empty.
QList<UnsentQueue::Row> tst_UnsentGrid::onDisk() const
{
    LocalTable table;
    table.setFileName(m_home->filePath(QStringLiteral("unsentsms.xml")));
    table.setFields(UnsentQueue::fields());
    QList<UnsentQueue::Row> rows;
    if (table.open()) {
        for (int i = 0; i < table.rowCount(); ++i)
            rows.append({ table.valueAt(i, 0).toString(), table.valueAt(i, 1).toString(),
                          table.valueAt(i, 2).toString(), table.valueAt(i, 3).toString() });
    }
    return rows;
}

void tst_UnsentGrid::init()
{
    m_home.reset(new QTemporaryDir);
    QVERIFY(m_home->isValid());
    // The home directory and its file must be in place before the shell and its data module are
    // created, because the grid is expected to show the three rows right away.
    qputenv("PELICAR_HOME", m_home->path().toUtf8());
    writeFile(initialRows);
    m_shell.reset(new Shell);
    m_shell->createDataModule();
    // The queue sits on the same table as the grid, which lets the tests check that it follows the
    // grid's changes without being read again.
    m_queue.reset(new UnsentQueue(m_shell->dataModule()->ClientDataSet_UnsentSms));
    m_form.reset(new TForm1(m_shell.data()));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.data()));
    QCOMPARE(grid()->model()->rowCount(), 3);
}

void tst_UnsentGrid::cleanup()
{
    m_form.reset();
    m_queue.reset();
    m_shell.reset();
    m_home.reset();
}

void tst_UnsentGrid::editCell_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::newRow("number") << 1 << QStringLiteral("+79160000002");
    QTest::newRow("text") << 2 << QStringLiteral("исправленный текст");
}

void tst_UnsentGrid::editCell()
{
    QFETCH(int, column);
    QFETCH(QString, typed);
    const QModelIndex cell = grid()->model()->index(1, column);
    grid()->setFocus();
    grid()->setCurrentIndex(cell);
    QTest::keyClick(grid(), Qt::Key_F2);
    // The open editor is a child of the grid's viewport; finding one proves that F2 started the
    // edit.
    auto *editor = grid()->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    editor->selectAll();
    editor->insert(typed); // typed into the cell editor (keyClicks takes Latin-1 only)
    QTest::keyClick(editor, Qt::Key_Return);

    // The delegate commits the editor's text when the event loop runs.
    QTRY_COMPARE(grid()->model()->data(cell).toString(), typed);
    // Only the one field of row 1 may differ; comparing whole lists also catches a lost or
    // reordered row.
    QList<UnsentQueue::Row> expected = initialRows;
    (column == 1 ? expected[1].nomer : expected[1].textSms) = typed;
    QTRY_COMPARE(onDisk(), expected);
}

void tst_UnsentGrid::dateAndFileNameStay()
{
    for (int column : { 0, 3 }) {
        const QModelIndex cell = grid()->model()->index(0, column);
        // Checked twice: the model must not offer the cell for editing, and F2 must open no
        // editor.
        QVERIFY(!(grid()->model()->flags(cell) & Qt::ItemIsEditable));
        grid()->setCurrentIndex(cell);
        QTest::keyClick(grid(), Qt::Key_F2);
        QVERIFY(!grid()->viewport()->findChild<QLineEdit *>());
    }
    // Lets pending events run first, so that a late write would show in the comparison.
    QCoreApplication::processEvents();
    QCOMPARE(onDisk(), initialRows);
}

void tst_UnsentGrid::deleteRow()
{
    grid()->setCurrentIndex(grid()->model()->index(1, 1));
    // Deleted without a question.
    m_form->spamSmsPage->NavDelete->click();
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(grid()->model()->rowCount(), 2);
    QTRY_COMPARE(onDisk(), (QList<UnsentQueue::Row>{ initialRows.at(0), initialRows.at(2) }));
    QCOMPARE(m_queue->rowCount(), 2);
    // The current row stays at 1, which is now the former third row, so the cursor does not jump
    // after a deletion.
    QCOMPARE(grid()->currentIndex().row(), 1);
}

void tst_UnsentGrid::refreshReadsFile()
{
    // Another program (or a person) changed the file meanwhile.
    const QList<UnsentQueue::Row> changed = { initialRows.at(2),
                                              { QStringLiteral("t"), QStringLiteral("+7"), QStringLiteral("new"),
                                                QStringLiteral("n.sms") } };
    // Writes two rows behind the back of the table the grid holds open. The grid keeps its three
    // rows until the refresh button is clicked.
    writeFile(changed);
    QCOMPARE(grid()->model()->rowCount(), 3);
    m_form->spamSmsPage->NavRefresh->click();
    QCOMPARE(grid()->model()->rowCount(), 2);
    QCOMPARE(grid()->model()->data(grid()->model()->index(1, 2)).toString(), QStringLiteral("new"));
    QCOMPARE(m_queue->row(0), changed.at(0));
    QCoreApplication::processEvents();
    // The refresh must only read: had it saved the old rows first, the other program's changes
    // would be gone.
    QCOMPARE(onDisk(), changed);
}

void tst_UnsentGrid::navigatorMoves()
{
    SpamSmsPage *page = m_form->spamSmsPage;
    // The current row goes 2, 2, 1, 0, 1 through the clicks below.
    page->NavLast->click();
    QCOMPARE(grid()->currentIndex().row(), 2);
    page->NavNext->click(); // stays on the last row
    QCOMPARE(grid()->currentIndex().row(), 2);
    page->NavPrior->click();
    QCOMPARE(grid()->currentIndex().row(), 1);
    page->NavFirst->click();
    QCOMPARE(grid()->currentIndex().row(), 0);
    page->NavNext->click();
    QCOMPARE(grid()->currentIndex().row(), 1);
}

QTEST_MAIN(tst_UnsentGrid)
#include "tst_unsentgrid.moc"
