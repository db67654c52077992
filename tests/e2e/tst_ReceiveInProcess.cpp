// The receiving side of the application in-process (shell and gateway,
// headless) against the virtual modem on a real pseudo-terminal: a message
// whose notice never came is read at the folder timer's tick, a full storage
// is emptied at once, and a SIM that asks for its PIN or PUK in answer to a
// send is said so.

#include "GatewayRig.h"
#include "Inbox.h"
#include "LocalTable.h"
#include "MessageDispatch.h"
#include "ModemControl.h"
#include "ModemSim.h"
#include "ModemStatus.h"
#include "OutboxMonitor.h"
#include "StoredMessages.h"
#include "TDataModule2.h"
#include "UnsentQueue.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

struct Gateway : GatewayRig
{
    explicit Gateway(int storage = 20)
    {
        ModemSim::Options options;
        options.storage = storage;
        started = startSim(options);
        writeSettings(settings());
        build();
        reads = std::make_unique<QSignalSpy>(gateway->modem()->storedMessages(), &StoredMessages::finished);
        startUp();
    }
    // Initialised, and the read that follows the initialisation is over.
    bool ready()
    {
        return GatewayRig::ready() && QTest::qWaitFor([&] { return !reads->isEmpty(); }, 20000);
    }
    QStringList inboxTexts() const
    {
        QStringList texts;
        LocalTable *t = gateway->inbox()->table();
        for (int i = 0; i < t->rowCount(); ++i)
            texts << t->valueAt(i, 2).toString();
        return texts;
    }

    bool started = false;
    std::unique_ptr<QSignalSpy> reads;
};

} // namespace

class tst_ReceiveInProcess : public QObject
{
    Q_OBJECT
private slots:
    void lostNoticeReadAtTheTick();
    void fullStorageEmptiedAtOnce();
    void lockedSimAnswersASend_data();
    void lockedSimAnswersASend();
};

void tst_ReceiveInProcess::lostNoticeReadAtTheTick()
{
    Gateway g;
    QVERIFY(g.started);
    QVERIFY(g.ready());
    // Stored without a +CMTI, as a notice dropped on the way.
    QString detail;
    QVERIFY2(g.sim.deliverSms(QStringLiteral("+79160000001"), QStringLiteral("notice lost"), &detail, {}, false, true),
             qPrintable(detail));
    QCOMPARE(g.sim.state().storageUsed("SM"), 1);

    QTimer *tick = g.shell->dataModule()->Timer_OutboxScan;
    tick->setInterval(300);
    tick->start();
    QVERIFY(QTest::qWaitFor([&] { return g.sim.state().storageUsed("SM") == 0; }, 20000));
    tick->stop();
    QCOMPARE(g.inboxTexts(), QStringList{QStringLiteral("notice lost")});
    QCOMPARE(g.count(QStringLiteral("Сообщение принято.  текст: notice lost")), 1);
}

void tst_ReceiveInProcess::fullStorageEmptiedAtOnce()
{
    Gateway g(3);
    QVERIFY(g.started);
    QVERIFY(g.ready());
    for (int i = 1; i <= 3; ++i)
        QVERIFY(g.sim.deliverSms(QStringLiteral("+7916000000%1").arg(i), QStringLiteral("kept %1").arg(i), nullptr, {},
                                 false, true));
    // No room for this one: the modem says so (+CMS ERROR: 322), the network
    // holds it until a location is free.
    QString detail;
    QVERIFY(!g.sim.deliverSms(QStringLiteral("+79160000004"), QStringLiteral("held by the network"), &detail, {}, true));
    QCOMPARE(detail, QStringLiteral("parts=1 memory full"));

    QVERIFY2(QTest::qWaitFor([&] { return g.inboxTexts().size() == 4; }, 30000), qPrintable(g.lines.join('\n')));
    QVERIFY(QTest::qWaitFor([&] { return g.sim.state().storageUsed("SM") == 0; }, 10000));
    QCOMPARE(g.sim.heldByNetwork(), 0);
    QStringList texts = g.inboxTexts();
    texts.sort();
    QCOMPARE(texts, (QStringList{QStringLiteral("held by the network"), QStringLiteral("kept 1"),
                                 QStringLiteral("kept 2"), QStringLiteral("kept 3")}));
    QCOMPARE(g.count(QStringLiteral("Память модема SM заполнена (3 из 3): принятые SMS читаются и удаляются.")), 1);
}

void tst_ReceiveInProcess::lockedSimAnswersASend_data()
{
    QTest::addColumn<int>("sim");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("status");
    QTest::newRow("PIN") << int(ModemSimSimState::Pin)
                         << QStringLiteral("SMS не отправлено: SIM карта требует PIN код (+CMS ERROR: 311). "
                                           "Введите PIN в настройках и откройте порт снова.")
                         << int(ModemControl::State::PinNeeded) << QStringLiteral("Модем: SIM карта требует PIN код");
    QTest::newRow("PUK") << int(ModemSimSimState::Puk)
                         << QStringLiteral("SMS не отправлено: SIM карта заблокирована, нужен PUK код (+CMS ERROR: 316).")
                         << int(ModemControl::State::PukNeeded) << QStringLiteral("Модем: SIM карта требует PUK код");
}

void tst_ReceiveInProcess::lockedSimAnswersASend()
{
    QFETCH(int, sim);
    QFETCH(QString, line);
    QFETCH(int, state);
    QFETCH(QString, status);
    Gateway g;
    QVERIFY(g.started);
    QVERIFY(g.ready());
    ModemStatus *modemStatus = g.gateway->modemStatus();
    g.sim.setSimState(ModemSimSimState(sim));
    QFile file(QDir(g.out()).filePath(QStringLiteral("locked.sms")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("+79160001111\nnot now\n");
    file.close();

    QVERIFY(g.gateway->monitor()->SpamSMS());
    // The scan hands the file over; its send follows.
    QTRY_COMPARE_WITH_TIMEOUT(g.count(line), 1, 20000);
    QTRY_VERIFY(!g.gateway->dispatch()->isBusy());
    QCOMPARE(int(g.gateway->modem()->state()), state);
    QVERIFY2(modemStatus->text().startsWith(status), qPrintable(modemStatus->text()));
    QCOMPARE(g.gateway->unsentQueue()->rowCount(), 1);
    QCOMPARE(g.sim.record().size(), 0);
}

QTEST_MAIN(tst_ReceiveInProcess)
#include "tst_ReceiveInProcess.moc"
