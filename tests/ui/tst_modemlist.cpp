// The modem page with several modems, the window started as main() starts
// it, each modem a virtual modem on a real pseudo-terminal: the list shows
// every modem and the status bar counts them; "Добавить" adds a section and
// a line that opens its port at once; "Удалить" removes a further modem (its
// section gone, the waiting messages sent by the others) and refuses the
// first; the controls edit the selected modem's section; the test message
// goes through the selected modem only.

#include "AddModemDialog.h"
#include "GatewayRig.h"
#include "IniFile.h"
#include "MessageDispatch.h"
#include "ModemLines.h"
#include "ModemListModel.h"
#include "ModemPage.h"
#include "ModemSim.h"
#include "TForm1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <memory>

// Runs the window against up to three virtual modems numbered from 1: number 1 is the rig's own,
// and number n above 1 sits in m_sims at n - 2. A test starts the virtual modems it needs, then
// calls start(), which writes one ini section for each configured modem and builds the gateway and
// the window. After that it acts through the page's controls and compares the list, the status
// bar, the ini and what the virtual modems recorded. Ports and modem states change through the
// event loop, so they are waited for, while rows and ini keys are checked at once.
class tst_ModemList : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void listShowsEachModem();
    void addModem();
    void addModemRefused_data();
    void addModemRefused();
    void removeModem();
    void controlsEditSelectedModem();
    void testSmsThroughSelectedModem();

private:
    // The first modem and count - 1 further ones ([GSMModem2] ...), each on
    // its own virtual modem; further ones get these keys too.
    void start(int count, const QList<QPair<QString, QString>> &further = {});
    bool startSim(int n, const QString &pin = QString(), int submitDelayMs = 0);
    // Gives the path whether or not a virtual modem runs there: addModemRefused() passes linkOf(3)
    // with only two started.
    QString linkOf(int n) const
    {
        return n == 1 ? m_rig->link() : m_rig->dir.filePath(QStringLiteral("modem%1").arg(n));
    }
    // Valid only for a number that startSim() has already made room for; sim(3) is m_sims.at(1),
    // and at() throws when that entry does not exist.
    ModemSim *sim(int n) { return n == 1 ? &m_rig->sim : m_sims.at(n - 2).get(); }
    ModemPage *page() const { return m_form->modemPage; }
    ModemListModel *list() const { return page()->modemList(); }
    QString cell(const QString &name, int column) const
    {
        return list()->rowTexts(list()->rowOf(name)).value(column);
    }
    QString panel() const { return m_form->StatusPanel1->text(); }
    // A new IniFile for each call, so that a check made after a change does not look at an object
    // opened before it.
    IniFile ini() const { return IniFile(m_rig->homeFile(QStringLiteral("utils.ini"))); }
    // The modem page's row of this modem selected, as a click does.
    void select(const QString &name)
    {
        // Setting the current index is enough to switch the page, and the page must follow before
        // the call returns, as the next line compares without waiting.
        page()->tvModems->setCurrentIndex(list()->index(list()->rowOf(name), 0));
        QCOMPARE(page()->selectedModem(), name);
    }

    std::unique_ptr<GatewayRig> m_rig;
    // Held by pointer, so a ModemSim keeps its address when the vector grows and pointers returned
    // by sim() stay good.
    std::vector<std::unique_ptr<ModemSim>> m_sims;
    std::unique_ptr<TForm1> m_form;
};

void tst_ModemList::init()
{
    m_rig = std::make_unique<GatewayRig>();
    QVERIFY(m_rig->dir.isValid());
}

void tst_ModemList::cleanup()
{
    // The window was given raw pointers into the rig, so it goes first. The rig is then stopped
    // while the further virtual modems still exist, and is itself destroyed last, since its
    // directory holds their links.
    m_form.reset();
    m_rig->stop();
    m_sims.clear();
    m_rig.reset();
}

bool tst_ModemList::startSim(int n, const QString &pin, int submitDelayMs)
{
    ModemSim::Options options;
    options.linkPath = linkOf(n);
    options.model = QStringLiteral("Huawei E220");
    options.pin = pin;
    options.submitDelayMs = submitDelayMs;
    if (n == 1)
        return m_rig->sim.start(options);
    // Creates the entries up to n - 1 and keeps those already there. A first call with n = 3 would
    // make two, the one for modem 2 left unstarted, so that index n - 2 = 1 exists.
    while (int(m_sims.size()) < n - 1)
        m_sims.push_back(std::make_unique<ModemSim>());
    return m_sims.at(n - 2)->start(options);
}

