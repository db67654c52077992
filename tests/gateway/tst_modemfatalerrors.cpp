// Fatal errors of the GSM session and of the GSM log reach the application's
// general error display.

#include "GatewayRig.h"
#include "ModemControl.h"
#include "TmdGsm.h"
#include "TmdLogFile.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <thread>

class tst_ModemFatalErrors : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sessionErrorShown();
    void sessionErrorFromAnotherThreadShown();
    void logWriteFailureShownOnce();

private:
    // Built anew for each test, so no error or log state carries over to the next one.
    std::unique_ptr<GatewayRig> m_rig;
};

void tst_ModemFatalErrors::init()
{
    m_rig = std::make_unique<GatewayRig>();
    QVERIFY(m_rig->dir.isValid());
    m_rig->build();
}

void tst_ModemFatalErrors::cleanup()
{
    m_rig.reset();
}

void tst_ModemFatalErrors::sessionErrorShown()
{
    QSignalSpy shown(m_rig->shell.get(), &Shell::errorShown);
    m_rig->gateway->modem()->mdGsm1()->DoFatalErrors(5, 0, QStringLiteral("session fault"));
    // Runs the event loop until the signal has come, so the error may be delivered at once or
    // through a queued call.
    QTRY_COMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).at(0).toString(), QStringLiteral("session fault"));
}

void tst_ModemFatalErrors::sessionErrorFromAnotherThreadShown()
{
    QSignalSpy shown(m_rig->shell.get(), &Shell::errorShown);
    TmdGsm *gsm = m_rig->gateway->modem()->mdGsm1();
    std::thread worker([gsm] { gsm->DoFatalErrors(6, 0, QStringLiteral("worker fault")); });
    // The main thread handles no events until the worker has ended. DoFatalErrors therefore must
    // not wait for the main thread, or this join would hang.
    worker.join();
    QTRY_COMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).at(0).toString(), QStringLiteral("worker fault"));
}

void tst_ModemFatalErrors::logWriteFailureShownOnce()
{
    QSignalSpy shown(m_rig->shell.get(), &Shell::errorShown);
    TmdLogFile *log = m_rig->gateway->modem()->mdLogFile1();
    log->setOptions(TmdLogFile::loSafeMode);
    // The folder gone is never created, so the log file cannot be opened.
    const QString name = QDir(m_rig->home()).filePath(QStringLiteral("gone/gsm.log"));
    log->setFileName(name);
    log->Add(QStringLiteral("one"));
    log->Add(QStringLiteral("two"));
    log->Add(QStringLiteral("three"));
    QTRY_COMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).at(0).toString(), QStringLiteral("Error when save log file:") + name);
    // Three entries failed but one error is expected. The wait gives a late second signal time to
    // arrive before the count is checked again.
    QTest::qWait(50);
    QCOMPARE(shown.size(), 1);
}

QTEST_MAIN(tst_ModemFatalErrors)
#include "tst_modemfatalerrors.moc"
