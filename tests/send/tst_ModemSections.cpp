#include "ModemSections.h"

#include "IniFile.h"
#include "Settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_ModemSections : public QObject
{
    Q_OBJECT
private slots:
    void oneModemReadsAsSettingsDo_data();
    void oneModemReadsAsSettingsDo();
    void furtherSections();
    void names_data();
    void names();
    void numbers_data();
    void numbers();
    void numbersRefused();
    void values_data();
    void values();
    void sectionsThatAreNone_data();
    void sectionsThatAreNone();
    void balanceAndIdentity_data();
    void balanceAndIdentity();

private:
    ModemSections read(const QByteArray &ini, QStringList *refused = nullptr);
    QTemporaryDir m_dir;
};

ModemSections tst_ModemSections::read(const QByteArray &text, QStringList *refused)
{
    const QString file = m_dir.filePath(QStringLiteral("utils.ini"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(file));
    f.write(text);
    f.close();
    return ModemSections::read(IniFile(file), refused);
}

void tst_ModemSections::oneModemReadsAsSettingsDo_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::newRow("no file contents") << QByteArray();
    QTest::newRow("the usual keys") << QByteArray("[GSMModem]\r\nAutoOpenPortGSM=-1\r\nGSMDevice=3\r\nGSMDeviceComPort=4\r\n"
                                                  "GSMDevicePath=/dev/ttyUSB2\r\nAutoGSMDriver=True\r\n"
                                                  "NomerTestSMS=+79160000000\r\nPIN=1234\r\n"
                                                  "ReconnectSeconds=30\r\nConfirm=-1\r\n");
    QTest::newRow("bad values") << QByteArray("[GSMModem]\nAutoOpenPortGSM=yes\nGSMDeviceComPort=999\n"
                                              "ReconnectSeconds=-5\nConfirm=0\n");
}

// A one-modem utils.ini: one modem GSM1, with the values Settings reads from
// [GSMModem], and no word of its own about the keys Settings reports on.
void tst_ModemSections::oneModemReadsAsSettingsDo()
{
    QFETCH(QByteArray, ini);
    QStringList refused;
    const ModemSections sections = read(ini, &refused);
    QCOMPARE(refused, QStringList());
    QCOMPARE(sections.modems.size(), 1);
    const ModemSections::Modem &m = sections.modems.first();
    QCOMPARE(m.index, 1);
    QCOMPARE(m.section, QStringLiteral("GSMModem"));
    QCOMPARE(m.name, QStringLiteral("GSM1"));
    QCOMPARE(m.numbers, QStringList());
    QCOMPARE(m.dailyLimit, 0);
    QCOMPARE(m.monthlyLimit, 0);
    QCOMPARE(sections.sticky, false);
    QCOMPARE(sections.restSeconds, 300);

    Settings settings;
    settings.read(IniFile(m_dir.filePath(QStringLiteral("utils.ini"))));
    QCOMPARE(m.autoOpenPort, settings.flag("autoOpenPortGsm"));
    QCOMPARE(m.device, settings.number("gsmDevice"));
    QCOMPARE(m.comPort, settings.number("gsmDeviceComPort"));
    QCOMPARE(m.devicePath, settings.text("gsmDevicePath"));
    QCOMPARE(m.autoDriver, settings.flag("autoGsmDriver"));
    QCOMPARE(m.testNumber, settings.text("nomerTestSms"));
    QCOMPARE(m.pin, settings.text("pin"));
    QCOMPARE(m.reconnectSeconds, settings.number("reconnectSeconds"));
    QCOMPARE(m.confirm, settings.flag("confirm"));
}

void tst_ModemSections::furtherSections()
{
    QStringList refused;
    const ModemSections sections
        = read("[GSMModem3]\nGSMDevicePath=/dev/ttyUSB3\nAutoOpenPortGSM=-1\nPIN=4321\n"
               "[GSMModem]\nGSMDevicePath=/dev/ttyUSB0\n"
               "[gsmmodem2]\nGSMDevicePath=/dev/ttyUSB1\nConfirm=True\nReconnectSeconds=0\n",
               &refused);
    QCOMPARE(refused, QStringList());
    QCOMPARE(sections.modems.size(), 3);
    const QList<int> indexes = { sections.modems[0].index, sections.modems[1].index, sections.modems[2].index };
    QCOMPARE(indexes, (QList<int>{ 1, 2, 3 }));
    QCOMPARE(sections.modems[1].section, QStringLiteral("GSMModem2"));
    QCOMPARE(sections.modems[1].name, QStringLiteral("GSM2"));
    QCOMPARE(sections.modems[1].devicePath, QStringLiteral("/dev/ttyUSB1"));
    QCOMPARE(sections.modems[1].confirm, true);
    QCOMPARE(sections.modems[1].reconnectSeconds, 0);
    QCOMPARE(sections.modems[1].pin, QStringLiteral("0000")); // the initial value of [GSMModem] PIN
    QCOMPARE(sections.modems[2].name, QStringLiteral("GSM3"));
    QCOMPARE(sections.modems[2].autoOpenPort, true);
    QCOMPARE(sections.modems[2].pin, QStringLiteral("4321"));
    QCOMPARE(sections.modems[2].reconnectSeconds, 10);
}

