// Where the main window appears at start, from the stored frame and the
// screens there are now, and the file that keeps it.

#include "WindowPlacement.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Pure tests of WindowPlacement without a window: place() gets the stored rectangle and the
// screens as plain values, and the file test reads given contents, writes them back and reads them
// again.
class tst_WindowPlacement : public QObject
{
    Q_OBJECT
private slots:
    void place_data();
    void place();
    void fileKeepsPlace_data();
    void fileKeepsPlace();
};

// "saved" is the window without its frame and "frame" the outer size, empty when unknown. The
// expected rectangle is again the window without its frame. Pulled to the far corner of 800x600,
// 784x517 lands at 800 - 784 = 16 and 600 - 517 = 83, but with a frame of 792x545 at 8 and 55.
void tst_WindowPlacement::place_data()
{
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QRect>("expected");
    const QSize first(784, 517);
    const QRect hd(0, 0, 1920, 1040);
    const QRect right(1920, 0, 1280, 1024);
    const QRect left(-1280, 0, 1280, 1024);
    const QRect small(0, 0, 800, 600);
    // On the 1920x1040 screen the centre is 959,519, and the first size around it starts at
    // 568,261.
    const auto centred = [&first](const QRect &screen) {
        QRect r(QPoint(0, 0), first);
        r.moveCenter(screen.center());
        return r;
    };
    QTest::newRow("nothing stored") << QRect() << QSize() << QList<QRect>{ hd } << centred(hd);
    QTest::newRow("stored, on screen") << QRect(100, 50, 900, 600) << QSize() << QList<QRect>{ hd }
                                       << QRect(100, 50, 900, 600);
    QTest::newRow("below the first size") << QRect(100, 50, 300, 200) << QSize() << QList<QRect>{ hd }
                                          << QRect(QPoint(100, 50), first);
    QTest::newRow("on the second screen") << QRect(2000, 100, 800, 600) << QSize() << QList<QRect>{ hd, right }
                                          << QRect(2000, 100, 800, 600);
    // The window keeps its stored 800x600 when it is centred on the remaining screen. The first
    // size is a lower limit here, not a replacement.
    QTest::newRow("second screen gone") << QRect(2000, 100, 800, 600) << QSize() << QList<QRect>{ hd } << [&] {
        QRect r(0, 0, 800, 600);
        r.moveCenter(hd.center());
        return r;
    }();
    QTest::newRow("screen to the left") << QRect(-1000, 10, 800, 600) << QSize() << QList<QRect>{ hd, left }
                                        << QRect(-1000, 10, 800, 600);
    // The window's lowest 117 rows would still be on the screen, as -400 + 517 = 117. That is not
    // enough: with the title bar above the edge the user could not drag the window back, so it is
    // centred.
    QTest::newRow("title bar above the screens") << QRect(100, -400, 784, 517) << QSize() << QList<QRect>{ hd }
                                                 << centred(hd);
    QTest::newRow("below the screens") << QRect(100, 1100, 784, 517) << QSize() << QList<QRect>{ hd } << centred(hd);
    // Partly off the right edge, its title bar in reach: pulled wholly on.
    QTest::newRow("hanging over the edge") << QRect(1800, 100, 784, 517) << QSize() << QList<QRect>{ hd }
                                           << QRect(1920 - 784, 100, 784, 517);
    // Only 1920 - 1915 = 5 columns remain on the screen, so the place counts as lost and the
    // window is centred. The window at 1800 above shows 120 columns and is merely pulled to 1136.
    QTest::newRow("a sliver left") << QRect(1915, 100, 784, 517) << QSize() << QList<QRect>{ hd } << centred(hd);
    // Left centred at 1024x768, started again at 800x600.
    QTest::newRow("smaller screen") << QRect(120, 125, 784, 517) << QSize() << QList<QRect>{ small }
                                    << QRect(16, 83, 784, 517);
    // The same with a title bar and borders: the frame comes wholly on.
    QTest::newRow("smaller screen, framed") << QRect(120, 125, 784, 517) << QSize(792, 545) << QList<QRect>{ small }
                                            << QRect(8, 55, 784, 517);
    // Larger than the screen now: as large as the screen, at its corner.
    QTest::newRow("larger than the screen") << QRect(50, 40, 1000, 700) << QSize() << QList<QRect>{ small }
                                            << QRect(0, 0, 800, 600);
    // A screen below the first size: the first size, its top left corner on the screen.
    QTest::newRow("screen below the first size") << QRect(10, 10, 784, 517) << QSize()
                                                 << QList<QRect>{ QRect(0, 0, 640, 480) } << QRect(0, 0, 784, 517);
    // Without a screen there is nothing to fit into: the size is kept and the corner goes to the
    // origin.
    QTest::newRow("no screens") << QRect(5000, 5000, 800, 600) << QSize() << QList<QRect>{}
                                << QRect(0, 0, 800, 600);
}

