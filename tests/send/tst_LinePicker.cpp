/*
 * Checks which line a picker gives a message and how failed sends make a line rest. The tests set
 * a list of lines, ask the picker with a number, a pinned and a sticky name plus the names already
 * tried, and compare the outcome and the line named. Waiting means that an allowed line exists but
 * is not usable now; NoLine means that no allowed line is left. The picker keeps state between
 * calls: whose turn it is among equals, the failures in a row and the rests. Rests are driven by a
 * clock moved by hand, so nothing has to wait for real time.
 */
#include "LinePicker.h"

#include <QTest>

using Line = LinePicker::Line;
using Outcome = LinePicker::Outcome;

// Qt Test keeps table columns as QMetaType values, so these types are made known to it for
// addColumn and QFETCH. The macro specialises a template and has to stand at global scope, outside
// the unnamed namespace below.
Q_DECLARE_METATYPE(QList<LinePicker::Line>)
Q_DECLARE_METATYPE(LinePicker::Outcome)

class tst_LinePicker : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with the one of the same name plus _data: the _data slot fills a table,
    // then the test runs once per row. A renamed test needs its _data slot renamed too, or QFETCH
    // finds no columns.
    void pick_data();
    void pick();
    void oneLineIsTodaysLine_data();
    void oneLineIsTodaysLine();
    void tiesTakenInTurn_data();
    void tiesTakenInTurn();
    void eachLineOncePerMessage();
    void restAfterFailuresInRow_data();
    void restAfterFailuresInRow();
    void restHoldsLineBackUntilItEnds();
    void restNeverOutlastsItsLengthFromNow();
    void removedLineForgotten();
    void allows_data();
    void allows();
};

namespace {

const QString A = QStringLiteral("A");
const QString B = QStringLiteral("B");
const QString C = QStringLiteral("C");

// Builds a line that can be picked at once: ready, and with its quota flag left at the default,
// which the picker takes as under quota. The list in numbers holds prefixes; an empty one lets the
// line take any number.
Line line(const QString &name, int busy = 0, const QStringList &numbers = {})
{
    Line l;
    l.name = name;
    l.ready = true;
    l.busy = busy;
    l.numbers = numbers;
    return l;
}

Line notReady(Line l)
{
    l.ready = false;
    return l;
}

Line overQuota(Line l)
{
    l.underQuota = false;
    return l;
}

const QString mobile = QStringLiteral("+79051234567");

// A clock the test moves.
struct Clock
{
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    // The returned function points back to this clock and reads now when it is called, so a moved
    // time is seen at once. The clock must outlive the picker, which is why the tests declare it
    // first.
    std::function<QDateTime()> function()
    {
        return [this] { return now; };
    }
};

} // namespace

