// Dialog units to pixels: the one conversion every dialog and tool window uses.
// A horizontal unit is a quarter of the dialog font's average character width,
// a vertical unit an eighth of its height.
#pragma once

#include <QFontMetrics>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace vendrel {

struct DialogUnits {
    int charWidth;
    int charHeight;
    explicit DialogUnits(const QFontMetrics &fm)
        : charWidth(fm.averageCharWidth()), charHeight(fm.height()) {}
    int x(int dlu) const { return dlu * charWidth / 4; }
    int y(int dlu) const { return dlu * charHeight / 8; }
    QSize size(int cx, int cy) const { return {x(cx), y(cy)}; }
    // A rectangle given by its bottom-left corner in a dialog `dialogCy` units high.
    QRect rect(int left, int bottom, int cx, int cy, int dialogCy) const {
        return {x(left), y(dialogCy - bottom - cy), x(cx), y(cy)};
    }
};

}  // namespace vendrel
