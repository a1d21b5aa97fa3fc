// Drawing contexts: the program's stand-in for the platform's presentation
// spaces.  A context draws into one Bitmap in the platform's coordinates
// (origin at the bottom-left pixel, y upward, one unit a pixel) with a current
// colour, mix, line type, line width, position, arc parameters, font, character
// box and angle.
//
// Figures are rasterised by QPainter with antialiasing off into a coverage
// mask the size of the figure's bounding box (clipped to the bitmap), which is
// then applied with the current colour and mix.  The mask of the last figure
// stays available, so that the same pixels can be put on a second bitmap.
//
// Pixel rules: lines include both end points and a zero-length line sets one
// pixel; boxes include both corners; a full arc of radius 0 sets the pixel at
// its centre; filled figures cover their outline (a filled path: exactly its
// outline by the line width and every pixel inside).  Lines drawn outside a path
// are one pixel wide whatever the line width: the width applies to stroked
// paths.  Line-type patterns carry on from one line to the next until the
// position is moved.
#ifndef VENDREL_PLATFORM_DRAWING_CONTEXT_H
#define VENDREL_PLATFORM_DRAWING_CONTEXT_H

#include "platform/bitmap.h"
#include "platform/coverage_mask.h"
#include "platform/line_type.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>

namespace platform {

// Raster operations of bit-block transfers: the result bits from source S and
// target D, coded as in the platform (S = 0xCC, D = 0xAA).
enum Rop : uint8_t {
    RopZero = 0x00,       // all bits 0
    RopSourceAnd = 0x88,  // S & D
    RopSourceCopy = 0xCC, // S
    RopSourceInvert = 0x66, // S ^ D
    RopSourcePaint = 0xEE,  // S | D
    RopNotSourceCopy = 0x33, // ~S
    RopDestInvert = 0x55, // ~D
    RopOne = 0xFF,        // all bits 1: white in RGB mode, the highest index otherwise
};

// The 2 x 2 transform of a full arc: a point at angle t of the unit circle
// goes to (p cos t + r sin t, s cos t + q sin t) around the centre.
struct ArcParams {
    int p = 1;
    int q = 1;
    int r = 0;
    int s = 0;
};

// Copies a w x h block from src at (sx, sy) to dst at (dx, dy) with a raster
// operation, clipped to both bitmaps.  Colours go through the tables: the
// nearest entry for an indexed target, the entry's RGB for a 24-bit one; equal
// depths with equal tables copy the values as they are.  src and dst may be
// the same bitmap, with overlapping blocks.  False when nothing could be done
// (bad size, no memory for a copy of an overlapping block).
bool bitBlt(Bitmap &dst, int dx, int dy, const Bitmap &src, int sx, int sy, int w, int h, Rop rop);
// The same for operations that do not read the source (zero, one, target
// invert).
bool bitBlt(Bitmap &dst, int dx, int dy, int w, int h, Rop rop);

// The 4-connected area of pixels whose value equals surface around a seed,
// as a mask whose box is the area's bounding box.  The mask is empty when the
// seed lies outside or holds another value; complete is false when memory ran
// out before the whole area was found (the mask then holds what was).
struct FloodArea {
    CoverageMask mask;
    bool complete = false;
};
FloodArea floodArea(const Bitmap &bitmap, QPoint seed, uint32_t surface);

class DrawingContext {
public:
    explicit DrawingContext(Bitmap *bitmap = nullptr);

    // The bitmap drawn into; may be null (every drawing then does nothing).
    Bitmap *bitmap() const { return bitmap_; }
    void setBitmap(Bitmap *bitmap) { bitmap_ = bitmap; }

    // The area, in this context's coordinates, that figures are rasterised
    // for (their masks reach as far, wherever the bitmap ends); a null
    // rectangle means the bitmap.  A window's context takes its picture's
    // extent, so that the mask of a figure drawn on the window holds every
    // pixel the picture needs of it, even where the window does not show.
    void setDrawingArea(const QRect &area) { limit_ = area; }
    QRect drawingArea() const;

    // Palette index for 1-, 4- and 8-bit bitmaps, 0x00RRGGBB for 24-bit ones.
    void setColour(uint32_t colour) { colour_ = colour; }
    uint32_t colour() const { return colour_; }
    // Picks the colour nearest to an RGB value in the bitmap's colour model
    // (the platform's fixed colours such as black and white).
    void setColourRgb(uint32_t rgb);

    void setMix(Mix mix) { mix_ = mix; }
    Mix mix() const { return mix_; }

