/*
 * Draws numbered thumbnails in a row and turns mouse input into signals. Painting and hit tests
 * both take their boxes from thumbRect, and dropPosition divides by the same cell width, so a
 * change of layout must reach both. Press, move and release pass through pressed_ and dragging_,
 * which tell a click from a drag. A timer rereads the frame list. The picture is not owned and
 * must stay alive until setPicture replaces it.
 */
#include "animation/framestrip.h"

#include "pictures/picture.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace vendrel {

namespace {

constexpr int kLabelHeight = 14;  // the frame's number under its thumbnail

}  // namespace

FrameStrip::FrameStrip(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    refresh_.setInterval(300);
    connect(&refresh_, &QTimer::timeout, this, [this] {
        // A hidden strip skips the work; the first tick after it is shown catches up.
        if (!isVisible()) return;
        resizeToFrames();
        update();
    });
    refresh_.start();
}

void FrameStrip::setPicture(Picture *p) {
    picture_ = p;
    // A press begun on the old picture must not act on a frame of the new one.
    pressed_ = 0;
    dragging_ = false;
    resizeToFrames();
    update();
}

QRect FrameStrip::thumbRect(int number) const {
    return QRect(kGap + (number - 1) * (kThumbSide + kGap), kGap, kThumbSide, kThumbSide);
}

int FrameStrip::frameAt(QPoint pos) const {
    if (!picture_) return 0;
    for (int n = 1; n <= picture_->frames().count(); ++n)
        if (thumbRect(n).contains(pos)) return n;
    return 0;
}

int FrameStrip::dropPosition(QPoint pos) const {
    if (!picture_ || picture_->frames().count() < 1) return 0;
    // The gap is split between its neighbours: x from 70 to 72 gives (x - 3) / 70 + 1 = 1, and 73
    // to 75 gives 2. The clamp takes in drops beyond either end.
    const int slot = (pos.x() - kGap / 2) / (kThumbSide + kGap) + 1;
    return std::clamp(slot, 1, picture_->frames().count());
}

QSize FrameStrip::sizeHint() const {
    const int n = picture_ ? std::max(1, picture_->frames().count()) : 1;
    return QSize(kGap + n * (kThumbSide + kGap), 2 * kGap + kThumbSide + kLabelHeight);
}

QSize FrameStrip::minimumSizeHint() const { return QSize(kThumbSide + 2 * kGap, sizeHint().height()); }

void FrameStrip::resizeToFrames() {
    const QSize want = sizeHint();
    // Set just on a change, so that the timer does not disturb the layout every 300 ms.
    if (minimumWidth() != want.width()) setMinimumWidth(want.width());
    if (height() != want.height()) setFixedHeight(want.height());
}

QImage FrameStrip::thumbnail(int number) const {
    const Frame *f = picture_ ? picture_->frames().at(number) : nullptr;
    if (!f || !f->bitmap) return QImage();
    const platform::Bitmap &b = *f->bitmap;
    // The whole frame in the box, its sides in proportion; each thumbnail
    // pixel is the pel at its place (no smoothing: a few thousand samples).
    const int side = std::max(b.width(), b.height());
    // 320 x 200 gives 64 x 40, and 16 x 16 is enlarged to 64 x 64. The minimum of 1 is for long,
    // thin frames: 1000 x 5 would round to a height of 0.
    const int tw = std::max(1, b.width() * kThumbSide / side), th = std::max(1, b.height() * kThumbSide / side);
    QImage img(tw, th, QImage::Format_RGB32);
    for (int ty = 0; ty < th; ++ty) {
        auto *out = reinterpret_cast<QRgb *>(img.scanLine(ty));
        const int y = b.height() - 1 - int(int64_t(ty) * b.height() / th);  // rows count from the bottom
        for (int tx = 0; tx < tw; ++tx) out[tx] = 0xFF000000u | b.rgbAt(int(int64_t(tx) * b.width() / tw), y);
    }
    return img;
}

void FrameStrip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    if (!picture_) return;
    const int current = picture_->frames().currentNumber();
    for (int n = 1; n <= picture_->frames().count(); ++n) {
        const QRect box = thumbRect(n);
        if (box.left() > width()) break;
        const QImage img = thumbnail(n);
        const QPoint at(box.left() + (box.width() - img.width()) / 2, box.top() + (box.height() - img.height()) / 2);
        p.drawImage(at, img);
        if (n == current) {
            // The current frame: a frame of the highlight colour round it.
            p.setPen(QPen(palette().color(QPalette::Highlight), 3));
            p.drawRect(box.adjusted(-2, -2, 2, 2));
        }
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(box.left(), box.bottom() + 1, box.width(), kLabelHeight), Qt::AlignCenter, QString::number(n));
    }
}

void FrameStrip::mousePressEvent(QMouseEvent *e) {
    if (e->button() != Qt::LeftButton) return;
    // 0 in a gap or on a label, which makes the move and the release do nothing.
    pressed_ = frameAt(e->position().toPoint());
    pressedAt_ = e->position().toPoint();
    dragging_ = false;
}

void FrameStrip::mouseMoveEvent(QMouseEvent *e) {
    // Once set, dragging_ stays set until the release, so a drag brought back to its own frame is
    // no click.
    if (pressed_ && (e->position().toPoint() - pressedAt_).manhattanLength() >= QApplication::startDragDistance())
        dragging_ = true;
}

void FrameStrip::mouseReleaseEvent(QMouseEvent *e) {
    if (e->button() != Qt::LeftButton || !pressed_) return;
    const int from = pressed_;
    // Cleared before the signals, whose receivers may call back into the strip.
    pressed_ = 0;
    if (!dragging_) {
        emit frameClicked(from);
        return;
    }
    dragging_ = false;
    const int to = dropPosition(e->position().toPoint());
    if (to != from) emit frameDragged(from, to);
}

void FrameStrip::contextMenuEvent(QContextMenuEvent *e) {
    if (!picture_) return;
    // Fixed when the menu opens; away from the thumbnails the entries act on the current frame.
    const int frame = frameAt(e->pos()) ? frameAt(e->pos()) : picture_->frames().currentNumber();
    QMenu menu(this);
    const std::pair<const char *, Action> entries[] = {
        {"~Add", Action::Add}, {"~Insert", Action::Insert}, {"D~uplicate", Action::Duplicate},
        {"~Delete", Action::Delete}, {"~Properties...", Action::Properties}};
    for (auto [text, action] : entries) {
        QString label = QString::fromUtf8(text);
        // Qt marks a mnemonic with "&".
        label.replace(QLatin1Char('~'), QLatin1Char('&'));
        menu.addAction(label, this, [this, action = action, frame] { chooseAction(action, frame); });
    }
    menu.exec(e->globalPos());
}

}  // namespace vendrel
