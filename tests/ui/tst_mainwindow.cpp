/*
 * Builds a temporary program folder with settings and a log for each test, starts the shell, the
 * data module and the main window on it, and compares the window with what the folder holds.
 * init() prepares the files and the environment before start() creates the objects that read them,
 * and cleanup() takes everything down in the opposite order. The tests then drive controls, menus
 * and settings and check the effect on the other side: settings, files, memo or log table. Two
 * tests build their own objects, because they need a missing settings file or a journal left by an
 * earlier run.
 */
#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include "ActivityLog.h"
#include "Autostart.h"
#include "GridView.h"
#include "IniFile.h"
#include "LocalTable.h"
#include "ProgramFolder.h"
#include "SendJournal.h"
#include "Settings.h"
#include "SmsGateway.h"
#include "Shell.h"
#include "TDataModule2.h"
#include "EventsPage.h"
#include "HttpApiPage.h"
#include "TForm1.h"
#include "TForm3.h"

// The program's objects started as main() starts them, from a prepared
// program folder, under the offscreen platform.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsFromPreparedFolder();
    void titleWithoutProgramFile();
    void pages();
    void controls_data();
    void controls();
    void checkBoxCaptions_data();
    void checkBoxCaptions();
    void startUpLoadedChecksBoxWithoutEntry();
    void closeOnlyHides();
    void trayDoubleClickShows();
    void trayCommandEnds();
    void memoPopupClearsMemoOnly();
    void logPopupArchivesTable();
    void rowCountButton();
    void saveButtonWritesSettings();
    void bindingFollowsBothWays();
    void httpApiPage();
    void eventsPage();
    void noticeWindowHidden();
    void journalRecoveryReachesMemo();

private:
    // Creates the shell and the window on the folder that init() has prepared; it must not run
    // before the environment is set.
    void start();
    template <typename T>
    T *control(const QString &name) const
    {
        // The search goes through the whole window and needs both the object name and the type to
        // match. A wrong type gives null just as a wrong name does, and the warning puts the name
        // into the test output.
        T *found = m_form->findChild<T *>(name);
        if (!found)
            qWarning("no control %s", qPrintable(name));
        return found;
    }

    // The folders are declared before the objects that use them, so members are destroyed in the
    // right order too: window, shell, then folders.
    QScopedPointer<QTemporaryDir> m_home;
    QScopedPointer<QTemporaryDir> m_config;
    QScopedPointer<Shell> m_shell;
    QScopedPointer<TForm1> m_form;
};

