// The process-wide single-byte code page.

#include "AnsiCodePage.h"

#include <QtTest>

class tst_AnsiCodePage : public QObject
{
    Q_OBJECT

private slots:
    // Restores the process-wide code page after each test and row. Doing it at the end of a test
    // would not be enough, because a failed check leaves the function at once.
    void cleanup() { QVERIFY(AnsiCodePage::setName("windows-1251")); }

    void defaultIsWindows1251();
    void fromUnicode_data();
    void fromUnicode();
    void allBytesRoundTrip();
    void otherCodePage();
    void unknownNameKeepsCurrent_data();
    void unknownNameKeepsCurrent();
    void decode_data();
    void decode();
    void decodeFollowsCodePage();
};

// Has to stay the first test: after any other one, cleanup() has set the code page and the
// built-in default can no longer be seen.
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
    // The character takes four bytes in UTF-8 and two units in a QString, yet must give one
    // question mark, not two.
    QTest::newRow("outside the basic plane is one ?") << QString::fromUtf8("x\xF0\x9F\x98\x80y") << QByteArray("x?y");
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
    for (int b = 0; b < 256; ++b) {
        if (b != 0x98) // not assigned in windows-1251
            all.append(char(b));
    }
    QCOMPARE(AnsiCodePage::fromUnicode(AnsiCodePage::toUnicode(all)), all);
}

// The same letter gives "?" in a page that lacks it and byte B6 in one that has it, so the
// converter really changes with the name.
void tst_AnsiCodePage::otherCodePage()
{
    QVERIFY(AnsiCodePage::setName("CP1252"));
    QCOMPARE(AnsiCodePage::name(), QByteArray("CP1252"));
    QCOMPARE(AnsiCodePage::fromUnicode(QStringLiteral("€é")), QByteArray("\x80\xE9"));
    QCOMPARE(AnsiCodePage::fromUnicode(QStringLiteral("Ж")), QByteArray("?"));
    QCOMPARE(AnsiCodePage::toUnicode(QByteArray("\xE9")), QStringLiteral("é"));
    QVERIFY(AnsiCodePage::setName("ISO-8859-5"));
    QCOMPARE(AnsiCodePage::fromUnicode(QStringLiteral("Ж")), QByteArray("\xB6"));
}

void tst_AnsiCodePage::unknownNameKeepsCurrent_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("unknown") << QByteArray("no-such-code-page");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("multi-byte") << QByteArray("UTF-8");
    QTest::newRow("double-byte") << QByteArray("Shift_JIS");
}

// Both the name and a conversion are checked, since a refused name could leave one of them
// changed. The refused UTF-8, for instance, would give two bytes for this letter instead of C6.
void tst_AnsiCodePage::unknownNameKeepsCurrent()
{
    QFETCH(QByteArray, name);
    QVERIFY(!AnsiCodePage::setName(name));
    QCOMPARE(AnsiCodePage::name(), QByteArray("windows-1251"));
    QCOMPARE(AnsiCodePage::fromUnicode(QStringLiteral("Ж")), QByteArray("\xC6"));
}

void tst_AnsiCodePage::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("wellFormed");
    const QString privet = QStringLiteral("Привет");
    // Each array starts with its byte order mark, then gets two bytes a character. The first
    // letter, U+041F, is added as 1F 04 in the low-first array and as 04 1F in the other.
    QByteArray le("\xFF\xFE");
    QByteArray be("\xFE\xFF");
    for (QChar c : privet) {
        le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    QTest::newRow("empty") << QByteArray() << QString() << int(AnsiCodePage::Ascii) << true;
    QTest::newRow("ascii") << QByteArray("AT\r\n") << QStringLiteral("AT\r\n") << int(AnsiCodePage::Ascii) << true;
    QTest::newRow("code page") << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2") << privet << int(AnsiCodePage::CodePage) << true;
    QTest::newRow("utf-8") << privet.toUtf8() << privet << int(AnsiCodePage::Utf8) << true;
    // Cutting one byte leaves 11 of 12, with half a letter at the end. That is no longer UTF-8,
    // and a single-byte page can read it, so the result still counts as well formed.
    QTest::newRow("utf-8 cut short is the code page")
        << privet.toUtf8().chopped(1) << AnsiCodePage::toUnicode(privet.toUtf8().chopped(1)) << int(AnsiCodePage::CodePage) << true;
    QTest::newRow("utf-8 mark") << "\xEF\xBB\xBF" + privet.toUtf8() << privet << int(AnsiCodePage::Utf8Bom) << true;
    QTest::newRow("second mark kept") << "\xEF\xBB\xBF\xEF\xBB\xBF" + privet.toUtf8() << QChar(0xFEFF) + privet
                                      << int(AnsiCodePage::Utf8Bom) << true;
    // With a mark the encoding is settled, so a bad byte becomes U+FFFD instead of a switch to the
    // code page. The literal is split because a hex escape would swallow the letters a and b as
    // further digits.
    QTest::newRow("utf-8 mark, bad bytes") << QByteArray("\xEF\xBB\xBF" "a\xCF" "b") << QStringLiteral("a\uFFFDb")
                                           << int(AnsiCodePage::Utf8Bom) << false;
    QTest::newRow("utf-16le") << le << privet << int(AnsiCodePage::Utf16LE) << true;
    QTest::newRow("utf-16be") << be << privet << int(AnsiCodePage::Utf16BE) << true;
    QTest::newRow("utf-16le odd length") << le + 'x' << QString() << int(AnsiCodePage::Utf16LE) << false;
    // The length is given because the data holds a zero byte, where a plain literal would end.
    QTest::newRow("utf-16le lone surrogate") << QByteArray("\xFF\xFE\x00\xD8", 4) << QString()
                                             << int(AnsiCodePage::Utf16LE) << false;
}

void tst_AnsiCodePage::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, encoding);
    QFETCH(bool, wellFormed);
    QString decoded;
    // Starts at a value outside the table, so a decode() that failed to set it would be noticed.
    AnsiCodePage::TextEncoding found = AnsiCodePage::TextEncoding(-1);
    QCOMPARE(AnsiCodePage::decode(bytes, &decoded, &found), wellFormed);
    QCOMPARE(int(found), encoding);
    // For malformed input an empty expected text means that the decoded text is left open; the row
    // with U+FFFD is still compared.
    if (wellFormed || !text.isEmpty())
        QCOMPARE(decoded, text);
}

void tst_AnsiCodePage::decodeFollowsCodePage()
{
    // "Привет" in KOI8-R is not UTF-8, so the code page in force reads it.
    const QByteArray koi8("\xF0\xD2\xC9\xD7\xC5\xD4");
    QString text;
    AnsiCodePage::decode(koi8, &text);
    QVERIFY(text != QStringLiteral("Привет"));
    QVERIFY(AnsiCodePage::setName("KOI8-R"));
    AnsiCodePage::TextEncoding found = AnsiCodePage::Ascii;
    QVERIFY(AnsiCodePage::decode(koi8, &text, &found));
    QCOMPARE(found, AnsiCodePage::CodePage);
    QCOMPARE(text, QStringLiteral("Привет"));
}

QTEST_GUILESS_MAIN(tst_AnsiCodePage)
#include "tst_ansicodepage.moc"
