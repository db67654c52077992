/*
 * Exercises how Shell carries settings between utils.ini and Settings, and what a load or save
 * sets off besides. For each test, init builds a Shell over two temporary folders, one for the
 * program's files and one for the autostart entry, and gathers the activity log's lines in m_memo.
 * Load tests write utils.ini, prepare values or handlers, call LoadINI and then look at the
 * settings, the handlers' records and m_memo. Save tests call SaveINI and read the file back
 * through IniFile, a second Shell or as raw bytes.
 */
#include <QtTest>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>
#include <csignal>

#include "ActivityLog.h"
#include "Autostart.h"
#include "IniFile.h"
#include "LocalTable.h"
#include "ProgramFolder.h"
#include "Settings.h"
#include "Shell.h"
#include "TDataModule2.h"

namespace {

// Stands in a data row for a key that is absent from the file, as opposed to an empty text, which
// writes the key with nothing after the equals sign. The two can load differently.
const char *const missing = "<missing>";

// Every key in the order of the save, per section.
const QList<QPair<QString, QStringList>> allKeys = {
    { QStringLiteral("SpamSMS"),
      { QStringLiteral("StartAvto"), QStringLiteral("Timer"), QStringLiteral("TimerValue"),
        QStringLiteral("PapkaMonitoringa"), QStringLiteral("Watch") } },
    { QStringLiteral("AllSettings"),
      { QStringLiteral("MaxKolSimSMS"), QStringLiteral("MaxKolStrokLog"), QStringLiteral("StartUp"),
        QStringLiteral("CheckNewWer"), QStringLiteral("AnsiCodePage"), QStringLiteral("ConnectDBTimeOut"),
        QStringLiteral("ComDebug"), QStringLiteral("MaxLogArchives") } },
    { QStringLiteral("GSMModem"),
      { QStringLiteral("AutoOpenPortGSM"), QStringLiteral("GSMDevice"), QStringLiteral("GSMDeviceComPort"),
        QStringLiteral("GSMDevicePath"), QStringLiteral("AutoGSMDriver"), QStringLiteral("NomerTestSMS"),
        QStringLiteral("PIN"), QStringLiteral("ReconnectSeconds"), QStringLiteral("Confirm") } },
    { QStringLiteral("InternetSettings"),
      { QStringLiteral("IntenetBaseAutent"), QStringLiteral("IntenetProxyServer"),
        QStringLiteral("IntenetProxyUser"), QStringLiteral("IntenetProxyPort"),
        QStringLiteral("IntenetProxyParol"), QStringLiteral("UpdateUrl"), QStringLiteral("UpdateTimeoutSeconds") } },
    { QStringLiteral("SMSStatusToSQL"),
      { QStringLiteral("SMSStatusToSQL"), QStringLiteral("edtName"), QStringLiteral("edtDriverID"),
        QStringLiteral("edtServer"), QStringLiteral("edtPort"), QStringLiteral("edtDatabase"),
        QStringLiteral("edtTableName"), QStringLiteral("edtUserName"), QStringLiteral("edtPassword"),
        QStringLiteral("ConnectTimeOut"), QStringLiteral("RetryInterval") } },
    { QStringLiteral("ReceiveSMS"),
      { QStringLiteral("SaveToFolder"), QStringLiteral("Folder"), QStringLiteral("GroupReadable") } },
    { QStringLiteral("SQLOutbox"),
      { QStringLiteral("Enabled"), QStringLiteral("SameConnection"), QStringLiteral("DriverID"),
        QStringLiteral("Server"), QStringLiteral("Port"), QStringLiteral("Database"), QStringLiteral("UserName"),
        QStringLiteral("Password"), QStringLiteral("TablePrefix"), QStringLiteral("GatewayName"),
        QStringLiteral("BatchSize"), QStringLiteral("LeaseSeconds"), QStringLiteral("PollSeconds"),
        QStringLiteral("MaxAttempts") } },
    { QStringLiteral("HttpApi"),
      { QStringLiteral("Enabled"), QStringLiteral("Address"), QStringLiteral("Port"), QStringLiteral("Token"),
        QStringLiteral("CertificateFile"), QStringLiteral("KeyFile") } },
    { QStringLiteral("Events"),
      { QStringLiteral("WebhookUrl"), QStringLiteral("WebhookSecret"), QStringLiteral("Command") } },
    { QStringLiteral("EmailToSms"),
      { QStringLiteral("Enabled"), QStringLiteral("Server"), QStringLiteral("Port"), QStringLiteral("Security"),
        QStringLiteral("User"), QStringLiteral("Password"), QStringLiteral("Folder"), QStringLiteral("DoneFolder"),
        QStringLiteral("PollSeconds"), QStringLiteral("AllowedSenders"), QStringLiteral("MaxParts") } },
};

// Makes every file write of this process fail (like a full disk) until
// destroyed; unlike permissions it also holds for root.
class WriteLimit
{
public:
    // The limit applies to the size a file may reach, not to the sum of the writes: with 40, each
    // file can grow to 40 bytes, with 0 none can grow at all. It covers the whole process, so the
    // object should live no longer than the call under test.
    explicit WriteLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // Must come before the limit is lowered. By default SIGXFSZ ends the process; when
        // ignored, the write fails with an error the program can handle.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = m_old;
        // Lowers the soft limit and leaves the hard one as it was, since a process without
        // privileges could not raise a lowered hard limit again.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~WriteLimit()
    {
        // The limit goes back first, while the signal is still ignored, so no write can raise it
        // under the default handler.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    struct rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
};

// The values a setting announced, in order.
class Announced : public QObject
{
public:
    // Has to be made before the load or change it is to observe, as earlier changes are not
    // recorded. The count of values tells how often the handler ran.
    Announced(Settings *settings, Settings::Key key)
    {
        // Reads the setting when the handler runs, so the list holds what a handler would see at
        // that moment and not the final value.
        settings->onChange(key, this, [this, settings, key] { values << settings->value(key.row); });
    }
    QVariantList values;
};

} // namespace

class tst_SettingsIni : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void load_data();
    void load();
    void emptyLimitsReadAsLowerBound();
    void outOfBoundsRefused_data();
    void outOfBoundsRefused();
    void oversizedFileIsRefused();
    void loadRunsHandlersOnlyOnChange();
    void timerHandlerSeesLoadedMinutes();
    void handlersSeeEveryStoredValue_data();
    void handlersSeeEveryStoredValue();
    void handlersRunInLoadOrder();
    void loadOrder();
    void secrets();
    void startUpLoadedDoesNotWriteAutostart();
    void withoutIniAutostartFollowsBox();
    void saveAfterLoadWritesEveryKey();
    void saveRoundTrip();
    void saveFileIsOwnerOnly();
    void saveToReadOnlyFolder();
    void saveFailingMidwayKeepsEarlierKeys();

private:
    // Replaces the whole file. A failed check in here marks the test as failed but returns from
    // this helper only, so the calling test still runs on.
    void writeIni(const QByteArray &content);
    QString iniPath() const { return m_home->filePath(QStringLiteral("utils.ini")); }
    QStringList memo() const { return m_memo; }

