/*
 * Checks that the pause after refused logins grows with each refusal up to a ceiling, and that
 * clearing it starts the count over. Each case builds its own LoginPause, so no refusals carry
 * over from one data row to the next.
 */
#include "LoginPause.h"

#include <QtTest>

class tst_LoginPause : public QObject
{
    Q_OBJECT

private slots:
    void doubling_data();
    void doubling();
    void clearEnds();
};

void tst_LoginPause::doubling_data()
{
    QTest::addColumn<int>("refusals");
    QTest::addColumn<int>("seconds");
    QTest::newRow("first") << 1 << 15 * 60;
    QTest::newRow("second") << 2 << 30 * 60;
    QTest::newRow("third") << 3 << 60 * 60;
    QTest::newRow("fourth") << 4 << 2 * 60 * 60;
    QTest::newRow("fifth") << 5 << 4 * 60 * 60;
    // Doubling alone would give 15 min * 2^8 = 64 h at the ninth refusal, so this row proves the
    // ceiling.
    QTest::newRow("no longer than 4 h") << 9 << 4 * 60 * 60;
}

void tst_LoginPause::doubling()
{
    QFETCH(int, refusals);
    LoginPause pause;
    QVERIFY(!pause.active());
    int last = 0;
    for (int i = 0; i < refusals; ++i)
        last = pause.refused();
    QTEST(last, "seconds");
    QCOMPARE(pause.seconds(), last);
    QVERIFY(pause.active());
}

void tst_LoginPause::clearEnds()
{
    LoginPause pause;
    pause.refused();
    pause.refused();
    pause.clear();
    QVERIFY(!pause.active());
    // A refusal after a login that went through starts from the first pause.
    QCOMPARE(pause.refused(), LoginPause::FirstSeconds);
}

QTEST_GUILESS_MAIN(tst_LoginPause)
#include "tst_LoginPause.moc"