void tst_LinePicker::pick_data()
{
    QTest::addColumn<QList<Line>>("lines");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("pinned");
    QTest::addColumn<QString>("sticky");
    QTest::addColumn<QStringList>("excluded");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("picked");

    const QStringList none;
    const QString any;
    // The least busy of the usable allowed lines.
    QTest::newRow("least busy") << QList{ line(A, 2), line(B, 1), line(C, 3) } << mobile << any << any << none
                                << Outcome::Picked << B;
    QTest::newRow("not ready skipped") << QList{ notReady(line(A, 0)), line(B, 5) } << mobile << any << any << none
                                       << Outcome::Picked << B;
    QTest::newRow("over its quota skipped") << QList{ overQuota(line(A, 0)), line(B, 5) } << mobile << any << any
                                            << none << Outcome::Picked << B;
    QTest::newRow("none usable: waits") << QList{ notReady(line(A)), overQuota(line(B)) } << mobile << any << any
                                        << none << Outcome::Waiting << QString();
    // Prefixes.
    QTest::newRow("prefix allows") << QList{ line(A, 0, { "+7903" }), line(B, 9, { "+7903", "+7905" }) } << mobile
                                   << any << any << none << Outcome::Picked << B;
    QTest::newRow("number cleaned as the API cleans it")
        << QList{ line(A, 0, { "+7903" }), line(B, 9, { "+7905" }) } << QStringLiteral("+7 (905) 123-45.67") << any
        << any << none << Outcome::Picked << B;
    QTest::newRow("prefix cleaned too") << QList{ line(A, 0, { "+7903" }), line(B, 9, { "+7 (905)" }) } << mobile
                                        << any << any << none << Outcome::Picked << B;
    QTest::newRow("empty prefixes: any number") << QList{ line(A, 5, { "+7903" }), line(B, 9) } << mobile << any
                                                << any << none << Outcome::Picked << B;
    QTest::newRow("no line for the number") << QList{ line(A, 0, { "+7903" }), line(B, 0, { "+7916" }) } << mobile
                                            << any << any << none << Outcome::NoLine << QString();
    // National and international forms are not turned into each other: 89051234567 does not start
    // with +7905, so A is not allowed.
    QTest::newRow("national number, international prefix") << QList{ line(A, 0, { "+7905" }) }
                                                            << QStringLiteral("89051234567") << any << any << none
                                                            << Outcome::NoLine << QString();
    QTest::newRow("national number, national prefix") << QList{ line(A, 0, { "+7905" }), line(B, 9, { "8905" }) }
                                                      << QStringLiteral("8 905 123-45-67") << any << any << none
                                                      << Outcome::Picked << B;
    QTest::newRow("international number, national prefix") << QList{ line(A, 0, { "8905" }) } << mobile << any
                                                           << any << none << Outcome::NoLine << QString();
    QTest::newRow("without +, international prefix") << QList{ line(A, 0, { "+7905" }) }
                                                     << QStringLiteral("79051234567") << any << any << none
                                                     << Outcome::NoLine << QString();
    // A prefix that does not clean to a number must not simply be dropped: the list would then be
    // empty and the line would take any number. Here A stays closed to the number.
    QTest::newRow("prefix that is no number matches nothing") << QList{ line(A, 0, { "+7905x" }) } << mobile << any
                                                              << any << none << Outcome::NoLine << QString();
    QTest::newRow("no number: only a line without prefixes")
        << QList{ line(A, 0, { "+7905" }), line(B, 9) } << QStringLiteral("HELLO") << any << any << none
        << Outcome::Picked << B;
    // B would take the number but has been tried. A is still allowed and merely not ready, so the
    // outcome is Waiting; NoLine would mean that nothing is left to wait for.
    QTest::newRow("allowed line not ready: waits, not none") << QList{ notReady(line(A, 0, { "+7905" })), line(B) }
                                                             << mobile << any << any << QStringList{ B }
                                                             << Outcome::Waiting << QString();
    // Pinned: that line only.
    QTest::newRow("pinned before the least busy") << QList{ line(A, 0), line(B, 9) } << mobile << B << any << none
                                                  << Outcome::Picked << B;
    QTest::newRow("pinned not ready: waits for it") << QList{ line(A, 0), notReady(line(B)) } << mobile << B << any
                                                    << none << Outcome::Waiting << QString();
    QTest::newRow("pinned over its quota: waits for it") << QList{ line(A, 0), overQuota(line(B)) } << mobile << B
                                                         << any << none << Outcome::Waiting << QString();
    QTest::newRow("pinned unknown") << QList{ line(A), line(B) } << mobile << C << any << none << Outcome::NoLine
                                    << QString();
    QTest::newRow("pinned not allowed for the number") << QList{ line(A), line(B, 0, { "+7916" }) } << mobile << B
                                                       << any << none << Outcome::NoLine << QString();
    // A pin is not loosened by a failed try: A is idle and allowed, yet the message does not move
    // to it.
    QTest::newRow("pinned already tried") << QList{ line(A), line(B) } << mobile << B << any << QStringList{ B }
                                          << Outcome::NoLine << QString();
    QTest::newRow("pinned before sticky") << QList{ line(A), line(B) } << mobile << B << A << none << Outcome::Picked
                                          << B;
    // Sticky: first while up and allowed.
    QTest::newRow("sticky before the least busy") << QList{ line(A, 0), line(B, 9) } << mobile << any << B << none
                                                  << Outcome::Picked << B;
    // Unlike a pin, a sticky line is a preference. With B not ready the choice falls back to the
    // load, and C with 1 beats A with 3.
    QTest::newRow("sticky not ready: the least busy") << QList{ line(A, 3), notReady(line(B, 0)), line(C, 1) }
                                                      << mobile << any << B << none << Outcome::Picked << C;
    QTest::newRow("sticky over its quota: the least busy") << QList{ line(A, 3), overQuota(line(B, 0)), line(C, 1) }
                                                           << mobile << any << B << none << Outcome::Picked << C;
    QTest::newRow("sticky not allowed for the number") << QList{ line(A, 3), line(B, 0, { "+7916" }) } << mobile
                                                       << any << B << none << Outcome::Picked << A;
    QTest::newRow("sticky already tried") << QList{ line(A, 3), line(B, 0) } << mobile << any << B
                                          << QStringList{ B } << Outcome::Picked << A;
    QTest::newRow("sticky gone") << QList{ line(A, 3), line(B, 1) } << mobile << any << C << none << Outcome::Picked
                                 << B;
    // Failover: the lines tried are left out.
    QTest::newRow("tried line left out") << QList{ line(A, 0), line(B, 9) } << mobile << any << any
                                         << QStringList{ A } << Outcome::Picked << B;
    QTest::newRow("every allowed line tried") << QList{ line(A, 0, { "+7905" }), line(B, 0), line(C, 0, { "+7916" }) }
                                              << mobile << any << any << QStringList{ A, B } << Outcome::NoLine
                                              << QString();
    QTest::newRow("no lines") << QList<Line>{} << mobile << any << any << none << Outcome::NoLine << QString();
}

