// A message stored on the SIM that is read again, in-process (shell and
// gateway, headless) against the virtual modem on a real pseudo-terminal: the
// modem keeps it because the delete never came (as when the gateway was
// killed between keeping it and deleting it there), and every later read,
// after a restart too, finds it again. It is kept once: one inbox row, one
// file, one event.

#include "ActivityLog.h"
#include "Events.h"
#include "Inbox.h"
#include "LocalTable.h"
#include "MemoLines.h"
#include "ModemControl.h"
#include "ModemSim.h"
#include "Shell.h"
#include "SmsGateway.h"
#include "StoredMessages.h"
#include "TDataModule2.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

class tst_ReceiveOnce : public QObject
{
    Q_OBJECT
private slots:
    void readAgainKeptOnce();

private:
    QString home() const { return m_dir.filePath(QStringLiteral("home")); }
    QString received() const { return m_dir.filePath(QStringLiteral("received")); }
    // Starts the program on the folder and waits for the read that follows
    // the initialisation; reads counts the reads of the SIM since.
    bool start();
    void stop();
    int readsAfter(int n);

    QTemporaryDir m_dir;
    ModemSim m_sim;
    std::unique_ptr<Shell> m_shell;
    std::unique_ptr<SmsGateway> m_gateway;
    std::unique_ptr<QSignalSpy> m_reads;
    QStringList m_lines;
    qint64 m_events = 0;
};

bool tst_ReceiveOnce::start()
{
    m_lines.clear();
    qputenv("PELICAR_HOME", home().toLocal8Bit());
    m_shell = std::make_unique<Shell>();
    m_shell->createDataModule();
    collectMemoLines(m_shell->activityLog(), &m_lines);
    m_gateway = std::make_unique<SmsGateway>(m_shell.get());
    m_reads = std::make_unique<QSignalSpy>(m_gateway->modem()->storedMessages(), &StoredMessages::finished);
    m_shell->FormCreate();
    return QTest::qWaitFor([&] { return m_lines.contains(QStringLiteral("GSM модем инициализирован. ")); }, 30000)
        && QTest::qWaitFor([&] { return !m_reads->isEmpty(); }, 30000);
}

void tst_ReceiveOnce::stop()
{
    m_events += m_gateway->events()->receivedCount();
    m_reads.reset();
    m_gateway.reset();
    m_shell.reset();
    qunsetenv("PELICAR_HOME");
}

void tst_ReceiveOnce::readAgainKeptOnce()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("home"));
    QDir(m_dir.path()).mkpath(QStringLiteral("out"));
    QDir(m_dir.path()).mkpath(QStringLiteral("received"));
    ModemSim::Options options;
    options.linkPath = m_dir.filePath(QStringLiteral("modem"));
    options.quirks = QStringList{QStringLiteral("cmgd-keeps")};
    QVERIFY2(m_sim.start(options), qPrintable(m_sim.errorString()));
    // Stored before the program starts, without a notice: the read after
    // the initialisation finds it.
    QString detail;
    QVERIFY2(m_sim.deliverSms(QStringLiteral("+79160000077"), QStringLiteral("read twice"), &detail, {}, true, true),
             qPrintable(detail));
    QFile ini(QDir(home()).filePath(QStringLiteral("utils.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[SpamSMS]\r\nStartAvto=0\r\nTimer=0\r\nPapkaMonitoringa=%1\r\n[GSMModem]\r\n"
                             "AutoOpenPortGSM=-1\r\nGSMDevicePath=%2\r\nAutoGSMDriver=-1\r\n"
                             "[ReceiveSMS]\r\nSaveToFolder=-1\r\nFolder=%3\r\n")
                  .arg(m_dir.filePath(QStringLiteral("out")), options.linkPath, received())
                  .toUtf8());
    ini.close();

    QVERIFY2(start(), qPrintable(m_lines.join('\n')));
    QVERIFY2(QTest::qWaitFor([&] { return m_gateway->inbox()->table()->rowCount() == 1; }, 10000),
             qPrintable(m_lines.join('\n')));
    // The delete never took: the message is still there for the next read.
    QCOMPARE(m_sim.state().storageUsed("SM"), 1);
    const qsizetype before = m_reads->size();
    m_gateway->modem()->readStoredMessages();
    QVERIFY(QTest::qWaitFor([&] { return m_reads->size() > before; }, 20000));
    QCOMPARE(m_gateway->inbox()->table()->rowCount(), 1);
    stop();

    // After a restart the read that follows the initialisation finds it too.
    QVERIFY2(start(), qPrintable(m_lines.join('\n')));
    QCOMPARE(m_sim.state().storageUsed("SM"), 1);
    // The copy read again is said, and dropped.
    QVERIFY2(std::any_of(m_lines.cbegin(), m_lines.cend(),
                         [](const QString &l) {
                             return l.startsWith(
                                 QStringLiteral("Принятое SMS уже сохранено ранее, повтор пропущен. От +79160000077"));
                         }),
             qPrintable(m_lines.join('\n')));
    QCOMPARE(m_gateway->inbox()->table()->rowCount(), 1);
    QCOMPARE(m_gateway->inbox()->table()->valueAt(0, 2).toString(), QStringLiteral("read twice"));
    stop();

    QCOMPARE(m_events, 1);
    QCOMPARE(QDir(received()).entryList(QDir::Files).size(), 1);
}

QTEST_MAIN(tst_ReceiveOnce)
#include "tst_ReceiveOnce.moc"
