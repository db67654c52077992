/*
 * Compares the result of ModemPageLogic::commaText with the exact string expected for a table of
 * line lists; the data function fills the rows and the test function runs once per row, without a
 * GUI application.
 */
#include "ModemPageLogic.h"

#include <QTest>

// The test message's text: the memo lines as comma text.
class tst_CommaText : public QObject
{
    Q_OBJECT
private slots:
    void commaText_data();
    void commaText();
};

void tst_CommaText::commaText_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("expected");
    // An empty list and a list holding one empty line must stay distinguishable: the first gives
    // an empty string, the second a pair of quotes.
    QTest::newRow("no lines") << QStringList{} << QString();
    QTest::newRow("one empty line") << QStringList{QString()} << QStringLiteral("\"\"");
    QTest::newRow("plain") << QStringList{QStringLiteral("abc")} << QStringLiteral("abc");
    QTest::newRow("initial memo") << QStringList{QStringLiteral("Текст SMS сообщения")}
                                  << QStringLiteral("\"Текст SMS сообщения\"");
    // A blank quotes just the line that holds it: a b is wrapped, c stays bare.
    QTest::newRow("blank then letter") << QStringList{QStringLiteral("a b"), QStringLiteral("c")}
                                       << QStringLiteral("\"a b\",c");
    QTest::newRow("comma") << QStringList{QStringLiteral("a,b")} << QStringLiteral("\"a,b\"");
    QTest::newRow("quote doubled") << QStringList{QStringLiteral("say \"hi\"")} << QStringLiteral("\"say \"\"hi\"\"\"");
    QTest::newRow("control character") << QStringList{QStringLiteral("a\tb")} << QStringLiteral("\"a\tb\"");
    // Between commas an empty line needs no quotes, since the separators already show it: a,
    // empty, b gives a,,b.
    QTest::newRow("empty among others") << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}
                                        << QStringLiteral("a,,b");
    QTest::newRow("empty first") << QStringList{QString(), QStringLiteral("a")} << QStringLiteral(",a");
    QTest::newRow("empty last") << QStringList{QStringLiteral("a"), QString()} << QStringLiteral("a,");
    // Two lines need one separator, so two empty ones give a single comma.
    QTest::newRow("two empty lines") << QStringList{QString(), QString()} << QStringLiteral(",");
}

void tst_CommaText::commaText()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, expected);
    QCOMPARE(ModemPageLogic::commaText(lines), expected);
}

QTEST_GUILESS_MAIN(tst_CommaText)
#include "tst_CommaText.moc"
