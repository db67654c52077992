/*
 * Feeds SmsFile raw bytes and checks the number line, text line, encoding and error it reports,
 * through decode() for bytes in memory and read() for files on disk. Each slot ending in _data
 * builds a table, and Qt Test runs the slot of the same base name once per row. Success,
 * isMessage() and isComplete() are checked as separate answers: decoding can succeed on bytes that
 * hold no message. The ANSI code page is state shared by all rows and is set before the first of
 * them.
 */
#include "AnsiCodePage.h"
#include "SmsFile.h"
#include "PartLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_SmsFile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void decode_data();
    void decode();
    void undecodable_data();
    void undecodable();
    void readFromDisk();
    void unreadableFile();
    void tooLarge();
    void complete_data();
    void complete();
    void partLimit_data();
    void partLimit();
};

void tst_SmsFile::initTestCase()
{
    // The cp1251 row expects Cyrillic from single bytes, which only comes out right under this
    // code page.
    QVERIFY(AnsiCodePage::setName("windows-1251"));
}

void tst_SmsFile::decode_data()
{
    // Values in a row are streamed in the order the columns are added, and QFETCH finds them by
    // name and type, so all three places must change together.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("nomer");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("isMessage");

    const QString privet = QStringLiteral("Привет, мир");
    const QByteArray utf8 = privet.toUtf8();
    const QByteArray cp1251("\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0");
    // Each array starts with its byte order mark. The loop then splits every UTF-16 unit: П is
    // U+041F, stored as 1F 04 in le and 04 1F in be.
    QByteArray le("\xFF\xFE"), be("\xFE\xFF");
    for (QChar c : QStringLiteral("123\r\n") + privet) {
        le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }

    // Plain ASCII is also valid UTF-8, yet it must be reported as Ansi.
    QTest::newRow("ascii LF") << QByteArray("+79161234567\nHello world\n") << "+79161234567" << "Hello world" << int(SmsFile::Ansi) << true;
    // CR LF has to count as one break. Counted as two, the second line would be empty and Hello
    // would be the third.
    QTest::newRow("ascii CRLF, no final end") << QByteArray("123\r\nHello") << "123" << "Hello" << int(SmsFile::Ansi) << true;
    QTest::newRow("CR alone") << QByteArray("123\rHello\r") << "123" << "Hello" << int(SmsFile::Ansi) << true;
    QTest::newRow("third line ignored") << QByteArray("1\ntwo\nthree\n") << "1" << "two" << int(SmsFile::Ansi) << true;
    QTest::newRow("blanks kept") << QByteArray(" 12 \n  text  \n") << " 12 " << "  text  " << int(SmsFile::Ansi) << true;
    QTest::newRow("utf8 bom") << (QByteArray("\xEF\xBB\xBF") + "123\n" + utf8) << "123" << privet << int(SmsFile::Utf8Bom) << true;
    QTest::newRow("utf8 no bom") << (QByteArray("123\n") + utf8 + "\n") << "123" << privet << int(SmsFile::Utf8) << true;
    // CF opens a two-byte UTF-8 sequence but F0 cannot continue it, so these bytes are not UTF-8
    // and the code page decides.
    QTest::newRow("cp1251") << (QByteArray("123\r\n") + cp1251 + "\r\n") << "123" << privet << int(SmsFile::Ansi) << true;
    QTest::newRow("utf16le") << le << "123" << privet << int(SmsFile::Utf16LE) << true;
    QTest::newRow("utf16be") << be << "123" << privet << int(SmsFile::Utf16BE) << true;
    // From here on decoding succeeds without giving a message, because the number or the text is
    // empty.
    QTest::newRow("one line") << QByteArray("123\n") << "123" << "" << int(SmsFile::Ansi) << false;
    QTest::newRow("one line no end") << QByteArray("123") << "123" << "" << int(SmsFile::Ansi) << false;
    QTest::newRow("empty second line") << QByteArray("123\n\nthird\n") << "123" << "" << int(SmsFile::Ansi) << false;
    QTest::newRow("CR LF CR LF is two lines") << QByteArray("123\r\n\r\ntext") << "123" << "" << int(SmsFile::Ansi) << false;
    QTest::newRow("empty first line") << QByteArray("\ntext\n") << "" << "text" << int(SmsFile::Ansi) << false;
    QTest::newRow("empty file") << QByteArray() << "" << "" << int(SmsFile::Ansi) << false;
    QTest::newRow("bom only") << QByteArray("\xEF\xBB\xBF") << "" << "" << int(SmsFile::Utf8Bom) << false;
}

void tst_SmsFile::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, nomer);
    QFETCH(QString, text);
    QFETCH(int, encoding);
    QFETCH(bool, isMessage);

    SmsFile file;
    QVERIFY(file.decode(bytes));
    QCOMPARE(file.error(), SmsFile::NoError);
    QCOMPARE(file.nomer(), nomer);
    QCOMPARE(file.text(), text);
    QCOMPARE(int(file.encoding()), encoding);
    QCOMPARE(file.isMessage(), isMessage);
}

