// Fatal errors of the GSM session and of the GSM log reach the application's
// general error display.

#include "ModemControl.h"
#include "Shell.h"
#include "SmsGateway.h"
#include "TmdGsm.h"
#include "TmdLogFile.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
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
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<Shell> m_shell;
    std::unique_ptr<SmsGateway> m_gateway;
};

void tst_ModemFatalErrors::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    qputenv("PELICAR_HOME", m_home->path().toUtf8());
    m_shell = std::make_unique<Shell>();
    m_shell->createDataModule();
    m_gateway = std::make_unique<SmsGateway>(m_shell.get());
}

void tst_ModemFatalErrors::cleanup()
{
    m_gateway.reset();
    m_shell.reset();
    m_home.reset();
    qunsetenv("PELICAR_HOME");
}

void tst_ModemFatalErrors::sessionErrorShown()
{
    QSignalSpy shown(m_shell.get(), &Shell::errorShown);
    m_gateway->modem()->mdGsm1()->DoFatalErrors(5, 0, QStringLiteral("session fault"));
    QTRY_COMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).at(0).toString(), QStringLiteral("session fault"));
}

void tst_ModemFatalErrors::sessionErrorFromAnotherThreadShown()
{
    QSignalSpy shown(m_shell.get(), &Shell::errorShown);
    TmdGsm *gsm = m_gateway->modem()->mdGsm1();
    std::thread worker([gsm] { gsm->DoFatalErrors(6, 0, QStringLiteral("worker fault")); });
    worker.join();
    QTRY_COMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).at(0).toString(), QStringLiteral("worker fault"));
}

void tst_ModemFatalErrors::logWriteFailureShownOnce()
{
    QSignalSpy shown(m_shell.get(), &Shell::errorShown);
    TmdLogFile *log = m_gateway->modem()->mdLogFile1();
    log->setOptions(TmdLogFile::loSafeMode);
    const QString name = QDir(m_home->path()).filePath(QStringLiteral("gone/gsm.log"));
    log->setFileName(name);
    log->Add(QStringLiteral("one"));
    log->Add(QStringLiteral("two"));
    log->Add(QStringLiteral("three"));
    QTRY_COMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).at(0).toString(), QStringLiteral("Error when save log file:") + name);
    QTest::qWait(50);
    QCOMPARE(shown.size(), 1);
}

QTEST_MAIN(tst_ModemFatalErrors)
#include "tst_modemfatalerrors.moc"