    // The folders outlive the Shell that works in them: cleanup resets m_shell first, and
    // destruction in reverse order of declaration has the same effect.
    QScopedPointer<QTemporaryDir> m_home;
    QScopedPointer<QTemporaryDir> m_config;
    QScopedPointer<Shell> m_shell;
    // Lines announced by the activity log since init connected to it, in order. Tests count them
    // as well as search them, so an unexpected extra line can fail a test.
    QStringList m_memo;
};

void tst_SettingsIni::init()
{
    // New folders for each test, so it begins without a utils.ini, a log or an autostart entry
    // from the one before.
    m_home.reset(new QTemporaryDir);
    m_config.reset(new QTemporaryDir);
    QVERIFY(m_home->isValid() && m_config->isValid());
    // Both variables are set before the Shell is built, so that it finds the temporary folders
    // from the start. Cleanup leaves them set, and the next init overwrites them.
    qputenv("PELICAR_HOME", m_home->path().toUtf8());
    qputenv("XDG_CONFIG_HOME", m_config->path().toUtf8());
    m_memo.clear();
    m_shell.reset(new Shell);
    m_shell->createDataModule();
    // Possible only after createDataModule and the construction of the Shell; lines logged before
    // this point are not in m_memo.
    connect(m_shell->activityLog(), &ActivityLog::memoLine, this, [this](const QString &line) { m_memo << line; });
    // Stops the test if the program folder does not follow the variable, as saves would then go to
    // some other folder. The path carries a closing slash.
    QCOMPARE(ProgramFolder::path(), m_home->path() + u'/');
}