void tst_LinePicker::pick()
{
    QFETCH(QList<Line>, lines);
    QFETCH(QString, number);
    QFETCH(QString, pinned);
    QFETCH(QString, sticky);
    QFETCH(QStringList, excluded);
    QFETCH(Outcome, outcome);
    QFETCH(QString, picked);

    LinePicker picker;
    picker.setLines(lines);
    const LinePicker::Choice choice = picker.pick({ number, pinned, sticky }, excluded);
    QCOMPARE(choice.outcome, outcome);
    QCOMPARE(choice.line, picked);
}

void tst_LinePicker::oneLineIsTodaysLine_data()
{
    QTest::addColumn<bool>("ready");
    QTest::addColumn<int>("failures");
    QTest::addColumn<Outcome>("outcome");
    QTest::newRow("ready") << true << 0 << Outcome::Picked;
    // Ten failures are well past the three that rest a line when there is a second one. A single
    // line gets no rest, as that would stop the sending altogether.
    QTest::newRow("ready after many failed sends") << true << 10 << Outcome::Picked;
    QTest::newRow("not ready: waits for it") << false << 0 << Outcome::Waiting;
}

// One line, no prefixes, no limits: the line is used whenever it is ready,
// as the one modem always was.
void tst_LinePicker::oneLineIsTodaysLine()
{
    QFETCH(bool, ready);
    QFETCH(int, failures);
    QFETCH(Outcome, outcome);

    Clock clock;
    LinePicker picker(clock.function());
    Line gsm = line(QStringLiteral("GSM1"), 4);
    gsm.ready = ready;
    picker.setLines({ gsm });
    for (int i = 0; i < failures; ++i)
        QVERIFY(!picker.sendFailed(gsm.name));
    QVERIFY(picker.restingUntil(gsm.name).isNull());
    for (const QString &number : { mobile, QStringLiteral("89161234567"), QStringLiteral("+44 20 7946 0000") }) {
        const LinePicker::Choice choice = picker.pick({ number, {}, {} });
        QCOMPARE(choice.outcome, outcome);
        QCOMPARE(choice.line, ready ? gsm.name : QString());
    }
}

void tst_LinePicker::tiesTakenInTurn_data()
{
    QTest::addColumn<QList<Line>>("lines");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("all alike") << QList{ line(A), line(B), line(C) } << QStringList{ A, B, C, A, B };
    // B with a load of 1 is not part of the tie between A and C at 0, so the turn passes over it.
    QTest::newRow("one busier left out of the turn") << QList{ line(A), line(B, 1), line(C) }
                                                     << QStringList{ A, C, A, C };
    QTest::newRow("one not ready left out of the turn") << QList{ line(A), line(B), notReady(line(C)) }
                                                        << QStringList{ A, B, A, B };
}

