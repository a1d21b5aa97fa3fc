// Drawing contexts: state, figures, paths and text.  Figures become a
// QPainterPath in bitmap coordinates, which is rasterised into a coverage mask
// and applied with the current colour and mix.
#include "platform/drawing_context.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace platform {

namespace {

// Figures whose box holds more pixels than this (64 MiB of mask) are cut to
// the bitmap plus a margin before they are rasterised.
constexpr double kWholeFigurePixels = double(1 << 26);
constexpr int kClipMargin = 64;

// Length of the line that stands for a zero-length line in a path.
constexpr qreal kDotLength = 1.0 / 256;

// Line-type patterns in pixels at width 1: on, off, on, off ...
std::vector<qreal> dashPattern(LineType type) {
    switch (type) {
    case LineType::Dot: return {1, 2};
    case LineType::ShortDash: return {4, 4};
    case LineType::DashDot: return {8, 3, 1, 3};
    case LineType::LongDash: return {12, 4};
    case LineType::Solid: break;
    }
    return {};
}

qreal patternLength(const std::vector<qreal> &pattern) {
    qreal sum = 0;
    for (qreal v : pattern) sum += v;
    return sum;
}

// Steps a 1-pixel line takes from a to b: the pattern advances one a pixel.
int lineSteps(QPointF a, QPointF b) {
    return int(std::lround(std::max(std::abs(b.x() - a.x()), std::abs(b.y() - a.y()))));
}

QPen maskPen(qreal width) {
    QPen pen(QColor(0, 0, 0, 255));
    pen.setWidthF(width);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// Geometric figures are filled by brush alone, with the brush shifted half a
// pixel: a one-pixel pen puts point (x, y) on pixel (x, y), whose centre the
// brush sees at (x + 0.5, y + 0.5).  A pixel is covered when its centre lies
// inside the area; outlines are widened by half a pixel so that a figure
// with integer corners or an integer radius covers its own edge and no pixel
// centre falls on a boundary.
void fillArea(QPainter &painter, const QPainterPath &area) {
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 255));
    painter.translate(0.5, 0.5);
    painter.drawPath(area);
    painter.restore();
}

QPainterPath strokeOf(const QPainterPath &path, qreal width, Qt::PenCapStyle cap, const QList<qreal> &dashes = {},
                      qreal dashOffset = 0) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(Qt::MiterJoin);
    if (!dashes.isEmpty()) {
        stroker.setDashPattern(dashes);
        stroker.setDashOffset(dashOffset);
    }
    return stroker.createStroke(path);
}

bool hasCurves(const QPainterPath &path) {
    for (int i = 0; i < path.elementCount(); ++i)
        if (path.elementAt(i).isCurveTo()) return true;
    return false;
}

