// The SIM in the window, against the virtual modem: the modem page's balance
// with the time it was read and "Проверить баланс", which asks the network
// by the section's BalanceUssd, and the USSD line of "Дополнительно", which
// shows the network's answer decoded or why there is none.

#include "BalanceBox.h"
#include "ExtraPage.h"
#include "GatewayRig.h"
#include "ModemPage.h"
#include "TForm1.h"
#include "UssdReply.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

// One rig and window serve the whole class except balanceWithoutCode(), so the modem's list of
// requests grows from test to test. Tests on the shared rig therefore count from the size they
// find.
class tst_SimWidgets : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void checkBalanceButton();
    void balanceWithoutCode();
    void ussdLine_data();
    void ussdLine();

private:
    // The gateway and its window over the virtual modem, the modem
    // initialised; balanceCode is the section's BalanceUssd.
    static bool start(GatewayRig &rig, std::unique_ptr<TForm1> &form, const QString &balanceCode);
    BalanceBox *balanceBox() const { return m_form->modemPage->Box_Balance; }

    // Declared before the form, so the form bound to this gateway is destroyed first.
    std::unique_ptr<GatewayRig> m_rig;
    std::unique_ptr<TForm1> m_form;
};

// The settings are written before build(), so that the gateway comes up with this balance code.
// The USSD timeout of 2 seconds lies well within the 20 seconds the tests wait. False means that
// some step failed, and the callers verify it.
bool tst_SimWidgets::start(GatewayRig &rig, std::unique_ptr<TForm1> &form, const QString &balanceCode)
{
    if (!rig.dir.isValid() || !rig.startSim())
        return false;
    UtilsIni ini = rig.settings();
    ini.setText(QStringLiteral("GSMModem"), QStringLiteral("BalanceUssd"), balanceCode)
        .setNumber(QStringLiteral("GSMModem"), QStringLiteral("UssdTimeoutSeconds"), 2);
    if (!rig.writeSettings(ini))
        return false;
    rig.build();
    form = std::make_unique<TForm1>(rig.shell.get(), rig.gateway.get());
    form->resize(800, 600);
    form->show();
    return rig.ready();
}

void tst_SimWidgets::initTestCase()
{
    m_rig = std::make_unique<GatewayRig>();
    QVERIFY(start(*m_rig, m_form, QStringLiteral("*100#")));
}

void tst_SimWidgets::cleanupTestCase()
{
    m_form.reset();
    m_rig.reset();
}