void tst_MainWindow::init()
{
    m_home.reset(new QTemporaryDir);
    m_config.reset(new QTemporaryDir);
    QVERIFY(m_home->isValid() && m_config->isValid());
    // Both variables must be set before the shell is created, since the program folder is found
    // through the first one. The second moves the user's configuration folder, so that the test
    // does not work in the real one.
    qputenv("PELICAR_HOME", m_home->path().toUtf8());
    qputenv("XDG_CONFIG_HOME", m_config->path().toUtf8());

    // The prepared folder: settings with the autostart box on, and a log with rows.
    QFile ini(m_home->filePath(QStringLiteral("utils.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // Checked boxes are stored as -1 in this file. The numbers differ from the defaults on purpose
    // of the checks: 20 and 5000 here against 1 and 1000 without a file, so a value that was not
    // loaded is noticed.
    ini.write("[AllSettings]\nStartUp=-1\nMaxKolStrokLog=5000\n[SpamSMS]\nTimerValue=20\n"
              "PapkaMonitoringa=/srv/outbox\n[GSMModem]\nAutoGSMDriver=-1\n");
    ini.close();
    // As the program keeps it, so that start-up has no permissions to restrict.
    QVERIFY(ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    LocalTable log;
    log.setFileName(m_home->filePath(QStringLiteral("log.xml")));
    log.setFields(TDataModule2::logFields());
    QVERIFY(log.open());
    // Writes the rows Запись 0 to Запись 2. Several tests count on exactly these three: the grid,
    // the row count button and the memo popup, which expects four after adding one.
    for (int i = 0; i < 3; ++i)
        QVERIFY(log.appendRow({ QStringLiteral("10:00:0%1 01:02:2026").arg(i), QString(),
                                QStringLiteral("Запись %1").arg(i), QStringLiteral("Info") }));
    // The table is closed before start(), because the data module opens the same file.
    QVERIFY(log.close());
    start();
}

void tst_MainWindow::start()
{
    m_shell.reset(new Shell);
    // The data module has to exist before the window, whose log grid shows one of its tables.
    m_shell->createDataModule();
    // Under the offscreen platform the window must recognise that there is no screen; the tests
    // rely on running in that mode.
    QVERIFY(TForm1::isHeadless());
    m_shell->activityLog()->setEchoToStandardOutput(true);
    m_form.reset(new TForm1(m_shell.data()));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.data()));
}

void tst_MainWindow::cleanup()
{
    // The window goes first because it holds a plain pointer to the shell, and the shell goes
    // before the folders because its tables are files in them.
    m_form.reset();
    m_shell.reset();
    m_home.reset();
    m_config.reset();
}

void tst_MainWindow::startsFromPreparedFolder()
{
    // The path ends with a slash, so file names can be appended to it directly.
    QCOMPARE(ProgramFolder::path(), m_home->path() + u'/');
    QCOMPARE(m_shell->settings()->number("spamSmsTimerValue"), 20);
    QCOMPARE(control<QSpinBox>(QStringLiteral("cxSpinEdit_SpamSMS_TimerValue"))->value(), 20);
    QCOMPARE(control<QLineEdit>(QStringLiteral("cxTextEdit_PapkaMonitoringa"))->text(), QStringLiteral("/srv/outbox"));
    // The text is compared and not the value, since this editor can be empty, which a number
    // cannot express.
    QCOMPARE(control<QSpinBox>(QStringLiteral("cxSpinEdit_MaxKolStrokLog"))->text(), QStringLiteral("5000"));
    // The driver list and its buttons are off while the driver is detected.
    QVERIFY(!control<QWidget>(QStringLiteral("eDrivers"))->isEnabled());
    QVERIFY(!control<QWidget>(QStringLiteral("cxButton_ClearDriver"))->isEnabled());
    QVERIFY(!control<QWidget>(QStringLiteral("cxButton_LoadDrivers"))->isEnabled());
    // The log grid shows log.xml.
    auto *grid = control<QTableView>(QStringLiteral("cxGrid_Log"));
    QCOMPARE(grid->model()->rowCount(), 3);
    // Row 2 and column 2 are the third of each: the last prepared row and its description.
    QCOMPARE(grid->model()->data(grid->model()->index(2, 2)).toString(), QStringLiteral("Запись 2"));
    QCOMPARE(m_form->size(), QSize(784, 517));
    QCOMPARE(m_form->StatusPanel0->text(), QStringLiteral("Status"));
    QCOMPARE(m_form->StatusPanel0->width(), 200);
}

void tst_MainWindow::titleWithoutProgramFile()
{
    // The test runs under another file name: the version of the absent
    // "pelicar" is empty.
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Pelicar - v. "));
    QVERIFY(m_shell->ProgramFileVersion().isEmpty());
}

void tst_MainWindow::pages()
{
    QTabWidget *pages = m_form->cxPageControl1;
    const QStringList expected = { QStringLiteral("Коннект DB"), QStringLiteral("Рассылка SMS"),
                                   QStringLiteral("Прием SMS"), QStringLiteral("Общий лог"),
                                   QStringLiteral("Настройки"), QStringLiteral("Планировщик"),
                                   QStringLiteral("О программе") };
    QCOMPARE(pages->count(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(pages->tabText(i), expected.at(i));
    // The window opens on the second page, the SMS sending, and not on the first.
    QCOMPARE(pages->currentIndex(), 1);

    QTabWidget *settings = m_form->cxPageControl2;
    const QStringList sub = { QStringLiteral("Общие настройки"), QStringLiteral("Настройка GSM модема"),
                              QStringLiteral("Дополнительно"), QStringLiteral("EMail to SMS"),
                              QStringLiteral("Status SMS to SQL"), QStringLiteral("SQL очередь"),
                              QStringLiteral("HTTP API"), QStringLiteral("События") };
    QCOMPARE(settings->count(), sub.size());
    for (int i = 0; i < sub.size(); ++i)
        QCOMPARE(settings->tabText(i), sub.at(i));
    QCOMPARE(settings->currentIndex(), 0);
    // Ties the two page controls together: the inner one sits on page 4, which is why other tests
    // select index 4 before an inner page.
    QCOMPARE(pages->widget(4)->findChild<QTabWidget *>(), settings);
}

void tst_MainWindow::httpApiPage()
{
    HttpApiPage *page = m_form->httpApiPage;
    QVERIFY(page);
    Settings *settings = m_shell->settings();
    // The token is a secret: masked, and copied by its button.
    QCOMPARE(page->edtHttpApiToken->echoMode(), QLineEdit::Password);
    // With no token there is nothing to copy, so the button stays off until the setting is filled.
    QVERIFY(!page->btnHttpApiCopyToken->isEnabled());
    const QString token = QStringLiteral("0123456789abcdef0123456789abcdef-token");
    // The setting is changed, not the field. Both the text and the state of the button must follow
    // it without the page being opened.
    settings->setText("httpApiToken", token);
    QCOMPARE(page->edtHttpApiToken->text(), token);
    QVERIFY(page->btnHttpApiCopyToken->isEnabled());
    page->btnHttpApiCopyToken->click();
    QCOMPARE(QApplication::clipboard()->text(), token);
    QCOMPARE(page->edtHttpApiAddress->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(page->edtHttpApiPort->value(), 8089);
    QVERIFY(!page->cxCheckBox_HttpApiEnabled->isChecked());
    page->cxCheckBox_HttpApiEnabled->click();
    // The click on the box is visible in the setting straight away, so the switch does not wait
    // for a save.
    QVERIFY(settings->flag("httpApiEnabled"));
}

void tst_MainWindow::eventsPage()
{
    EventsPage *page = m_form->eventsPage;
    QVERIFY(page);
    Settings *settings = m_shell->settings();
    // Off by default; the secret is masked and copied by its button.
    QVERIFY(page->edtEventsWebhookUrl->text().isEmpty());
    QVERIFY(page->edtEventsCommand->text().isEmpty());
    QCOMPARE(page->edtEventsWebhookSecret->echoMode(), QLineEdit::Password);
    QVERIFY(!page->btnEventsCopySecret->isEnabled());
    const QString secret = QStringLiteral("0123456789abcdef0123456789abcdef-secret");
    // As with the token, the change starts at the setting, and the copy button has to wake up by
    // itself.
    settings->setText("eventsWebhookSecret", secret);
    QVERIFY(page->btnEventsCopySecret->isEnabled());
    page->btnEventsCopySecret->click();
    QCOMPARE(QApplication::clipboard()->text(), secret);
    // Here the change goes the other way, from the field to the setting.
    page->edtEventsCommand->setText(QStringLiteral("/bin/true"));
    QCOMPARE(settings->text("eventsCommand"), QStringLiteral("/bin/true"));
    // Both values are emptied again, which returns them to the state found at the top before
    // cleanup() destroys the shell.
    settings->setText("eventsCommand", QString());
    settings->setText("eventsWebhookSecret", QString());
}

void tst_MainWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("step");
    QTest::addColumn<QByteArray>("property");
    // Two different starting points: initialText is the value of settings that were never loaded,
    // textWithoutIni is what the editor shows after a start without a settings file.
    QTest::addColumn<QString>("initialText");
    QTest::addColumn<QString>("textWithoutIni");

    // Without a file this editor still shows 1, its minimum, whereas the two limit editors below
    // go empty although their initial values are 50 and 1000.
    QTest::newRow("TimerValue") << "cxSpinEdit_SpamSMS_TimerValue" << 1 << 10000 << 10
                                << QByteArray("spamSmsTimerValue") << "1" << "1";
    // A missing key empties the limit editors.
    QTest::newRow("MaxKolSimSMS") << "cxSpinEdit_MaxKolSimSMS" << 1 << 100 << 10
                                  << QByteArray("maxKolSimSms") << "50" << "";
    QTest::newRow("MaxKolStrokLog") << "cxSpinEdit_MaxKolStrokLog" << 1000 << 60000 << 5000
                                    << QByteArray("maxKolStrokLog") << "1000" << "";
}

void tst_MainWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, step);
    QFETCH(QByteArray, property);
    QFETCH(QString, initialText);
    QFETCH(QString, textWithoutIni);

    // The value before any load.
    Settings initial;
    QCOMPARE(initial.value(Settings::rowOf(QString::fromLatin1(property))).toString(), initialText);

    // A window over fresh settings and no settings file.
    QVERIFY(QFile::remove(m_home->filePath(QStringLiteral("utils.ini"))));
    Shell fresh;
    // The window is declared after its shell and is therefore destroyed before it.
    TForm1 window(&fresh);
    // The search is made in this second window; control() would find the editor of the window made
    // by start().
    auto *spin = window.findChild<QSpinBox *>(name);
    QVERIFY(spin);
    QCOMPARE(spin->minimum(), minimum);
    QCOMPARE(spin->maximum(), maximum);
    QCOMPARE(spin->singleStep(), step);
    // An empty text is possible even though the minimum is above zero: the editor can show a
    // missing value, which is not the same as its lowest number.
    QCOMPARE(spin->text(), textWithoutIni);
    // Shown on its page, the editor keeps that text, and the setting its value.
    const int row = Settings::rowOf(QString::fromLatin1(property));
    // The value is noted before the window is shown. The comparison at the end then reveals an
    // editor that writes its own number back into the setting merely by becoming visible.
    const QString stored = fresh.settings()->value(row).toString();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.cxPageControl1->setCurrentIndex(4);
    window.cxPageControl2->setCurrentIndex(0);
    // The editor counts as visible only when both page controls show its page, which the two lines
    // above arrange.
    QTRY_VERIFY(spin->isVisible());
    QCOMPARE(spin->text(), textWithoutIni);
    QCOMPARE(fresh.settings()->value(row).toString(), stored);
}

void tst_MainWindow::checkBoxCaptions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    // Qt Test turns plain literals into QString as UTF-8, so the Cyrillic captions need no wrapper
    // here.
    QTest::newRow("StartAvto") << "cxCheckBox_SpamSMS_StartAvto" << "Осуществлять проверку при запуске программы.";
    QTest::newRow("Timer") << "cxCheckBox_SpamSMS_Timer" << "Осуществлять проверку каждые (мин.)";
    QTest::newRow("Watch") << "cxCheckBox_SpamSMS_Watch" << "Отправлять файлы сразу при появлении в папке";
    QTest::newRow("StartUp") << "cxCheckBox_StartUp" << "Автозагрузка (StartUp,  локально).";
    QTest::newRow("CheckNewWer") << "cxCheckBox_CheckNewWer" << "Автоматически проверять наличие новой версии";
    QTest::newRow("AutoOpenPortGSM") << "CheckBox_AutoOpenPortGSM" << "Открыть порт";
    QTest::newRow("AutoGSMDriver") << "chAutodetect" << "Автоопределение GSM драйвера";
    QTest::newRow("IntenetBaseAutent") << "cxCheckBox_IntenetBaseAutent" << "Internet - использовать базовую аутентификацию";
    QTest::newRow("SMSStatusToSQL") << "CheckBox_SMSStatusToSQL"
                                    << "Использовать внешнюю BD (SQL) для хранения статуса SMS сообщения";
    QTest::newRow("ComDebug") << "cxCheckBox_ComDebug" << "Отладочный режим COM";
}

void tst_MainWindow::checkBoxCaptions()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    auto *box = control<QCheckBox>(name);
    // The pointer is checked first, so a renamed box fails its own row and does not crash the
    // whole run.
    QVERIFY(box);
    QCOMPARE(box->text(), caption);
}