void tst_LinePicker::tiesTakenInTurn()
{
    QFETCH(QList<Line>, lines);
    QFETCH(QStringList, expected);
    LinePicker picker;
    // The lines are set once and their loads stay as given, so the change from pick to pick comes
    // from the picker's own memory of the turn.
    picker.setLines(lines);
    QStringList picked;
    for (qsizetype i = 0; i < expected.size(); ++i)
        picked << picker.pick({ mobile, {}, {} }).line;
    QCOMPARE(picked, expected);
}

// A message tried on each allowed line once, then none is left.
void tst_LinePicker::eachLineOncePerMessage()
{
    LinePicker picker;
    // The loads in order are B 0, D 1, A 2. C also has 1, but its prefix does not fit the number,
    // so it must not turn up.
    picker.setLines({ line(A, 2), line(B, 0), line(C, 1, { "+7916" }), line(QStringLiteral("D"), 1) });
    QStringList tried;
    // Ends when the picker runs out of lines. A line offered twice leaves the function through
    // QVERIFY2, so a picker that ignored the tried list could not keep the loop running.
    for (;;) {
        const LinePicker::Choice choice = picker.pick({ mobile, {}, {} }, tried);
        if (choice.outcome != Outcome::Picked) {
            QCOMPARE(choice.outcome, Outcome::NoLine);
            break;
        }
        QVERIFY2(!tried.contains(choice.line), qPrintable(choice.line));
        tried << choice.line;
    }
    QCOMPARE(tried, (QStringList{ B, QStringLiteral("D"), A }));
}

void tst_LinePicker::restAfterFailuresInRow_data()
{
    QTest::addColumn<QString>("sends"); // F failed, S sent
    QTest::addColumn<int>("restStartsAt"); // the send whose failure starts the rest; -1: none
    QTest::newRow("three failed in a row") << "FFF" << 2;
    QTest::newRow("two failed") << "FF" << -1;
    QTest::newRow("a sent one ends the count") << "FFSFF" << -1;
    QTest::newRow("three after a sent one") << "FSFFF" << 4;
    // The rest starts at index 2 and sets the count back. The failures at 3 and 4 make just two,
    // so no second rest is reported.
    QTest::newRow("counted afresh after a rest starts") << "FFFFF" << 2;
}

void tst_LinePicker::restAfterFailuresInRow()
{
    QFETCH(QString, sends);
    QFETCH(int, restStartsAt);
    Clock clock;
    LinePicker picker(clock.function());
    // The second line is needed: a picker with a single line starts no rest.
    picker.setLines({ line(A), line(B) });
    int started = -1;
    for (int i = 0; i < sends.size(); ++i) {
        if (sends.at(i) == u'S') {
            picker.sendSucceeded(A);
        } else if (picker.sendFailed(A)) {
            QCOMPARE(started, -1); // one rest, said once
            started = i;
        }
    }
    QCOMPARE(started, restStartsAt);
    // The clock stands still in this test, so a rest ends DefaultRestSeconds after now. Without a
    // rest the time is null, which equals QDateTime().
    QCOMPARE(picker.restingUntil(A),
             restStartsAt < 0 ? QDateTime() : clock.now.addSecs(LinePicker::DefaultRestSeconds));
    QCOMPARE(picker.failuresInRow(B), 0);
}