void tst_SmsFile::undecodable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The mark commits the file to UTF-8: similar bytes without it pass as cp1251 above, here they
    // are an error. The literal is split because a hex escape would swallow the digits 123.
    QTest::newRow("utf8 bom, invalid bytes") << QByteArray("\xEF\xBB\xBF" "123\n\xCF\xF0\xE8\n");
    QTest::newRow("utf8 bom, cut sequence") << QByteArray("\xEF\xBB\xBF" "123\nab\xD0");
    // The length is passed because the data contains zero bytes, at which a plain C string would
    // end. Two bytes of mark, two whole units and one stray byte make 7.
    QTest::newRow("utf16le odd length") << QByteArray("\xFF\xFE" "1\x00" "2\x00" "3", 7);
    // D800 is a high surrogate and must be followed by a low one, but the letter a comes next.
    QTest::newRow("utf16le lone surrogate") << QByteArray("\xFF\xFE" "1\x00\n\x00\x00\xD8" "a\x00", 10);
}

void tst_SmsFile::undecodable()
{
    QFETCH(QByteArray, bytes);
    SmsFile file;
    QVERIFY(!file.decode(bytes));
    QCOMPARE(file.error(), SmsFile::DecodeError);
    QVERIFY(!file.errorString().isEmpty());
    QVERIFY(!file.isMessage());
}

void tst_SmsFile::readFromDisk()
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("a.sms")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("\xEF\xBB\xBF" "+7 916\r\n");
    // No line break follows the text, and the file must still count as a message.
    f.write(QStringLiteral("Съешь же ещё этих мягких французских булок").toUtf8());
    // Closing flushes the buffered writes, so that read() sees the whole file.
    f.close();
    SmsFile sms;
    QVERIFY(sms.read(f.fileName()));
    QCOMPARE(sms.nomer(), QStringLiteral("+7 916"));
    QCOMPARE(sms.text(), QStringLiteral("Съешь же ещё этих мягких французских булок"));
    QVERIFY(sms.isMessage());
}

void tst_SmsFile::unreadableFile()
{
    QTemporaryDir dir;
    SmsFile sms;
    QVERIFY(!sms.read(dir.filePath(QStringLiteral("missing.sms"))));
    QCOMPARE(sms.error(), SmsFile::OpenError);
    // A folder whose name looks like a message file must fail just as a missing file does.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.sms")));
    QVERIFY(!sms.read(dir.filePath(QStringLiteral("folder.sms"))));
    QCOMPARE(sms.error(), SmsFile::OpenError);
}

void tst_SmsFile::tooLarge()
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("big.sms")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("123\nabc\n");
    // The file begins with a valid number and text, so its size, one byte over the limit, is the
    // only reason to refuse it.
    QVERIFY(f.resize(SmsFile::MaxFileSize + 1));
    f.close();
    SmsFile sms;
    QVERIFY(!sms.read(f.fileName()));
    QCOMPARE(sms.error(), SmsFile::TooLarge);
    QVERIFY(!sms.isMessage());
}

void tst_SmsFile::complete_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("complete");
    QTest::newRow("LF") << QByteArray("1\ntext\n") << true;
    QTest::newRow("CR") << QByteArray("1\rtext\r") << true;
    QTest::newRow("third line begun") << QByteArray("1\ntext\nmo") << true;
    // A message without a closing break is still decoded, but it is not complete.
    QTest::newRow("no line break after the text") << QByteArray("1\ntext") << false;
    QTest::newRow("number only") << QByteArray("1\n") << false;
    // In UTF-16 the break is the unit 0A 00, so it has to be found in decoded text or whole units.
    QTest::newRow("utf16le with line break") << QByteArray("\xFF\xFE" "1\x00\n\x00" "a\x00\n\x00", 10) << true;
    QTest::newRow("utf16le without") << QByteArray("\xFF\xFE" "1\x00\n\x00" "a\x00", 8) << false;
}

void tst_SmsFile::complete()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, complete);
    SmsFile file;
    QVERIFY(file.decode(bytes));
    QCOMPARE(file.isComplete(), complete);
}

void tst_SmsFile::partLimit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fits");
    // Parts of a long message: 153 GSM septets, 67 UCS2 characters.
    QTest::newRow("7-bit, 255 parts") << QString(153 * 255, u'a') << true;
    // 153 * 255 = 39015 septets fill 255 parts, and one more character needs a 256th.
    QTest::newRow("7-bit, 256 parts") << QString(153 * 255 + 1, u'a') << false;
    // The bracket takes an escape plus a character, two septets. 39015 / 2 + 1 = 19508 brackets
    // make 39016 septets, one too many.
    QTest::newRow("7-bit escapes count twice") << QString(153 * 255 / 2 + 1, u'[') << false;
    QTest::newRow("UCS2, 255 parts") << QString(67 * 255, u'ж') << true;
    QTest::newRow("UCS2, 256 parts") << QString(67 * 255 + 1, u'ж') << false;
}

void tst_SmsFile::partLimit()
{
    QFETCH(QString, text);
    QFETCH(bool, fits);
    QCOMPARE(PartLimit::fits(text), fits);
    SmsFile file;
    QCOMPARE(file.decode("1\n" + text.toUtf8() + "\n"), fits);
    QCOMPARE(file.error(), fits ? SmsFile::NoError : SmsFile::TooLong);
    // The text stays readable even when decode() returned false with TooLong.
    QCOMPARE(file.text(), text);
}

QTEST_GUILESS_MAIN(tst_SmsFile)
#include "tst_SmsFile.moc"
