#include "WindowPlacement.h"

namespace {
// The strip along the top edge that must be visible: the height of a title
// bar and enough width to grab it.
constexpr int kGripHeight = 24;
constexpr int kGripWidth = 64;
} // namespace

bool WindowPlacement::reachable(const QRect &window, const QList<QRect> &screens)
{
    const QRect grip(window.left(), window.top(), window.width(), kGripHeight);
    for (const QRect &screen : screens) {
        const QRect seen = screen.intersected(grip);
        // A window smaller than the strip need only show its own size. Otherwise 64 by 12 pixels
        // must lie on a single screen: 40 visible pixels of a wide window are not enough.
        if (seen.width() >= qMin(kGripWidth, window.width()) && seen.height() >= qMin(kGripHeight / 2, window.height()))
            return true;
    }
    return false;
}

QRect WindowPlacement::place(const QRect &saved, const QSize &firstSize, const QList<QRect> &screens)
{
    const bool stored = !saved.size().isEmpty();
    const QSize size = stored ? saved.size().expandedTo(firstSize) : firstSize;
    const QRect there(saved.topLeft(), size);
    if (stored && reachable(there, screens))
        return there;
    if (screens.isEmpty())
        return QRect(QPoint(0, 0), size);
    QRect centred(QPoint(0, 0), size);
    centred.moveCenter(screens.first().center());
    return centred;
}
