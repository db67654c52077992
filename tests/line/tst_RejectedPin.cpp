// The refused SIM PIN kept across restarts: only a salted hash, readable by
// its owner, that matches exactly the refused PIN.

#include "RejectedPin.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Each test works on a file in its own temporary directory, so no refused PIN leaks from one test
// or data row into another.
class tst_RejectedPin : public QObject
{
    Q_OBJECT
private slots:
    void matches_data();
    void matches();
    void survivesRestartAndForgets();
    void storesNoPinInClear();
};

void tst_RejectedPin::matches_data()
{
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("match");
    QTest::newRow("same") << "4321" << "4321" << true;
    QTest::newRow("other") << "4321" << "1234" << false;
    // A shorter or longer PIN that shares its first digits with the refused one must not match:
    // the comparison covers the whole string.
    QTest::newRow("prefix") << "4321" << "432" << false;
    QTest::newRow("longer") << "4321" << "43210" << false;
    QTest::newRow("empty asked") << "4321" << "" << false;
    QTest::newRow("eight digits") << "12345678" << "12345678" << true;
}

void tst_RejectedPin::matches()
{
    QFETCH(QString, refused);
    QFETCH(QString, asked);
    QFETCH(bool, match);
    QTemporaryDir dir;
    RejectedPin pin(dir.filePath(QStringLiteral("simpin.rejected")));
    // With no file yet, nothing counts as refused, not even the PIN that is about to be
    // remembered.
    QVERIFY(!pin.matches(refused));
    QVERIFY(pin.remember(refused));
    QCOMPARE(pin.matches(asked), match);
}

void tst_RejectedPin::survivesRestartAndForgets()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("simpin.rejected"));
    {
        // The inner block destroys this object before the next one is made, so whatever the second
        // one knows must come from the file.
        RejectedPin first(file);
        QVERIFY(first.remember(QStringLiteral("1111")));
        QVERIFY(first.remember(QStringLiteral("2222"))); // the newest refusal counts
    }
    RejectedPin second(file);
    QVERIFY(second.matches(QStringLiteral("2222")));
    QVERIFY(!second.matches(QStringLiteral("1111")));
    // Forgetting removes the file itself, so a later start finds no refusal either.
    second.forget();
    QVERIFY(!QFile::exists(file));
    QVERIFY(!second.matches(QStringLiteral("2222")));
}

void tst_RejectedPin::storesNoPinInClear()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("simpin.rejected"));
    RejectedPin pin(file);
    QVERIFY(pin.remember(QStringLiteral("4321")));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    QVERIFY(!content.contains("4321"));
    // Only the read bits of group and others are looked at. The result must be no bits at all; the
    // owner's own bits do not matter here.
    QCOMPARE(f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    // A fresh salt each time: the same PIN never gives the same file.
    QVERIFY(pin.remember(QStringLiteral("4321")));
    // An open QFile cannot be opened again. Closing and reopening by name also reads the new
    // content from its start, even if the file was replaced.
    f.close();
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll() != content);
}

QTEST_GUILESS_MAIN(tst_RejectedPin)
#include "tst_RejectedPin.moc"
