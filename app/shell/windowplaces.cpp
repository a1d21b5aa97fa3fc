/*
 * Computes window places as plain rectangle arithmetic and keeps the main window's geometry in the
 * user's INI profile. Apart from restoring and saving, the functions touch no window: they take
 * rectangles and return places for the caller to apply.
 */
#include "shell/windowplaces.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <cstdlib>

namespace vendrel {

namespace {
constexpr int kGap = 8;
// The most a window manager's frame adds to the left of a window's inside
// and above it: a border and a title bar.
constexpr int kFrameSlackX = 16, kFrameSlackY = 48;
// QSettings cannot be copied; the returned object is built directly in the caller.
QSettings profile() { return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vendrel")); }
const QString kGeometryKey = QStringLiteral("MainWindow/Geometry");
}  // namespace

QRect firstMainGeometry(const QRect &available) {
    const QSize size = available.size() * 3 / 4;
    // An available area of 1920 by 1040 gives 1440 by 780, set in by 240 and 130.
    return QRect(available.topLeft() + QPoint((available.width() - size.width()) / 2,
                                              (available.height() - size.height()) / 2),
                 size);
}

void restoreMainGeometry(QWidget &main) {
    const QByteArray saved = profile().value(kGeometryKey).toByteArray();
    // Data that Qt cannot restore counts as none, and the first place is used.
    if (!saved.isEmpty() && main.restoreGeometry(saved)) return;
    QScreen *screen = main.screen() ? main.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    main.setGeometry(firstMainGeometry(screen->availableGeometry()));
}

void saveMainGeometry(const QWidget &main) {
    QSettings s = profile();
    s.setValue(kGeometryKey, main.saveGeometry());
    s.sync();
}

QPoint besideMainWindow(const QSize &size, const QRect &mainFrame, const QRect &available, const QRect &inside,
                        bool left, int top) {
    const int leftX = mainFrame.left() - kGap - size.width();
    const int rightX = mainFrame.right() + 1 + kGap;
    const bool leftFits = leftX >= available.left();
    const bool rightFits = rightX + size.width() <= available.right() + 1;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires, when the window is taller than the area.
    const int y = std::clamp(top, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    if (left ? leftFits : rightFits) return {left ? leftX : rightX, y};
    if (left ? rightFits : leftFits) return {left ? rightX : leftX, y};
    return {inside.right() + 1 - kGap - size.width(), std::max(inside.top() + kGap, y)};
}

QSize roomBeside(const QRect &area, const std::vector<QRect> &over) {
    QSize room = area.size();
    for (const QRect &w : over) {
        if (!w.intersects(area)) continue;
        const int left = w.left() - kGap - area.left(), above = w.top() - kGap - area.top();
        // In an area 900 wide, a window starting 700 from its left leaves 692; one starting at 200
        // would leave under 300, so the room above it is tried.
        if (left >= area.width() / 3) room.setWidth(std::min(room.width(), left));
        else if (above >= area.height() / 3) room.setHeight(std::min(room.height(), above));
    }
    return room;
}

std::vector<QRect> tilePlaces(QSize room, int count) {
    std::vector<QRect> places;
    if (count <= 0) return places;
    // Five windows take three columns and two rows; in a room of 900 by 600 the fifth stands at
    // (300, 300).
    int columns = 1;
    while (columns * columns < count) ++columns;
    const int rows = (count + columns - 1) / columns;
    const QSize cell(std::max(1, room.width() / columns), std::max(1, room.height() / rows));
    for (int i = 0; i < count; ++i)
        places.emplace_back(QPoint(i % columns * cell.width(), i / columns * cell.height()), cell);
    return places;
}

bool movedByUser(QPoint now, const std::vector<QPoint> &asked) {
    // Both distances must be within the slack: asked for (100, 100), a window at (108, 130) was
    // not moved by the user, one at (100, 150) was. With no asked places the answer is true.
    for (const QPoint &a : asked)
        if (std::abs(now.x() - a.x()) <= kFrameSlackX && std::abs(now.y() - a.y()) <= kFrameSlackY) return false;
    return true;
}

}  // namespace vendrel