void tst_MainWindow::startUpLoadedChecksBoxWithoutEntry()
{
    auto *box = control<QCheckBox>(QStringLiteral("cxCheckBox_StartUp"));
    // The box is on because the prepared file says StartUp=-1, yet no entry was written: loading a
    // setting must not act on the system, only a click may.
    QVERIFY(box->isChecked());
    QVERIFY(!QFile::exists(Autostart::location()));
    // The word is cut short so that it matches both log lines, the one about removal and the one
    // about writing, whose endings differ.
    QVERIFY(!m_form->cxMemo_Log->toPlainText().contains(QStringLiteral("автозагруз")));

    box->click(); // off: removes the entry, with its log line
    QVERIFY(!box->isChecked());
    // The removal is reported even though there was no entry to remove, as checked above. The
    // comparison is with the end of the memo, since a log line starts with its time.
    QVERIFY(m_form->cxMemo_Log->toPlainText().endsWith(QStringLiteral(" - Pelicar удален из автозагрузки. ")));
    box->click(); // on: writes it
    QVERIFY(QFile::exists(Autostart::location()));
    QVERIFY(m_form->cxMemo_Log->toPlainText().endsWith(QStringLiteral(" - Pelicar прописан в автозагрузку. ")));
}

void tst_MainWindow::closeOnlyHides()
{
    QSignalSpy quit(m_shell.data(), &Shell::quitRequested);
    // close() returns false when the window refuses the close event. It hides instead, and the
    // shell is neither marked as closing from the tray nor asked to quit.
    QVERIFY(!m_form->close());
    QVERIFY(!m_form->isVisible());
    QVERIFY(!m_shell->CloseFromTray());
    QCOMPARE(quit.count(), 0);
    // Everything else goes on: the tables are still open.
    QVERIFY(m_shell->dataModule()->ClientDataSet_Log->isOpen());
}