void tst_SettingsIni::cleanup()
{
    // Gives the owner full access again after saveToReadOnlyFolder, which can also end early on a
    // failed check. Without write permission on the folder, QTemporaryDir could not delete what is
    // in it.
    if (m_home)
        QFile::setPermissions(m_home->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_shell.reset();
    m_home.reset();
    m_config.reset();
}

void tst_SettingsIni::writeIni(const QByteArray &content)
{
    // The file is closed when the helper returns, which brings the buffered bytes to disk before
    // LoadINI opens it.
    QFile file(iniPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// Each row gives a value in force before the load, one key of the file and the value expected
// afterwards. Where before and after are equal, the row shows that the load leaves the setting
// alone; where they differ, that the file or the initial value wins.
void tst_SettingsIni::load_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("fileValue");   // missing: key absent
    QTest::addColumn<QByteArray>("property"); // of Settings
    QTest::addColumn<QVariant>("before");
    QTest::addColumn<QVariant>("after");

    const QString all = QStringLiteral("AllSettings");
    const QString spam = QStringLiteral("SpamSMS");
    const QString gsm = QStringLiteral("GSMModem");
    const QString sql = QStringLiteral("SMSStatusToSQL");
    const QString inet = QStringLiteral("InternetSettings");

    // For flags, a number other than 0 checks the box, even 2.5 or -1, and so does true in any
    // letter case, while 0 and false uncheck it. Other text, an empty value and a missing key keep
    // the value in force, which is why yes is tried from both sides.
    QTest::newRow("StartUp 1") << all << "StartUp" << "1" << QByteArray("startUp") << QVariant(false) << QVariant(true);
    QTest::newRow("StartUp -1") << all << "StartUp" << "-1" << QByteArray("startUp") << QVariant(false) << QVariant(true);
    QTest::newRow("StartUp True") << all << "StartUp" << "True" << QByteArray("startUp") << QVariant(false) << QVariant(true);
    QTest::newRow("StartUp tRUE") << all << "StartUp" << "tRUE" << QByteArray("startUp") << QVariant(false) << QVariant(true);
    QTest::newRow("StartUp 2.5") << all << "StartUp" << "2.5" << QByteArray("startUp") << QVariant(false) << QVariant(true);
    QTest::newRow("StartUp 0 unchecks") << all << "StartUp" << "0" << QByteArray("startUp") << QVariant(true) << QVariant(false);
    QTest::newRow("StartUp false unchecks") << all << "StartUp" << "false" << QByteArray("startUp") << QVariant(true) << QVariant(false);
    QTest::newRow("StartUp yes keeps unchecked") << all << "StartUp" << "yes" << QByteArray("startUp") << QVariant(false) << QVariant(false);
    QTest::newRow("StartUp yes keeps checked") << all << "StartUp" << "yes" << QByteArray("startUp") << QVariant(true) << QVariant(true);
    QTest::newRow("StartUp empty keeps") << all << "StartUp" << "" << QByteArray("startUp") << QVariant(true) << QVariant(true);
    QTest::newRow("StartUp missing keeps") << all << "StartUp" << missing << QByteArray("startUp") << QVariant(true) << QVariant(true);
    QTest::newRow("Timer -1") << spam << "Timer" << "-1" << QByteArray("spamSmsTimer") << QVariant(false) << QVariant(true);
    QTest::newRow("Watch 0 unchecks") << spam << "Watch" << "0" << QByteArray("spamSmsWatch") << QVariant(true) << QVariant(false);
    QTest::newRow("Watch missing keeps") << spam << "Watch" << missing << QByteArray("spamSmsWatch") << QVariant(true) << QVariant(true);
    QTest::newRow("StartAvto -1") << spam << "StartAvto" << "-1" << QByteArray("spamSmsStartAvto") << QVariant(false) << QVariant(true);
    QTest::newRow("SMSStatusToSQL True") << sql << "SMSStatusToSQL" << "True" << QByteArray("smsStatusToSql") << QVariant(false) << QVariant(true);

    QTest::newRow("TimerValue 15") << spam << "TimerValue" << "15" << QByteArray("spamSmsTimerValue") << QVariant(1) << QVariant(15);
    // Starts from 7 so that three outcomes can be told apart: keeping the old value would give 7,
    // moving to the nearest bound some large number, and the refusal gives the initial 1.
    QTest::newRow("TimerValue above bound refused") << spam << "TimerValue" << "20000" << QByteArray("spamSmsTimerValue") << QVariant(7) << QVariant(1);
    QTest::newRow("TimerValue text keeps") << spam << "TimerValue" << "ten" << QByteArray("spamSmsTimerValue") << QVariant(7) << QVariant(7);
    QTest::newRow("TimerValue missing keeps") << spam << "TimerValue" << missing << QByteArray("spamSmsTimerValue") << QVariant(7) << QVariant(7);
    QTest::newRow("GSMDeviceComPort 3") << gsm << "GSMDeviceComPort" << "3" << QByteArray("gsmDeviceComPort") << QVariant(1) << QVariant(3);
    // Unlike a flag, a whole number does not take a fraction: 1.5 counts as unreadable text and
    // the 2 stays.
    QTest::newRow("GSMDevice 1.5 keeps") << gsm << "GSMDevice" << "1.5" << QByteArray("gsmDevice") << QVariant(2) << QVariant(2);

    QTest::newRow("MaxKolSimSMS text") << all << "MaxKolSimSMS" << "77" << QByteArray("maxKolSimSms") << QVariant("50") << QVariant("77");
    // For these texts a missing key loads as empty and wipes the value in force, while for others,
    // such as AnsiCodePage and PIN below, it keeps it. A new text setting has to settle on one of
    // the two.
    QTest::newRow("MaxKolSimSMS missing empties") << all << "MaxKolSimSMS" << missing << QByteArray("maxKolSimSms") << QVariant("50") << QVariant("");
    QTest::newRow("MaxKolStrokLog empty") << all << "MaxKolStrokLog" << "" << QByteArray("maxKolStrokLog") << QVariant("1000") << QVariant("");
    QTest::newRow("PapkaMonitoringa") << spam << "PapkaMonitoringa" << "/var/spool/sms out" << QByteArray("papkaMonitoringa") << QVariant("") << QVariant("/var/spool/sms out");
    QTest::newRow("PapkaMonitoringa missing empties") << spam << "PapkaMonitoringa" << missing << QByteArray("papkaMonitoringa") << QVariant("/old") << QVariant("");
    // The value holds an equals sign and a semicolon: the line is split at the first equals sign,
    // and a semicolon inside a value does not begin a comment.
    QTest::newRow("edtPassword") << sql << "edtPassword" << "p=w;d" << QByteArray("edtPassword") << QVariant("") << QVariant("p=w;d");
    // A text value is cut after 2047 characters, so 3000 letters come back as the first 2047
    // without an error.
    QTest::newRow("long text cut") << sql << "edtServer" << QString(3000, u'h') << QByteArray("edtServer") << QVariant("") << QVariant(QString(2047, u'h'));
    QTest::newRow("cyrillic text") << gsm << "NomerTestSMS" << QString::fromUtf8("\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82") << QByteArray("nomerTestSms") << QVariant("") << QVariant(QString::fromUtf8("\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82"));

    QTest::newRow("GSMDevicePath") << gsm << "GSMDevicePath" << "/dev/ttyUSB0" << QByteArray("gsmDevicePath") << QVariant("") << QVariant("/dev/ttyUSB0");
    QTest::newRow("AnsiCodePage") << all << "AnsiCodePage" << "KOI8-R" << QByteArray("ansiCodePage") << QVariant("windows-1251") << QVariant("KOI8-R");
    QTest::newRow("AnsiCodePage missing keeps") << all << "AnsiCodePage" << missing << QByteArray("ansiCodePage") << QVariant("windows-1251") << QVariant("windows-1251");
    QTest::newRow("PIN") << gsm << "PIN" << "4321" << QByteArray("pin") << QVariant("0000") << QVariant("4321");
    QTest::newRow("ConnectDBTimeOut") << all << "ConnectDBTimeOut" << "3" << QByteArray("connectDbTimeout") << QVariant(10) << QVariant(3);
    QTest::newRow("ComDebug") << all << "ComDebug" << "-1" << QByteArray("comDebug") << QVariant(false) << QVariant(true);
    QTest::newRow("ComDebug missing keeps") << all << "ComDebug" << missing << QByteArray("comDebug") << QVariant(true) << QVariant(true);
    QTest::newRow("ConnectDBTimeOut missing keeps") << all << "ConnectDBTimeOut" << missing << QByteArray("connectDbTimeout") << QVariant(10) << QVariant(10);
    QTest::newRow("ConnectTimeOut") << sql << "ConnectTimeOut" << "2" << QByteArray("sqlConnectTimeout") << QVariant(5) << QVariant(2);
    QTest::newRow("RetryInterval missing keeps") << sql << "RetryInterval" << missing << QByteArray("sqlRetryInterval") << QVariant(30) << QVariant(30);
    QTest::newRow("PIN missing keeps") << gsm << "PIN" << missing << QByteArray("pin") << QVariant("0000") << QVariant("0000");
    QTest::newRow("ReconnectSeconds") << gsm << "ReconnectSeconds" << "30" << QByteArray("reconnectSeconds") << QVariant(10) << QVariant(30);
    // Zero lies within the bounds here and is stored as such, in contrast to UpdateTimeoutSeconds
    // in the last row, where 0 is refused and the initial 30 replaces the 5.
    QTest::newRow("ReconnectSeconds 0") << gsm << "ReconnectSeconds" << "0" << QByteArray("reconnectSeconds") << QVariant(10) << QVariant(0);
    QTest::newRow("ReconnectSeconds missing keeps") << gsm << "ReconnectSeconds" << missing << QByteArray("reconnectSeconds") << QVariant(10) << QVariant(10);
    QTest::newRow("UpdateUrl") << inet << "UpdateUrl" << "http://127.0.0.1:8080/v.txt" << QByteArray("updateUrl") << QVariant("https://pelicar.example.org/files/pelicar_ver.txt") << QVariant("http://127.0.0.1:8080/v.txt");
    QTest::newRow("UpdateUrl missing keeps") << inet << "UpdateUrl" << missing << QByteArray("updateUrl") << QVariant("https://pelicar.example.org/files/pelicar_ver.txt") << QVariant("https://pelicar.example.org/files/pelicar_ver.txt");
    QTest::newRow("UpdateTimeoutSeconds 5") << inet << "UpdateTimeoutSeconds" << "5" << QByteArray("updateTimeoutSeconds") << QVariant(30) << QVariant(5);
    QTest::newRow("UpdateTimeoutSeconds missing keeps") << inet << "UpdateTimeoutSeconds" << missing << QByteArray("updateTimeoutSeconds") << QVariant(30) << QVariant(30);
    QTest::newRow("UpdateTimeoutSeconds 0 refused") << inet << "UpdateTimeoutSeconds" << "0" << QByteArray("updateTimeoutSeconds") << QVariant(5) << QVariant(30);
}

void tst_SettingsIni::load()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, fileValue);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, before);
    QFETCH(QVariant, after);

    // A foreign section comes first, so the key must be found by its section and not merely at the
    // top of the file.
    QByteArray content = "[Other]\nX=1\n[" + section.toUtf8() + "]\n";
    if (fileValue != QLatin1String(missing))
        content += key.toUtf8() + '=' + fileValue.toUtf8() + '\n';
    writeIni(content);

    Settings *settings = m_shell->settings();
    const int row = Settings::rowOf(QString::fromLatin1(property));
    QVERIFY(row >= 0);
    settings->setValue(row, before);
    // Confirms that the starting value was taken. If setValue had changed or dropped it, a row
    // that expects the value to be kept would prove nothing.
    QCOMPARE(settings->value(row), before);
    m_shell->LoadINI();
    QCOMPARE(settings->value(row), after);
    // Holds for each row, including those whose file has no StartUp key: the mark says that a load
    // took place, not that the key was found.
    QVERIFY(m_shell->StartUpLoaded());
}

