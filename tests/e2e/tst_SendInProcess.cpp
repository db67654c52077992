// The application objects in-process under the offscreen platform, against
// the virtual modem on a real pseudo-terminal: the steps that need a click.

#include "ActivityLog.h"
#include "GatewayRig.h"
#include "LocalTable.h"
#include "MessageDispatch.h"
#include "ModemControl.h"
#include "ModemPageLogic.h"
#include "ModemSim.h"
#include "OutboxMonitor.h"
#include "Settings.h"
#include "TForm1.h"
#include "TmdComm.h"
#include "TmdDeviceBox.h"
#include "TmdGsm.h"
#include "UnsentQueue.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

// The gateway brought up ready for a test, with the modem page's logic on top, either alone or
// inside the main window. The constructor cannot report a failure to the test, so it keeps the
// result of starting the modem in started, which a test checks before relying on the modem.
struct InProcess : GatewayRig
{
    enum class Window { None, Shown };
    InProcess(bool openPort = true, Window window = Window::None)
    {
        started = startSim();
        // The settings are on disk before build() makes the objects, so they start from the port
        // choice asked for.
        writeSettings(settings(openPort));
        build();
        if (window == Window::Shown) {
            // As the program starts: the window binds its controls to the
            // sending side and loads the settings.
            form = std::make_unique<TForm1>(shell.get(), gateway.get());
        } else {
            // The modem page's logic as the window makes it.
            ownPage = std::make_unique<ModemPageLogic>(gateway->modem(), gateway->dispatch(), shell->activityLog(),
                                                       [](const QString &) {});
            startUp();
        }
    }
    // In the order the modem recorded them; a submit it was told to fail leaves no entry.
    QStringList recordedNumbers() const
    {
        QStringList n;
        for (const auto &e : sim.record())
            n << e.submission.number;
        return n;
    }


    bool started = false;
    // Gone before the gateway they are bound to: the rig outlives its members.
    std::unique_ptr<ModemPageLogic> ownPage;
    // One of the two is set, depending on the window choice, so tests can use the page without
    // asking which way it was made.
    ModemPageLogic *page() const { return form ? form->modemPageLogic : ownPage.get(); }
    // Declared last and so destroyed first, before the shell and the gateway in the base, to which
    // it is bound.
    std::unique_ptr<TForm1> form;
};

class tst_SendInProcess : public QObject
{
    Q_OBJECT
private slots:
    void manualCheckSendsQueue();
    void retryOrderABC();
    void portClosedTestMessage();
    void testMessageTexts();
    void testMessageTooLong();
    void interpreter_data();
    void interpreter();
    void informationList();
    void informationListHasTheSimsIccid();
    void openFailureUnchecksBox();
    void deviceListShowsConfiguredPort();
    void driverFileDialog();
};

// A message that failed twice waits in the queue until the button for a manual check is pressed,
// and then leaves under its old file name.
void tst_SendInProcess::manualCheckSendsQueue()
{
    InProcess p;
    QVERIFY(p.started);
    QVERIFY(p.ready());
    // One failure for the first try and one for the retry; with fewer the message would get
    // through and never be queued.
    p.sim.failNextSubmits(2, ModemSim::Failure::CmsError, 500);
    p.writeSms(QStringLiteral("q.sms"), "+79160001111\nqueued first\n");
    QVERIFY(p.gateway->monitor()->SpamSMS());
    QVERIFY(p.idle());
    QVERIFY(p.lines.contains(QStringLiteral("Ошибка повторной отправки SMS. ")));
    QCOMPARE(p.queueOnDisk().size(), 1);

    // The modem is healthy again: the manual check sends the queued message.
    p.gateway->monitor()->cxButton_SpamSMSClick();
    QVERIFY(p.idle());
    QVERIFY(p.lines.contains(QStringLiteral("Отправка <<неотправленных>> сообщений.")));
    // The file itself is no longer needed: its name comes from the queue row.
    QVERIFY(p.lines.contains(QStringLiteral("Сообщение отправлено. q.sms")));
    QVERIFY(p.queueOnDisk().isEmpty());
    // The failed tries left no record, so the single entry is the send from the queue.
    QCOMPARE(p.recordedNumbers(), QStringList{QStringLiteral("+79160001111")});
}