void tst_LinePicker::restHoldsLineBackUntilItEnds()
{
    Clock clock;
    LinePicker picker(clock.function());
    picker.setRestSeconds(60);
    // A has the lower load, so the picks of B below come from the rest and not from the load.
    picker.setLines({ line(A, 0), line(B, 5) });
    for (int i = 0; i < LinePicker::FailuresBeforeRest; ++i)
        picker.sendFailed(A);
    const QDateTime ends = clock.now.addSecs(60);
    QCOMPARE(picker.restingUntil(A), ends);

    clock.now = clock.now.addSecs(59);
    QCOMPARE(picker.pick({ mobile, {}, {} }).line, B);
    QCOMPARE(picker.pick({ mobile, {}, A }).line, B); // not even as the sticky line
    // A pinned message waits for its resting line and does not move to B; restEnds tells the
    // caller when the line is due back.
    const LinePicker::Choice pinned = picker.pick({ mobile, A, {} });
    QCOMPARE(pinned.outcome, Outcome::Waiting);
    QCOMPARE(pinned.restEnds, ends);
    // With B tried, A is the one line left. Its rest makes the outcome Waiting, not NoLine.
    const LinePicker::Choice onlyA = picker.pick({ mobile, {}, {} }, { B });
    QCOMPARE(onlyA.outcome, Outcome::Waiting);
    QCOMPARE(onlyA.restEnds, ends);

    // The end itself no longer belongs to the rest: A rests at 12:00:59 and is free at 12:01:00.
    clock.now = ends;
    QVERIFY(picker.restingUntil(A).isNull());
    QCOMPARE(picker.pick({ mobile, {}, {} }).line, A);
    // A fresh count: one more failure does not rest it again.
    QVERIFY(!picker.sendFailed(A));
    QCOMPARE(picker.pick({ mobile, {}, {} }).line, A);
}

void tst_LinePicker::restNeverOutlastsItsLengthFromNow()
{
    Clock clock;
    LinePicker picker(clock.function());
    picker.setLines({ line(A), line(B) });
    for (int i = 0; i < LinePicker::FailuresBeforeRest; ++i)
        picker.sendFailed(A);
    // Makes sure that a rest did start; without it the null check further down would prove
    // nothing.
    QVERIFY(!picker.restingUntil(A).isNull());
    // The clock set back a day: the rest would last a day more.
    clock.now = clock.now.addDays(-1);
    // The stored end now lies a day plus the rest's length ahead. That is longer than a rest can
    // last, so it is taken as no rest.
    QVERIFY(picker.restingUntil(A).isNull());
    QCOMPARE(picker.pick({ mobile, {}, {} }).line, A);
}

void tst_LinePicker::removedLineForgotten()
{
    Clock clock;
    LinePicker picker(clock.function());
    picker.setLines({ line(A), line(B) });
    for (int i = 0; i < LinePicker::FailuresBeforeRest; ++i)
        picker.sendFailed(A);
    picker.sendFailed(B);
    // Setting a list without A drops what was known of it. B is in both lists and keeps its one
    // failure, so setting the lines again does not wipe the counts of those that remain.
    picker.setLines({ line(B) });
    picker.setLines({ line(A), line(B) });
    QVERIFY(picker.restingUntil(A).isNull());
    QCOMPARE(picker.failuresInRow(B), 1);
}

void tst_LinePicker::allows_data()
{
    QTest::addColumn<QStringList>("prefixes");
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("expected");
    QTest::newRow("no prefixes") << QStringList{} << mobile << true;
    QTest::newRow("second prefix") << QStringList{ "+7903", "+7905" } << mobile << true;
    // The prefix cleans to +790512 and the number to +79051234567, so separators may fall in
    // different places on the two sides.
    QTest::newRow("blanks, dashes, dots, brackets") << QStringList{ "+7 (905) 12" } << "+7.905.12-3 45 67" << true;
    QTest::newRow("no-break space") << QStringList{ "+7905" } << QString("+7\u00A0905 1234567") << true;
    QTest::newRow("longer prefix than number") << QStringList{ "+790512345678" } << mobile << false;
    QTest::newRow("national vs international") << QStringList{ "+7905" } << "89051234567" << false;
    QTest::newRow("national vs national") << QStringList{ "8905" } << "8(905)1234567" << true;
}

void tst_LinePicker::allows()
{
    QFETCH(QStringList, prefixes);
    QFETCH(QString, number);
    QFETCH(bool, expected);
    QCOMPARE(LinePicker::allows(prefixes, number), expected);
}

QTEST_GUILESS_MAIN(tst_LinePicker)
#include "tst_LinePicker.moc"
