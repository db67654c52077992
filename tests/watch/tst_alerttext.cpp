// An alert held to the part limit: the cut against a measure, at a character
// boundary, with "…" last.

#include "AlertText.h"

#include <QtTest>

class tst_AlertText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fitted_data();
    void fitted();
};

void tst_AlertText::fitted_data()
{
    QTest::addColumn<QString>("text");
    // Each row's limit counts the closing "…" as well, so a cut text keeps at most limit - 1 units
    // of its own.
    QTest::addColumn<int>("limit"); // what the measure takes, in UTF-16 units; 0: none given
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("cut");

    const QString e(QChar(0x2026));
    QTest::newRow("fits") << QStringLiteral("False:a;b") << 9 << QStringLiteral("False:a;b") << false;
    // Ten units against 9: the first 8 stay and "…" is the ninth.
    QTest::newRow("one over") << QStringLiteral("False:a;bc") << 9 << QStringLiteral("False:a;") + e << true;
    // Six units of prefix and two surrogate pairs make 10. One whole pair and "…" make 6 + 2 + 1 =
    // 9, so no half pair is left.
    QTest::newRow("pair not split") << QStringLiteral("False:") + QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80")
                                    << 9 << QStringLiteral("False:") + QString::fromUtf8("\xF0\x9F\x98\x80") + e << true;
    QTest::newRow("no measure, at the safe length") << QString(AlertText::SafeLength, QLatin1Char('x')) << 0
                                                    << QString(AlertText::SafeLength, QLatin1Char('x')) << false;
    QTest::newRow("no measure, over it") << QString(AlertText::SafeLength + 5, QLatin1Char('x')) << 0
                                         << QString(AlertText::SafeLength - 1, QLatin1Char('x')) + e << true;
}

void tst_AlertText::fitted()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(QString, expected);
    QFETCH(bool, cut);
    // Stays unassigned for limit 0, which leaves SafeLength as the bound.
    AlertText::Fits fits;
    if (limit > 0)
        fits = [limit](const QString &t) { return t.size() <= limit; };
    // Starts as the opposite of the expected value, so a call that never writes the flag fails the
    // comparison below.
    bool wasCut = !cut;
    QCOMPARE(AlertText::fitted(text, fits, &wasCut), expected);
    QCOMPARE(wasCut, cut);
}

QTEST_GUILESS_MAIN(tst_AlertText)
#include "tst_alerttext.moc"