void tst_SimWidgets::checkBalanceButton()
{
    BalanceBox *box = balanceBox();
    QVERIFY(box);
    // Read once the line is initialised: the virtual network's own answer to
    // *100# is "Balance: 100.00 RUB".
    QTRY_VERIFY_WITH_TIMEOUT(box->Label_Balance->text().startsWith(QStringLiteral("Баланс: 100 (")), 20000);
    QVERIFY(box->cxButton_CheckBalance->isEnabled());

    // The number 72 is the data coding scheme and 0 the <m> of the reply, the same places
    // ussdLine() fills from its columns. The decimal comma has to survive: "123,45р" is shown as
    // 123,45, while "100.00" above was shown as 100.
    m_rig->sim.setUssdAnswer("*100#", ModemSimUssdAnswer{QStringLiteral("Баланс:123,45р"), true, 72, 0, false});
    const qsizetype before = m_rig->sim.state().ussdRequests.size();
    const QDateTime asked = QDateTime::currentDateTime();
    QTest::mouseClick(box->cxButton_CheckBalance, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(box->Label_Balance->text().startsWith(QStringLiteral("Баланс: 123,45 (")), 20000);
    // The balance was already asked for at startup; mid(before) leaves only what the click sent,
    // which must be one request.
    QCOMPARE(m_rig->sim.state().ussdRequests.mid(before), QList<QByteArray>{"*100#"});
    // The time it was read, to the minute.
    const QString text = box->Label_Balance->text();
    // From "Баланс: 123,45 (01.03.2026 12:30)" the part after the bracket is "01.03.2026 12:30)",
    // and chopped(1) takes off the closing bracket.
    const QDateTime shown = QDateTime::fromString(text.section(QLatin1Char('('), 1).chopped(1),
                                                  QStringLiteral("dd.MM.yyyy HH:mm"));
    QVERIFY2(shown.isValid(), qPrintable(text));
    // The shown time has no seconds. Asked at 12:30:45 and shown as 12:30, it lies 45 seconds
    // back, so anything under 60 passes; a time in the future does not.
    QVERIFY(shown.secsTo(asked) < 60 && shown.secsTo(QDateTime::currentDateTime()) >= 0);
}

void tst_SimWidgets::balanceWithoutCode()
{
    // A rig of its own, since the balance code is fixed in the settings before the gateway is
    // built.
    GatewayRig rig;
    std::unique_ptr<TForm1> form;
    QVERIFY(start(rig, form, QString()));
    BalanceBox *box = form->modemPage->Box_Balance;
    QVERIFY(box);
    QCOMPARE(box->Label_Balance->text(), QStringLiteral("Баланс: не проверялся"));
    QVERIFY(!box->cxButton_CheckBalance->isEnabled());
    QVERIFY2(box->cxButton_CheckBalance->toolTip().contains(QStringLiteral("BalanceUssd")),
             qPrintable(box->cxButton_CheckBalance->toolTip()));
    // A disabled button ignores the click; the short wait gives a request sent by mistake time to
    // reach the modem.
    QTest::mouseClick(box->cxButton_CheckBalance, Qt::LeftButton);
    QTest::qWait(200);
    QVERIFY(rig.sim.state().ussdRequests.isEmpty());
    // The window goes before the rig it is bound to, as in cleanupTestCase().
    form.reset();
}

void tst_SimWidgets::ussdLine_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("mode");    // of the network's answer to *102#; -1: silent
    QTest::addColumn<int>("dcs");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("reached"); // the code went to the modem

    const QString reply = QStringLiteral("Остаток: 100 минут");
    QTest::newRow("UCS2") << "*102#" << 0 << 72 << QStringLiteral("Ответ на *102# (DCS 72):\n") + reply << true;
    QTest::newRow("default alphabet") << "*102#" << 0 << 15 << QStringLiteral("Ответ на *102# (DCS 15):\nMinutes: 100")
                                      << true;
    QTest::newRow("not supported") << "*102#" << 4 << 72
                                   << "Запрос USSD без ответа: операция не поддерживается (<m> = 4)" << true;
    // Refused rows leave the expected text empty: ussdLine() takes it from UssdReply::CheckCode().
    QTest::newRow("command chained") << "*100#;D123;" << 0 << 72 << QString() << false;
    QTest::newRow("AT") << "AT" << 0 << 72 << QString() << false;
    QTest::newRow("100 characters") << QString(100, QLatin1Char('1')) << 0 << 72 << QString() << false;
}

void tst_SimWidgets::ussdLine()
{
    QFETCH(QString, code);
    QFETCH(int, mode);
    QFETCH(int, dcs);
    QFETCH(QString, shown);
    QFETCH(bool, reached);

    ExtraPage *page = m_form->extraPage;
    const QString text = dcs == 15 ? QStringLiteral("Minutes: 100") : QStringLiteral("Остаток: 100 минут");
    // Set for *102# in each row, also where the code is refused. A negative mode becomes 0 with
    // the silent flag on.
    m_rig->sim.setUssdAnswer("*102#", ModemSimUssdAnswer{text, true, dcs, qMax(mode, 0), mode < 0});
    if (!reached) {
        // Refused with its reason, before the modem.
        QString reason;
        QVERIFY(!UssdReply::CheckCode(code, &reason));
        QVERIFY(reason.startsWith(QStringLiteral("Код USSD отклонен: ")));
        // The page must show the very reason the check gives, so the wording is kept in one place.
        shown = reason;
    }
    const qsizetype before = m_rig->sim.state().ussdRequests.size();
    page->Edit_Ussd->setText(code);
    QVERIFY(page->cxButton_Ussd->isEnabled());
    QTest::mouseClick(page->cxButton_Ussd, Qt::LeftButton);
    // The button is enabled again when the request is over. This works as a wait only if the click
    // itself disables it; a refused code leaves nothing to wait for.
    QTRY_VERIFY_WITH_TIMEOUT(page->cxButton_Ussd->isEnabled(), 20000);
    QCOMPARE(page->Label_UssdReply->text(), shown);
    QCOMPARE(m_rig->sim.state().ussdRequests.size() - before, reached ? 1 : 0);
}

QTEST_MAIN(tst_SimWidgets)
#include "tst_simwidgets.moc"