// A filled area that covers its one-pixel outline, whatever the area: the
// brush's pixels, those within half a pixel of the edges, and for straight
// edges the pen's line, which strays from the geometric edge by up to a pixel.
void fillOverOutline(QPainter &painter, const QPainterPath &area) {
    fillArea(painter, area);
    fillArea(painter, strokeOf(area, 1, Qt::SquareCap));
    if (!hasCurves(area)) {
        painter.setPen(maskPen(1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(area);
    }
}

// The subpaths of a path of straight lines between whole-pixel points (a
// zero-length line's stand-in counting as its point), as polygons; false
// for a path with curves or with other points.
bool wholePixelPolygons(const QPainterPath &path, std::vector<QPolygon> &polygons) {
    if (hasCurves(path)) return false;
    for (const QPolygonF &poly : path.toSubpathPolygons()) {
        QPolygon whole;
        for (const QPointF &p : poly) {
            const QPoint nearest(int(std::lround(p.x())), int(std::lround(p.y())));
            if (std::abs(p.x() - nearest.x()) > 2 * kDotLength || std::abs(p.y() - nearest.y()) > 2 * kDotLength)
                return false;
            whole.append(nearest);
        }
        polygons.push_back(whole);
    }
    return true;
}

bool isPoint(const QPolygonF &poly) {
    for (const QPointF &p : poly)
        if (std::abs(p.x() - poly.first().x()) > kDotLength || std::abs(p.y() - poly.first().y()) > kDotLength) return false;
    return true;
}

void pushEnd(QPointF &end, QPointF from, qreal d) {
    const QPointF v = end - from;
    const qreal len = std::hypot(v.x(), v.y());
    if (len > 0) end += v * (d / len);
}

// Prepares a path for a flat-capped stroke of the given width: the ends of
// every open subpath move out by half a pixel along their tangents, so that
// the stroke ends half a pixel beyond its end points; a subpath that comes
// back to its start is closed, so that its last corner is joined like the
// others; a line that never leaves its start becomes a width x width square.
// A lone move draws nothing.
QPainterPath forWideStroke(const QPainterPath &path, qreal width) {
    QPainterPath out;
    const QList<QPolygonF> polygons = path.toSubpathPolygons();
    for (QPolygonF poly : polygons) {
        if (poly.size() < 2) continue;
        if (isPoint(poly)) {
            const QPointF p = poly.first();
            out.moveTo(p.x() - width / 2, p.y());
            out.lineTo(p.x() + width / 2, p.y());
            continue;
        }
        if (poly.first() == poly.last()) {
            out.addPolygon(poly);
            out.closeSubpath();
            continue;
        }
        int i = 1;
        while (i + 1 < poly.size() && poly[i] == poly[0]) ++i;
        pushEnd(poly[0], poly[i], 0.5);
        int j = int(poly.size()) - 2;
        while (j > 0 && poly[j] == poly.last()) --j;
        pushEnd(poly.last(), poly[j], 0.5);
        out.addPolygon(poly);
    }
    return out;
}

// A stroke `width` pixels across, ending half a pixel beyond the end points.
// An even width has pixel centres on both sides of its edges: a small shift
// settles them up and to the right, never both ways, unless the path was
// laid out symmetrically already.
void strokeWide(QPainter &painter, const QPainterPath &path, int width, bool symmetric, const QList<qreal> &dashes = {},
                qreal dashOffset = 0) {
    const qreal lean = width % 2 || symmetric ? 0.0 : 1.0 / 64;
    fillArea(painter, strokeOf(forWideStroke(path, width).translated(lean, lean), width, Qt::FlatCap, dashes, dashOffset));
}

}  // namespace

DrawingContext::DrawingContext(Bitmap *bitmap) : bitmap_(bitmap) {
    font_.setStyleStrategy(QFont::NoAntialias);
}

void DrawingContext::setColourRgb(uint32_t rgb) {
    colour_ = bitmap_ ? bitmap_->nearestIndex(rgb) : (rgb & 0xFFFFFFu);
}

void DrawingContext::setLineWidth(int width) { lineWidth_ = std::clamp(width, 1, 3); }

void DrawingContext::setCharBox(int width, int height) {
    charWidth_ = std::max(0, width);
    charHeight_ = std::max(0, height);
}

void DrawingContext::setCharAngle(int dx, int dy) {
    if (dx == 0 && dy == 0) return;  // no direction: keep the last one
    angleX_ = dx;
    angleY_ = dy;
}

QFont DrawingContext::drawingFont() const {
    QFont font = font_;
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::NoAntialias));
    if (charHeight_ > 0) {
        font.setPixelSize(charHeight_);
        if (charWidth_ > 0) font.setStretch(std::clamp(charWidth_ * 100 / charHeight_, 1, 4000));
    }
    return font;
}

QFontMetrics DrawingContext::fontMetrics() const { return QFontMetrics(drawingFont()); }

bool DrawingContext::fontIsOutline() const { return QFontDatabase::isScalable(font_.family()); }

void DrawingContext::move(QPoint to) {
    position_ = to;
    dashPhase_ = 0;
    if (recording_) path_.moveTo(to);
}

// ---- rasterising ------------------------------------------------------------

QRect DrawingContext::drawingArea() const {
    if (!bitmap_) return QRect();
    return limit_.isNull() ? QRect(0, 0, bitmap_->width(), bitmap_->height()) : limit_;
}