void tst_MainWindow::trayDoubleClickShows()
{
    QVERIFY(!m_form->close());
    QVERIFY(!m_form->isVisible());
    QSystemTrayIcon *tray = m_form->trayIcon();
    QVERIFY(tray);
    // The signals are emitted by hand, so no real tray is needed. A single click must leave the
    // window hidden; a double click brings it back.
    emit tray->activated(QSystemTrayIcon::Trigger);
    QVERIFY(!m_form->isVisible());
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(m_form->isVisible());
}

void tst_MainWindow::trayCommandEnds()
{
    QSystemTrayIcon *tray = m_form->trayIcon();
    QMenu *menu = tray->contextMenu();
    QVERIFY(menu);
    const QList<QAction *> actions = menu->actions();
    // The menu has one command, and first() below depends on there being at least one.
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.first()->text(), QStringLiteral("Закрыть"));

    QSignalSpy quit(m_shell.data(), &Shell::quitRequested);
    actions.first()->trigger();
    // In contrast to closing the window, the command asks for the end exactly once and sets the
    // mark that lets the window really close.
    QCOMPARE(quit.count(), 1);
    QVERIFY(m_shell->CloseFromTray());
    QVERIFY(!m_form->isVisible());
}

void tst_MainWindow::memoPopupClearsMemoOnly()
{
    // With true the line goes into the log table as well as the memo, so the table has 3 + 1 = 4
    // rows. Clearing the memo must leave that count as it is.
    m_shell->AddTocxMemo_Log(QStringLiteral("строка"), true);
    QVERIFY(!m_form->cxMemo_Log->toPlainText().isEmpty());
    auto *clear = m_form->findChild<QAction *>(QStringLiteral("N1"));
    QVERIFY(clear);
    QCOMPARE(clear->text(), QStringLiteral("Очистить лог"));
    clear->trigger();
    QVERIFY(m_form->cxMemo_Log->toPlainText().isEmpty());
    QCOMPARE(m_shell->dataModule()->ClientDataSet_Log->rowCount(), 4);
}