// A text setting with bounds has two readings. text returns what is stored, number a usable value
// within the bounds: an empty text or abc gives the lower bound 1000, and 99999 gives the upper
// bound 60000. This clamping happens on reading and is separate from the refusal that LoadINI
// applies to the file.
void tst_SettingsIni::emptyLimitsReadAsLowerBound()
{
    writeIni("[AllSettings]\nMaxKolStrokLog=\n");
    m_shell->LoadINI();
    Settings *settings = m_shell->settings();
    QCOMPARE(settings->text("maxKolStrokLog"), QString());
    QCOMPARE(settings->number("maxKolStrokLog"), 1000);
    QCOMPARE(settings->text("maxKolSimSms"), QString()); // missing key
    QCOMPARE(settings->number("maxKolSimSms"), 1);
    settings->setText("maxKolStrokLog", QStringLiteral("99999"));
    QCOMPARE(settings->number("maxKolStrokLog"), 60000);
    settings->setText("maxKolStrokLog", QStringLiteral("abc"));
    QCOMPARE(settings->number("maxKolStrokLog"), 1000);
}

// Rows with a line expect the refusal and the initial value; rows with an empty line sit exactly
// on a bound and must be accepted in silence. Together they fix both bounds as inclusive.
void tst_SettingsIni::outOfBoundsRefused_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("fileValue");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("after");
    QTest::addColumn<QString>("line"); // the refusal; empty: none

    // Builds the expected text in steps. The first arg call fills %1 to %3 in one pass, so a
    // percent sign in the value would not be taken for a placeholder; the next calls fill %4, %5
    // and %6. For the first row the middle reads [HttpApi] Port=-1, then 1..65535 and 8089.
    const auto refusal = [](const char *section, const char *key, const QString &value, int minimum, int maximum,
                            const QVariant &initial) {
        return QStringLiteral("Настройка [%1] %2=%3 вне пределов %4..%5, используется значение по умолчанию %6.")
            .arg(QLatin1String(section), QLatin1String(key), value)
            .arg(minimum)
            .arg(maximum)
            .arg(initial.toString());
    };
    QTest::newRow("HttpApi Port -1") << "HttpApi" << "Port" << "-1" << QByteArray("httpApiPort") << QVariant(8089)
                                     << refusal("HttpApi", "Port", "-1", 1, 65535, 8089);
    QTest::newRow("HttpApi Port 0") << "HttpApi" << "Port" << "0" << QByteArray("httpApiPort") << QVariant(8089)
                                    << refusal("HttpApi", "Port", "0", 1, 65535, 8089);
    QTest::newRow("HttpApi Port 65536") << "HttpApi" << "Port" << "65536" << QByteArray("httpApiPort")
                                        << QVariant(8089) << refusal("HttpApi", "Port", "65536", 1, 65535, 8089);
    QTest::newRow("HttpApi Port 1") << "HttpApi" << "Port" << "1" << QByteArray("httpApiPort") << QVariant(1)
                                    << QString();
    QTest::newRow("HttpApi Port 65535") << "HttpApi" << "Port" << "65535" << QByteArray("httpApiPort")
                                        << QVariant(65535) << QString();
    QTest::newRow("EmailToSms Port 70000") << "EmailToSms" << "Port" << "70000" << QByteArray("emailToSmsPort")
                                           << QVariant(993) << refusal("EmailToSms", "Port", "70000", 1, 65535, 993);
    // The number does not fit an int. It has to be refused with the digits as written, not wrapped
    // round to some value that might fall within the bounds.
    QTest::newRow("ReconnectSeconds past an int")
        << "GSMModem" << "ReconnectSeconds" << "99999999999" << QByteArray("reconnectSeconds") << QVariant(10)
        << refusal("GSMModem", "ReconnectSeconds", "99999999999", 0, 86400, 10);
    QTest::newRow("ReconnectSeconds 0") << "GSMModem" << "ReconnectSeconds" << "0" << QByteArray("reconnectSeconds")
                                        << QVariant(0) << QString();
    QTest::newRow("GSMDeviceComPort 0") << "GSMModem" << "GSMDeviceComPort" << "0" << QByteArray("gsmDeviceComPort")
                                        << QVariant(1) << refusal("GSMModem", "GSMDeviceComPort", "0", 1, 256, 1);
    QTest::newRow("GSMDevice -1") << "GSMModem" << "GSMDevice" << "-1" << QByteArray("gsmDevice") << QVariant(0)
                                  << refusal("GSMModem", "GSMDevice", "-1", 0, INT_MAX, 0);
    // This setting is kept as text although it holds a number, so the expected value is the string
    // 50 and not an int.
    QTest::newRow("MaxKolSimSMS 500") << "AllSettings" << "MaxKolSimSMS" << "500" << QByteArray("maxKolSimSms")
                                      << QVariant(QStringLiteral("50"))
                                      << refusal("AllSettings", "MaxKolSimSMS", "500", 1, 100, QStringLiteral("50"));
    QTest::newRow("MaxKolStrokLog 999") << "AllSettings" << "MaxKolStrokLog" << "999" << QByteArray("maxKolStrokLog")
                                        << QVariant(QStringLiteral("1000"))
                                        << refusal("AllSettings", "MaxKolStrokLog", "999", 1000, 60000,
                                                   QStringLiteral("1000"));
    QTest::newRow("MaxKolStrokLog 60000") << "AllSettings" << "MaxKolStrokLog" << "60000"
                                          << QByteArray("maxKolStrokLog") << QVariant(QStringLiteral("60000"))
                                          << QString();

    // Every stored number of the table, just below and just above its bounds.
    for (const Settings::Row &row : Settings::table()) {
        // Leaves out rows that are not kept in the file and kinds without bounds. A number added
        // to the table is covered here without a row of its own.
        if (!row.stored() || (row.kind != Settings::Kind::Number && row.kind != Settings::Kind::NumberText))
            continue;
        const QVariant initial = row.kind == Settings::Kind::Number ? QVariant(row.initialNumber)
                                                                    : QVariant(QString::fromUtf8(row.initialText));
        // Computed in 64 bits, because a maximum may be INT_MAX, as for GSMDevice: one more is
        // 2147483648, which would overflow an int.
        const QString below = QString::number(qlonglong(row.minimum) - 1);
        const QString above = QString::number(qlonglong(row.maximum) + 1);
        for (const QString &value : {below, above}) {
            // The row name joins section, key and value, since key names such as Port occur in
            // several sections.
            QTest::addRow("every number: %s %s %s", row.place.section, row.place.key, qPrintable(value))
                << QString::fromLatin1(row.place.section) << QString::fromLatin1(row.place.key) << value
                << QByteArray(row.name) << initial
                << refusal(row.place.section, row.place.key, value, row.minimum, row.maximum, initial);
        }
    }
}

