// The process-wide single-byte code page.

#include "AnsiCodePage.h"

#include <QtTest>

// Exercises a code page that is one setting for the whole process: selecting it by name, then
// converting text to bytes and back. As the setting outlives a test function, cleanup puts
// windows-1251 back after each one, and the later functions start from it. The first function has
// to stay first, since only there has no call to setName run yet and the built-in default is what
// it sees.
class tst_AnsiCodePage : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QVERIFY(AnsiCodePage::setName("windows-1251")); }

    void defaultIsWindows1251();
    void fromUnicode_data();
    void fromUnicode();
    void allBytesRoundTrip();
    void otherCodePage();
    void unknownNameKeepsCurrent_data();
    void unknownNameKeepsCurrent();
};

void tst_AnsiCodePage::defaultIsWindows1251()
{
    QCOMPARE(AnsiCodePage::name(), QByteArray("windows-1251"));
    QCOMPARE(AnsiCodePage::toUnicode(QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2 \xA8\xB8\x88\xB9")),
             QStringLiteral("Привет Ёё€№"));
    QCOMPARE(AnsiCodePage::toUnicode('\xC0'), QChar(0x0410));
    QCOMPARE(AnsiCodePage::fromUnicode(QChar(0x044F)), '\xFF');
}

void tst_AnsiCodePage::fromUnicode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << QStringLiteral("AT+CMGS=12\r") << QByteArray("AT+CMGS=12\r");
    QTest::newRow("cyrillic") << QStringLiteral("Тест") << QByteArray("\xD2\xE5\xF1\xF2");
    QTest::newRow("unmappable is ?") << QStringLiteral("a✓b中") << QByteArray("a?b?");
    // The character takes two UTF-16 units in a QString, so four units of text give three bytes,
    // not four.
    QTest::newRow("outside the basic plane is one ?") << QString::fromUtf8("x\xF0\x9F\x98\x80y") << QByteArray("x?y");
    // The control character is in the input itself here, so it must come through instead of
    // turning into a question mark.
    QTest::newRow("real ctrl-z stays") << QString(QChar(0x1A)) << QByteArray("\x1A");
    QTest::newRow("empty") << QString() << QByteArray();
}

void tst_AnsiCodePage::fromUnicode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const QByteArray out = AnsiCodePage::fromUnicode(text);
    QCOMPARE(out, bytes);
    // An encoder's substitute byte would end a PDU early.
    QCOMPARE(out.count('\x1A'), text.count(QChar(0x1A)));
}

void tst_AnsiCodePage::allBytesRoundTrip()
{
    QByteArray all;
    // An int counter is needed, since an 8-bit one would wrap at 255 and never end the loop.
    for (int b = 0; b < 256; ++b) {
        if (b != 0x98) // not assigned in windows-1251
            all.append(char(b));
    }
    QCOMPARE(AnsiCodePage::fromUnicode(AnsiCodePage::toUnicode(all)), all);
}

void tst_AnsiCodePage::otherCodePage()
{
    QVERIFY(AnsiCodePage::setName("CP1252"));
    QCOMPARE(AnsiCodePage::name(), QByteArray("CP1252"));
    QCOMPARE(AnsiCodePage::fromUnicode(QStringLiteral("€é")), QByteArray("\x80\xE9"));
    QCOMPARE(AnsiCodePage::fromUnicode(QStringLiteral("Ж")), QByteArray("?"));
    QCOMPARE(AnsiCodePage::toUnicode(QByteArray("\xE9")), QStringLiteral("é"));
    QVERIFY(AnsiCodePage::setName("ISO-8859-5"));
    // The same letter tells the pages apart: "?" in CP1252, B6 here and C6 in windows-1251.
    QCOMPARE(AnsiCodePage::fromUnicode(QStringLiteral("Ж")), QByteArray("\xB6"));
}

void tst_AnsiCodePage::unknownNameKeepsCurrent_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("unknown") << QByteArray("no-such-code-page");
    QTest::newRow("empty") << QByteArray();
    // Known names are refused too when a character can take more than one byte.
    QTest::newRow("multi-byte") << QByteArray("UTF-8");
    QTest::newRow("double-byte") << QByteArray("Shift_JIS");
}

void tst_AnsiCodePage::unknownNameKeepsCurrent()
{
    QFETCH(QByteArray, name);
    QVERIFY(!AnsiCodePage::setName(name));
    QCOMPARE(AnsiCodePage::name(), QByteArray("windows-1251"));
    // Converting a letter as well shows that the table stayed, not just the reported name.
    QCOMPARE(AnsiCodePage::fromUnicode(QStringLiteral("Ж")), QByteArray("\xC6"));
}

QTEST_GUILESS_MAIN(tst_AnsiCodePage)
#include "tst_ansicodepage.moc"