void tst_MainWindow::logPopupArchivesTable()
{
    auto *grid = control<GridView>(QStringLiteral("cxGrid_Log"));
    // This is the text the grid shows in place of rows when the table is empty.
    QCOMPARE(grid->emptyText(), QStringLiteral("нет данных для отображения"));
    QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Дата"));
    QCOMPARE(grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Номер"));
    QCOMPARE(grid->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Описание"));
    QCOMPARE(grid->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Статус"));
    auto *clear = m_form->findChild<QAction *>(QStringLiteral("MenuItem_ClearLog"));
    QVERIFY(clear);
    QCOMPARE(clear->text(), QStringLiteral("Очистить"));
    // The memo is noted first because the two clear commands are separate: this one works on the
    // table and must not change the memo.
    const QString memoBefore = m_form->cxMemo_Log->toPlainText();
    clear->trigger();
    QVERIFY(QFile::exists(m_home->filePath(QStringLiteral("log_1.xml"))));
    // The three old rows move to the archive file log_1.xml, and the table starts again with a
    // single row of status Warning that records the clearing.
    QCOMPARE(grid->model()->rowCount(), 1);
    QCOMPARE(grid->model()->data(grid->model()->index(0, 3)).toString(), QStringLiteral("Warning"));
    QCOMPARE(m_form->cxMemo_Log->toPlainText(), memoBefore);
}

void tst_MainWindow::rowCountButton()
{
    auto *button = control<QPushButton>(QStringLiteral("Button_KolStrokLog"));
    QCOMPARE(button->text(), QStringLiteral("?"));
    button->click();
    // The number is the count of the prepared rows; asking for it does not add one before
    // counting.
    QVERIFY(m_form->cxMemo_Log->toPlainText().endsWith(QStringLiteral(" - Количество строк лог файла. 3")));
}

void tst_MainWindow::saveButtonWritesSettings()
{
    auto *minutes = control<QSpinBox>(QStringLiteral("cxSpinEdit_SpamSMS_TimerValue"));
    // 45 replaces the loaded 20, so finding it in the file proves that the button wrote the
    // current value.
    minutes->setValue(45);
    auto *save = control<QPushButton>(QStringLiteral("cxButton_SaveINI"));
    QCOMPARE(save->text(), QStringLiteral("Сохранить ВСЕ настройки"));
    save->click();
    IniFile ini(m_home->filePath(QStringLiteral("utils.ini")));
    QCOMPARE(ini.readString(QStringLiteral("SpamSMS"), QStringLiteral("TimerValue")), QStringLiteral("45"));
    // Settings that were not touched must be written back in the same form: a checked box as -1,
    // not as 1 or true.
    QCOMPARE(ini.readString(QStringLiteral("AllSettings"), QStringLiteral("StartUp")), QStringLiteral("-1"));
    QCOMPARE(ini.readString(QStringLiteral("GSMModem"), QStringLiteral("AutoGSMDriver")), QStringLiteral("-1"));
}

void tst_MainWindow::bindingFollowsBothWays()
{
    Settings *settings = m_shell->settings();
    auto *box = control<QCheckBox>(QStringLiteral("cxCheckBox_SpamSMS_Timer"));
    int changed = 0;
    QObject context;
    // Counts the notifications, to show that a change passes through the binding once and is not
    // sent back and forth between the box and the setting.
    settings->onChange("spamSmsTimer", &context, [&] { ++changed; });
    box->click();
    QVERIFY(settings->flag("spamSmsTimer"));
    // One click gives one notification, and the change made from the setting's side below gives
    // one more, so the count ends at two.
    QCOMPARE(changed, 1);
    settings->setFlag("spamSmsTimer", false);
    QVERIFY(!box->isChecked());
    QCOMPARE(changed, 2);

    auto *limit = control<QSpinBox>(QStringLiteral("cxSpinEdit_MaxKolStrokLog"));
    settings->setText("maxKolStrokLog", QString());
    QCOMPARE(limit->text(), QString());
    // An empty text leaves the editor empty, but code that asks for a number still gets 1000, the
    // initial value of this setting. A limit is therefore never read as zero because its field is
    // blank.
    QCOMPARE(settings->number("maxKolStrokLog"), 1000);
    // A number set in the emptied editor must reach the setting again, so the empty state is not a
    // dead end.
    limit->setValue(6000);
    QCOMPARE(settings->text("maxKolStrokLog"), QStringLiteral("6000"));
}

void tst_MainWindow::noticeWindowHidden()
{
    TForm3 notice;
    QCOMPARE(notice.windowTitle(), QStringLiteral("Обнаружена новая версия Pelicar !"));
    // Creating the notice must not show it, and it must not be modal, or it would block the main
    // window when it does appear.
    QVERIFY(!notice.isVisible());
    QVERIFY(!notice.isModal());
}

void tst_MainWindow::journalRecoveryReachesMemo()
{
    // The window and shell from init() are taken down first, so the journal is written while the
    // program is not running, as after a stop.
    m_form.reset();
    m_shell.reset();
    {
        // A message whose send was under way at the stop: the next start
        // files it in the unsent queue.
        SendJournal journal;
        journal.setFileName(m_home->filePath(QStringLiteral("sendjournal.json")));
        QVERIFY(journal.load());
        // The inner block ends the journal object before the new shell starts, so what the gateway
        // finds is the file and nothing held in memory.
        const qint64 id = journal.add(QStringLiteral("+79160001111"), QStringLiteral("text"), QStringLiteral("a.sms"));
        QVERIFY(id > 0);
        // Marking the entry as started is what makes it doubtful: the message may have been handed
        // over, so it is filed as unsent and reported.
        QVERIFY(journal.setStarted(id));
    }
    const QString recovered = QStringLiteral(" - Сообщение, не подтвержденное до остановки программы, помещено в "
                                             "неотправленные. a.sms");
    m_shell.reset(new Shell);
    m_shell->createDataModule();
    // The gateway is created before the window, so the recovery line can be logged when there is
    // no memo yet to take it. The window has to show it nevertheless.
    SmsGateway gateway(m_shell.data());
    m_form.reset(new TForm1(m_shell.data(), &gateway));
    const auto isRecovered = [&](const QString &line) { return line.endsWith(recovered); };
    QTRY_VERIFY(m_form->cxMemo_Log->toPlainText().contains(recovered));
    const QStringList memo = m_form->cxMemo_Log->toPlainText().split(u'\n');
    // Exactly one line is expected. A line that is both replayed to the new window and delivered
    // live would be counted twice here.
    QCOMPARE(std::count_if(memo.begin(), memo.end(), isRecovered), 1);
    // Lines written later follow it once, in order.
    m_shell->AddTocxMemo_Log(QStringLiteral("после"), false);
    const QStringList after = m_form->cxMemo_Log->toPlainText().split(u'\n');
    QCOMPARE(std::count_if(after.begin(), after.end(), isRecovered), 1);
    QVERIFY(after.last().endsWith(QStringLiteral(" - после")));
    // The gateway is a local object that ends with this function, while the window is a member
    // that cleanup() would destroy later.
    m_form.reset(); // before the gateway it was bound to
}

// This variant of the main macro creates a QApplication, which the widgets, the clipboard and the
// tray icon need.
QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
