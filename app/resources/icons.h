// The program's own drawings: the tools' toolbar glyphs and the window icons.
#pragma once

#include <QIcon>
#include <QPixmap>

class QPainter;

namespace vendrel {

constexpr int kGlyphSide = 24;

// The glyphs of the program's tools, each drawn on a kGlyphSide square.
namespace glyphs {
void freeHand(QPainter &p);
void floodFill(QPainter &p);
void picker(QPainter &p);
void line(QPainter &p);
void polyline(QPainter &p);
void rectangle(QPainter &p);
void triangle(QPainter &p);
void circle(QPainter &p);
void ellipse(QPainter &p);
void bezier(QPainter &p);
void text(QPainter &p);
}  // namespace glyphs

// A toolbar button's picture drawn by `draw`; a null pixmap for none.
QPixmap toolbarGlyph(void (*draw)(QPainter &));
QIcon programIcon();

}  // namespace vendrel
