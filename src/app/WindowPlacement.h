#ifndef PELICAR_WINDOWPLACEMENT_H
#define PELICAR_WINDOWPLACEMENT_H

#include <QList>
#include <QRect>
#include <QSize>

// Where the main window appears at start: where the user left it, unless
// that place lies outside every screen (a monitor unplugged since, another
// resolution), in which case it is centred on the primary screen.
class WindowPlacement
{
public:
    // saved: the frame's position and the window's size as last stored; an
    // empty size means nothing was stored. firstSize: the size of a fresh
    // start, also the smallest size restored. screens: the available area
    // of each screen, the primary one first.
    static QRect place(const QRect &saved, const QSize &firstSize, const QList<QRect> &screens);

    // Whether enough of the window's top edge (where its title bar is) lies
    // on one of the screens for the user to grab it.
    static bool reachable(const QRect &window, const QList<QRect> &screens);
};

#endif // PELICAR_WINDOWPLACEMENT_H