// A number outside its bounds is not brought to the nearer bound: it is
// refused with one line naming the key, and the initial value is used.
void tst_SettingsIni::outOfBoundsRefused()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, fileValue);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, after);
    QFETCH(QString, line);

    Settings *settings = m_shell->settings();
    const int row = Settings::rowOf(QString::fromLatin1(property));
    QVERIFY(row >= 0);
    const Settings::Row &r = Settings::table()[size_t(row)];
    // Another value than the initial one is in force before the load, so
    // that the initial value is seen to come back.
    const bool isNumber = r.kind == Settings::Kind::Number;
    const int initial = isNumber ? r.initialNumber : QString::fromUtf8(r.initialText).toInt();
    // Picks a value within the bounds that differs from the initial one. For the HTTP port, 8089
    // is not the minimum, so the minimum 1 is used; for GSMDeviceComPort the initial value 1 is
    // the minimum, so 2 is used.
    const int other = initial == r.minimum ? r.minimum + 1 : r.minimum;
    settings->setValue(row, isNumber ? QVariant(other) : QVariant(QString::number(other)));
    QVERIFY(settings->value(row) != (isNumber ? QVariant(initial) : QVariant(QString::fromUtf8(r.initialText))));

    // A second section follows the number under test, so the check on receiveFolder shows that a
    // refusal does not end the load.
    writeIni("[" + section.toUtf8() + "]\n" + key.toUtf8() + '=' + fileValue.toUtf8()
             + "\n[ReceiveSMS]\nFolder=/var/spool/sms\n");
    m_shell->LoadINI();
    QCOMPARE(settings->value(row), after);
    // The other keys are read as ever.
    QCOMPARE(settings->text("receiveFolder"), QStringLiteral("/var/spool/sms"));
    // Picks the refusals by a phrase of their text, so other lines in the memo do not disturb the
    // count.
    const QStringList refusals = m_memo.filter(QStringLiteral("вне пределов"));
    if (line.isEmpty()) {
        QVERIFY2(refusals.isEmpty(), qPrintable(refusals.join(u'\n')));
    } else {
        QCOMPARE(refusals.size(), 1);
        // Compares the end of the line only, because the log puts its own prefix before the
        // message.
        QVERIFY2(refusals.constFirst().endsWith(line), qPrintable(refusals.constFirst()));
    }
}