// Shows the order in which the queue is worked through when some messages fail: A fails, B goes, A
// is tried again after that success, C fails, and the run ends instead of circling over the two
// that are left.
void tst_SendInProcess::retryOrderABC()
{
    InProcess p;
    QVERIFY(p.started);
    QVERIFY(p.ready());
    UnsentQueue *queue = p.gateway->unsentQueue();
    for (const char *n : {"A", "B", "C"}) {
        const QString name = QString::fromLatin1(n);
        // The letter gives the last digit: A gets +79160000000, B +79160000001 and C +79160000002.
        QVERIFY(queue->enqueue({QStringLiteral("t"), QStringLiteral("+7916000000") + QString::number(name.at(0).unicode() - 'A'),
                                name + QStringLiteral(" text"), name + QStringLiteral(".sms")}));
    }
    // Sends 1 (A) and 3 (A again) and 4 (C) fail on both tries; send 2 (B) goes.
    int send = 0;
    // The failures are set anew as each send starts, because one send uses up both. A single
    // larger number set beforehand would hit B too.
    QObject::connect(p.gateway->dispatch(), &MessageDispatch::sendStarted, [&] {
        ++send;
        if (send != 2)
            p.sim.failNextSubmits(2, ModemSim::Failure::CmsError, 500);
    });
    p.gateway->dispatch()->CheckUnsentSms();
    QVERIFY(p.idle());
    QCOMPARE(send, 4);
    // The number ending in 1 is B, the only message that went.
    QCOMPARE(p.recordedNumbers(), QStringList{QStringLiteral("+79160000001")});
    const auto rows = p.queueOnDisk();
    QCOMPARE(rows.size(), 2);
    // The failed messages keep their places, A before C.
    QCOMPARE(rows.at(0).nameFile, QStringLiteral("A.sms"));
    QCOMPARE(rows.at(1).nameFile, QStringLiteral("C.sms"));
    // Three failed sends with two tries each make six error lines.
    QCOMPARE(p.lines.count(QStringLiteral("Ошибка GSM модема:  500")), 6);
}

void tst_SendInProcess::portClosedTestMessage()
{
    InProcess p(/*openPort*/ false);
    QVERIFY(p.started);
    // Cleared so that the comparison below covers only what the click itself logs.
    p.lines.clear();
    p.page()->cxButton_SendTestSMSClick(QStringLiteral("123"), [] { return 1; },
                                                  {QStringLiteral("Текст SMS сообщения")});
    QVERIFY(p.idle());
    QCOMPARE(p.lines, QStringList{QStringLiteral("Модем не инициализирован. Отмена действия.")});
    // Unlike a message from a file, a test message that cannot be sent is not kept for later.
    QVERIFY(p.queueOnDisk().isEmpty());
}

void tst_SendInProcess::testMessageTexts()
{
    InProcess p;
    QVERIFY(p.started);
    QVERIFY(p.ready());
    int asked = 0;
    // The count comes from a function, not a fixed number, so the test can see how often it is
    // asked.
    p.page()->cxButton_SendTestSMSClick(QStringLiteral("+79165554433"), [&] { ++asked; return 3; },
                                                  {QStringLiteral("a b"), QStringLiteral("c")});
    QVERIFY(p.idle());
    QStringList texts;
    for (const auto &e : p.sim.record())
        texts << e.submission.text;
    // Each text is the running number, a slash and the lines joined by commas. A line with a blank
    // in it is quoted: the lines a b and c give 1/"a b",c.
    QCOMPARE(texts, (QStringList{QStringLiteral("1/\"a b\",c"), QStringLiteral("2/\"a b\",c"),
                                 QStringLiteral("3/\"a b\",c")}));
    QCOMPARE(asked, 4); // read again before each message
}

// In numbers: 255 parts of 153 septets hold 39015. The 39014 letters and the two characters of
// "1/" make 39016, so the message is refused before anything reaches the modem or the queue.
void tst_SendInProcess::testMessageTooLong()
{
    InProcess p;
    QVERIFY(p.started);
    QVERIFY(p.ready());
    p.lines.clear();
    // "1/" and 255 full parts of 153 septets: one septet too many.
    p.page()->cxButton_SendTestSMSClick(QStringLiteral("+79165554433"), [] { return 1; },
                                                  {QString(153 * 255 - 1, u'x')});
    QVERIFY(p.idle());
    QCOMPARE(p.lines, QStringList{QStringLiteral("Сообщение слишком длинное (больше 255 частей). Отмена действия.")});
    QVERIFY(p.sim.record().isEmpty());
    QVERIFY(p.queueOnDisk().isEmpty());
}

void tst_SendInProcess::interpreter_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("logAttached");
    QTest::newRow("EnableLog") << "EnableLog" << "Log файл включен." << true;
    QTest::newRow("DisableLog") << "DisableLog" << "Log файл вsключен." << false;
    // Commands are matched exactly: another case, a blank in front or an empty line all get the
    // same refusal.
    QTest::newRow("lower case") << "enablelog" << "Неверная команда. Отмена действия." << false;
    QTest::newRow("leading blank") << " EnableLog" << "Неверная команда. Отмена действия." << false;
    QTest::newRow("empty") << "" << "Неверная команда. Отмена действия." << false;
}