void tst_ModemList::start(int count, const QList<QPair<QString, QString>> &further)
{
    // settings(true) covers the first modem, whose section is [GSMModem] without a number; the
    // loop below adds the numbered ones.
    UtilsIni settings = m_rig->settings(true).setNumber(QStringLiteral("GSMModem"), QStringLiteral("ReconnectSeconds"), 0);
    // With count 3 this writes [GSMModem2] for GSM2 and [GSMModem3] for GSM3; with count 1 it
    // writes nothing.
    for (int n = 2; n <= count; ++n) {
        const QString section = QStringLiteral("GSMModem%1").arg(n);
        settings.setText(section, QStringLiteral("Name"), QStringLiteral("GSM%1").arg(n))
            .setFlag(section, QStringLiteral("AutoOpenPortGSM"), true)
            .setText(section, QStringLiteral("GSMDevicePath"), linkOf(n))
            .setFlag(section, QStringLiteral("AutoGSMDriver"), true)
            .setNumber(section, QStringLiteral("ReconnectSeconds"), 0);
        // The extra keys go into the numbered sections only, so a test can tell the first modem
        // from the others by them.
        for (const auto &[key, value] : further)
            settings.setText(section, key, value);
    }
    QVERIFY(m_rig->writeSettings(settings));
    m_rig->build();
    m_form = std::make_unique<TForm1>(m_rig->shell.get(), m_rig->gateway.get());
    m_form->show();
    // Runs the event loop until the window is really on the screen, before a test starts clicking
    // in it.
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QVERIFY(page()->modemList());
}