QRect DrawingContext::clipArea(const QRectF &bounds, int margin) const {
    const QRect limit = drawingArea();
    if (limit.isEmpty()) return QRect();
    const double l = std::floor(bounds.left()) - margin;
    const double b = std::floor(bounds.top()) - margin;
    const double r = std::ceil(bounds.right()) + margin;
    const double t = std::ceil(bounds.bottom()) + margin;
    if (r < limit.left() || t < limit.top() || l > limit.right() || b > limit.bottom()) return QRect();
    // QPainter's pixels near a clipping edge depend on where the edge is, so
    // a figure is rasterised whole while its box is of a sane size: then the
    // window and the picture get the same pixels whatever their sizes.
    if ((r - l + 1) * (t - b + 1) <= kWholeFigurePixels) return QRect(QPoint(int(l), int(b)), QPoint(int(r), int(t)));
    // Larger ones are cut to the drawing area with a margin, which also keeps
    // huge coordinates out of int arithmetic.
    const double cl = std::max(l, double(limit.left()) - kClipMargin);
    const double cb = std::max(b, double(limit.top()) - kClipMargin);
    const double cr = std::min(r, double(limit.right()) + 1 + kClipMargin);
    const double ct = std::min(t, double(limit.bottom()) + 1 + kClipMargin);
    return QRect(QPoint(int(cl), int(cb)), QPoint(int(cr), int(ct)));
}

bool DrawingContext::draw(const QPainterPath &path, Paint paint, bool carryDash, std::span<const QPoint> ends) {
    return rasterise(path, paint, carryDash, ends) && applyLast();
}

bool DrawingContext::rasterise(const QPainterPath &path, Paint paint, bool carryDash, std::span<const QPoint> ends) {
    const int width = paint == Paint::StrokeWide ? lineWidth_ : 1;
    const std::vector<qreal> pattern = paint == Paint::Fill ? std::vector<qreal>() : dashPattern(lineType_);
    const bool ok = rasteriseWith(path.controlPointRect(), width + 2, [&](QPainter &painter) {
        if (paint == Paint::Fill) {
            fillOverOutline(painter, path);
        } else if (paint == Paint::Stroke1) {
            QPen pen = maskPen(1);
            if (!pattern.empty()) {
                pen.setDashPattern(QList<qreal>(pattern.begin(), pattern.end()));
                pen.setDashOffset(carryDash ? dashPhase_ : 0);
            }
            painter.setPen(pen);
            painter.drawPath(path);
        } else {
            const QList<qreal> dashes(pattern.begin(), pattern.end());
            strokeWide(painter, path, width, symmetricStroke_, dashes, (carryDash ? dashPhase_ : 0) / width);
        }
    });
    // QPainter leaves out the last pixel of a path and may pass a pixel beside
    // a sharp turn; the points that define a solid curve are part of it.
    if (ok && paint == Paint::Stroke1 && pattern.empty())
        for (const QPoint &p : ends) lastMask_.cover(p.x(), p.y());
    if (ok && !pattern.empty() && carryDash) {
        const qreal length = patternLength(pattern) * (paint == Paint::StrokeWide ? width : 1);
        dashPhase_ = std::fmod(dashPhase_ + path.length(), length);
    }
    return ok;
}