void tst_SendInProcess::interpreter()
{
    QFETCH(QString, command);
    QFETCH(QString, reply);
    QFETCH(bool, logAttached);
    // The port stays closed, as these commands do not need the modem.
    InProcess p(false);
    p.lines.clear();
    p.page()->InterprComand(command);
    QCOMPARE(p.lines, QStringList{reply});
    LocalTable *log = p.shell->activityLog()->table();
    // The values below are read from the current row, so the table is moved to the newest entry
    // first.
    QVERIFY(log->last());
    QCOMPARE(log->value(QStringLiteral("Description")).toString(), reply);
    // Replies are logged with this status whether the command was accepted or refused.
    QCOMPARE(log->value(QStringLiteral("Status")).toString(), QStringLiteral("Error"));
    QCOMPARE(log->value(QStringLiteral("Nomer")).toString(), QString());
    // Beyond the reply, this checks the effect: the modem object has a log attached after
    // EnableLog and in no other row.
    QCOMPARE(p.gateway->modem()->mdGsm1()->Log() != nullptr, logAttached);
}

void tst_SendInProcess::informationList()
{
    InProcess p;
    QVERIFY(p.started);
    QVERIFY(p.ready());
    const auto info = p.page()->info();
    QStringList names;
    for (const auto &row : info)
        names << row.first;
    QVERIFY2(names.contains(QStringLiteral("Драйвер")), qPrintable(names.join(QLatin1Char(','))));
    QVERIFY(names.contains(QStringLiteral("Производитель")));
    // A row without a value must not be listed at all.
    for (const auto &row : info)
        QVERIFY(!row.second.trimmed().isEmpty());
    QVERIFY(!p.shell->settings()->list("memTypes").isEmpty());
}

// The ICCID is read just after the initialisation: the list shows it then.
void tst_SendInProcess::informationListHasTheSimsIccid()
{
    InProcess p;
    QVERIFY(p.started);
    QVERIFY(p.ready());
    // The list is asked for again at each call, because the ICCID may still be missing when the
    // modem is first ready. An empty string stands for no such row.
    const auto iccid = [&p] {
        for (const auto &row : p.page()->info()) {
            if (row.first == QStringLiteral("ICCID"))
                return row.second;
        }
        return QString();
    };
    QTRY_VERIFY(!iccid().isEmpty());
    QCOMPARE(iccid(), p.gateway->modem()->identity().iccid);
}

void tst_SendInProcess::openFailureUnchecksBox()
{
    InProcess p(false);
    QStringList shown;
    // Collects the error texts in place of the usual display, so they can be counted.
    p.gateway->modem()->setErrorDisplay([&](const QString &text, bool) { shown << text; });
    // Without retries the box follows the port.
    p.shell->settings()->setNumber("reconnectSeconds", 0);
    // The path has to be changed before the flag is set: setting the flag is what opens the port,
    // and with the old path it would open the virtual modem and succeed.
    p.shell->settings()->setText("gsmDevicePath", p.dir.filePath(QStringLiteral("no-such-device")));
    p.shell->settings()->setFlag("autoOpenPortGsm", true);
    // The program takes the flag back itself once opening has failed.
    QTRY_VERIFY(!p.shell->settings()->flag("autoOpenPortGsm"));
    QVERIFY(!p.gateway->modem()->mdComm1()->Active());
    QCOMPARE(shown.size(), 1);
}

namespace {
// Answers the next modal file dialog: the file to choose, or none to cancel.
void answerFileDialog(const QString &file)
{
    // The click that opens the dialog does not return until the dialog closes, so the answer has
    // to come from a timer running in the dialog's own event loop. The timer has no parent and
    // deletes itself after answering.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, file] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // The dialog is not up yet; the next tick looks again.
        if (!dialog)
            return;
        // Stopped before the dialog is answered, so that no further tick can act on it if
        // answering runs an event loop of its own.
        poll->stop();
        poll->deleteLater();
        // Typed as a user types it into the file name box; a dialog without
        // that box is cancelled, which the caller's checks then show.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (file.isEmpty() || !name) {
            dialog->reject();
            return;
        }
        name->setText(file);
        // accept() is not public in QFileDialog. The call is virtual, so the file dialog's own
        // checks of the name still run.
        static_cast<QDialog *>(dialog)->accept(); // public in QDialog
        // A dialog left open would keep the caller's click() from ever returning.
        if (dialog->isVisible())
            dialog->reject(); // the dialog refused the name
    });
    poll->start(10);
}
} // namespace

