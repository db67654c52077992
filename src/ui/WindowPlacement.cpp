#include "WindowPlacement.h"

#include "IniFile.h"
#include "ProgramFolder.h"

#include <algorithm>

namespace {
// The strip along the top edge that must be visible: the height of a title
// bar and enough width to grab it.
constexpr int kGripHeight = 24;
constexpr int kGripWidth = 64;

const QString kSection = QStringLiteral("Window");

// The screen that shows most of the window.
QRect screenOf(const QRect &window, const QList<QRect> &screens)
{
    QRect best = screens.first();
    qint64 bestArea = -1;
    for (const QRect &screen : screens) {
        const QRect seen = screen.intersected(window);
        const qint64 area = seen.isEmpty() ? 0 : qint64(seen.width()) * seen.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best;
}

// The coordinate that keeps [start, start + length) inside [low, low + room),
// or at low when it does not fit.
int pulled(int start, int length, int low, int room)
{
    if (length >= room)
        return low;
    return std::clamp(start, low, low + room - length);
}
} // namespace

bool WindowPlacement::reachable(const QRect &window, const QList<QRect> &screens)
{
    const QRect grip(window.left(), window.top(), window.width(), kGripHeight);
    for (const QRect &screen : screens) {
        const QRect seen = screen.intersected(grip);
        if (seen.width() >= qMin(kGripWidth, window.width()) && seen.height() >= qMin(kGripHeight / 2, window.height()))
            return true;
    }
    return false;
}

QRect WindowPlacement::place(const QRect &saved, const QSize &firstSize, const QList<QRect> &screens,
                             const QSize &frame)
{
    const bool stored = !saved.size().isEmpty();
    QSize size = stored ? saved.size().expandedTo(firstSize) : firstSize;
    // Title bar and borders, as far as they are known.
    QSize extra(0, 0);
    if (stored && frame.isValid() && frame.width() >= saved.width() && frame.height() >= saved.height())
        extra = QSize(std::min(frame.width() - saved.width(), 200), std::min(frame.height() - saved.height(), 200));
    if (screens.isEmpty())
        return QRect(QPoint(0, 0), size);
    const QRect there(saved.topLeft(), size + extra);
    if (stored && reachable(there, screens)) {
        const QRect screen = screenOf(there, screens);
        // Larger than the screen it is on now: as large as the screen, but
        // never below the first size.
        size = size.boundedTo(screen.size() - extra).expandedTo(firstSize);
        const QSize outer = size + extra;
        return QRect(QPoint(pulled(there.left(), outer.width(), screen.left(), screen.width()),
                            pulled(there.top(), outer.height(), screen.top(), screen.height())),
                     size);
    }
    QRect centred(QPoint(0, 0), size + extra);
    centred.moveCenter(screens.first().center());
    return QRect(centred.topLeft(), size);
}

QString WindowPlacement::fileName()
{
    return ProgramFolder::path() + QStringLiteral("window.ini");
}

WindowPlacement::Stored WindowPlacement::read(const QString &fileName)
{
    const IniFile ini(fileName);
    const auto number = [&ini](const QString &key, bool *ok) {
        return ini.readString(kSection, key).toInt(ok);
    };
    Stored stored;
    bool ok[4] = {};
    const QRect window(number(QStringLiteral("Left"), &ok[0]), number(QStringLiteral("Top"), &ok[1]),
                       number(QStringLiteral("Width"), &ok[2]), number(QStringLiteral("Height"), &ok[3]));
    if (!(ok[0] && ok[1] && ok[2] && ok[3]) || window.width() <= 0 || window.height() <= 0
        || window.width() > 20000 || window.height() > 20000)
        return stored;
    stored.window = window;
    bool frameOk[2] = {};
    const QSize frame(number(QStringLiteral("FrameWidth"), &frameOk[0]), number(QStringLiteral("FrameHeight"), &frameOk[1]));
    if (frameOk[0] && frameOk[1])
        stored.frame = frame;
    return stored;
}

bool WindowPlacement::write(const QString &fileName, const Stored &stored)
{
    IniFile ini(fileName);
    ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QList<std::pair<QString, int>> values = {
        { QStringLiteral("Left"), stored.window.left() },
        { QStringLiteral("Top"), stored.window.top() },
        { QStringLiteral("Width"), stored.window.width() },
        { QStringLiteral("Height"), stored.window.height() },
        { QStringLiteral("FrameWidth"), stored.frame.isValid() ? stored.frame.width() : stored.window.width() },
        { QStringLiteral("FrameHeight"), stored.frame.isValid() ? stored.frame.height() : stored.window.height() },
    };
    for (const auto &[key, value] : values) {
        if (!ini.writeString(kSection, key, QString::number(value)))
            return false;
    }
    return true;
}