bool DrawingContext::rasteriseWith(const QRectF &bounds, int margin, const std::function<void(QPainter &)> &paint) {
    lastMask_ = CoverageMask();
    if (!bitmap_) return false;
    const QRect area = clipArea(bounds, margin);
    if (area.isEmpty()) return true;
    CoverageMask mask = CoverageMask::blank(area);
    if (mask.isEmpty()) return false;
    {
        QPainter painter(&mask.image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.translate(-area.left(), -area.top());
        painter.setBrush(Qt::NoBrush);
        paint(painter);
    }
    lastMask_ = std::move(mask);
    return true;
}

bool DrawingContext::applyLast() {
    if (bitmap_ && !lastMask_.isEmpty()) platform::applyMask(lastMask_, *bitmap_, colour_, mix_);
    return true;
}

void DrawingContext::applyMask(const CoverageMask &mask, int dx, int dy) {
    if (bitmap_) platform::applyMask(mask, *bitmap_, colour_, mix_, dx, dy);
}

// ---- lines ------------------------------------------------------------------

bool DrawingContext::line(QPoint to) { return polyline(std::span<const QPoint>(&to, 1)); }

bool DrawingContext::polyline(std::span<const QPoint> points) { return polylineFrom(position_, points); }

bool DrawingContext::polylineFrom(QPoint start, std::span<const QPoint> points) {
    position_ = start;
    if (points.empty()) return true;
    if (recording_) {
        for (const QPoint &p : points) {
            // QPainterPath drops a line to where it already is; a zero-length
            // line is still a figure (a pixel, or a square when wide).
            if (QPointF(p) == path_.currentPosition()) path_.lineTo(QPointF(p) + QPointF(kDotLength, 0));
            else path_.lineTo(p);
        }
        position_ = points.back();
        return true;
    }
    lastMask_ = CoverageMask();
    if (!bitmap_) return false;
    // QRectF's union ignores empty rectangles, so the bounds are found by hand.
    int minX = start.x(), maxX = start.x(), minY = start.y(), maxY = start.y();
    for (const QPoint &p : points) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    const QRect area = clipArea(QRectF(QPointF(minX, minY), QPointF(maxX, maxY)), 2);
    const std::vector<qreal> pattern = dashPattern(lineType_);
    const qreal length = patternLength(pattern);
    CoverageMask mask;
    if (!area.isEmpty()) {
        mask = CoverageMask::blank(area);
        if (mask.isEmpty()) return false;
    }
    {
        // Segment by segment: QPainter starts a pattern afresh on every
        // drawLine, so each one gets the phase the last one left.
        QPainter painter;
        if (!mask.isEmpty()) {
            painter.begin(&mask.image);
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.translate(-area.left(), -area.top());
        }
        QPoint from = position_;
        for (const QPoint &to : points) {
            if (!mask.isEmpty()) {
                QPen pen = maskPen(1);
                if (!pattern.empty()) {
                    pen.setDashPattern(QList<qreal>(pattern.begin(), pattern.end()));
                    pen.setDashOffset(dashPhase_);
                }
                painter.setPen(pen);
                painter.drawLine(from, to);
            }
            if (!pattern.empty()) dashPhase_ = std::fmod(dashPhase_ + lineSteps(from, to), length);
            from = to;
        }
    }
    position_ = points.back();
    lastMask_ = std::move(mask);
    return applyLast();
}

bool DrawingContext::polySpline(std::span<const QPoint> points) {
    const size_t segments = points.size() / 3;
    if (segments == 0) return true;
    if (recording_) {
        for (size_t i = 0; i < segments; ++i) path_.cubicTo(points[3 * i], points[3 * i + 1], points[3 * i + 2]);
        position_ = points[3 * segments - 1];
        return true;
    }
    QPainterPath curve(position_);
    std::vector<QPoint> ends{position_};
    for (size_t i = 0; i < segments; ++i) {
        curve.cubicTo(points[3 * i], points[3 * i + 1], points[3 * i + 2]);
        ends.push_back(points[3 * i + 2]);
    }
    position_ = points[3 * segments - 1];
    return draw(curve, Paint::Stroke1, true, ends);
}

// ---- boxes and arcs -----------------------------------------------------------

bool DrawingContext::box(QPoint corner, bool fill) {
    // Sorted by hand: QRect::normalized() shrinks a reversed rectangle.
    const int x1 = std::min(position_.x(), corner.x());
    const int x2 = std::max(position_.x(), corner.x());
    const int y1 = std::min(position_.y(), corner.y());
    const int y2 = std::max(position_.y(), corner.y());
    const QPoint corners[5] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}};
    if (recording_) {
        path_.moveTo(corners[0]);
        for (int i = 1; i < 5; ++i) path_.lineTo(corners[i]);
        path_.closeSubpath();
        path_.moveTo(position_);
        return true;
    }
    if (!fill) {
        const QPoint start = position_;
        const bool ok = polylineFrom(corners[0], std::span<const QPoint>(corners + 1, 4));
        position_ = start;
        return ok;
    }
    lastMask_ = CoverageMask();
    if (!bitmap_) return false;
    // Clip in 64 bits: the corners may be anywhere.
    const QRect limit = drawingArea();
    const int64_t l = std::max<int64_t>(x1, limit.left()), b = std::max<int64_t>(y1, limit.top());
    const int64_t r = std::min<int64_t>(x2, limit.right()), t = std::min<int64_t>(y2, limit.bottom());
    if (l > r || b > t) return true;
    CoverageMask mask = CoverageMask::blank(QRect(QPoint(int(l), int(b)), QPoint(int(r), int(t))));
    if (mask.isEmpty()) return false;
    mask.image.fill(0xFF);
    lastMask_ = std::move(mask);
    return applyLast();
}

