/*
 * Paints the toolbar glyphs and the program icon at run time with QPainter. toolbarGlyph makes a
 * transparent kGlyphSide pixmap, opens an antialiased painter on it and hands that painter to the
 * glyph function it was given. The glyph functions use fixed coordinates for that square and leave
 * their pen, brush and font set, so a caller that reuses a painter must reset them. programIcon
 * works alone on a larger pixmap of its own.
 */
#include "resources/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

namespace vendrel {

namespace {
// Sets the pen and no brush: a glyph that adds none, such as the bezier curve, is drawn as an
// outline on a fresh painter.
void pen(QPainter &p) { p.setPen(QPen(Qt::black, 2)); }
}  // namespace

namespace glyphs {

void freeHand(QPainter &p) {
    pen(p);
    QPainterPath path(QPointF(3, 18));
    path.cubicTo(7, 4, 12, 22, 15, 10);
    path.cubicTo(17, 4, 20, 8, 21, 6);
    p.drawPath(path);
}

void floodFill(QPainter &p) {  // a tipped bucket pouring
    pen(p);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygon({QPoint(5, 9), QPoint(13, 4), QPoint(18, 12), QPoint(10, 17)}));
    p.setBrush(QColor(0, 0, 200));
    // The pen changes with the brush, or the drop would keep the thick black outline of the
    // bucket.
    p.setPen(QPen(QColor(0, 0, 200), 1));
    p.drawEllipse(QRect(16, 14, 5, 7));
}

void picker(QPainter &p) {  // a dropper, its bulb up, a drop at its tip
    pen(p);
    p.setBrush(QColor(200, 0, 0));
    p.drawEllipse(QRect(14, 3, 7, 7));
    p.drawLine(15, 9, 5, 19);
    p.drawLine(16, 10, 6, 20);
    p.setBrush(QColor(0, 0, 200));
    p.setPen(QPen(QColor(0, 0, 200), 1));
    p.drawEllipse(QRect(3, 19, 3, 3));
}

void line(QPainter &p) {
    pen(p);
    p.drawLine(4, 19, 20, 5);
}

void polyline(QPainter &p) {
    pen(p);
    p.drawPolyline(QPolygon({QPoint(3, 19), QPoint(9, 6), QPoint(15, 16), QPoint(21, 4)}));
}

void rectangle(QPainter &p) {
    pen(p);
    p.setBrush(QColor(200, 0, 0));
    p.drawRect(4, 6, 16, 12);
}

void triangle(QPainter &p) {
    pen(p);
    p.setBrush(QColor(0, 160, 0));
    p.drawPolygon(QPolygon({QPoint(12, 4), QPoint(21, 19), QPoint(3, 19)}));
}

void circle(QPainter &p) {
    pen(p);
    p.setBrush(QColor(0, 0, 200));
    p.drawEllipse(QRect(4, 4, 16, 16));
}

void ellipse(QPainter &p) {
    pen(p);
    p.setBrush(QColor(200, 160, 0));
    p.drawEllipse(QRect(2, 7, 20, 11));
}

void bezier(QPainter &p) {  // a spline with its control points
    pen(p);
    QPainterPath path(QPointF(3, 19));
    path.cubicTo(6, 2, 18, 22, 21, 5);
    p.drawPath(path);
    p.setPen(QPen(Qt::darkGray, 1, Qt::DotLine));
    // The dotted handles repeat the numbers of cubicTo: start (3, 19) to (6, 2), end (21, 5) to
    // (18, 22). Change both together.
    p.drawLine(3, 19, 6, 2);
    p.drawLine(21, 5, 18, 22);
}

void text(QPainter &p) {
    pen(p);
    QFont f(QStringLiteral("DejaVu Serif"));
    f.setPixelSize(18);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, kGlyphSide, kGlyphSide), Qt::AlignCenter, QStringLiteral("A"));
}

}  // namespace glyphs

QPixmap toolbarGlyph(void (*draw)(QPainter &)) {
    if (!draw) return {};
    QPixmap pm(kGlyphSide, kGlyphSide);
    // A new QPixmap holds undefined pixels until it is filled.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return pm;
}

QIcon programIcon() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A palette with three blobs of paint and a brush.
    p.setPen(QPen(QColor(90, 60, 20), 2));
    p.setBrush(QColor(230, 200, 150));
    p.drawEllipse(QRect(2, 6, 28, 22));
    const QColor paints[3] = {QColor(220, 0, 0), QColor(0, 170, 0), QColor(0, 0, 220)};
    const QPoint at[3] = {QPoint(10, 13), QPoint(17, 11), QPoint(23, 16)};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        p.setBrush(paints[i]);
        // This overload takes a centre and two radii, so the first blob reaches from x 7 to 13.
        p.drawEllipse(at[i], 3, 3);
    }
    p.setPen(QPen(Qt::black, 3));
    p.drawLine(8, 26, 26, 2);
    return QIcon(pm);
}

}  // namespace vendrel
