// The main window as a user sees it, started as main() starts it under the
// offscreen platform: the memo's height, grid columns that show their
// captions and values whole, the window's place kept in a file of its own
// and pulled onto the screen, rows of the user's lists deleted after a
// question, and Qt's standard buttons in Russian.

#include "ActivityLog.h"
#include "GeneralSettingsPage.h"
#include "GridView.h"
#include "IniFile.h"
#include "LocalTable.h"
#include "ModemControl.h"
#include "ModemPageLogic.h"
#include "Settings.h"
#include "GatewayRig.h"
#include "StandardTranslations.h"
#include "TDataModule2.h"
#include "TForm1.h"
#include "VersionSettingsBox.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QSystemTrayIcon>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {
// Brings the pages that hold widget to the front, page within page.
void showPageOf(QWidget *widget)
{
    // A QTabWidget keeps its pages in an inner stack, so the tab widget is the parent of a page's
    // parent. The walk goes from the widget outwards and switches each tab widget it passes. The
    // indexOf() test skips children of a tab widget that are not pages, such as its tab bar.
    for (QWidget *w = widget; w && w->parentWidget(); w = w->parentWidget()) {
        QWidget *stack = w->parentWidget();
        if (auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget()); tabs && tabs->indexOf(w) >= 0)
            tabs->setCurrentWidget(w);
    }
}
} // namespace

// Each test gets a fresh rig from init(), may put files into its home folder, and then calls
// start() to build the program and show the window. A file written after start() would come too
// late to affect how the window opens.
class tst_WindowLayout : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void memoHeightAtStart();
    void columnsShowCaptions();
    void columnsFitUsualValues();
    void tooltipIsWholeCell();
    void modemInfoCaptionsWhole();
    void geometryRestored();
    void positionOutsideScreensCentres();
    void positionPulledOntoScreen();
    void placementWrittenAtExit();
    void rowsDeleted_data();
    void rowsDeleted();
    void generalSettingsFit();
    void standardButtonsInRussian();
    void programIcon();

private:
    void writePlacement(const QByteArray &content);
    void start();
    QString iniPath() const { return m_rig->homeFile(QStringLiteral("utils.ini")); }

    // The rig is declared before the form because members are destroyed in reverse order: the
    // form, which holds plain pointers to the rig's shell and gateway, has to go first.
    std::unique_ptr<GatewayRig> m_rig;
    std::unique_ptr<TForm1> m_form;
};

// The rig is made here but not built, which leaves a test the chance to write window.ini before
// the program starts.
void tst_WindowLayout::init()
{
    m_rig = std::make_unique<GatewayRig>();
    QVERIFY(m_rig->dir.isValid());
}

void tst_WindowLayout::cleanup()
{
    // The same order as for the members: the form goes while the shell and the gateway it points
    // to are alive.
    m_form.reset();
    m_rig.reset();
}