QPainterPath DrawingContext::arcPath(QPointF centre, double multiplier) const {
    const double p = arc_.p * multiplier, q = arc_.q * multiplier;
    const double r = arc_.r * multiplier, s = arc_.s * multiplier;
    QPainterPath path;
    if (r == 0 && s == 0) {
        path.addEllipse(centre, std::abs(p), std::abs(q));
        return path;
    }
    // A sheared or rotated ellipse: enough vertices that no chord is longer
    // than about a pixel and a half.
    const double extent = std::abs(p) + std::abs(q) + std::abs(r) + std::abs(s);
    const int n = std::clamp(int(extent * 4), 16, 4096);
    for (int i = 0; i <= n; ++i) {
        const double t = 2 * std::numbers::pi * i / n;
        const QPointF v(centre.x() + p * std::cos(t) + r * std::sin(t), centre.y() + s * std::cos(t) + q * std::sin(t));
        if (i == 0) path.moveTo(v);
        else path.lineTo(v);
    }
    path.closeSubpath();
    return path;
}

bool DrawingContext::arcFits(double multiplier) const {
    // Beyond this no bitmap is reached, and pixel arithmetic would overflow.
    constexpr double kLimit = double(1 << 24);
    if (!std::isfinite(multiplier)) return false;
    for (int v : {arc_.p, arc_.q, arc_.r, arc_.s})
        if (std::abs(v * multiplier) > kLimit) return false;
    return true;
}

bool DrawingContext::fullArc(bool fill, double multiplier) {
    if (!arcFits(multiplier)) return false;
    const QPointF centre = position_;
    const double p = arc_.p * multiplier, q = arc_.q * multiplier;
    const double r = arc_.r * multiplier, s = arc_.s * multiplier;
    const bool axisAligned = r == 0 && s == 0;
    if (recording_) {
        if (axisAligned && lineWidth_ > 1 && lineWidth_ % 2 == 0 && std::abs(p) >= 1 && std::abs(q) >= 1) {
            // An even width has no middle pixel: the ring lies half a pixel
            // further out, so that it is as wide on every side and no pixel
            // centre falls on its edges (d squared is never a quarter off an
            // integer), instead of settling up and to the right.
            path_.addEllipse(centre, std::abs(p) + 0.5, std::abs(q) + 0.5);
            symmetricStroke_ = true;
        } else {
            path_.addPath(arcPath(centre, multiplier));
        }
        path_.moveTo(position_);
        return true;
    }
    if (axisAligned && (std::lround(p) == 0 || std::lround(q) == 0)) {
        // QPainter draws nothing for an ellipse without area: the figure is
        // then the centre pixel or the line along the other axis.
        const QPoint start = position_;
        const QPoint a(int(start.x() - std::lround(std::abs(p))), int(start.y() - std::lround(std::abs(q))));
        const QPoint b(int(start.x() + std::lround(std::abs(p))), int(start.y() + std::lround(std::abs(q))));
        const LineType type = lineType_;
        const double phase = dashPhase_;
        lineType_ = LineType::Solid;
        const bool ok = polylineFrom(a, std::span<const QPoint>(&b, 1));
        lineType_ = type;
        dashPhase_ = phase;
        position_ = start;
        return ok;
    }
    if (!axisAligned) return draw(arcPath(centre, multiplier), fill ? Paint::Fill : Paint::Stroke1, false);
    // drawEllipse gives symmetric figures where an ellipse path does not.
    const double rx = std::abs(p), ry = std::abs(q);
    const bool ok = rasteriseWith(QRectF(centre.x() - rx, centre.y() - ry, 2 * rx, 2 * ry), 3, [&](QPainter &painter) {
        QPen pen = maskPen(1);
        const std::vector<qreal> pattern = fill ? std::vector<qreal>() : dashPattern(lineType_);
        if (!pattern.empty()) pen.setDashPattern(QList<qreal>(pattern.begin(), pattern.end()));
        painter.setPen(pen);
        if (fill) painter.setBrush(QColor(0, 0, 0, 255));
        painter.drawEllipse(centre, rx, ry);
    });
    return ok && applyLast();
}