void tst_ModemList::listShowsEachModem()
{
    for (int n = 1; n <= 3; ++n)
        QVERIFY(startSim(n));
    start(3, { { QStringLiteral("DailyLimit"), QStringLiteral("100") } });
    QCOMPARE(list()->rowCount(), 3);
    QCOMPARE(page()->tvModems->model(), list());
    for (int n = 1; n <= 3; ++n) {
        const QString name = QStringLiteral("GSM%1").arg(n);
        QCOMPARE(list()->nameAt(n - 1), name);
        // The limit is an upper bound: the wait ends as soon as the state is there. While it waits
        // for one modem the event loop serves the others too, so the later rows are often ready
        // already.
        QTRY_VERIFY_WITH_TIMEOUT(cell(name, ModemListModel::State).startsWith(QStringLiteral("готов")), 30000);
        QCOMPARE(cell(name, ModemListModel::Port), linkOf(n));
        // DailyLimit was given to the further sections only, hence no limit for GSM1 and "0 / 100"
        // for GSM2 and GSM3.
        QCOMPARE(cell(name, ModemListModel::Today), n == 1 ? QStringLiteral("0 / нет") : QStringLiteral("0 / 100"));
    }
    QCOMPARE(list()->headerData(ModemListModel::Today, Qt::Horizontal).toString(),
             QStringLiteral("SMS сегодня / лимит"));
    // The first modem is selected at start: the controls are the settings'.
    QCOMPARE(page()->selectedModem(), QStringLiteral("GSM1"));

    // The status bar counts the modems and follows them.
    QTRY_COMPARE_WITH_TIMEOUT(panel(), QStringLiteral("Модемы: готовы 3 из 3; неотправленных SMS: 0"), 30000);
    // Only the ready count falls, from 3 to 2. An unplugged modem stays in the list, so the total
    // remains 3.
    QVERIFY(sim(3)->unplug());
    QTRY_COMPARE_WITH_TIMEOUT(panel(), QStringLiteral("Модемы: готовы 2 из 3; неотправленных SMS: 0"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(cell(QStringLiteral("GSM3"), ModemListModel::State).startsWith(QStringLiteral("недоступен")),
                             30000);
    QVERIFY(cell(QStringLiteral("GSM1"), ModemListModel::State).startsWith(QStringLiteral("готов")));
}

void tst_ModemList::addModem()
{
    for (int n = 1; n <= 3; ++n)
        QVERIFY(startSim(n));
    // Three virtual modems run but two are configured. Nothing names the third link yet, so its
    // virtual modem must have no client until the dialog is accepted.
    start(2);
    QCOMPARE(list()->rowCount(), 2);
    QVERIFY(!sim(3)->isClientConnected());

    // click() returns with the dialog still open, which is why it can be found by its object name
    // and filled in from here.
    page()->cxButton_AddModem->click();
    auto *dialog = page()->findChild<AddModemDialog *>(QStringLiteral("AddModemDialog"));
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    // No name typed: the next section's default name.
    QCOMPARE(dialog->Edit_Name->placeholderText(), QStringLiteral("GSM3"));
    dialog->cbDevicePath->setEditText(linkOf(3));
    dialog->accept();

    // The row, the selection and the ini section are there when accept() returns; only the port
    // and the modem's initialisation are waited for further down.
    QCOMPARE(list()->rowCount(), 3);
    QCOMPARE(list()->nameAt(2), QStringLiteral("GSM3"));
    QCOMPARE(page()->selectedModem(), QStringLiteral("GSM3"));
    QCOMPARE(ini().readString(QStringLiteral("GSMModem3"), QStringLiteral("Name")), QStringLiteral("GSM3"));
    QCOMPARE(ini().readString(QStringLiteral("GSMModem3"), QStringLiteral("GSMDevicePath")), linkOf(3));
    // A flag that is on is kept in the ini as -1; one that is off reads 0, as
    // controlsEditSelectedModem() shows.
    QCOMPARE(ini().readString(QStringLiteral("GSMModem3"), QStringLiteral("AutoOpenPortGSM")), QStringLiteral("-1"));
    // Without a restart: its port opens and its modem comes up.
    QTRY_VERIFY_WITH_TIMEOUT(sim(3)->isClientConnected(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(cell(QStringLiteral("GSM3"), ModemListModel::State).startsWith(QStringLiteral("готов")),
                             30000);
    QTRY_COMPARE_WITH_TIMEOUT(page()->Label_PortState->text(), QStringLiteral("Порт %1 открыт, модем готов.").arg(linkOf(3)),
                              30000);
    QTRY_COMPARE_WITH_TIMEOUT(panel(), QStringLiteral("Модемы: готовы 3 из 3; неотправленных SMS: 0"), 30000);
}

void tst_ModemList::addModemRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // "gsm2" differs from the configured GSM2 only in case, so names are compared without regard
    // to it. "GSM 3" is free, but has a character that is not allowed.
    QTest::newRow("name taken, other case") << "gsm2" << "Модем не добавлен: имя gsm2 уже занято.";
    QTest::newRow("blank in the name") << "GSM 3" << "Модем не добавлен: имя модема — это буквы, цифры, «-» и «_».";
}

void tst_ModemList::addModemRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QVERIFY(startSim(1));
    QVERIFY(startSim(2));
    start(2);
    // The sections are noted before the attempt, so that the last check shows a refusal leaves no
    // half-written section behind.
    const QStringList sections = ini().sections();
    // Called without the dialog: a refusal is a false result together with exactly one message
    // shown to the user.
    QVERIFY(!page()->addModem(name, linkOf(3)));
    QCOMPARE(m_rig->shown, QStringList{ shown });
    QCOMPARE(list()->rowCount(), 2);
    QCOMPARE(ini().sections(), sections);
}

void tst_ModemList::removeModem()
{
    // GSM1 sends slowly; GSM2's SIM refuses the PIN it is given (the
    // initial 0000), so while GSM1 sends the first message the second waits.
    QVERIFY(startSim(1, QString(), 3000));
    QVERIFY(startSim(2, QStringLiteral("1234")));
    start(2);
    QTRY_VERIFY_WITH_TIMEOUT(cell(QStringLiteral("GSM1"), ModemListModel::State).startsWith(QStringLiteral("готов")),
                             30000);
    QTRY_COMPARE_WITH_TIMEOUT(cell(QStringLiteral("GSM2"), ModemListModel::State),
                              QStringLiteral("SIM карта отклонила PIN код"), 30000);

    // The first modem stays, with a message.
    select(QStringLiteral("GSM1"));
    // The refusal is shown without a question first, and the row stays in the list.
    page()->cxButton_RemoveModem->click();
    QCOMPARE(m_rig->shown,
             QStringList{ QStringLiteral("Модем GSM1 не удален: первый модем (раздел [GSMModem]) не удаляется.") });
    QCOMPARE(list()->rowCount(), 2);

    // Removed while GSM1 sends the first message (the window's events run
    // meanwhile), the second one waiting.
    select(QStringLiteral("GSM2"));
    MessageDispatch *dispatch = m_rig->gateway->dispatch();
    // Starts at -1, which is no possible count, so the value compared later can only come from the
    // removal below.
    int waitingAtRemoval = -1;
    QString asked;
    bool removed = false;
    // The signal comes while the dispatcher is sending. The zero timer puts the removal off to a
    // later turn of the event loop, so the click does not run inside the emission, yet still falls
    // within GSM1's 3000 ms submit delay.
    const QMetaObject::Connection once = connect(dispatch, &MessageDispatch::messageSending, this, [&] {
        QTimer::singleShot(0, this, [&] {
            if (removed)
                return;
            // Set before the click, because the signal comes again for the second message and its
            // timer must not start another removal.
            removed = true;
            waitingAtRemoval = dispatch->waiting();
            page()->cxButton_RemoveModem->click();
            // The question is open after click() has returned, like the dialog for adding; the
            // modem is removed only once Yes is clicked.
            auto *question = page()->findChild<QMessageBox *>(QStringLiteral("ModemRemoveQuestion"));
            QVERIFY(question);
            // The text is copied out first, as the box need not outlive the click on its button.
            asked = question->text();
            question->button(QMessageBox::Yes)->click();
        });
    });
    QList<OutgoingMessage> batch;
    for (const QString &number : { QStringLiteral("+79161110001"), QStringLiteral("+79161110002") }) {
        OutgoingMessage m;
        m.origin = OutgoingMessage::Origin::Http;
        m.number = number;
        m.text = QStringLiteral("проверка");
        batch << m;
    }
    // Both messages go in with one call, so while the first is being sent the second is already
    // queued and waiting() gives 1.
    QVERIFY(dispatch->submit(batch));
    QTRY_VERIFY_WITH_TIMEOUT(removed, 30000);
    // The lambda refers to locals of this test, so it is disconnected as soon as its work is done;
    // a later sending no longer reaches it.
    disconnect(once);
    QCOMPARE(waitingAtRemoval, 1);
    QVERIFY2(asked.contains(QStringLiteral("GSM2")), qPrintable(asked));

    QCOMPARE(list()->rowCount(), 1);
    // rowOf() gives -1 for a name that is not in the list.
    QCOMPARE(list()->rowOf(QStringLiteral("GSM2")), -1);
    QCOMPARE(page()->selectedModem(), QStringLiteral("GSM1"));
    QVERIFY(!ini().sections().contains(QStringLiteral("GSMModem2"), Qt::CaseInsensitive));
    QTRY_VERIFY_WITH_TIMEOUT(!sim(2)->isClientConnected(), 30000);
    // Both go through the modem left, once each; one modem: its own text again.
    QTRY_COMPARE_WITH_TIMEOUT(sim(1)->record().size(), 2, 30000);
    QVERIFY(m_rig->idle());
    QStringList numbers;
    for (const auto &e : sim(1)->record())
        numbers << e.submission.number;
    // The order of sending is not what is tested. After sorting, the comparison says only that
    // each number was sent to once, with none lost or doubled.
    numbers.sort();
    QCOMPARE(numbers, (QStringList{ QStringLiteral("+79161110001"), QStringLiteral("+79161110002") }));
    // The removal concerns the gateway's modem; the virtual modem itself stays in m_sims, so its
    // record can still be read.
    QVERIFY(sim(2)->record().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(panel().startsWith(QStringLiteral("Модем: готов")), 30000);
}

void tst_ModemList::controlsEditSelectedModem()
{
    QVERIFY(startSim(1));
    QVERIFY(startSim(2));
    start(2, { { QStringLiteral("NomerTestSMS"), QStringLiteral("+79035550002") } });
    Settings *settings = m_rig->shell->settings();
    // The two numbers differ on purpose: ...0001 in the settings belongs to GSM1 and ...0002 in
    // [GSMModem2] to GSM2, so the number shown in the field tells where it was read from.
    settings->setText("nomerTestSms", QStringLiteral("+79165550001"));
    QTRY_VERIFY_WITH_TIMEOUT(sim(2)->isClientConnected() && sim(1)->isClientConnected(), 30000);

    select(QStringLiteral("GSM2"));
    QCOMPARE(page()->Edit_NomerTestSMS->text(), QStringLiteral("+79035550002"));
    QVERIFY(page()->CheckBox_AutoOpenPortGSM->isChecked());
    QCOMPARE(page()->mdDeviceBox1->currentData().toString(), linkOf(2));
    // Its port closes, its section says so; the first modem and the
    // settings are left as they were.
    page()->CheckBox_AutoOpenPortGSM->click();
    // The ini is changed by the time click() returns, while the port closes later and has to be
    // waited for.
    QCOMPARE(ini().readString(QStringLiteral("GSMModem2"), QStringLiteral("AutoOpenPortGSM")), QStringLiteral("0"));
    QTRY_VERIFY_WITH_TIMEOUT(!sim(2)->isClientConnected(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(page()->Label_PortState->text(), QStringLiteral("Порт закрыт."), 30000);
    // The flag in Settings belongs to the first modem. It must stay on although the same check box
    // was just cleared for GSM2.
    QVERIFY(settings->flag("autoOpenPortGsm"));
    QVERIFY(sim(1)->isClientConnected());
    page()->Edit_NomerTestSMS->setText(QStringLiteral("+79035550003"));
    // QLineEdit::setText() does not emit editingFinished, so the signal is sent by hand to have
    // the number stored.
    emit page()->Edit_NomerTestSMS->editingFinished();
    QCOMPARE(ini().readString(QStringLiteral("GSMModem2"), QStringLiteral("NomerTestSMS")), QStringLiteral("+79035550003"));
    QCOMPARE(settings->text("nomerTestSms"), QStringLiteral("+79165550001"));

    // The first modem shows the settings again; GSM2's keys are kept.
    select(QStringLiteral("GSM1"));
    QCOMPARE(page()->Edit_NomerTestSMS->text(), QStringLiteral("+79165550001"));
    QVERIFY(page()->CheckBox_AutoOpenPortGSM->isChecked());
    select(QStringLiteral("GSM2"));
    // Selecting another modem and coming back must bring up the edited number ...0003, not the
    // ...0002 the window started with.
    QCOMPARE(page()->Edit_NomerTestSMS->text(), QStringLiteral("+79035550003"));
    QVERIFY(!page()->CheckBox_AutoOpenPortGSM->isChecked());
    // Opened again at once.
    page()->CheckBox_AutoOpenPortGSM->click();
    QTRY_VERIFY_WITH_TIMEOUT(sim(2)->isClientConnected(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(page()->Label_PortState->text(), QStringLiteral("Порт %1 открыт, модем готов.").arg(linkOf(2)),
                              30000);
}

void tst_ModemList::testSmsThroughSelectedModem()
{
    QVERIFY(startSim(1));
    QVERIFY(startSim(2));
    start(2);
    // Both modems have to be ready first. Otherwise the empty record of GSM1 at the end could mean
    // that it was not available, not that it was passed over.
    QTRY_COMPARE_WITH_TIMEOUT(panel(), QStringLiteral("Модемы: готовы 2 из 2; неотправленных SMS: 0"), 30000);

    select(QStringLiteral("GSM2"));
    page()->Edit_NomerTestSMS->setText(QStringLiteral("+79035550002"));
    page()->cxSpinEdit_KoTestlSMS->setValue(3);
    page()->cxButton_SendTestSMS->click();
    // One click with the count at 3 gives three submissions to the same number, all on the
    // selected modem.
    QTRY_COMPARE_WITH_TIMEOUT(sim(2)->record().size(), 3, 30000);
    QVERIFY(m_rig->idle());
    for (const auto &e : sim(2)->record())
        QCOMPARE(e.submission.number, QStringLiteral("+79035550002"));
    QVERIFY(sim(1)->record().isEmpty());
}

QTEST_MAIN(tst_ModemList)
#include "tst_modemlist.moc"