void tst_ModemSections::names_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("refused");
    QTest::newRow("defaults") << QByteArray("[GSMModem2]\n[GSMModem7]\n") << QStringList{ "GSM1", "GSM2", "GSM7" }
                              << QStringList{};
    QTest::newRow("given") << QByteArray("[GSMModem]\nName=MTS-1\n[GSMModem2]\nName=beeline_2\n")
                           << QStringList{ "MTS-1", "beeline_2" } << QStringList{};
    QTest::newRow("letters of any alphabet") << QByteArray("[GSMModem]\nName=Мегафон\n") << QStringList{ "Мегафон" }
                                             << QStringList{};
    QTest::newRow("empty: the default") << QByteArray("[GSMModem]\nName=\n") << QStringList{ "GSM1" }
                                        << QStringList{};
    QTest::newRow("a blank inside") << QByteArray("[GSMModem]\nName=MTS 1\n") << QStringList{ "GSM1" }
                                    << QStringList{ "Настройка [GSMModem] Name=MTS 1: имя модема — это буквы, цифры, "
                                                    "«-» и «_», не больше 32 знаков, используется имя GSM1." };
    QTest::newRow("too long") << QByteArray("[GSMModem2]\nName=" + QByteArray(33, 'a') + "\n")
                              << QStringList{ "GSM1", "GSM2" }
                              << QStringList{ "Настройка [GSMModem2] Name=" + QString(33, u'a')
                                              + ": имя модема — это буквы, цифры, «-» и «_», не больше 32 знаков, "
                                                "используется имя GSM2." };
    QTest::newRow("taken, in another letter case")
        << QByteArray("[GSMModem]\nName=Main\n[GSMModem2]\nName=MAIN\n") << QStringList{ "Main", "GSM2" }
        << QStringList{ "Настройка [GSMModem2] Name=MAIN: это имя уже у модема [GSMModem], используется имя GSM2." };
    QTest::newRow("the default of a later modem")
        << QByteArray("[GSMModem]\nName=GSM3\n[GSMModem3]\n") << QStringList{ "GSM1", "GSM3" }
        << QStringList{ "Настройка [GSMModem] Name=GSM3: это имя по умолчанию модема [GSMModem3], используется имя "
                        "GSM1." };
    QTest::newRow("the default of an earlier modem that has another")
        << QByteArray("[GSMModem]\nName=Main\n[GSMModem2]\nName=GSM1\n") << QStringList{ "Main", "GSM1" }
        << QStringList{};
    QTest::newRow("the default of a modem not there") << QByteArray("[GSMModem]\nName=GSM5\n")
                                                      << QStringList{ "GSM5" } << QStringList{};
}

void tst_ModemSections::names()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, names);
    QFETCH(QStringList, refused);
    QStringList said;
    const ModemSections sections = read(ini, &said);
    QStringList got;
    for (const ModemSections::Modem &m : sections.modems)
        got << m.name;
    QCOMPARE(got, names);
    QCOMPARE(said, refused);
}

void tst_ModemSections::numbers_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("prefixes");
    QTest::newRow("empty: any number") << "" << QStringList{};
    QTest::newRow("two") << "+7903,+7905" << QStringList{ "+7903", "+7905" };
    QTest::newRow("blanks around and inside") << " +7 903 , +7 (905) " << QStringList{ "+7903", "+7905" };
    QTest::newRow("national form kept as written") << "8903,+7903" << QStringList{ "8903", "+7903" };
    QTest::newRow("empty items skipped") << "+7903,,+7905," << QStringList{ "+7903", "+7905" };
}