// ---- paths ------------------------------------------------------------------------

void DrawingContext::beginPath() {
    recording_ = true;
    path_ = QPainterPath(position_);
}

void DrawingContext::closeFigure() {
    if (recording_) path_.closeSubpath();
}

void DrawingContext::endPath() { recording_ = false; }

bool DrawingContext::strokePath() {
    if (recording_) return false;
    const QPainterPath path = std::exchange(path_, QPainterPath());
    if (lineWidth_ > 1) {
        const bool ok = draw(path, Paint::StrokeWide, false);
        symmetricStroke_ = false;
        return ok;
    }
    symmetricStroke_ = false;
    // The ends of every figure in the path, which QPainter may leave out.
    std::vector<QPoint> ends;
    for (const QPolygonF &poly : path.toSubpathPolygons()) {
        if (poly.size() < 2) continue;
        ends.push_back(poly.first().toPoint());
        ends.push_back(poly.last().toPoint());
    }
    return draw(path, Paint::Stroke1, false, ends);
}

bool DrawingContext::fillPath() {
    if (recording_) return false;
    QPainterPath path = std::exchange(path_, QPainterPath());
    path.closeSubpath();
    const bool symmetric = std::exchange(symmetricStroke_, false);
    std::vector<QPolygon> edges;
    const bool straight = wholePixelPolygons(path, edges);
    const int width = lineWidth_;
    // The area, and the outline the path's figures have by the line width,
    // solid: so the figure is exactly its outline and every pixel inside.
    const bool ok = rasteriseWith(path.controlPointRect(), width + 2, [&](QPainter &painter) {
        if (width > 1) {
            fillArea(painter, path);
            strokeWide(painter, path, width, symmetric);
        } else if (straight) {
            fillArea(painter, path);
            // Edge by edge, as lines drawn outside a path are.
            painter.setPen(maskPen(1));
            for (const QPolygon &poly : edges)
                for (qsizetype i = 0; i + 1 < poly.size(); ++i) painter.drawLine(poly[i], poly[i + 1]);
        } else {
            fillOverOutline(painter, path);
        }
    });
    return ok && applyLast();
}

// ---- text -------------------------------------------------------------------------

bool DrawingContext::charStringAt(QPoint at, const QString &text) {
    lastMask_ = CoverageMask();
    if (!bitmap_) return false;
    position_ = at;
    if (text.isEmpty()) return true;
    const QFont font = drawingFont();
    const QFontMetrics metrics(font);
    // Text coordinates run downward; the bitmap's run upward: mirror them
    // about the baseline, then turn the baseline to the character angle.
    QTransform toBitmap;
    toBitmap.translate(at.x(), at.y());
    toBitmap.rotateRadians(std::atan2(double(angleY_), double(angleX_)));
    toBitmap.scale(1, -1);
    const QRect glyphs = metrics.boundingRect(text).adjusted(-2, -2, 2, 2);
    const QRect area = clipArea(toBitmap.mapRect(QRectF(glyphs)), 1);
    if (area.isEmpty()) return true;
    CoverageMask mask = CoverageMask::blank(area);
    if (mask.isEmpty()) return false;
    {
        QPainter painter(&mask.image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        QTransform toMask = toBitmap;
        toMask *= QTransform::fromTranslate(-area.left(), -area.top());
        painter.setTransform(toMask);
        painter.setFont(font);
        painter.setPen(QColor(0, 0, 0, 255));
        painter.drawText(QPointF(0, 0), text);
    }
    const qreal advance = metrics.horizontalAdvance(text);
    const QPointF end = toBitmap.map(QPointF(advance, 0));
    position_ = QPoint(int(std::lround(end.x())), int(std::lround(end.y())));
    lastMask_ = std::move(mask);
    return applyLast();
}

uint32_t DrawingContext::queryPel(QPoint at) const {
    return bitmap_ ? bitmap_->pel(at.x(), at.y()) : kNoPel;
}

bool DrawingContext::bitBlt(int dx, int dy, const Bitmap &src, int sx, int sy, int w, int h, Rop rop) {
    return bitmap_ && platform::bitBlt(*bitmap_, dx, dy, src, sx, sy, w, h, rop);
}

}  // namespace platform
