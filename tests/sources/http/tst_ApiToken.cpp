/*
 * Checks the four static functions of ApiToken: making a token, judging its length, taking it out
 * of an Authorization header and comparing it with the expected one. The functions are called
 * without any object, so rows share no state and can run in any order. An empty byte array stands
 * for no token, both as the result of parsing and as an argument of the comparison.
 */
#include "ApiToken.h"

#include <QSet>
#include <QtTest>

class tst_ApiToken : public QObject
{
    Q_OBJECT
private slots:
    void generated();
    void acceptable_data();
    void acceptable();
    void fromAuthorization_data();
    void fromAuthorization();
    void matches_data();
    void matches();
};

void tst_ApiToken::generated()
{
    // The set drops duplicates, so it reaches 50 entries only if all the generated tokens differ.
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString token = ApiToken::generate();
        // 32 bytes take 43 characters without padding; with it there would be 44.
        QCOMPARE(token.size(), 43); // 256 bits in base64url
        QVERIFY(ApiToken::isAcceptable(token));
        static const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]+$"));
        QVERIFY2(alphabet.match(token).hasMatch(), qPrintable(token));
        seen.insert(token);
    }
    QCOMPARE(seen.size(), 50);
}

void tst_ApiToken::acceptable_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("acceptable");
    QTest::newRow("empty") << 0 << false;
    // 31 and 32 sit on either side of the minimum length.
    QTest::newRow("31") << 31 << false;
    QTest::newRow("32") << 32 << true;
    QTest::newRow("200") << 200 << true;
}

void tst_ApiToken::acceptable()
{
    QFETCH(int, length);
    QFETCH(bool, acceptable);
    QCOMPARE(ApiToken::isAcceptable(QString(length, QLatin1Char('x'))), acceptable);
}

void tst_ApiToken::fromAuthorization_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("token");
    QTest::newRow("bearer") << QByteArray("Bearer abc") << QByteArray("abc");
    QTest::newRow("scheme in any case") << QByteArray("bEaReR abc") << QByteArray("abc");
    QTest::newRow("spaces around") << QByteArray("  Bearer   abc  ") << QByteArray("abc");
    // Another scheme gives an empty result, the same as a missing token.
    QTest::newRow("basic") << QByteArray("Basic abc") << QByteArray();
    QTest::newRow("scheme alone") << QByteArray("Bearer") << QByteArray();
    QTest::newRow("scheme and space") << QByteArray("Bearer ") << QByteArray();
    QTest::newRow("no space") << QByteArray("Bearerabc") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void tst_ApiToken::fromAuthorization()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, token);
    // QByteArray treats null and empty as equal, so either one satisfies the rows that expect
    // nothing.
    QCOMPARE(ApiToken::fromAuthorization(header), token);
}

void tst_ApiToken::matches_data()
{
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<bool>("match");
    // 32 characters long, so index 31 below is the last one.
    const QByteArray token("0123456789abcdef0123456789abcdef");
    QTest::newRow("same") << token << token << true;
    // replace() changes the array in place, hence the copy of the constant token.
    QTest::newRow("last character") << token << QByteArray(token).replace(31, 1, "X") << false;
    // A comparison that stopped at the shorter length would wrongly accept this row and the next.
    QTest::newRow("prefix") << token << token.left(31) << false;
    QTest::newRow("longer") << token << token + "0" << false;
    QTest::newRow("empty given") << token << QByteArray() << false;
    // Not listening yet: nothing matches, not even an empty header.
    QTest::newRow("no token set") << QByteArray() << QByteArray() << false;
}

void tst_ApiToken::matches()
{
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, given);
    QFETCH(bool, match);
    QCOMPARE(ApiToken::matches(expected, given), match);
}

QTEST_GUILESS_MAIN(tst_ApiToken)
#include "tst_ApiToken.moc"
