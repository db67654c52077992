#include "BalanceReading.h"

#include <QTest>

#include <cmath>

class tst_BalanceReading : public QObject
{
    Q_OBJECT
private slots:
    void read_data();
    void read();
};

void tst_BalanceReading::read_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QVariant>("figure"); // invalid: none
    const QVariant none;
    const QString bounded = QString(BalanceReading::MaxTextLength - 2, u'x');

    // The operators' usual forms.
    QTest::newRow("comma, currency glued") << "Баланс:123,45р" << "" << QVariant(123.45);
    QTest::newRow("point, sentence end") << "Ваш баланс 123.45 р." << "" << QVariant(123.45);
    QTest::newRow("negative") << "Balance: -5.10 RUB" << "" << QVariant(-5.10);
    QTest::newRow("minus glued to the colon") << "Баланс:-17,5р" << "" << QVariant(-17.5);
    QTest::newRow("minus sign U+2212") << QStringLiteral("Баланс: \u22125,10 р") << "" << QVariant(-5.10);
    QTest::newRow("en dash as a minus") << QStringLiteral("Баланс \u20137 р") << "" << QVariant(-7.0);
    QTest::newRow("whole units only") << "Баланс 250 руб" << "" << QVariant(250.0);
    QTest::newRow("zero") << "Ваш баланс 0,00 р" << "" << QVariant(0.0);
    QTest::newRow("negative zero is zero") << "Баланс -0,00 р" << "" << QVariant(0.0);
    QTest::newRow("glued to letters on both sides") << "Баланс123,45руб" << "" << QVariant(123.45);
    QTest::newRow("grouped by threes with blanks") << "Баланс 1 234,56 р." << "" << QVariant(1234.56);
    QTest::newRow("grouped with no-break spaces") << QStringLiteral("Баланс 1\u00a0234\u00a0567,5")
                                                  << "" << QVariant(1234567.5);
    QTest::newRow("a group of four is no group") << "Баланс 12 3456" << "" << QVariant(12.0);
    QTest::newRow("many decimals") << "Баланс 3.14159" << "" << QVariant(3.14159);
    // Signs and separators that are none.
    QTest::newRow("a word is no sign") << "Минус 5" << "" << QVariant(5.0);
    QTest::newRow("a spaced dash separates") << "Баланс - 5 р" << "" << QVariant(5.0);
    QTest::newRow("a hyphen after a letter") << "Тариф X-5, баланс 10" << "" << QVariant(5.0);
    QTest::newRow("a hyphen after a digit") << "Период 2024-05: 10" << "" << QVariant(2024.0);
    QTest::newRow("a point without a digit after it") << "Баланс 100. Спасибо" << "" << QVariant(100.0);
    QTest::newRow("a comma before a word") << "Баланс 100,Бонусы 5" << "" << QVariant(100.0);
    QTest::newRow("the first number wins") << "Бонусы 50, баланс 123,45 р" << "" << QVariant(50.0);
    QTest::newRow("too many digits: the next number") << "Счет 12345678901234567890, баланс 5" << "" << QVariant(5.0);
    QTest::newRow("15 digits still a figure") << "Баланс 123456789012345" << "" << QVariant(123456789012345.0);
    // No number.
    QTest::newRow("empty") << "" << "" << none;
    QTest::newRow("words only") << "Сервис временно недоступен" << "" << none;
    QTest::newRow("digits of another script") << QStringLiteral("Баланс \u0665\u0660") << "" << none;
    QTest::newRow("only a sign") << "Баланс: -" << "" << none;
    QTest::newRow("only a number too long") << QString(40, u'9') << "" << none;
    // A pattern.
    QTest::newRow("pattern picks the balance") << "Бонусы 50, баланс 123,45 р" << "баланс (\\S+)"
                                               << QVariant(123.45);
    QTest::newRow("pattern group with text around the number") << "Остаток: минус -3,5 руб; бонусы 10"
                                                               << "Остаток: ([^;]+)" << QVariant(-3.5);
    QTest::newRow("pattern asks for the case it wants") << "БАЛАНС 7" << "(?i)баланс (\\d+)" << QVariant(7.0);
    QTest::newRow("pattern does not match") << "Баланс 10" << "остаток (\\d+)" << none;
    QTest::newRow("pattern group without a number") << "баланс неизвестен" << "баланс (\\S+)" << none;
    QTest::newRow("pattern group not taking part") << "баланс" << "баланс(?: (\\d+))?" << none;
    QTest::newRow("pattern that does not compile") << "Баланс 10" << "(\\d+" << none;
    QTest::newRow("pattern without a group") << "Баланс 10" << "\\d+" << none;
    QTest::newRow("pattern with two groups") << "Баланс 10,5" << "(\\d+),(\\d+)" << none;
    // Hostile replies and patterns.
    QTest::newRow("huge reply, number at its start") << "Баланс 5 " + QString(1000000, u'x') << ""
                                                     << QVariant(5.0);
    QTest::newRow("huge reply, number past the bound") << QString(1000000, u'x') + " 5" << "" << none;
    QTest::newRow("number cut by the bound") << bounded + "12345" << "" << none;
    QTest::newRow("number ending at the bound") << bounded + "12" << "" << QVariant(12.0);
    QTest::newRow("number ending at the bound, words after") << bounded + "12 р" + QString(100, u'x') << ""
                                                             << QVariant(12.0);
    QTest::newRow("decimals cut by the bound") << bounded + "12,5" << "" << none;
    QTest::newRow("a group cut by the bound") << bounded.chopped(2) + "12 345" << "" << none;
    QTest::newRow("huge run of digit groups") << "1" + QString(" 000").repeated(100000) << "" << none;
    QTest::newRow("pattern past the bound") << QString(1000000, u'x') + "баланс 5" << "баланс (\\d+)" << none;
    // Each of these would take longer than the age of the universe to fail
    // without the match limit.
    QTest::newRow("nested repetition backtracking") << QString(200, u'a') + "!" << "^(a+)+$" << none;
    QTest::newRow("overlapping alternatives backtracking") << QString(200, u'a') + "!" << "^(a|aa)*$" << none;
    QTest::newRow("digits backtracking") << "Баланс " + QString(200, u'1') + "р" << "^\\D*(\\d+)+$" << none;
}

void tst_BalanceReading::read()
{
    QFETCH(QString, reply);
    QFETCH(QString, pattern);
    QFETCH(QVariant, figure);
    const std::optional<double> got = BalanceReading::read(reply, pattern);
    QCOMPARE(got.has_value(), figure.isValid());
    if (!got)
        return;
    QCOMPARE(*got, figure.toDouble());
    QVERIFY(!std::signbit(*got) || *got < 0);
}

QTEST_GUILESS_MAIN(tst_BalanceReading)
#include "tst_BalanceReading.moc"
