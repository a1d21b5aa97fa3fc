// Where the program's windows go on the desktop: the main window where the
// user left it (its geometry in the profile, Vendrel.ini), or at first three
// quarters of the screen, centred; the Tools and Colours windows beside it.
#pragma once

#include <QRect>

#include <vector>

class QWidget;

namespace vendrel {

// The main window's first place: three quarters of the screen's available
// area, centred in it.
QRect firstMainGeometry(const QRect &available);

// Puts the main window where it was left, or at its first place.
void restoreMainGeometry(QWidget &main);
void saveMainGeometry(const QWidget &main);

// A place for a tool window of `size` (its frame) beside `mainFrame` on the
// screen's `available` area: left of the main window when `left`, else right
// of it, or on the other side when that side has no room, at `top`; failing
// both, inside the main window along the right edge of `inside` (the area
// where pictures open from the left).
QPoint besideMainWindow(const QSize &size, const QRect &mainFrame, const QRect &available, const QRect &inside,
                        bool left, int top);

// The room from the top-left corner of `area` (the picture area, in screen
// coordinates) that the windows `over` it leave to new pictures: a window over
// its right part leaves the room to its left, else one over its bottom part
// the room above it; one that would leave less than a third of the area
// is not given way to.
QSize roomBeside(const QRect &area, const std::vector<QRect> &over);

// The places of `count` windows tiled in `room` (from its top-left
// corner), in rows from the top: as many columns as the square root of the
// count rounded up, as many rows as that takes, all cells the same size.
std::vector<QRect> tilePlaces(QSize room, int count);

// Whether a tool window whose inside stands at `now` was moved by the user.
// `asked` holds the places the program put it (its inside or its frame
// there); the window manager reports each of them, sometimes late, and
// frames the window by moving its inside or its frame by the size of the
// frame, so a place that near one of them is not the user's.
bool movedByUser(QPoint now, const std::vector<QPoint> &asked);

}  // namespace vendrel