    void setLineType(LineType type) { lineType_ = type; }
    LineType lineType() const { return lineType_; }
    // Geometric line width for stroked paths, 1 to 3 (other values are limited).
    void setLineWidth(int width);
    int lineWidth() const { return lineWidth_; }

    void setArcParams(const ArcParams &params) { arc_ = params; }

    void setCharSet(const QFont &font) { font_ = font; }
    // Character box in pels (0 keeps the font's own size).
    void setCharBox(int width, int height);
    // Baseline direction as a vector; (1, 0) is horizontal.
    void setCharAngle(int dx, int dy);
    // Metrics of the font as it is drawn (with the character box).
    QFontMetrics fontMetrics() const;
    // Whether the font can be scaled and rotated (an outline font).
    bool fontIsOutline() const;

    void move(QPoint to);
    QPoint position() const { return position_; }

    // Figures.  Each returns false only when nothing could be drawn for want
    // of memory or of a bitmap; drawing wholly outside the bitmap succeeds.
    bool line(QPoint to);
    bool polyline(std::span<const QPoint> points);
    // Cubic Bezier segments from the position, three points each (two control
    // points and an end point); extra points are ignored.
    bool polySpline(std::span<const QPoint> points);
    // A box between the position and corner, both included.
    bool box(QPoint corner, bool fill);
    // The full arc around the position, scaled by multiplier.  False, drawing
    // nothing, when a scaled parameter exceeds 2^24 or is not finite.
    bool fullArc(bool fill, double multiplier = 1.0);

    // Paths: between beginPath and endPath the figures above are collected
    // instead of drawn; strokePath draws the path with the line width and type,
    // fillPath fills it (closing open figures) together with its outline by
    // the line width, solid: at width 1 the lines as drawn outside a path,
    // wider the stroke strokePath draws.  Both discard the path.
    void beginPath();
    void closeFigure();
    void endPath();
    bool inPath() const { return recording_; }
    bool strokePath();
    bool fillPath();

    // Text with its baseline starting at a point, along the character angle.
    bool charStringAt(QPoint at, const QString &text);

    // The pel at a point (index or 0xRRGGBB), kNoPel outside.
    uint32_t queryPel(QPoint at) const;

    // Fills the 4-connected area of pixels whose value equals surface,
    // starting at the position, with the current colour and mix.  False when
    // the position is outside the bitmap, holds another value, or memory runs
    // out (what was filled then stays filled).
    bool floodFill(uint32_t surface);

    // Bit-block transfer into this context's bitmap.
    bool bitBlt(int dx, int dy, const Bitmap &src, int sx, int sy, int w, int h, Rop rop);

    // The mask of the last figure drawn (empty if it fell outside).
    const CoverageMask &lastMask() const { return lastMask_; }
    // Puts a mask on this context's bitmap, shifted, with this context's
    // colour and mix: the same pixels another context drew.
    void applyMask(const CoverageMask &mask, int dx, int dy);

private:
    enum class Paint { Stroke1, StrokeWide, Fill };

    bool draw(const QPainterPath &path, Paint paint, bool carryDash, std::span<const QPoint> ends = {});
    bool rasterise(const QPainterPath &path, Paint paint, bool carryDash, std::span<const QPoint> ends = {});
    bool rasteriseWith(const QRectF &bounds, int margin, const std::function<void(QPainter &)> &paint);
    bool polylineFrom(QPoint start, std::span<const QPoint> points);
    bool applyLast();
    QRect clipArea(const QRectF &bounds, int margin) const;
    QPainterPath arcPath(QPointF centre, double multiplier) const;
    bool arcFits(double multiplier) const;
    QFont drawingFont() const;

    Bitmap *bitmap_;
    QRect limit_;
    uint32_t colour_ = 0;
    Mix mix_ = Mix::Overpaint;
    LineType lineType_ = LineType::Solid;
    int lineWidth_ = 1;
    ArcParams arc_;
    QFont font_;
    int charWidth_ = 0;
    int charHeight_ = 0;
    int angleX_ = 1;
    int angleY_ = 0;
    QPoint position_{0, 0};
    double dashPhase_ = 0;  // pixels of the line-type pattern used so far
    bool recording_ = false;
    // The path holds an even-width ring set half a pixel out: stroked
    // without the lean that settles even widths up and to the right.
    bool symmetricStroke_ = false;
    QPainterPath path_;
    CoverageMask lastMask_;
};

}  // namespace platform

#endif
