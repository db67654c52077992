// Qt's messages on standard error (the modem stack's debug log among them)
// stay one line each, whatever text from outside they carry.

#include "TerminalMessages.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

class tst_TerminalMessages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void oneLineEach_data();
    void oneLineEach();

private:
    QtMessageHandler m_testLogger = nullptr;
};

// Qt's own handler (standard error), as the program has it, not the test
// logger's.
void tst_TerminalMessages::initTestCase()
{
    qputenv("QT_FORCE_STDERR_LOGGING", "1");
    qSetMessagePattern(QStringLiteral("%{message}"));
    m_testLogger = qInstallMessageHandler(nullptr);
    TerminalMessages::install();
}

void tst_TerminalMessages::cleanupTestCase()
{
    qInstallMessageHandler(m_testLogger);
}

void tst_TerminalMessages::oneLineEach_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("printed");
    // A status report whose alphanumeric address forges a line of its own.
    QTest::newRow("CR/LF in an address") << QStringLiteral("report from AB\r\nfake: PIN accepted")
                                         << QStringLiteral("report from AB\\0Dh\\0Ahfake: PIN accepted");
    QTest::newRow("ESC sequence") << QStringLiteral("x\x1B[2Jy") << QStringLiteral("x\\1Bh[2Jy");
    QTest::newRow("right-to-left override") << QStringLiteral("id ") + QChar(0x202E) + QStringLiteral("txt.exe")
                                            << QStringLiteral("id \\202Ehtxt.exe");
}

void tst_TerminalMessages::oneLineEach()
{
    QFETCH(QString, message);
    QFETCH(QString, printed);
    QTemporaryDir dir;
    const QByteArray capture = QFile::encodeName(dir.filePath(QStringLiteral("stderr.txt")));
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    QVERIFY(saved >= 0);
    FILE *file = std::fopen(capture.constData(), "w");
    QVERIFY(file);
    ::dup2(::fileno(file), STDERR_FILENO);
    qWarning().noquote() << message;
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::fclose(file);

    QFile out(QFile::decodeName(capture));
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QByteArray bytes = out.readAll();
    QVERIFY2(bytes.contains(printed.toUtf8() + '\n'), bytes.constData());
    QCOMPARE(bytes.count('\n'), 1);
}

QTEST_GUILESS_MAIN(tst_TerminalMessages)
#include "tst_TerminalMessages.moc"
