// The application objects in-process under the offscreen platform, against
// the virtual modem on a real pseudo-terminal: the steps that need a click.

#include "ActivityLog.h"
#include "LocalTable.h"
#include "MessageDispatch.h"
#include "ModemControl.h"
#include "ModemSim.h"
#include "OutboxMonitor.h"
#include "Settings.h"
#include "Shell.h"
#include "SmsGateway.h"
#include "TmdComm.h"
#include "TmdGsm.h"
#include "UnsentQueue.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

struct InProcess
{
    InProcess(bool openPort = true)
    {
        QDir(dir.path()).mkpath(QStringLiteral("home"));
        QDir(dir.path()).mkpath(QStringLiteral("out"));
        ModemSim::Options options;
        options.linkPath = dir.filePath(QStringLiteral("modem"));
        started = sim.start(options);
        QFile ini(QDir(home()).filePath(QStringLiteral("utils.ini")));
        if (ini.open(QIODevice::WriteOnly)) {
            ini.write(QStringLiteral("[SpamSMS]\r\nStartAvto=0\r\nTimer=0\r\nPapkaMonitoringa=%1\r\n[GSMModem]\r\n"
                                     "AutoOpenPortGSM=%2\r\nGSMDevicePath=%3\r\nAutoGSMDriver=-1\r\n")
                          .arg(out(), openPort ? QStringLiteral("-1") : QStringLiteral("0"), options.linkPath)
                          .toUtf8());
        }
        ini.close();
        qputenv("PELICAR_HOME", home().toLocal8Bit());
        shell = std::make_unique<Shell>();
        shell->createDataModule();
        QObject::connect(shell->activityLog(), &ActivityLog::memoLine, [this](const QString &line) {
            static const QRegularExpression prefix(QStringLiteral("^ - \\d\\d:\\d\\d:\\d\\d \\d\\d:\\d\\d:\\d{4} - "));
            QString l = line;
            lines << l.remove(prefix);
        });
        gateway = std::make_unique<SmsGateway>(shell.get());
        shell->FormCreate();
    }
    ~InProcess()
    {
        gateway.reset();
        shell.reset();
        qunsetenv("PELICAR_HOME");
    }
    QString home() const { return dir.filePath(QStringLiteral("home")); }
    QString out() const { return dir.filePath(QStringLiteral("out")); }
    bool ready() { return QTest::qWaitFor([&] { return lines.contains(QStringLiteral("GSM модем инициализирован. ")); }, 20000); }
    void writeSms(const QString &name, const QByteArray &bytes)
    {
        QFile f(QDir(out()).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QList<UnsentQueue::Row> queueOnDisk() const
    {
        LocalTable t;
        t.setFileName(QDir(home()).filePath(QStringLiteral("unsentsms.xml")));
        t.setFields(UnsentQueue::fields());
        QList<UnsentQueue::Row> rows;
        if (t.open()) {
            for (int i = 0; i < t.rowCount(); ++i)
                rows.append({t.valueAt(i, 0).toString(), t.valueAt(i, 1).toString(), t.valueAt(i, 2).toString(),
                             t.valueAt(i, 3).toString()});
        }
        return rows;
    }
    QStringList recordedNumbers() const
    {
        QStringList n;
        for (const auto &e : sim.record())
            n << e.submission.number;
        return n;
    }

    QTemporaryDir dir;
    ModemSim sim;
    bool started = false;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<SmsGateway> gateway;
    QStringList lines;
};

class tst_SendInProcess : public QObject
{
    Q_OBJECT
private slots:
    void manualCheckSendsQueue();
    void retryOrderABC();
    void portClosedTestMessage();
    void testMessageTexts();
    void interpreter_data();
    void interpreter();
    void informationList();
    void openFailureUnchecksBox();
};

void tst_SendInProcess::manualCheckSendsQueue()
{
    InProcess p;
    QVERIFY(p.started);
    QVERIFY(p.ready());
    p.sim.failNextSubmits(2, ModemSim::Failure::CmsError, 500);
    p.writeSms(QStringLiteral("q.sms"), "+79160001111\nqueued first\n");
    QVERIFY(p.gateway->monitor()->SpamSMS());
    QVERIFY(p.lines.contains(QStringLiteral("Ошибка повторной отправки SMS. ")));
    QCOMPARE(p.queueOnDisk().size(), 1);

    // The modem is healthy again: the manual check sends the queued message.
    p.gateway->monitor()->cxButton_SpamSMSClick();
    QVERIFY(p.lines.contains(QStringLiteral("Отправка <<неотправленных>> сообщений.")));
    QVERIFY(p.lines.contains(QStringLiteral("Сообщение отправлено. q.sms")));
    QVERIFY(p.queueOnDisk().isEmpty());
    QCOMPARE(p.recordedNumbers(), QStringList{QStringLiteral("+79160001111")});
}

void tst_SendInProcess::retryOrderABC()
{
    InProcess p;
    QVERIFY(p.started);
    QVERIFY(p.ready());
    UnsentQueue *queue = p.gateway->unsentQueue();
    for (const char *n : {"A", "B", "C"}) {
        const QString name = QString::fromLatin1(n);
        QVERIFY(queue->enqueue({QStringLiteral("t"), QStringLiteral("+7916000000") + QString::number(name.at(0).unicode() - 'A'),
                                name + QStringLiteral(" text"), name + QStringLiteral(".sms")}));
    }
    // Sends 1 (A) and 3 (A again) and 4 (C) fail on both tries; send 2 (B) goes.
    int send = 0;
    QObject::connect(p.gateway->dispatch(), &MessageDispatch::sendStarted, [&] {
        ++send;
        if (send != 2)
            p.sim.failNextSubmits(2, ModemSim::Failure::CmsError, 500);
    });
    p.gateway->dispatch()->CheckUnsentSms();
    QCOMPARE(send, 4);
    QCOMPARE(p.recordedNumbers(), QStringList{QStringLiteral("+79160000001")});
    const auto rows = p.queueOnDisk();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).nameFile, QStringLiteral("A.sms"));
    QCOMPARE(rows.at(1).nameFile, QStringLiteral("C.sms"));
    QCOMPARE(p.lines.count(QStringLiteral("Ошибка GSM модема:  500")), 6);
}