// A settings file of megabytes (a runaway writer, a wrong file) is neither
// read key by key, which would hold up the start for minutes, nor replaced.
void tst_SettingsIni::oversizedFileIsRefused()
{
    // Begins with a valid key whose value is not the initial one. If the file were read after all,
    // the number below would be 5000 and not 1000.
    QByteArray content = "[AllSettings]\nMaxKolStrokLog=5000\n";
    // Two characters, 97 letters and the line feed make 100 bytes, so the loop ends at most 100
    // bytes above the limit and the file is just too big.
    const QByteArray comment = "; " + QByteArray(97, 'x') + '\n';
    while (content.size() <= IniFile::MaxFileBytes)
        content += comment;
    writeIni(content);
    m_shell->LoadINI();
    QCOMPARE(m_shell->settings()->number("maxKolStrokLog"), 1000);
    QCOMPARE(m_memo.size(), 1);
    QVERIFY2(m_memo.constFirst().contains(QStringLiteral("Настройки не прочитаны из ")), qPrintable(m_memo.join(u'\n')));
    QVERIFY2(m_memo.constFirst().contains(QStringLiteral("файл больше 1024 КБ")), qPrintable(m_memo.constFirst()));
    // After a refused load the settings in memory do not reflect the file, and a save would write
    // them over it. The comparison below shows that not a byte has changed.
    QVERIFY(!m_shell->SaveINI());
    QFile file(iniPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

void tst_SettingsIni::loadRunsHandlersOnlyOnChange()
{
    writeIni("[AllSettings]\nCheckNewWer=-1\n[GSMModem]\nAutoGSMDriver=0\nAutoOpenPortGSM=True\n"
             "[InternetSettings]\nIntenetBaseAutent=-1\n");
    Settings *settings = m_shell->settings();
    // Connected before the load, each to one flag. Timer has no key in the file and stands for the
    // settings a load does not touch.
    Announced checkNewWer(settings, "checkNewWer");
    Announced autoGsmDriver(settings, "autoGsmDriver");
    Announced autoOpen(settings, "autoOpenPortGsm");
    Announced baseAutent(settings, "intenetBaseAutent");
    Announced timer(settings, "spamSmsTimer");
    m_shell->LoadINI();
    QCOMPARE(checkNewWer.values.count(), 1);
    QCOMPARE(checkNewWer.values.first().toBool(), true);
    QCOMPARE(autoGsmDriver.values.count(), 0); // unchecked stays unchecked: no handler
    QCOMPARE(autoOpen.values.count(), 1);
    QCOMPARE(baseAutent.values.count(), 1);
    QCOMPARE(timer.values.count(), 0);
    m_shell->LoadINI(); // the same values again change nothing
    QCOMPARE(checkNewWer.values.count(), 1);
    QCOMPARE(autoOpen.values.count(), 1);
}

void tst_SettingsIni::timerHandlerSeesLoadedMinutes()
{
    // Every key is read before any handler runs: the timer starts with the
    // stored minutes although Timer is read before TimerValue.
    writeIni("[SpamSMS]\nTimerValue=15\nTimer=-1\n");
    Settings *settings = m_shell->settings();
    // No stored minutes can be -1, so this value left at the end would mean that the handler never
    // ran.
    int minutesSeen = -1;
    QObject context;
    settings->onChange("spamSmsTimer", &context, [&] { minutesSeen = settings->number("spamSmsTimerValue"); });
    m_shell->LoadINI();
    QCOMPARE(minutesSeen, 15);
    QCOMPARE(settings->number("spamSmsTimerValue"), 15);
}

// Each row switches on a flag and stores a second setting that its handler would need. The second
// one stands after the flag in the file, so a load that ran handlers while reading would let them
// see the old value.
void tst_SettingsIni::handlersSeeEveryStoredValue_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QByteArray>("handler"); // the Boolean whose handler looks
    QTest::addColumn<QByteArray>("seen");    // the setting it reads
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("port opens with the PIN written after it")
        << QByteArray("[GSMModem]\nAutoOpenPortGSM=-1\nPIN=4321\n") << QByteArray("autoOpenPortGsm")
        << QByteArray("pin") << QVariant(QStringLiteral("4321"));
    QTest::newRow("port opens on the device written after it")
        << QByteArray("[GSMModem]\nAutoOpenPortGSM=-1\nGSMDevicePath=/dev/ttyUSB3\n")
        << QByteArray("autoOpenPortGsm") << QByteArray("gsmDevicePath") << QVariant(QStringLiteral("/dev/ttyUSB3"));
    QTest::newRow("port opens with the driver choice of a later section order")
        << QByteArray("[GSMModem]\nAutoOpenPortGSM=-1\nAutoGSMDriver=-1\n") << QByteArray("autoOpenPortGsm")
        << QByteArray("autoGsmDriver") << QVariant(true);
    // In the file the code page comes after the port switch, but LoadINI reads AllSettings before
    // GSMModem. The order of the file has no say in what the handler sees.
    QTest::newRow("port opens seeing the code page read before")
        << QByteArray("[GSMModem]\nAutoOpenPortGSM=-1\n[AllSettings]\nAnsiCodePage=KOI8-R\n")
        << QByteArray("autoOpenPortGsm") << QByteArray("ansiCodePage") << QVariant(QStringLiteral("KOI8-R"));
    QTest::newRow("proxy switch sees the server")
        << QByteArray("[InternetSettings]\nIntenetBaseAutent=-1\nIntenetProxyServer=proxy.local\n")
        << QByteArray("intenetBaseAutent") << QByteArray("intenetProxyServer")
        << QVariant(QStringLiteral("proxy.local"));
    QTest::newRow("proxy switch sees the password")
        << QByteArray("[InternetSettings]\nIntenetBaseAutent=-1\nIntenetProxyParol=pw\n")
        << QByteArray("intenetBaseAutent") << QByteArray("intenetProxyParol") << QVariant(QStringLiteral("pw"));
    // This pair crosses sections: CheckNewWer is read with AllSettings, long before
    // IntenetProxyPort. A handler run at the end of each section would still see the old port.
    QTest::newRow("version check sees the proxy of a later section")
        << QByteArray("[AllSettings]\nCheckNewWer=-1\n[InternetSettings]\nIntenetBaseAutent=-1\n"
                      "IntenetProxyPort=3128\n")
        << QByteArray("checkNewWer") << QByteArray("intenetProxyPort") << QVariant(QStringLiteral("3128"));
    QTest::newRow("SQL switch sees the table")
        << QByteArray("[SMSStatusToSQL]\nSMSStatusToSQL=-1\nedtTableName=sms_status\n")
        << QByteArray("smsStatusToSql") << QByteArray("edtTableName") << QVariant(QStringLiteral("sms_status"));
}

void tst_SettingsIni::handlersSeeEveryStoredValue()
{
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, handler);
    QFETCH(QByteArray, seen);
    QFETCH(QVariant, expected);
    writeIni(ini);
    Settings *settings = m_shell->settings();
    const int handlerRow = Settings::rowOf(QString::fromLatin1(handler));
    const int seenRow = Settings::rowOf(QString::fromLatin1(seen));
    QVERIFY(handlerRow >= 0 && seenRow >= 0);
    QVariantList values;
    QObject context;
    // The signal passes the row of the changed setting. Changes of other rows, the one being
    // looked at included, are ignored, and the value is taken at the moment the flag's handler
    // runs.
    connect(settings, &Settings::changed, &context, [&](int row) {
        if (row == handlerRow)
            values << settings->value(seenRow);
    });
    m_shell->LoadINI();
    // Comparing the whole list checks two things: the handler ran exactly once, and it saw the
    // stored value.
    QCOMPARE(values, QVariantList{ expected });
}

void tst_SettingsIni::handlersRunInLoadOrder()
{
    // The file lists the keys in another order than LoadINI reads them;
    // the Booleans' handlers run in LoadINI's order, one per changed value.
    writeIni("[SMSStatusToSQL]\nSMSStatusToSQL=-1\n[InternetSettings]\nIntenetBaseAutent=-1\n"
             "[SpamSMS]\nStartAvto=-1\nTimer=-1\n[GSMModem]\nAutoOpenPortGSM=-1\nAutoGSMDriver=-1\n"
             "[AllSettings]\nCheckNewWer=-1\nStartUp=-1\n");
    Settings *settings = m_shell->settings();
    QStringList order;
    QObject context;
    connect(settings, &Settings::changed, &context,
            [&](int row) {
                // Texts and numbers announce changes as well; keeping only flags makes the list
                // comparable with the expected one.
                if (Settings::table()[size_t(row)].kind == Settings::Kind::Flag)
                    order << QString::fromLatin1(Settings::table()[size_t(row)].name);
            });
    m_shell->LoadINI();
    // The file begins with SMSStatusToSQL and ends with StartUp, and the handlers are expected
    // nearly the other way round. Timer comes before StartAvto although the file has them
    // reversed.
    const QStringList expected = { QStringLiteral("startUp"),       QStringLiteral("checkNewWer"),
                                   QStringLiteral("autoGsmDriver"), QStringLiteral("autoOpenPortGsm"),
                                   QStringLiteral("spamSmsTimer"),  QStringLiteral("spamSmsStartAvto"),
                                   QStringLiteral("intenetBaseAutent"), QStringLiteral("smsStatusToSql") };
    QCOMPARE(order, expected);
}