void tst_WindowPlacement::place()
{
    QFETCH(QRect, saved);
    QFETCH(QSize, frame);
    QFETCH(QList<QRect>, screens);
    QFETCH(QRect, expected);
    QCOMPARE(WindowPlacement::place(saved, QSize(784, 517), screens, frame), expected);
}

// A file counts as a whole or not at all: one key missing, not a number, or a zero width gives an
// empty window. A negative Left is valid, and the frame may be absent by itself.
void tst_WindowPlacement::fileKeepsPlace_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QSize>("frame");
    QTest::newRow("no file") << QByteArray() << QRect() << QSize();
    QTest::newRow("whole") << QByteArray("[Window]\nLeft=-20\nTop=30\nWidth=800\nHeight=560\nFrameWidth=808\n"
                                         "FrameHeight=588\n")
                           << QRect(-20, 30, 800, 560) << QSize(808, 588);
    QTest::newRow("without frame") << QByteArray("[Window]\nLeft=1\nTop=2\nWidth=800\nHeight=560\n")
                                   << QRect(1, 2, 800, 560) << QSize();
    QTest::newRow("a key missing") << QByteArray("[Window]\nLeft=1\nWidth=800\nHeight=560\n") << QRect() << QSize();
    QTest::newRow("not a number") << QByteArray("[Window]\nLeft=1\nTop=x\nWidth=800\nHeight=560\n") << QRect()
                                  << QSize();
    QTest::newRow("no size") << QByteArray("[Window]\nLeft=1\nTop=2\nWidth=0\nHeight=560\n") << QRect() << QSize();
}

void tst_WindowPlacement::fileKeepsPlace()
{
    QFETCH(QByteArray, content);
    QFETCH(QRect, window);
    QFETCH(QSize, frame);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("window.ini"));
    // Empty content stands for a missing file, so nothing is created. The block closes the file
    // before it is read.
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const WindowPlacement::Stored read = WindowPlacement::read(path);
    QCOMPARE(read.window, window);
    QCOMPARE(read.frame, frame);
    // An unusable place has nothing to write back, so those rows end here.
    if (window.isEmpty())
        return;
    // Written and read back: the same place.
    const QString again = dir.filePath(QStringLiteral("again.ini"));
    QVERIFY(WindowPlacement::write(again, read));
    const WindowPlacement::Stored back = WindowPlacement::read(again);
    QCOMPARE(back.window, window);
    // Without a stored frame, writing puts the window's own size in its place: 800x560 comes back
    // as a frame of 800x560.
    QCOMPARE(back.frame, frame.isValid() ? frame : window.size());
    // Neither the group nor others may read the written file.
    QCOMPARE(QFile::permissions(again) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
}

// No application object is made, so the tested functions have to work from their arguments alone.
QTEST_APPLESS_MAIN(tst_WindowPlacement)
#include "tst_windowplacement.moc"
