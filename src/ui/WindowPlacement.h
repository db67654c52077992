#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

// Where the main window appears at start: where the user left it, pulled
// wholly onto the screen it lies on when it fits there, unless that place
// lies outside every screen (a monitor unplugged since, another resolution),
// in which case it is centred on the primary screen.
//
// The place is kept in a file of its own in the program folder, not in the
// settings: it is written when the program ends, while the settings are
// written only when the user saves them.
class WindowPlacement
{
public:
    // What the file keeps: the frame's position and the window's (client)
    // size, and the frame's outer size (title bar and borders included;
    // empty when not known). An empty window size means nothing is stored.
    struct Stored
    {
        QRect window;
        QSize frame;
    };

    // saved: the frame's position and the window's size as last stored.
    // firstSize: the size of a fresh start, also the smallest size restored.
    // screens: the available area of each screen, the primary one first.
    // frame: the window's outer size for saved's size (empty: no frame
    // known, the window's own size is used). The answer is the frame's
    // position and the window's size.
    static QRect place(const QRect &saved, const QSize &firstSize, const QList<QRect> &screens,
                       const QSize &frame = QSize());

    // Whether enough of the window's top edge (where its title bar is) lies
    // on one of the screens for the user to grab it.
    static bool reachable(const QRect &window, const QList<QRect> &screens);

    // "window.ini" in the program folder.
    static QString fileName();
    // An absent or unreadable file reads as nothing stored.
    static Stored read(const QString &fileName);
    // False when the file cannot be written.
    static bool write(const QString &fileName, const Stored &stored);
};
