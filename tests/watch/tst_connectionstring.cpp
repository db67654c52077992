/*
 * Checks how connection texts are read, how their passwords are hidden, and how driver names typed
 * by users map to Qt's SQL drivers. Each test function runs once per row of its _data function,
 * and the rows share no state, so one can be added or dropped without touching the others. The
 * name rows also tie two units together: the probe registry has to know exactly those names that
 * map to a driver.
 */
#include "ConnectionString.h"
#include "ProbeRegistry.h"
#include "SqlDriverNames.h"

#include <QSqlDatabase>
#include <QtTest>

class tst_ConnectionString : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void value_data();
    void value();
    void masked_data();
    void masked();
    void driverNames_data();
    void driverNames();
};

void tst_ConnectionString::value_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("expected");
    const QStringList server{QStringLiteral("Server"), QStringLiteral("Host"), QStringLiteral("Data Source")};
    QTest::newRow("first key") << QStringLiteral("Server=db1;Port=5432") << server << QStringLiteral("db1");
    // Key names match whatever their case, and blanks around keys and values are dropped; "port"
    // comes first but is not among the keys asked for.
    QTest::newRow("alias, case, blanks") << QStringLiteral(" port = 1 ; HOST = db2 ;") << server << QStringLiteral("db2");
    // The caller's list sets the priority, not the text: "Server" stands before "Host" in the
    // list, so s wins although Host=h comes first.
    QTest::newRow("key order decides") << QStringLiteral("Host=h;Server=s") << server << QStringLiteral("s");
    // A key present without a value does not end the search; the next alias is tried.
    QTest::newRow("empty value skipped") << QStringLiteral("Server=;Host=h") << server << QStringLiteral("h");
    // Braces keep ";" and "=" inside one value and are not part of the result.
    QTest::newRow("braced value") << QStringLiteral("Pwd={a;b=c};Uid=u") << QStringList{QStringLiteral("PWD")}
                                  << QStringLiteral("a;b=c");
    // Only the first "=" divides key from value, so a query string survives.
    QTest::newRow("value holds =") << QStringLiteral("Url=http://h/?a=b") << QStringList{QStringLiteral("Url")}
                                   << QStringLiteral("http://h/?a=b");
    QTest::newRow("absent") << QStringLiteral("Port=1") << server << QString();
    QTest::newRow("junk piece") << QStringLiteral("junk;Host=h") << server << QStringLiteral("h");
}

void tst_ConnectionString::value()
{
    QFETCH(QString, text);
    QFETCH(QStringList, keys);
    QFETCH(QString, expected);
    QCOMPARE(ConnectionString(text).value(keys), expected);
}

void tst_ConnectionString::masked_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Password") << QStringLiteral("Server=s;Password=secret;Port=1")
                              << QStringLiteral("Server=s;Password=***;Port=1");
    QTest::newRow("PWD last, lower case") << QStringLiteral("uid=u;pwd=secret") << QStringLiteral("uid=u;pwd=***");
    // The blanks around "=" stay, while the one after the value goes with it; the rest of the text
    // keeps its form.
    QTest::newRow("blanks") << QStringLiteral("Password = secret ; Port=1") << QStringLiteral("Password = ***; Port=1");
    // The braced value is replaced whole. Stopping at the first ";" would leave "cret}" readable.
    QTest::newRow("braces with ;") << QStringLiteral("Pwd={se;cret};Uid=u") << QStringLiteral("Pwd=***;Uid=u");
    QTest::newRow("two passwords") << QStringLiteral("Password=a;PWD=b") << QStringLiteral("Password=***;PWD=***");
    // An empty password gets no asterisks, so the masked text still shows that none was given.
    QTest::newRow("empty password") << QStringLiteral("Password=;Uid=u") << QStringLiteral("Password=;Uid=u");
    QTest::newRow("no password") << QStringLiteral("Host=h;Port=1") << QStringLiteral("Host=h;Port=1");
    QTest::newRow("path") << QStringLiteral("/var/db/a.sqlite") << QStringLiteral("/var/db/a.sqlite");
    // The key has to match whole, not by its beginning.
    QTest::newRow("PasswordHint is not a password") << QStringLiteral("PasswordHint=x") << QStringLiteral("PasswordHint=x");
}

void tst_ConnectionString::masked()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(ConnectionString::masked(text), expected);
}

void tst_ConnectionString::driverNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("driver");
    QTest::newRow("QPSQL") << QStringLiteral("QPSQL") << QStringLiteral("QPSQL");
    QTest::newRow("PG") << QStringLiteral("PG") << QStringLiteral("QPSQL");
    QTest::newRow("postgresql") << QStringLiteral("postgresql") << QStringLiteral("QPSQL");
    QTest::newRow("QMARIADB") << QStringLiteral("QMARIADB") << QStringLiteral("QMYSQL");
    QTest::newRow("MySQL") << QStringLiteral("MySQL") << QStringLiteral("QMYSQL");
    QTest::newRow("MariaDB") << QStringLiteral("MariaDB") << QStringLiteral("QMYSQL");
    QTest::newRow("MSSQL") << QStringLiteral("MSSQL") << QStringLiteral("QODBC");
    QTest::newRow("ODBC") << QStringLiteral("ODBC") << QStringLiteral("QODBC");
    QTest::newRow("SQLite") << QStringLiteral(" SQLite ") << QStringLiteral("QSQLITE");
    QTest::newRow("unknown") << QStringLiteral("ADODB.Connection") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void tst_ConnectionString::driverNames()
{
    QFETCH(QString, name);
    QFETCH(QString, driver);
    QCOMPARE(SqlDriverNames::qtDriver(name), driver);
    // An empty driver name means "unknown", and create() has to give null for the same names. A
    // new row must hold for both sides.
    QCOMPARE(ProbeRegistry::create(name) != nullptr, !driver.isEmpty());
    // available() depends on the driver plugins of the machine, so it is asked only where Qt has
    // the driver. The name is trimmed because the " SQLite " row carries blanks.
    if (!driver.isEmpty() && QSqlDatabase::isDriverAvailable(driver))
        QVERIFY(SqlDriverNames::available().contains(name.trimmed(), Qt::CaseInsensitive));
}

QTEST_GUILESS_MAIN(tst_ConnectionString)
#include "tst_connectionstring.moc"