// Returns once the window is exposed, so that sizes, column widths and positions read afterwards
// come from a finished layout.
void tst_WindowLayout::start()
{
    m_rig->build();
    m_form = std::make_unique<TForm1>(m_rig->shell.get(), m_rig->gateway.get());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void tst_WindowLayout::memoHeightAtStart()
{
    start();
    QCOMPARE(m_form->size(), QSize(784, 517));
    QCOMPARE(m_form->cxMemo_Log->height(), 111);
    // Seven lines of the log at once.
    QPlainTextEdit *memo = m_form->cxMemo_Log;
    // The document keeps its margin above and below the text, hence twice. With a line spacing of
    // 14 px and a margin of 4 px, seven lines need 7 * 14 + 2 * 4 = 106 px of viewport, which is
    // less than the memo's height by its frame.
    const int needed = 7 * memo->fontMetrics().lineSpacing() + 2 * int(memo->document()->documentMargin());
    QVERIFY2(memo->viewport()->height() >= needed,
             qPrintable(QStringLiteral("%1 px for seven lines of %2 px").arg(memo->viewport()->height()).arg(needed)));
    // The pages get the rest, above the splitter's handle.
    const QList<int> sizes = m_form->Splitter1->sizes();
    QCOMPARE(sizes.value(1), 111);
    // The two parts and the handle between them have to add up to the splitter's height, so no
    // pixel is lost to a third part or a collapsed one.
    QCOMPARE(sizes.value(0) + sizes.value(1) + m_form->Splitter1->handleWidth(), m_form->Splitter1->height());
}

void tst_WindowLayout::columnsShowCaptions()
{
    start();
    const QList<GridView *> grids = m_form->findChildren<GridView *>();
    QCOMPARE(grids.size(), 5); // database list, administrators, unsent queue, received messages, log
    for (GridView *grid : grids) {
        // A grid on a page that was never in front may not have been laid out yet, and its section
        // sizes would say nothing about what the user sees.
        showPageOf(grid);
        QTRY_VERIFY(grid->isVisible());
        QHeaderView *header = grid->horizontalHeader();
        const QFontMetrics metrics(header->font());
        for (int column = 0; column < grid->model()->columnCount(); ++column) {
            const QString caption = grid->model()->headerData(column, Qt::Horizontal).toString();
            // The caption, broken at blanks where it must, within its section.
            const QRect needed = metrics.boundingRect(QRect(0, 0, header->sectionSize(column) - 8, 1000),
                                                      Qt::TextWordWrap | Qt::AlignCenter, caption);
            // The text is laid out in a rectangle 8 px narrower than the section: a column of 100
            // px offers 92. Word wrap breaks at blanks only, so one long word makes the result
            // wider than the rectangle and fails on width, while too many lines fail on height.
            QVERIFY2(needed.width() <= header->sectionSize(column) - 8 && needed.height() <= header->height() - 4,
                     qPrintable(QStringLiteral("%1: \"%2\" is %3 px wide in a column of %4 px")
                                    .arg(grid->objectName(), caption)
                                    .arg(metrics.horizontalAdvance(caption))
                                    .arg(header->sectionSize(column))));
        }
        // Nothing hidden to the right: the columns fit the grid at the first size.
        const int used = header->length();
        // One pixel of tolerance is allowed. Anything wider would need a horizontal scroll bar at
        // the first window size.
        QVERIFY2(used <= grid->viewport()->width() + 1,
                 qPrintable(QStringLiteral("%1: %2 px of columns in %3 px")
                                .arg(grid->objectName())
                                .arg(used)
                                .arg(grid->viewport()->width())));
    }
}

void tst_WindowLayout::columnsFitUsualValues()
{
    start();
    const QString time = QStringLiteral("23:59:59 31:12:2026");
    const QString number = QStringLiteral("+79161234567");
    // The 8 px are room beside the text. The sample values are a full date with time and a number
    // of twelve characters, measured in the grid's own font, so the check follows the font of the
    // machine.
    const auto fits = [](GridView *grid, int column, const QString &text) {
        return grid->columnWidth(column) >= grid->fontMetrics().horizontalAdvance(text) + 8;
    };
    auto *log = m_form->findChild<GridView *>(QStringLiteral("cxGrid_Log"));
    QVERIFY(fits(log, 0, time));
    QVERIFY(fits(log, 1, number));
    auto *unsent = m_form->findChild<GridView *>(QStringLiteral("cxGrid_UnsentSms"));
    QVERIFY(fits(unsent, 0, time));
    QVERIFY(fits(unsent, 1, number));
    auto *inbox = m_form->findChild<GridView *>(QStringLiteral("cxGrid_Inbox"));
    QVERIFY(fits(inbox, 0, time));
    QVERIFY(fits(inbox, 1, number));
    auto *admins = m_form->findChild<GridView *>(QStringLiteral("cxGrid_AdminDB"));
    QVERIFY(fits(admins, 0, number));
    auto *databases = m_form->findChild<GridView *>(QStringLiteral("cxGrid_ConnectDB"));
    QVERIFY(fits(databases, 4, time));
    QVERIFY(fits(databases, 5, time));
    // The log's description takes the width the others leave.
    showPageOf(log);
    QTRY_VERIFY(log->isVisible());
    // Equality, not a mere upper limit: the sections have to fill the viewport exactly, with
    // neither a gap on the right nor a part out of sight. The page is brought forward first
    // because the stretching depends on the real viewport width.
    QCOMPARE(log->horizontalHeader()->length(), log->viewport()->width());
}

void tst_WindowLayout::tooltipIsWholeCell()
{
    start();
    const QString text = QStringLiteral("Отправка сообщения. +79161234567 Длинный текст, который не помещается в колонку");
    m_rig->shell->activityLog()->AddTocxMemo_Log(text, true, QStringLiteral("+79161234567"));
    auto *log = m_form->findChild<GridView *>(QStringLiteral("cxGrid_Log"));
    // The new entry is expected as the last row of the log, with the number in column 1 and the
    // description in column 2.
    const int row = log->model()->rowCount() - 1;
    QCOMPARE(log->cellText(log->model()->index(row, 2)), text);
    QCOMPARE(log->cellText(log->model()->index(row, 1)), QStringLiteral("+79161234567"));

    // The connection string's tooltip keeps its password masked.
    LocalTable *table = m_rig->shell->dataModule()->ClientDataSet_ConnectDB;
    QVERIFY(table->appendRow({ QStringLiteral("QPSQL"),
                               QStringLiteral("Server=db;Database=x;User ID=u;Password=secret"), QStringLiteral("db"),
                               QString(), QString(), QString() }));
    auto *databases = m_form->findChild<GridView *>(QStringLiteral("cxGrid_ConnectDB"));
    // The text comes from the row just appended. Both checks are needed: an empty tooltip would
    // also be free of the password, so the server part has to be there as well.
    const QString tip = databases->cellText(databases->model()->index(databases->model()->rowCount() - 1, 1));
    QVERIFY2(tip.contains(QStringLiteral("Server=db")), qPrintable(tip));
    QVERIFY2(!tip.contains(QStringLiteral("secret")), qPrintable(tip));
}

void tst_WindowLayout::modemInfoCaptionsWhole()
{
    start();
    ModemPageLogic *modem = m_form->modemPageLogic;
    modem->AddInfo(QStringLiteral("Производитель"), QStringLiteral("HUAWEI"));
    modem->AddInfo(QStringLiteral("Память SMS (чтение)"), QStringLiteral("SM 3/20"));
    auto *info = m_form->findChild<QTreeWidget *>(QStringLiteral("lvInfo"));
    QVERIFY(info);
    // The columns are named "Name" and "Value", untranslated.
    QCOMPARE(info->columnCount(), 2);
    QCOMPARE(info->headerItem()->text(0), QStringLiteral("Name"));
    QCOMPARE(info->headerItem()->text(1), QStringLiteral("Value"));
    showPageOf(info);
    QTRY_VERIFY(info->isVisible());
    const QFontMetrics metrics(info->font());
    for (int i = 0; i < info->topLevelItemCount(); ++i) {
        const QString caption = info->topLevelItem(i)->text(0);
        // Measured for each caption after both were added, so the column has to be wide enough for
        // the longer one, whichever came first.
        QVERIFY2(info->columnWidth(0) >= metrics.horizontalAdvance(caption) + 8, qPrintable(caption));
        QCOMPARE(info->topLevelItem(i)->toolTip(1), info->topLevelItem(i)->text(1));
    }
}

// Has to run before start(). The file is closed when the local QFile goes out of scope, so the
// content is on disk by the time the window looks for it.
void tst_WindowLayout::writePlacement(const QByteArray &content)
{
    QFile file(m_rig->homeFile(QStringLiteral("window.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void tst_WindowLayout::geometryRestored()
{
    // Only the place and the size: the memo and the page are those of a fresh start.
    writePlacement("[Window]\nMemoHeight=150\nLeft=3\nTop=20\nWidth=790\nHeight=540\nPage=3\n");
    start();
    QCOMPARE(m_form->size(), QSize(790, 540));
    QCOMPARE(m_form->pos(), QPoint(3, 20));
    // The stored MemoHeight of 150 and Page of 3 are ignored: the memo has its usual 111 px and
    // the second tab is in front.
    QCOMPARE(m_form->cxMemo_Log->height(), 111);
    QCOMPARE(m_form->cxPageControl1->currentIndex(), 1);
}

void tst_WindowLayout::positionOutsideScreensCentres()
{
    // A monitor to the right that is gone now, and a size below the smallest.
    writePlacement("[Window]\nLeft=5000\nTop=300\nWidth=300\nHeight=200\n");
    start();
    // The stored 300x200 is raised to the first size before the window is centred, so the centre
    // is computed for 784x517.
    QCOMPARE(m_form->size(), QSize(784, 517));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QRect expected(QPoint(0, 0), m_form->size());
    expected.moveCenter(screen.center());
    QCOMPARE(m_form->pos(), expected.topLeft());
}

void tst_WindowLayout::positionPulledOntoScreen()
{
    // Left where it was on a larger screen: the right 104 and the bottom 42
    // pixels would be off this one.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // right() and bottom() of a QRect are the last pixels inside it, hence the + 1. On a screen of
    // 800x600 at the origin this gives 800 - 784 + 104 = 120 and 600 - 517 + 42 = 125.
    const QPoint left(screen.right() + 1 - 784 + 104, screen.bottom() + 1 - 517 + 42);
    writePlacement(QStringLiteral("[Window]\nLeft=%1\nTop=%2\nWidth=784\nHeight=517\n")
                       .arg(left.x())
                       .arg(left.y())
                       .toUtf8());
    start();
    QCOMPARE(m_form->size(), QSize(784, 517));
    // The frame is checked, not only the client area, so a title bar or border beyond the edge
    // fails too. The check is repeated for a while because a window manager may settle the frame
    // after the window is exposed.
    QTRY_VERIFY2(screen.contains(m_form->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(m_form->frameGeometry().x())
                            .arg(m_form->frameGeometry().y())
                            .arg(m_form->frameGeometry().width())
                            .arg(m_form->frameGeometry().height())));
    // Moved no further than needed.
    QCOMPARE(m_form->frameGeometry().right(), screen.right());
    // Touching both edges shows that the window was shifted by just the overhang and not centred.
    QCOMPARE(m_form->frameGeometry().bottom(), screen.bottom());
}

void tst_WindowLayout::placementWrittenAtExit()
{
    start();
    // A page other than the starting one is chosen, so that the later check for a missing Page key
    // means something.
    m_form->cxPageControl1->setCurrentIndex(5);
    m_form->move(12, 34);
    m_form->resize(790, 530);
    // A move may take effect later than the call. Leaving before it does would store the old
    // place.
    QTRY_COMPARE(m_form->pos(), QPoint(12, 34));

    m_rig->shell->MenuItem1Click();
    IniFile ini(m_rig->homeFile(QStringLiteral("window.ini")));
    const auto read = [&ini](const char *key) { return ini.readString(QStringLiteral("Window"), QLatin1String(key)); };
    QCOMPARE(read("Left"), QStringLiteral("12"));
    QCOMPARE(read("Top"), QStringLiteral("34"));
    QCOMPARE(read("Width"), QStringLiteral("790"));
    QCOMPARE(read("Height"), QStringLiteral("530"));
    // The page is not remembered, which matches the start, where a Page key in the file has no
    // effect.
    QVERIFY(!ini.contains(QStringLiteral("Window"), QStringLiteral("Page")));
    // The settings still wait for the save button.
    QVERIFY(!QFile::exists(iniPath()));
}

// Four rows, not all eight combinations: each list is tried with both answers, and each way of
// asking, key and menu, is tried with both answers as well.
void tst_WindowLayout::rowsDeleted_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<bool>("fromMenu");
    QTest::addColumn<bool>("yes");
    QTest::newRow("databases, Delete, yes") << QStringLiteral("cxGrid_ConnectDB") << false << true;
    QTest::newRow("databases, menu, no") << QStringLiteral("cxGrid_ConnectDB") << true << false;
    QTest::newRow("administrators, menu, yes") << QStringLiteral("cxGrid_AdminDB") << true << true;
    QTest::newRow("administrators, Delete, no") << QStringLiteral("cxGrid_AdminDB") << false << false;
}

void tst_WindowLayout::rowsDeleted()
{
    QFETCH(QString, grid);
    QFETCH(bool, fromMenu);
    QFETCH(bool, yes);
    start();
    TDataModule2 *data = m_rig->shell->dataModule();
    const bool databases = grid == QLatin1String("cxGrid_ConnectDB");
    LocalTable *table = databases ? data->ClientDataSet_ConnectDB : data->ClientDataSet_AdminDB;
    // The description is the third column of both lists.
    const int described = 2;
    for (const QString &name : { QStringLiteral("первая"), QStringLiteral("вторая"), QStringLiteral("третья") }) {
        // A list of fieldCount() empty strings, so the row fits either table whatever its number
        // of columns. Only the first field and the description are filled.
        QStringList row(table->fieldCount());
        row[0] = databases ? QStringLiteral("QPSQL") : QStringLiteral("+79161234567");
        row[described] = name;
        QVERIFY(table->appendRow(row));
    }
    // The three rows are written out before the deletion, so the file read at the end starts from
    // a known content.
    QVERIFY(table->flush());
    auto *view = m_form->findChild<GridView *>(grid);
    QVERIFY(view);
    showPageOf(view);
    QTRY_VERIFY(view->isVisible());
    QCOMPARE(view->model()->rowCount(), 3);

    // The second row is asked about.
    view->setCurrentIndex(view->model()->index(1, 0));
    if (fromMenu) {
        QVERIFY(view->deleteAction());
        QCOMPARE(view->deleteAction()->text(), QStringLiteral("Удалить строку"));
        view->deleteAction()->trigger();
    } else {
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Delete);
    }
    QMessageBox *question = nullptr;
    // The question is found as a child of the view and answered from here, so neither trigger()
    // nor the key press may block until it is closed. It can appear a little later, which is why
    // the search is repeated.
    QTRY_VERIFY((question = view->findChild<QMessageBox *>(QStringLiteral("GridDeleteQuestion"))) != nullptr);
    QVERIFY(!question->text().isEmpty());
    question->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();

    const QStringList expected = yes ? QStringList{ QStringLiteral("первая"), QStringLiteral("третья") }
                                     : QStringList{ QStringLiteral("первая"), QStringLiteral("вторая"),
                                                    QStringLiteral("третья") };
    // The cast is needed because QTRY_COMPARE wants both sides to be of one type, and size() of a
    // list is wider than the int of rowCount().
    QTRY_COMPARE(view->model()->rowCount(), int(expected.size()));
    // What the file holds once the change is written.
    QTRY_VERIFY(!table->isModified());
    // A second table reads the file anew, so the comparison sees what was saved and not the rows
    // still in memory. After a No, the three names have to be there unchanged and in order.
    LocalTable reread;
    reread.setFileName(table->fileName());
    QVERIFY(reread.open());
    QStringList names;
    for (reread.first(); !reread.eof(); reread.next())
        names << reread.value(described).toString();
    QCOMPARE(names, expected);
}

void tst_WindowLayout::generalSettingsFit()
{
    start();
    auto *page = m_form->generalSettingsPage;
    showPageOf(page);
    QTRY_VERIFY(page->isVisible());
    // Every settings page's caption in sight, no scroll arrows.
    QTabBar *tabs = m_form->cxPageControl2->tabBar();
    // When the tabs do not fit, the bar scrolls them and some rectangles lie outside the bar, so
    // containment of each one also rules out the scroll arrows.
    for (int i = 0; i < tabs->count(); ++i)
        QVERIFY2(tabs->rect().contains(tabs->tabRect(i)), qPrintable(tabs->tabText(i)));
    // "Общие настройки" whole at the first size: nothing to scroll, the save
    // button and the last field in sight.
    auto *area = m_form->findChild<QScrollArea *>(page->objectName() + QStringLiteral("_Scroll"));
    QVERIFY(area);
    // (Once the page has its size in the area.)
    QTRY_COMPARE(page->height(), area->viewport()->height());
    QCOMPARE(area->verticalScrollBar()->maximum(), 0);
    for (QWidget *w : std::initializer_list<QWidget *>{ page->cxButton_SaveINI, page->versionSettings,
                                                        page->cxCheckBox_StartUp }) {
        // The widgets sit at different depths below the viewport, so their rectangles are first
        // brought into its coordinates.
        const QRect inArea(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
        QVERIFY2(area->viewport()->rect().contains(inArea),
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 in %6x%7")
                                .arg(w->objectName())
                                .arg(inArea.x())
                                .arg(inArea.y())
                                .arg(inArea.width())
                                .arg(inArea.height())
                                .arg(area->viewport()->width())
                                .arg(area->viewport()->height())));
    }
}

void tst_WindowLayout::standardButtonsInRussian()
{
    QVERIFY2(StandardTranslations::install(QCoreApplication::instance()),
             qPrintable(StandardTranslations::folder()));
    // The boxes are made after the translations are installed, so the button texts are looked up
    // with them in place. No main window is needed for this.
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
    QDialogButtonBox more(QDialogButtonBox::Save | QDialogButtonBox::Close);
    QCOMPARE(more.button(QDialogButtonBox::Save)->text(), QStringLiteral("Сохранить"));
    QCOMPARE(more.button(QDialogButtonBox::Close)->text(), QStringLiteral("Закрыть"));
}

void tst_WindowLayout::programIcon()
{
    const QIcon icon = TForm1::programIcon();
    // Drawn from the SVG in every size the desktop asks for.
    for (int size : { 16, 22, 32, 48, 64, 128 }) {
        const QPixmap pixmap = icon.pixmap(size, size);
        QVERIFY(!pixmap.isNull());
        // QIcon may hand back a pixmap smaller than asked for when it has nothing larger, so the
        // width is checked besides the pixmap not being null.
        QCOMPARE(pixmap.width(), size);
    }
    start();
    QCOMPARE(m_form->windowIcon().pixmap(64, 64).width(), 64);
    QCOMPARE(m_form->trayIcon()->icon().pixmap(64, 64).width(), 64);
}

QTEST_MAIN(tst_WindowLayout)
#include "tst_windowlayout.moc"
