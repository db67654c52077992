// The handlers of the modem page and of the command interpreter, called by
// their own names, each doing its work: "Открыть порт" opens and closes the
// virtual modem's pseudo-terminal, "Автоопределение GSM драйвера" switches the
// driver list, "-->>" runs the typed command.

#include "ActivityLog.h"
#include "ExtraPage.h"
#include "ModemControl.h"
#include "ModemPage.h"
#include "ModemSim.h"
#include "Settings.h"
#include "GatewayRig.h"
#include "TForm1.h"
#include "TmdComm.h"
#include "TmdGsm.h"
#include "TmdLogFile.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Each test builds a fresh GatewayRig, has start() write the ini and build the gateway and the
// window over it, and then calls one handler directly instead of clicking its control. Flags are
// changed with the Settings signals blocked, so an effect seen after the call comes from the
// handler and not from a listener. start() has to run before m_form or the gateway is used, and
// cleanup() takes the window down before the rig it points into.
class tst_ModemHandlers : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void openPortBox();
    void autodetectBox_data();
    void autodetectBox();
    void interpreterButton_data();
    void interpreterButton();

private:
    void start(bool autodetect);
    // Changes a setting without running what its change runs, so that only
    // the handler called next can act on it.
    void setQuietly(Settings::FlagKey key, bool value)
    {
        // The blocker lasts until the end of this function: the flag is stored, but objects
        // connected to Settings hear nothing of it.
        const QSignalBlocker blocker(m_rig->shell->settings());
        m_rig->shell->settings()->setFlag(key, value);
    }
    QString link() const { return m_rig->link(); }

    std::unique_ptr<GatewayRig> m_rig;
    std::unique_ptr<TForm1> m_form;
};

void tst_ModemHandlers::init()
{
    m_rig = std::make_unique<GatewayRig>();
    QVERIFY(m_rig->dir.isValid());
}

void tst_ModemHandlers::cleanup()
{
    m_form.reset();
    m_rig.reset();
}

void tst_ModemHandlers::start(bool autodetect)
{
    // The ini has to be on disk before build(); the last check of start() confirms that the flag
    // written here reached Settings.
    QVERIFY(m_rig->writeSettings(
        m_rig->settings(false)
            .setFlag(QStringLiteral("GSMModem"), QStringLiteral("AutoGSMDriver"), autodetect)
            .setNumber(QStringLiteral("GSMModem"), QStringLiteral("ReconnectSeconds"), 0)));
    m_rig->build();
    m_form = std::make_unique<TForm1>(m_rig->shell.get(), m_rig->gateway.get());
    m_form->show();
    QVERIFY(m_form->modemPage && m_form->extraPage);
    QCOMPARE(m_rig->shell->settings()->flag("autoGsmDriver"), autodetect);
}

void tst_ModemHandlers::openPortBox()
{
    ModemSim::Options options;
    options.linkPath = link();
    options.model = QStringLiteral("Huawei E220");
    QVERIFY(m_rig->sim.start(options));
    start(true);
    ModemControl *modem = m_rig->gateway->modem();
    QVERIFY(!modem->isPortOpen());

    // The stored flag alone must leave the port closed; it opens only in the handler call that
    // follows.
    setQuietly("autoOpenPortGsm", true);
    QVERIFY(!modem->isPortOpen());
    modem->CheckBox_AutoOpenPortGSMClick();
    QVERIFY(modem->isPortOpen());
    QCOMPARE(modem->mdComm1()->PortName(), link());
    // The port is open as soon as the handler returns, but the modem gets ready later, through the
    // event loop, so only this state is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(modem->state(), ModemControl::State::Ready, 20000);

    setQuietly("autoOpenPortGsm", false);
    QVERIFY(modem->isPortOpen());
    modem->CheckBox_AutoOpenPortGSMClick();
    QVERIFY(!modem->isPortOpen());
    QCOMPARE(modem->state(), ModemControl::State::Closed);
}

void tst_ModemHandlers::autodetectBox_data()
{
    // The row names tell the change, the column the value before it: "switched on" loads false and
    // the test flips it to true.
    QTest::addColumn<bool>("autodetect"); // as loaded
    QTest::newRow("switched on") << false;
    QTest::newRow("switched off") << true;
}

void tst_ModemHandlers::autodetectBox()
{
    QFETCH(bool, autodetect);
    start(autodetect);
    ModemPage *page = m_form->modemPage;
    // The driver list is usable only while autodetection is off: loaded with false it is enabled,
    // and after the switch to true it is disabled.
    QCOMPARE(page->eDrivers->isEnabled(), !autodetect);

    setQuietly("autoGsmDriver", !autodetect);
    QCOMPARE(page->eDrivers->isEnabled(), !autodetect);
    page->chAutodetectClick();
    QCOMPARE(page->eDrivers->isEnabled(), autodetect);
    QCOMPARE(page->cxButton_ClearDriver->isEnabled(), autodetect);
    QCOMPARE(page->cxButton_LoadDrivers->isEnabled(), autodetect);
    // The session's own choice waits for the next opening.
    QCOMPARE(m_rig->gateway->modem()->mdGsm1()->Autodetect(), true);
}

void tst_ModemHandlers::interpreterButton_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("logAttached");
    QTest::addColumn<QString>("reply");
    QTest::newRow("EnableLog") << "EnableLog" << true << "Log файл включен.";
    QTest::newRow("DisableLog") << "DisableLog" << false << "Log файл вsключен.";
    // Commands are matched with their case, so "enablelog" gets the same refusal as an empty line
    // and attaches no log.
    QTest::newRow("lower case") << "enablelog" << false << "Неверная команда. Отмена действия.";
    QTest::newRow("empty") << "" << false << "Неверная команда. Отмена действия.";
}

void tst_ModemHandlers::interpreterButton()
{
    QFETCH(QString, command);
    QFETCH(bool, logAttached);
    QFETCH(QString, reply);
    start(true);
    ModemControl *modem = m_rig->gateway->modem();
    QVERIFY(!modem->mdGsm1()->Log());
    // Lines collected during the start are dropped, so that the single line counted below is the
    // reply to the command.
    m_rig->lines.clear();

    m_form->extraPage->Edit_InterprComand->setText(command);
    m_form->extraPage->cxButton_InterprComandClick();
    QCOMPARE(m_rig->lines.size(), 1);
    QVERIFY2(m_rig->lines.constFirst().endsWith(reply), qPrintable(m_rig->lines.constFirst()));
    QCOMPARE(modem->mdGsm1()->Log() == modem->mdLogFile1(), logAttached);
}

QTEST_MAIN(tst_ModemHandlers)
#include "tst_modemhandlers.moc"