void tst_SendInProcess::deviceListShowsConfiguredPort()
{
    InProcess p(false, InProcess::Window::Shown);
    QVERIFY(p.started);
    auto *devices = p.form->findChild<QComboBox *>(QStringLiteral("mdDeviceBox1"));
    QVERIFY(devices);
    const QString link = p.dir.filePath(QStringLiteral("modem"));
    // What the scan finds depends on the machine, so the counts below are relative to it.
    const auto scanned = p.gateway->modem()->mdDeviceBox1()->Entries();
    for (const TmdDeviceBox::Entry &e : scanned)
        QVERIFY2(devices->findData(e.path) >= 0, qPrintable(e.path));
    // The scan never lists a pseudo-terminal: the configured link is added.
    QCOMPARE(devices->count(), scanned.size() + 1);
    QCOMPARE(devices->currentData().toString(), link);

    const QString other = p.dir.filePath(QStringLiteral("unplugged"));
    p.shell->settings()->setText("gsmDevicePath", other);
    // A path set from outside is selected at once, and the list gets an entry for it even though
    // no such device exists.
    QCOMPARE(devices->currentData().toString(), other);
    // The earlier link stays in the list, so there are now two entries beyond the scanned ones.
    QCOMPARE(devices->count(), scanned.size() + 2);

    // Back to the virtual modem from the keyboard, then open the port.
    devices->setFocus();
    // The new path was added last, right after the link, so one step up selects the link again.
    QTest::keyClick(devices, Qt::Key_Up);
    QCOMPARE(devices->currentData().toString(), link);
    // A choice made in the list is written back to the settings, which is where the port gets its
    // path when it is opened.
    QCOMPARE(p.shell->settings()->text("gsmDevicePath"), link);
    auto *open = p.form->findChild<QCheckBox *>(QStringLiteral("CheckBox_AutoOpenPortGSM"));
    QVERIFY(open);
    open->click();
    QVERIFY(p.ready());
    // The port that opened is the one chosen by keyboard, not the unplugged path set in between.
    QCOMPARE(p.gateway->modem()->mdComm1()->PortName(), link);
}

void tst_SendInProcess::driverFileDialog()
{
    InProcess p(false, InProcess::Window::Shown);
    auto *drivers = p.form->findChild<QComboBox *>(QStringLiteral("eDrivers"));
    auto *load = p.form->findChild<QPushButton *>(QStringLiteral("cxButton_LoadDrivers"));
    auto *clear = p.form->findChild<QPushButton *>(QStringLiteral("cxButton_ClearDriver"));
    auto *autodetect = p.form->findChild<QCheckBox *>(QStringLiteral("chAutodetect"));
    QVERIFY(drivers && load && clear && autodetect);
    // The list serves only while no driver is detected.
    QVERIFY(autodetect->isChecked());
    // With detection on, both buttons are disabled and a click on them would do nothing, so
    // detection is switched off first.
    QVERIFY(!load->isEnabled() && !clear->isEnabled());
    autodetect->click();
    QVERIFY(load->isEnabled() && clear->isEnabled());
    // Also the index the next loaded driver will get, since indexes start at zero: with 5 built
    // in, the loaded file becomes item 5.
    const int builtIn = drivers->count();
    QCOMPARE(builtIn, p.gateway->modem()->mdGsm1()->DriverCount());
    QVERIFY(builtIn > 1);

    const QString path = p.dir.filePath(QStringLiteral("My Modem.inf"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("HKR, gsmDetect, \"ATI<cr>\", 1, 109\r\nHKR, Responses, \"<cr><lf>OK<cr><lf>\", 1, 0\r\n");
    // Closed before the dialog opens, so the whole text is on disk when the file is loaded.
    f.close();

    // The answer is set up before the click, which blocks while the dialog is open. An empty name
    // cancels, and the list must then stay as it was.
    answerFileDialog(QString());
    load->click();
    QCOMPARE(drivers->count(), builtIn);

    answerFileDialog(path);
    load->click();
    QCOMPARE(drivers->count(), builtIn + 1);
    // The item shows the file name without its folder, the blank and the extension kept.
    QCOMPARE(drivers->itemText(builtIn), QStringLiteral("My Modem.inf"));
    drivers->setCurrentIndex(builtIn);
    QCOMPARE(p.gateway->modem()->selectedDriver(), builtIn);

    clear->click();
    QCOMPARE(drivers->count(), p.gateway->modem()->mdGsm1()->DriverCount());
    // Clearing removes the built-in drivers as well as the loaded one.
    QCOMPARE(drivers->count(), 0);
    // With no driver left, the earlier selection may not remain; -1 stands for none.
    QCOMPARE(p.gateway->modem()->selectedDriver(), -1);
}

// The combo boxes and dialogs need a full QApplication, which this macro creates when the widgets
// module is in use.
QTEST_MAIN(tst_SendInProcess)
#include "tst_SendInProcess.moc"
