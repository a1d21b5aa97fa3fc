// Window positions are given from the bottom-left corner of the desktop or of
// a parent's client area; Qt counts from the top-left.  One place converts.
#pragma once

#include <QGuiApplication>
#include <QPoint>
#include <QScreen>
#include <QSize>

namespace vendrel {

// Top-left of a frame of size `frame` whose bottom-left corner is at (x, y)
// in an area `areaHeight` pixels high.
inline QPoint fromBottomLeft(int x, int y, QSize frame, int areaHeight) {
    return {x, areaHeight - y - frame.height()};
}

inline int desktopHeight() {
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 768;
}

}  // namespace vendrel