// Pins the order in which LoadINI reads the keys, which also decides the order of the handlers. It
// is not the order of the save in allKeys: loading starts with AllSettings and reads Timer before
// StartAvto, saving starts with SpamSMS and writes StartAvto first. The list holds bare keys, so
// Enabled appears three times, once for each section that has it.
void tst_SettingsIni::loadOrder()
{
    QStringList keys;
    for (int row : Settings::loadOrder())
        keys << QString::fromLatin1(Settings::table()[size_t(row)].place.key);
    const QStringList expected = {
        "MaxKolSimSMS", "MaxKolStrokLog", "StartUp", "CheckNewWer", "AnsiCodePage", "ConnectDBTimeOut", "ComDebug",
        "MaxLogArchives",
        "GSMDevice", "GSMDeviceComPort", "GSMDevicePath", "AutoGSMDriver", "AutoOpenPortGSM", "NomerTestSMS", "PIN", "ReconnectSeconds",
        "Confirm",
        "Timer", "StartAvto", "TimerValue", "PapkaMonitoringa", "Watch",
        "IntenetBaseAutent", "IntenetProxyServer", "IntenetProxyUser", "IntenetProxyPort", "IntenetProxyParol",
        "UpdateUrl", "UpdateTimeoutSeconds",
        "SMSStatusToSQL", "edtName", "edtDriverID", "edtServer", "edtPort", "edtDatabase", "edtTableName",
        "edtUserName", "edtPassword", "ConnectTimeOut", "RetryInterval",
        "SaveToFolder", "Folder", "GroupReadable",
        "Enabled", "SameConnection", "DriverID", "Server", "Port", "Database", "UserName", "Password",
        "TablePrefix", "GatewayName", "BatchSize", "LeaseSeconds", "PollSeconds", "MaxAttempts",
        "Enabled", "Address", "Port", "Token", "CertificateFile", "KeyFile",
        "WebhookUrl", "WebhookSecret", "Command",
        "Enabled", "Server", "Port", "Security", "User", "Password", "Folder", "DoneFolder", "PollSeconds",
        "AllowedSenders", "MaxParts",
    };
    QCOMPARE(keys, expected);
}

// Lists the settings marked as secret, in table order. Adding, removing or moving such a row fails
// here, so the mark cannot change unnoticed.
void tst_SettingsIni::secrets()
{
    QStringList secret;
    for (const Settings::Row &row : Settings::table()) {
        if (row.secret())
            secret << QString::fromLatin1(row.name);
    }
    QCOMPARE(secret, (QStringList{ "pin", "intenetProxyParol", "edtPassword", "sqlOutboxPassword", "httpApiToken",
                                     "eventsWebhookSecret",
                                     "emailToSmsPassword" }));
}

void tst_SettingsIni::startUpLoadedDoesNotWriteAutostart()
{
    writeIni("[AllSettings]\nStartUp=-1\n");
    // Before the load the Shell does not yet count StartUp as loaded. That state separates a
    // change made by the load from one made by the user.
    QVERIFY(!m_shell->StartUpLoaded());
    m_shell->LoadINI();
    QVERIFY(m_shell->settings()->flag("startUp"));
    QVERIFY(m_shell->StartUpLoaded());
    // The load did change the flag from false to true, so its handler ran, yet no entry was
    // written: the load is meant to reflect the state, not to install anything.
    QVERIFY(!QFile::exists(Autostart::location()));
    QVERIFY(!m_memo.join(u'\n').contains(QStringLiteral("автозагруз")));

    // From here on the changes stand for the user's clicks and do reach the autostart entry. None
    // exists at this point, and removing an absent one still counts as success and is logged.
    m_shell->settings()->setFlag("startUp", false);
    QVERIFY(!QFile::exists(Autostart::location()));
    // A count of one also shows that the load itself logged nothing.
    QCOMPARE(m_memo.size(), 1);
    QVERIFY(m_memo.last().endsWith(QStringLiteral(" - Pelicar удален из автозагрузки. ")));

    m_shell->settings()->setFlag("startUp", true);
    QVERIFY(QFile::exists(Autostart::location()));
    QCOMPARE(m_memo.size(), 2);
    QVERIFY(m_memo.last().endsWith(QStringLiteral(" - Pelicar прописан в автозагрузку. ")));
    QVERIFY(Autostart::installedProgram().endsWith(QStringLiteral("/pelicar")));

    // Both lines are stored in log.xml with the status "Info".
    LocalTable *log = m_shell->dataModule()->ClientDataSet_Log;
    QCOMPARE(log->rowCount(), 2);
    // Moves to the newest row, whose fields are read next. The stored description is the bare
    // message, without the prefix that the memo line carries.
    QVERIFY(log->last());
    QCOMPARE(log->value(QStringLiteral("Description")).toString(), QStringLiteral("Pelicar прописан в автозагрузку. "));
    QCOMPARE(log->value(QStringLiteral("Status")).toString(), QStringLiteral("Info"));
}

// There is no utils.ini in a new folder. LoadINI must still mark StartUp as loaded, or the first
// click on the box would write no entry.
void tst_SettingsIni::withoutIniAutostartFollowsBox()
{
    m_shell->LoadINI();
    QVERIFY(m_shell->StartUpLoaded());
    m_shell->settings()->setFlag("startUp", true);
    QVERIFY(QFile::exists(Autostart::location()));
}

void tst_SettingsIni::saveAfterLoadWritesEveryKey()
{
    // Holds a comment, a flag in another spelling, one number and a section the program does not
    // know, each of which has to survive the save or be rewritten in a known way.
    writeIni("; my notes\n[SpamSMS]\nTimer=True\nTimerValue=5\n[Custom]\nKeep=me\n");
    m_shell->LoadINI();
    QVERIFY(m_shell->SaveINI());

    IniFile ini(iniPath());
    // Keys already in the file keep their place; the others follow in order.
    for (const auto &[section, keys] : allKeys) {
        QStringList found = ini.keys(section);
        QStringList wanted = keys;
        // Both lists are sorted because Timer and TimerValue were in the file already and stay
        // ahead of StartAvto, which the save adds after them. The comparison is about
        // completeness, not order.
        found.sort();
        wanted.sort();
        QCOMPARE(found, wanted);
    }
    // The file said True; a save writes a checked flag as -1 and an unchecked one as 0.
    QCOMPARE(ini.readString(QStringLiteral("SpamSMS"), QStringLiteral("Timer")), QStringLiteral("-1"));
    QCOMPARE(ini.readString(QStringLiteral("SpamSMS"), QStringLiteral("StartAvto")), QStringLiteral("0"));
    QCOMPARE(ini.readString(QStringLiteral("SpamSMS"), QStringLiteral("TimerValue")), QStringLiteral("5"));
    // The key was missing when the file was loaded, which emptied this text, and the save writes
    // it empty. GSMDeviceComPort was missing too, but a number keeps its initial value and is
    // written as 1.
    QCOMPARE(ini.readString(QStringLiteral("AllSettings"), QStringLiteral("MaxKolStrokLog")), QString());
    QCOMPARE(ini.readString(QStringLiteral("GSMModem"), QStringLiteral("GSMDeviceComPort")), QStringLiteral("1"));
    QCOMPARE(ini.readString(QStringLiteral("GSMModem"), QStringLiteral("PIN")), QStringLiteral("0000"));
    QCOMPARE(ini.readString(QStringLiteral("AllSettings"), QStringLiteral("AnsiCodePage")), QStringLiteral("windows-1251"));
    QCOMPARE(ini.readString(QStringLiteral("Custom"), QStringLiteral("Keep")), QStringLiteral("me"));

    // Read as raw bytes, since the comment at the top and the neighbourhood of two keys do not
    // show through the key lookups above.
    QFile file(iniPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.startsWith("; my notes\n"));
    // GSMDevicePath follows GSMDeviceComPort directly.
    QVERIFY(text.contains("GSMDeviceComPort=1\nGSMDevicePath=\n"));
}