void tst_SendInProcess::portClosedTestMessage()
{
    InProcess p(/*openPort*/ false);
    QVERIFY(p.started);
    p.lines.clear();
    p.gateway->modem()->cxButton_SendTestSMSClick(QStringLiteral("123"), [] { return 1; },
                                                  {QStringLiteral("Текст SMS сообщения")});
    QCOMPARE(p.lines, QStringList{QStringLiteral("Модем не инициализирован. Отмена действия.")});
    QVERIFY(p.queueOnDisk().isEmpty());
}

void tst_SendInProcess::testMessageTexts()
{
    InProcess p;
    QVERIFY(p.started);
    QVERIFY(p.ready());
    int asked = 0;
    p.gateway->modem()->cxButton_SendTestSMSClick(QStringLiteral("+79165554433"), [&] { ++asked; return 3; },
                                                  {QStringLiteral("a b"), QStringLiteral("c")});
    QStringList texts;
    for (const auto &e : p.sim.record())
        texts << e.submission.text;
    QCOMPARE(texts, (QStringList{QStringLiteral("1/\"a b\",c"), QStringLiteral("2/\"a b\",c"),
                                 QStringLiteral("3/\"a b\",c")}));
    QCOMPARE(asked, 4); // read again before each message
}

void tst_SendInProcess::interpreter_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("logAttached");
    QTest::newRow("EnableLog") << "EnableLog" << "Log файл включен." << true;
    QTest::newRow("DisableLog") << "DisableLog" << "Log файл вsключен." << false;
    QTest::newRow("lower case") << "enablelog" << "Неверная команда. Отмена действия." << false;
    QTest::newRow("leading blank") << " EnableLog" << "Неверная команда. Отмена действия." << false;
    QTest::newRow("empty") << "" << "Неверная команда. Отмена действия." << false;
}

void tst_SendInProcess::interpreter()
{
    QFETCH(QString, command);
    QFETCH(QString, reply);
    QFETCH(bool, logAttached);
    InProcess p(false);
    p.lines.clear();
    p.gateway->modem()->InterprComand(command);
    QCOMPARE(p.lines, QStringList{reply});
    LocalTable *log = p.shell->activityLog()->table();
    QVERIFY(log->last());
    QCOMPARE(log->value(QStringLiteral("Description")).toString(), reply);
    QCOMPARE(log->value(QStringLiteral("Status")).toString(), QStringLiteral("Error"));
    QCOMPARE(log->value(QStringLiteral("Nomer")).toString(), QString());
    QCOMPARE(p.gateway->modem()->mdGsm1()->Log() != nullptr, logAttached);
}

void tst_SendInProcess::informationList()
{
    InProcess p;
    QVERIFY(p.started);
    QVERIFY(p.ready());
    const auto info = p.gateway->modem()->info();
    QStringList names;
    for (const auto &row : info)
        names << row.first;
    QVERIFY2(names.contains(QStringLiteral("Драйвер")), qPrintable(names.join(QLatin1Char(','))));
    QVERIFY(names.contains(QStringLiteral("Производитель")));
    for (const auto &row : info)
        QVERIFY(!row.second.trimmed().isEmpty());
    QVERIFY(!p.shell->settings()->memTypes().isEmpty());
}

void tst_SendInProcess::openFailureUnchecksBox()
{
    InProcess p(false);
    QStringList shown;
    p.gateway->modem()->setErrorDisplay([&](const QString &text) { shown << text; });
    p.shell->settings()->setGsmDevicePath(p.dir.filePath(QStringLiteral("no-such-device")));
    p.shell->settings()->setAutoOpenPortGsm(true);
    QVERIFY(!p.shell->settings()->autoOpenPortGsm());
    QVERIFY(!p.gateway->modem()->mdComm1()->Active());
    QCOMPARE(shown.size(), 1);
}

QTEST_MAIN(tst_SendInProcess)
#include "tst_SendInProcess.moc"
