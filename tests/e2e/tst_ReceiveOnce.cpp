// A message stored on the SIM that is read again, in-process (shell and
// gateway, headless) against the virtual modem on a real pseudo-terminal: the
// modem keeps it because the delete never came (as when the gateway was
// killed between keeping it and deleting it there), and every later read,
// after a restart too, finds it again. It is kept once: one inbox row, one
// file, one event.

#include "Events.h"
#include "GatewayRig.h"
#include "Inbox.h"
#include "LocalTable.h"
#include "ModemControl.h"
#include "ModemSim.h"
#include "StoredMessages.h"
#include "TDataModule2.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>

class tst_ReceiveOnce : public QObject
{
    Q_OBJECT
private slots:
    void readAgainKeptOnce();

private:
    QString received() const { return m_rig.dir.filePath(QStringLiteral("received")); }
    // Starts the program on the folder and waits for the read that follows
    // the initialisation; reads counts the reads of the SIM since.
    bool start();
    void stop();

    GatewayRig m_rig;
    std::unique_ptr<QSignalSpy> m_reads;
    qint64 m_events = 0;
};

bool tst_ReceiveOnce::start()
{
    m_rig.build();
    m_reads = std::make_unique<QSignalSpy>(m_rig.gateway->modem()->storedMessages(), &StoredMessages::finished);
    m_rig.startUp();
    return m_rig.ready(30000) && QTest::qWaitFor([&] { return !m_reads->isEmpty(); }, 30000);
}

void tst_ReceiveOnce::stop()
{
    m_events += m_rig.gateway->events()->receivedCount();
    m_reads.reset();
    m_rig.stop();
}

void tst_ReceiveOnce::readAgainKeptOnce()
{
    QDir(m_rig.dir.path()).mkpath(QStringLiteral("received"));
    ModemSim::Options options;
    options.quirks = QStringList{QStringLiteral("cmgd-keeps")};
    QVERIFY2(m_rig.startSim(options), qPrintable(m_rig.sim.errorString()));
    // Stored before the program starts, without a notice: the read after
    // the initialisation finds it.
    QString detail;
    QVERIFY2(m_rig.sim.deliverSms(QStringLiteral("+79160000077"), QStringLiteral("read twice"), &detail, {}, true, true),
             qPrintable(detail));
    QVERIFY(m_rig.writeSettings(m_rig.settings()
                                    .setFlag(QStringLiteral("ReceiveSMS"), QStringLiteral("SaveToFolder"), true)
                                    .setText(QStringLiteral("ReceiveSMS"), QStringLiteral("Folder"), received())));

    QVERIFY2(start(), qPrintable(m_rig.lines.join('\n')));
    QVERIFY2(QTest::qWaitFor([&] { return m_rig.gateway->inbox()->table()->rowCount() == 1; }, 10000),
             qPrintable(m_rig.lines.join('\n')));
    // The delete never took: the message is still there for the next read.
    QCOMPARE(m_rig.sim.state().storageUsed("SM"), 1);
    const qsizetype before = m_reads->size();
    m_rig.gateway->modem()->readStoredMessages();
    QVERIFY(QTest::qWaitFor([&] { return m_reads->size() > before; }, 20000));
    QCOMPARE(m_rig.gateway->inbox()->table()->rowCount(), 1);
    stop();

    // After a restart the read that follows the initialisation finds it too.
    QVERIFY2(start(), qPrintable(m_rig.lines.join('\n')));
    QCOMPARE(m_rig.sim.state().storageUsed("SM"), 1);
    // The copy read again is said, and dropped.
    QVERIFY2(std::any_of(m_rig.lines.cbegin(), m_rig.lines.cend(),
                         [](const QString &l) {
                             return l.startsWith(
                                 QStringLiteral("Принятое SMS уже сохранено ранее, повтор пропущен. От +79160000077"));
                         }),
             qPrintable(m_rig.lines.join('\n')));
    QCOMPARE(m_rig.gateway->inbox()->table()->rowCount(), 1);
    QCOMPARE(m_rig.gateway->inbox()->table()->valueAt(0, 2).toString(), QStringLiteral("read twice"));
    stop();

    QCOMPARE(m_events, 1);
    QCOMPARE(QDir(received()).entryList(QDir::Files).size(), 1);
}

QTEST_MAIN(tst_ReceiveOnce)
#include "tst_ReceiveOnce.moc"