void tst_ModemSections::numbers()
{
    QFETCH(QString, value);
    QFETCH(QStringList, prefixes);
    QStringList refused;
    const ModemSections sections = read("[GSMModem2]\nNumbers=" + value.toUtf8() + "\n", &refused);
    QCOMPARE(refused, QStringList());
    QCOMPARE(sections.modems.at(1).numbers, prefixes);
}

void tst_ModemSections::numbersRefused()
{
    QStringList refused;
    const ModemSections sections = read("[GSMModem]\nNumbers=+7903,+79O5\n", &refused);
    QCOMPARE(sections.modems.at(0).numbers, QStringList());
    QCOMPARE(refused, QStringList{ "Настройка [GSMModem] Numbers=+7903,+79O5: «+79O5» не начало номера, модем "
                                   "отправляет на любые номера." });
}

void tst_ModemSections::values_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("daily");
    QTest::addColumn<int>("monthly");
    QTest::addColumn<bool>("sticky");
    QTest::addColumn<int>("restSeconds");
    QTest::addColumn<QStringList>("refused");
    QTest::newRow("none") << QByteArray() << 0 << 0 << false << 300 << QStringList{};
    QTest::newRow("given") << QByteArray("[GSMModem]\nDailyLimit=200\nMonthlyLimit=5000\n"
                                         "[Modems]\nSticky=-1\nRestSeconds=60\n")
                           << 200 << 5000 << true << 60 << QStringList{};
    QTest::newRow("RestSeconds 0: never") << QByteArray("[Modems]\nRestSeconds=0\nSticky=True\n") << 0 << 0 << true
                                          << 0 << QStringList{};
    QTest::newRow("negative limit") << QByteArray("[GSMModem]\nDailyLimit=-1\n") << 0 << 0 << false << 300
                                    << QStringList{ "Настройка [GSMModem] DailyLimit=-1 вне пределов 0..10000000, "
                                                    "используется значение по умолчанию 0." };
    QTest::newRow("limit not a number") << QByteArray("[GSMModem]\nMonthlyLimit=many\n") << 0 << 0 << false << 300
                                        << QStringList{ "Настройка [GSMModem] MonthlyLimit=many не число, "
                                                        "используется значение по умолчанию 0." };
    QTest::newRow("RestSeconds past a day") << QByteArray("[Modems]\nRestSeconds=86401\n") << 0 << 0 << false << 300
                                            << QStringList{ "Настройка [Modems] RestSeconds=86401 вне пределов "
                                                            "0..86400, используется значение по умолчанию 300." };
    QTest::newRow("Sticky unreadable") << QByteArray("[Modems]\nSticky=yes\n") << 0 << 0 << false << 300
                                       << QStringList{ "Настройка [Modems] Sticky=yes не читается как да (-1) или нет "
                                                       "(0), используется значение по умолчанию 0." };
}

void tst_ModemSections::values()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, daily);
    QFETCH(int, monthly);
    QFETCH(bool, sticky);
    QFETCH(int, restSeconds);
    QFETCH(QStringList, refused);
    QStringList said;
    const ModemSections sections = read(ini, &said);
    QCOMPARE(sections.modems.at(0).dailyLimit, daily);
    QCOMPARE(sections.modems.at(0).monthlyLimit, monthly);
    QCOMPARE(sections.sticky, sticky);
    QCOMPARE(sections.restSeconds, restSeconds);
    QCOMPARE(said, refused);
}

void tst_ModemSections::sectionsThatAreNone_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("refused");
    const QString tail = QStringLiteral(" не читается: модемы описываются разделами [GSMModem] и "
                                        "[GSMModem2]…[GSMModem32].");
    QTest::newRow("33") << QByteArray("[GSMModem33]\n") << QStringList{ "Раздел [GSMModem33]" + tail };
    QTest::newRow("1") << QByteArray("[GSMModem1]\n") << QStringList{ "Раздел [GSMModem1]" + tail };
    QTest::newRow("leading zero") << QByteArray("[GSMModem02]\n") << QStringList{ "Раздел [GSMModem02]" + tail };
    QTest::newRow("other sections are not modems") << QByteArray("[GSMModemX]\n[Modems]\n[SpamSMS]\n")
                                                   << QStringList{};
    QTest::newRow("a bad value of a further modem") << QByteArray("[GSMModem32]\nGSMDeviceComPort=0\n")
                                                    << QStringList{ "Настройка [GSMModem32] GSMDeviceComPort=0 вне "
                                                                    "пределов 1..256, используется значение по "
                                                                    "умолчанию 1." };
}