void tst_SettingsIni::saveRoundTrip()
{
    Settings *settings = m_shell->settings();
    settings->setFlag("spamSmsStartAvto", true);
    settings->setNumber("spamSmsTimerValue", 30);
    // Written as UTF-8 bytes, so the test covers a path outside ASCII whatever the encoding of the
    // source.
    settings->setText("papkaMonitoringa", QString::fromUtf8("/srv/\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0"));
    settings->setText("maxKolSimSms", QStringLiteral("70"));
    settings->setText("gsmDevicePath", QStringLiteral("/dev/pts/7"));
    settings->setText("pin", QStringLiteral("9876"));
    settings->setText("edtPassword", QStringLiteral("s3cret=x"));
    QVERIFY(m_shell->SaveINI());

    // A second Shell in the same program folder has the initial values until it loads, so what it
    // shows afterwards came through the file.
    Shell other;
    other.LoadINI();
    Settings *loaded = other.settings();
    QCOMPARE(loaded->flag("spamSmsStartAvto"), true);
    QCOMPARE(loaded->flag("spamSmsTimer"), false);
    QCOMPARE(loaded->number("spamSmsTimerValue"), 30);
    QCOMPARE(loaded->text("papkaMonitoringa"), settings->text("papkaMonitoringa"));
    QCOMPARE(loaded->text("maxKolSimSms"), QStringLiteral("70"));
    // Never set here and never loaded by the first Shell, so its initial 1000 was saved. After a
    // load from a file without the key it would have been empty.
    QCOMPARE(loaded->text("maxKolStrokLog"), QStringLiteral("1000"));
    QCOMPARE(loaded->text("gsmDevicePath"), QStringLiteral("/dev/pts/7"));
    QCOMPARE(loaded->text("pin"), QStringLiteral("9876"));
    // The text holds an equals sign, which must survive both the writing and the splitting of the
    // line.
    QCOMPARE(loaded->text("edtPassword"), QStringLiteral("s3cret=x"));
}

void tst_SettingsIni::saveFileIsOwnerOnly()
{
    QVERIFY(m_shell->SaveINI());
    // A fresh file holds every key in the order of the save.
    IniFile ini(iniPath());
    QStringList sections;
    for (const auto &[section, keys] : allKeys) {
        sections << section;
        // With no earlier file there are no keys to keep in place, so the exact order can be
        // compared here, unlike in saveAfterLoadWritesEveryKey.
        QCOMPARE(ini.keys(section), keys);
    }
    QCOMPARE(ini.sections(), sections);
    // All rights of group and others together. The mask takes out the owner's bits, so one right
    // left to anybody else fails the comparison.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFile::permissions(iniPath()) & others, QFileDevice::Permissions());
}

void tst_SettingsIni::saveToReadOnlyFolder()
{
    const QByteArray before = "[SpamSMS]\nStartAvto=-1\n[Custom]\nKeep=me\n";
    writeIni(before);
    QVERIFY(QFile::setPermissions(m_home->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Root writes into a read-only folder regardless; a zero write limit
    // stands in for the permission there.
    const bool permissionsHold = geteuid() != 0;
    // Null for an ordinary user, where the folder's mode already blocks the save. For root a limit
    // of 0 lets no file grow, so the save fails in both cases.
    QScopedPointer<WriteLimit> limit(permissionsHold ? nullptr : new WriteLimit(0));

    QSignalSpy errors(m_shell.data(), &Shell::errorShown);
    const bool saved = m_shell->SaveINI();
    // Lifted before the checks, as it applies to the whole process and would also hit test output
    // that goes to a file.
    limit.reset();

    QVERIFY(!saved);
    // The save covers many keys but must stop with one message, not raise one for each key.
    QCOMPARE(errors.count(), 1);
    const QString expected = QStringLiteral("Unable to write to ") + iniPath();
    QCOMPARE(errors.first().first().toString(), expected);
    // Headless, the error also reaches the activity log.
    QVERIFY(!m_memo.isEmpty());
    if (permissionsHold) {
        QVERIFY(m_memo.last().endsWith(QStringLiteral(" - ") + expected));
    } else {
        // The stand-in stops every write, the log file's own entry too,
        // which the log then says after it.
        QVERIFY(m_memo.size() >= 2);
        // Under the limit the log's own file cannot grow either, so the complaint about it comes
        // last and the save error stands one line before it.
        QVERIFY(m_memo.at(m_memo.size() - 2).endsWith(QStringLiteral(" - ") + expected));
        QVERIFY2(m_memo.last().contains(QStringLiteral(" - Ошибка записи лог файла. ")), qPrintable(m_memo.last()));
    }

    // A failed save must leave the old file complete, with the foreign section in it.
    QFile file(iniPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

void tst_SettingsIni::saveFailingMidwayKeepsEarlierKeys()
{
    // Room for the first few keys only.
    QScopedPointer<WriteLimit> limit(new WriteLimit(40));
    QSignalSpy errors(m_shell.data(), &Shell::errorShown);
    const bool saved = m_shell->SaveINI();
    // Must be gone before the file is opened below and before the test prints anything.
    limit.reset();

    QVERIFY(!saved);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("Unable to write to ") + iniPath());
    IniFile ini(iniPath());
    const QStringList written = ini.keys(QStringLiteral("SpamSMS"));
    QVERIFY(!written.isEmpty());
    // The header takes 10 bytes with its line feed, StartAvto=0 takes 12 and Timer=0 takes 8,
    // which makes 30. TimerValue=1 needs 13 more and would pass 40, so the file ends before the
    // fourth key.
    QVERIFY(written.size() < 4);
    // What was written must be the beginning of the save order without gaps: with two keys,
    // StartAvto and Timer.
    QCOMPARE(written, allKeys.first().second.first(written.size()));
    // The save stopped at the failure; no later section was started.
    QCOMPARE(ini.sections(), QStringList{ QStringLiteral("SpamSMS") });
}

// Runs on a QCoreApplication without a window system, so the Shell is tested headless.
QTEST_GUILESS_MAIN(tst_SettingsIni)
#include "tst_settingsini.moc"
