/*
 * Draws the attached picture's colours into an off-screen image, which paint events copy to the
 * window, and turns clicks into calls of the picture's selectColour. Attaching a picture redraws
 * that image as a grid of cells or, without a usable palette, as the red and green plane at the
 * current blue level. The sample box and marker are kept apart as flags and painted over the copy,
 * so the image never holds them. Rows count upward from the bottom everywhere except in Qt's own
 * coordinates.
 */
#include "palette/colourwindow.h"

#include "support/beep.h"
#include "support/desktop.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>

namespace vendrel {

namespace {
constexpr int kPlaneRowBytes = 864;
QColor rgbColour(uint32_t c) { return QColor(int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF)); }

// The cells of a palette's entries in the 256 x 256 colour area: a 1-bit
// picture's two entries side by side, 16 colours 4 x 4, 256 colours 16 x 16.
struct Grid {
    int columns, rows, cellWidth, cellHeight;
};
Grid gridOf(int depth) {
    if (depth == 1) return {2, 1, 128, 256};
    if (depth == 4) return {4, 4, 64, 64};
    return {16, 16, 16, 16};
}
}  // namespace

ColourWindow::ColourWindow(QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      image_(kClientWidth, kClientHeight, QImage::Format_RGB32),
      plane_(size_t(256) * kPlaneRowBytes, 0) {
    setObjectName(QStringLiteral("VL_Colour"));
    setWindowTitle(QStringLiteral("Colours"));
    setFixedSize(kClientWidth, kClientHeight);
    move(fromBottomLeft(500, 50, size(), desktopHeight()));
    if (image_.isNull()) beep(kWindowFailedTone);  // the window works on without its image
    image_.fill(Qt::black);
    for (int y = 0; y < 256; ++y) {
        uint8_t *row = plane_.data() + size_t(y) * kPlaneRowBytes;
        for (int x = 0; x < 256; ++x) {
            // Green and red depend only on the position, so they are stored once here; fillPlane
            // later rewrites only the blue byte.
            row[3 * x + 1] = uint8_t(y);
            row[3 * x + 2] = uint8_t(x);
        }
    }
    slider_ = new QSlider(Qt::Vertical, this);
    slider_->setObjectName(QStringLiteral("slider1"));
    slider_->setRange(0, 127);
    slider_->setSingleStep(1);
    slider_->setValue(0);
    slider_->setGeometry(256, kClientHeight - 256, 32, 256);
    slider_->setEnabled(false);
    connect(slider_, &QSlider::valueChanged, this, &ColourWindow::setBlueFromSlider);
}

// A null p is allowed: the plane is drawn and the slider disabled. picture_ is set first because
// redrawColourArea reads it.
void ColourWindow::attach(ColourTarget *p) {
    picture_ = p;
    redrawColourArea();
    slider_->setEnabled(p && p->colourDepth() == 24);
}

// Only the address is compared, so the end of some other picture leaves the attached one in place.
void ColourWindow::detach(const ColourTarget *p) {
    if (picture_ == p) picture_ = nullptr;
}

void ColourWindow::fillPlane() {
    for (int y = 0; y < 256; ++y) {
        uint8_t *row = plane_.data() + size_t(y) * kPlaneRowBytes;
        auto *out = reinterpret_cast<QRgb *>(image_.scanLine(kClientHeight - 1 - y));
        for (int x = 0; x < 256; ++x) {
            row[3 * x] = uint8_t(blue_);
            out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        }
    }
}

void ColourWindow::redrawColourArea() {
    sample_ = marker_ = false;
    const int depth = picture_ ? picture_->colourDepth() : 0;
    if ((depth == 1 || depth == 4 || depth == 8) && !picture_->colours().empty()) {
        const std::vector<uint32_t> &colours = picture_->colours();
        const Grid g = gridOf(depth);
        QPainter p(&image_);
        for (int j = 0; j < g.rows; ++j) {
            for (int k = 0; k < g.columns; ++k) {
                const size_t i = size_t(j * g.columns + k);
                // A table shorter than the grid shows black in its remaining cells.
                const uint32_t c = i < colours.size() ? colours[i] : 0;
                // Cell rows count upward from the bottom of the colour area.
                const QRect cell(k * g.cellWidth, kClientHeight - (j + 1) * g.cellHeight, g.cellWidth, g.cellHeight);
                p.fillRect(cell, rgbColour(c));
                p.setPen(Qt::black);
                // A one-pixel pen draws one pixel beyond the rectangle's width and height, so
                // shrinking it keeps the outline inside its cell.
                p.drawRect(cell.adjusted(0, 0, -1, -1));
            }
        }
    } else {
        fillPlane();
    }
    update();
}

void ColourWindow::setBlueFromSlider(int position) {
    // Positions 0 to 127 give the even levels 0 to 254.
    blue_ = 2 * position;
    fillPlane();
    sample_ = marker_ = false;
    update();
}

void ColourWindow::clickAt(int x, int y) {
    if (!picture_ || x < 0 || y < 0 || x > 255 || y > 255) return;
    const std::vector<uint32_t> &colours = picture_->colours();
    const int depth = picture_->colourDepth();
    if (depth == 1 || depth == 4) {
        const Grid g = gridOf(depth);
        // At 4 bits a click at (70, 130) is in row 130 / 64 = 2 and column 70 / 64 = 1, so it
        // selects index 2 * 4 + 1 = 9.
        const int i = (y / g.cellHeight) * g.columns + x / g.cellWidth;
        picture_->selectColour(i);
        sample_ = true;
        sampleColour_ = rgbColour(size_t(i) < colours.size() ? colours[size_t(i)] : 0);
        marker_ = false;
    } else if (picture_->colourDepth() == 8) {
        picture_->selectColour((y / 16) * 16 + x / 16);
        sample_ = marker_ = false;
    } else {
        // Across is red and up is green: (255, 128) with blue_ at 64 gives 0xFF8040.
        const uint32_t c = uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t(blue_);
        picture_->selectColour(int32_t(c));
        sample_ = true;
        sampleColour_ = rgbColour(c);
        marker_ = true;
        markerAt_ = QPoint(x, y);
    }
    update();
}

void ColourWindow::showPicked(int32_t colour) {
    if (!picture_) return;
    if (picture_->colourDepth() == 24) {
        const auto c = uint32_t(colour) & 0xFFFFFF;
        // The plane shows even blue levels: the nearest at or below.
        slider_->setValue(int(c & 0xFF) / 2);
        // These are set after the slider because a changed value runs setBlueFromSlider at once,
        // which clears both flags. The box keeps the exact colour: blue 65 puts the slider at 32
        // and the plane at 64, but the sample shows 65.
        sampleColour_ = rgbColour(c);
        marker_ = true;
        markerAt_ = QPoint(int(c >> 16), int(c >> 8 & 0xFF));
    } else {
        const std::vector<uint32_t> &colours = picture_->colours();
        // A negative index or one past the table shows black.
        sampleColour_ = rgbColour(colour >= 0 && size_t(colour) < colours.size() ? colours[size_t(colour)] : 0);
        marker_ = false;
    }
    sample_ = true;
    update();
}

void ColourWindow::closeEvent(QCloseEvent *e) {
    QWidget::closeEvent(e);
    if (onClosed) onClosed();
}

void ColourWindow::mousePressEvent(QMouseEvent *e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint at = e->position().toPoint();
    clickAt(at.x(), kClientHeight - 1 - at.y());
}

void ColourWindow::paintEvent(QPaintEvent *) {
    QPainter p(this);
    if (!picture_) {
        // Not a black box: a word on what will show here.
        p.fillRect(rect(), palette().color(QPalette::Window));
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(16, 0, 224, kClientHeight), Qt::AlignCenter | Qt::TextWordWrap, QString::fromUtf8(kNothingText));
        return;
    }
    p.drawImage(QRect(0, 0, 256, kClientHeight), image_, QRect(0, 0, 256, kClientHeight));
    // Together with the copy above, this covers all but the slider's own 32 x 256 area.
    p.drawImage(QRect(256, 0, 32, kClientHeight - 256), image_, QRect(256, 0, 32, kClientHeight - 256));
    if (sample_) {
        // (20, 260) - (60, 280), counted from the bottom.
        const QRect box(QPoint(20, kClientHeight - 1 - 280), QPoint(60, kClientHeight - 1 - 260));
        p.fillRect(box, sampleColour_);
    }
    if (marker_) {
        // XOR with white inverts what lies beneath, so the marker contrasts with dark and light
        // colours alike. It relies on the image having just been copied afresh, since a second XOR
        // at the same place would erase it.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.setPen(Qt::white);
        const int qy = kClientHeight - 1 - markerAt_.y();
        p.drawRect(QRect(QPoint(markerAt_.x() - 3, qy - 3), QPoint(markerAt_.x() + 3, qy + 3)).adjusted(0, 0, -1, -1));
    }
}

}  // namespace vendrel