void tst_ModemSections::sectionsThatAreNone()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, refused);
    QStringList said;
    const ModemSections sections = read(ini, &said);
    QCOMPARE(said, refused);
    QCOMPARE(sections.modems.first().section, QStringLiteral("GSMModem"));
    QCOMPARE(sections.modems.size(), ini.contains("[GSMModem32]") ? 2 : 1);
}

void tst_ModemSections::balanceAndIdentity_data()
{
    QTest::addColumn<QByteArray>("keys"); // of [GSMModem2]
    QTest::addColumn<QString>("ussd");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QVariant>("low"); // invalid: none
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("imei");
    QTest::addColumn<QStringList>("refused");
    const QVariant none;
    const QString s = QStringLiteral("Настройка [GSMModem2] ");
    QTest::newRow("none given") << QByteArray() << "" << 360 << none << "" << 30 << "" << QStringList{};
    QTest::newRow("all given")
        << QByteArray("BalanceUssd=*100#\nBalanceMinutes=60\nBalanceLow=50\nBalancePattern=Баланс:? *(\\S+)\n"
                      "UssdTimeoutSeconds=45\nImei=356938035643809\n")
        << "*100#" << 60 << QVariant(50.0) << "Баланс:? *(\\S+)" << 45 << "356938035643809" << QStringList{};
    QTest::newRow("threshold with a comma") << QByteArray("BalanceLow=10,5\n") << "" << 360 << QVariant(10.5) << ""
                                            << 30 << "" << QStringList{};
    QTest::newRow("threshold with a point, negative") << QByteArray("BalanceLow=-100.25\n") << "" << 360
                                                      << QVariant(-100.25) << "" << 30 << "" << QStringList{};
    QTest::newRow("threshold empty: none") << QByteArray("BalanceLow=\n") << "" << 360 << none << "" << 30 << ""
                                           << QStringList{};
    QTest::newRow("bounds inside") << QByteArray("BalanceMinutes=1\nUssdTimeoutSeconds=600\n") << "" << 1 << none
                                   << "" << 600 << "" << QStringList{};
    QTest::newRow("14 and 16 digits") << QByteArray("Imei=12345678901234\n") << "" << 360 << none << "" << 30
                                      << "12345678901234" << QStringList{};
    QTest::newRow("code with a command after it")
        << QByteArray("BalanceUssd=*100#;D123;\n") << "" << 360 << none << "" << 30 << ""
        << QStringList{ s + "BalanceUssd=*100#;D123;: код USSD отклонен: символ «;» на позиции 6; допустимы только "
                            "цифры, * и #, баланс не проверяется." };
    QTest::newRow("code AT") << QByteArray("BalanceUssd=AT\n") << "" << 360 << none << "" << 30 << ""
                             << QStringList{ s + "BalanceUssd=AT: код USSD отклонен: символ «A» на позиции 1; "
                                                 "допустимы только цифры, * и #, баланс не проверяется." };
    QTest::newRow("code of 33 characters")
        << QByteArray("BalanceUssd=*" + QByteArray(31, '1') + "#\n") << "" << 360 << none << "" << 30 << ""
        << QStringList{ s + "BalanceUssd=*" + QString(31, u'1')
                        + "#: код USSD отклонен: длина 33 символов, допустимо не больше 32, баланс не проверяется." };
    QTest::newRow("minutes 0") << QByteArray("BalanceMinutes=0\n") << "" << 360 << none << "" << 30 << ""
                               << QStringList{ s + "BalanceMinutes=0 вне пределов 1..100000, используется значение "
                                                   "по умолчанию 360." };
    QTest::newRow("minutes past the bound") << QByteArray("BalanceMinutes=100001\n") << "" << 360 << none << ""
                                            << 30 << ""
                                            << QStringList{ s + "BalanceMinutes=100001 вне пределов 1..100000, "
                                                                "используется значение по умолчанию 360." };
    QTest::newRow("time-out 0") << QByteArray("UssdTimeoutSeconds=0\n") << "" << 360 << none << "" << 30 << ""
                                << QStringList{ s + "UssdTimeoutSeconds=0 вне пределов 1..600, используется "
                                                    "значение по умолчанию 30." };
    QTest::newRow("time-out not a number") << QByteArray("UssdTimeoutSeconds=half\n") << "" << 360 << none << ""
                                           << 30 << ""
                                           << QStringList{ s + "UssdTimeoutSeconds=half не число, используется "
                                                               "значение по умолчанию 30." };
    QTest::newRow("threshold a word") << QByteArray("BalanceLow=мало\n") << "" << 360 << none << "" << 30 << ""
                                      << QStringList{ s + "BalanceLow=мало не число (например 50 или 10,5), порог "
                                                          "баланса не задан." };
    QTest::newRow("threshold with a currency") << QByteArray("BalanceLow=50р\n") << "" << 360 << none << "" << 30
                                               << ""
                                               << QStringList{ s + "BalanceLow=50р не число (например 50 или 10,5), "
                                                                   "порог баланса не задан." };
    QTest::newRow("threshold with two separators") << QByteArray("BalanceLow=1.000,5\n") << "" << 360 << none << ""
                                                   << 30 << ""
                                                   << QStringList{ s + "BalanceLow=1.000,5 не число (например 50 или "
                                                                       "10,5), порог баланса не задан." };
    QTest::newRow("pattern without a group")
        << QByteArray("BalancePattern=\\d+\n") << "" << 360 << none << "" << 30 << ""
        << QStringList{ s + "BalancePattern=\\d+: в выражении должна быть ровно одна группа в скобках, а их 0, баланс "
                            "читается как первое число ответа." };
    QTest::newRow("pattern with two groups")
        << QByteArray("BalancePattern=(\\d+),(\\d+)\n") << "" << 360 << none << "" << 30 << ""
        << QStringList{ s + "BalancePattern=(\\d+),(\\d+): в выражении должна быть ровно одна группа в скобках, а их "
                            "2, баланс читается как первое число ответа." };
    QTest::newRow("pattern with a group that does not capture") << QByteArray("BalancePattern=(?:Баланс) (\\S+)\n")
                                                                << "" << 360 << none << "(?:Баланс) (\\S+)" << 30
                                                                << "" << QStringList{};
    QTest::newRow("imei too short") << QByteArray("Imei=1234567890123\n") << "" << 360 << none << "" << 30 << ""
                                    << QStringList{ s + "Imei=1234567890123: IMEI — это от 14 до 16 цифр, модем не "
                                                        "сверяется по IMEI." };
    QTest::newRow("imei with a letter") << QByteArray("Imei=35693803564380X\n") << "" << 360 << none << "" << 30
                                        << ""
                                        << QStringList{ s + "Imei=35693803564380X: IMEI — это от 14 до 16 цифр, "
                                                            "модем не сверяется по IMEI." };
}

