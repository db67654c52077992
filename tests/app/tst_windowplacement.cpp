// Where the main window appears at start, from the stored frame and the
// screens there are now.

#include "WindowPlacement.h"

#include <QtTest>

class tst_WindowPlacement : public QObject
{
    Q_OBJECT
private slots:
    void place_data();
    void place();
};

void tst_WindowPlacement::place_data()
{
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QRect>("expected");
    const QSize first(784, 517);
    const QRect hd(0, 0, 1920, 1040);
    const QRect right(1920, 0, 1280, 1024);
    const QRect left(-1280, 0, 1280, 1024);
    const auto centred = [&first](const QRect &screen) {
        QRect r(QPoint(0, 0), first);
        r.moveCenter(screen.center());
        return r;
    };
    QTest::newRow("nothing stored") << QRect() << QList<QRect>{ hd } << centred(hd);
    QTest::newRow("stored, on screen") << QRect(100, 50, 900, 600) << QList<QRect>{ hd } << QRect(100, 50, 900, 600);
    QTest::newRow("below the first size") << QRect(100, 50, 300, 200) << QList<QRect>{ hd }
                                          << QRect(QPoint(100, 50), first);
    QTest::newRow("on the second screen") << QRect(2000, 100, 800, 600) << QList<QRect>{ hd, right }
                                          << QRect(2000, 100, 800, 600);
    QTest::newRow("second screen gone") << QRect(2000, 100, 800, 600) << QList<QRect>{ hd } << [&] {
        QRect r(0, 0, 800, 600);
        r.moveCenter(hd.center());
        return r;
    }();
    QTest::newRow("screen to the left") << QRect(-1000, 10, 800, 600) << QList<QRect>{ hd, left }
                                        << QRect(-1000, 10, 800, 600);
    QTest::newRow("title bar above the screens") << QRect(100, -400, 784, 517) << QList<QRect>{ hd } << centred(hd);
    QTest::newRow("below the screens") << QRect(100, 1100, 784, 517) << QList<QRect>{ hd } << centred(hd);
    // Partly off the right edge, but its title bar can be grabbed.
    QTest::newRow("hanging over the edge") << QRect(1800, 100, 784, 517) << QList<QRect>{ hd }
                                           << QRect(1800, 100, 784, 517);
    QTest::newRow("a sliver left") << QRect(1915, 100, 784, 517) << QList<QRect>{ hd } << centred(hd);
    QTest::newRow("no screens") << QRect(5000, 5000, 800, 600) << QList<QRect>{} << QRect(0, 0, 800, 600);
}

void tst_WindowPlacement::place()
{
    QFETCH(QRect, saved);
    QFETCH(QList<QRect>, screens);
    QFETCH(QRect, expected);
    QCOMPARE(WindowPlacement::place(saved, QSize(784, 517), screens), expected);
}

QTEST_APPLESS_MAIN(tst_WindowPlacement)
#include "tst_windowplacement.moc"