// The balance keys and Imei are read in every modem section, [GSMModem]
// included; a bad one is refused with a line and leaves the check off.
void tst_ModemSections::balanceAndIdentity()
{
    QFETCH(QByteArray, keys);
    QFETCH(QString, ussd);
    QFETCH(int, minutes);
    QFETCH(QVariant, low);
    QFETCH(QString, pattern);
    QFETCH(int, timeout);
    QFETCH(QString, imei);
    QFETCH(QStringList, refused);
    for (const QByteArray &section : { QByteArray("GSMModem"), QByteArray("GSMModem2") }) {
        QStringList said;
        const QByteArray other = section == "GSMModem" ? "GSMModem2" : "GSMModem";
        const ModemSections sections = read("[" + other + "]\n[" + section + "]\n" + keys, &said);
        const ModemSections::Modem &m = sections.modems.at(section == "GSMModem" ? 0 : 1);
        QCOMPARE(m.balanceUssd, ussd);
        QCOMPARE(m.balanceMinutes, minutes);
        QCOMPARE(m.balanceLow.has_value(), low.isValid());
        if (low.isValid())
            QCOMPARE(*m.balanceLow, low.toDouble());
        QCOMPARE(m.balancePattern, pattern);
        QCOMPARE(m.ussdTimeoutSeconds, timeout);
        QCOMPARE(m.imei, imei);
        QStringList expected = refused;
        expected.replaceInStrings(QStringLiteral("[GSMModem2]"), QStringLiteral("[") + QString::fromLatin1(section)
                                                                      + QStringLiteral("]"));
        QCOMPARE(said, expected);
        // The other modem keeps the initial values.
        const ModemSections::Modem &rest = sections.modems.at(section == "GSMModem" ? 1 : 0);
        QCOMPARE(rest.balanceUssd, QString());
        QCOMPARE(rest.balanceMinutes, 360);
        QVERIFY(!rest.balanceLow);
        QCOMPARE(rest.imei, QString());
    }
}

QTEST_GUILESS_MAIN(tst_ModemSections)
#include "tst_ModemSections.moc"
