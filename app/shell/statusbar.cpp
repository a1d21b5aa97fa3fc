/*
 * Paints the whole strip by hand from a few stored values: the texts, the pointer position, the
 * lamp flags. The setters change those values and ask Qt for a later repaint; only a lamp change
 * on a visible bar paints at once. paintEvent and drawLamp then rebuild the picture from the
 * stored state. Pushing, popping or replacing a text first takes away a notice, so a notice never
 * enters the history.
 */
#include "shell/statusbar.h"

#include <algorithm>


#include <QPaintEvent>
#include <QPainter>

namespace vendrel {

namespace {
const QColor kWhite(255, 255, 255);
const QColor kDarkGray(128, 128, 128);
const QColor kBlack(0, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kBackground(204, 204, 204);  // the dialog background colour
}  // namespace

StatusBar::StatusBar(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("VL_Status"));
    setFixedHeight(kHeight);
    setMinimumWidth(200);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StatusBar::showNotice(const QString &text) {
    // Only the first of several notices saves the covered text: after "Ready...", notice A and
    // notice B, dropping the notice gives "Ready..." again, not A.
    if (!noticeShown_) underNotice_ = current_;
    noticeShown_ = true;
    current_ = text;
    update();
}

// Leaves the repaint to its callers, which change the text further before they call update().
void StatusBar::dropNotice() {
    if (!noticeShown_) return;
    noticeShown_ = false;
    current_ = underNotice_;
}

void StatusBar::pushStatus(const QString &text) {
    dropNotice();
    // Shifts from the oldest end so that nothing is overwritten before it is copied: with A over B
    // over C, pushing D leaves D, A, B and forgets C.
    oldest_ = previous_;
    previous_ = current_;
    current_ = text;
    update();
}

void StatusBar::replaceStatus(const QString &text) {
    dropNotice();
    current_ = text;
    update();
}

void StatusBar::popStatus() {
    dropNotice();
    current_ = previous_;
    // The oldest text stays in place, so surplus pops end up repeating it instead of showing an
    // empty field.
    previous_ = oldest_;
    update();
}

// The platform's rectangles count y from the bottom and include both corners.
QRect StatusBar::pmRect(int x1, int y1, int x2, int y2) const {
    // Rows run from 0 to h - 1, so with a height of 32 the rows 6 to 25 from the bottom become 25
    // down to 6 from the top.
    const int h = height();
    return QRect(QPoint(x1, h - 1 - y2), QPoint(x2, h - 1 - y1));
}

void StatusBar::setPointer(int x, int y) {
    pointerX_ = x;
    pointerY_ = y;
    update(pmRect(6, 6, coordinateRight(), height() - 6));
}

void StatusBar::setFrame(int current, int count) {
    const QString text = count > 0 ? QStringLiteral("[%1/%2]").arg(current).arg(count) : QString();
    if (text == frameText_) return;
    frameText_ = text;
    update();
}

void StatusBar::setZoom(const QString &text) {
    if (text == zoomText_) return;
    zoomText_ = text;
    update();
}

QPoint StatusBar::lampCentre(Lamp lamp) const {
    static const int kFromRight[3] = {88, 68, 48};
    return {width() - kFromRight[lamp], height() - 1 - height() / 2};
}

void StatusBar::setLamp(Lamp lamp, bool on) {
    if (lamps_[lamp] == on) return;
    // Stored before the visibility test, so a hidden bar shows the right lamp when it is next
    // painted.
    lamps_[lamp] = on;
    if (!isVisible()) return;
    // Synchronous: the main lamp changes around the event loop's waits, where
    // a scheduled update would wake the loop again.
    painting_ = true;
    const QPoint c = lampCentre(lamp);
    repaint(QRect(c.x() - 7, c.y() - 7, 15, 15));
    painting_ = false;
}

void StatusBar::drawLamp(QPainter &p, Lamp lamp) const {
    const QPoint c = lampCentre(lamp);
    const QRectF outer(c.x() - 6, c.y() - 6, 12, 12);
    p.setBrush(Qt::NoBrush);
    p.setPen(kWhite);
    // Qt takes angles in sixteenths of a degree, counterclockwise from three o'clock: white runs
    // from 70 to 190 degrees, grey from 200 round to 70.
    p.drawArc(outer, 70 * 16, 120 * 16);
    p.setPen(kDarkGray);
    p.drawArc(outer, 200 * 16, 230 * 16);
    const QColor fill = lamps_[lamp] ? kGreen : kBackground;
    p.setPen(fill);
    p.setBrush(fill);
    p.drawEllipse(QRectF(c.x() - 5, c.y() - 5, 10, 10));
}

int StatusBar::coordinateRight() const {
    // Room for five-digit coordinates with signs in the status font, never
    // less than the field's first 88 pixels.
    const int text = fontMetrics().horizontalAdvance(QStringLiteral("X=-88888, Y=-88888"));
    return std::max(94, 7 + text + 8);
}

void StatusBar::paintEvent(QPaintEvent *e) {
    // Restored at the end rather than cleared, because setLamp may already have set the flag
    // around its repaint.
    const bool wasPainting = painting_;
    painting_ = true;
    QPainter p(this);
    p.setClipRect(e->rect().adjusted(0, -1, 1, 0));
    const int w = width(), h = height();
    // Qt::WA_OpaquePaintEvent means Qt erases nothing beforehand, so the background has to be
    // filled here.
    p.fillRect(rect(), kBackground);
    // Raised border.
    p.setPen(kDarkGray);
    p.drawLine(0, h - 1, w - 1, h - 1);
    p.drawLine(w - 1, h - 1, w - 1, 0);
    p.setPen(kWhite);
    p.drawLine(w - 1, 0, 0, 0);
    p.drawLine(0, 0, 0, h - 1);
    // Sunken fields: white along bottom and right, dark grey along top and left.
    auto sunken = [&](int x1, int y1, int x2, int y2) {
        const QRect r = pmRect(x1, y1, x2, y2);
        p.setPen(kWhite);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.bottomRight(), r.topRight());
        p.setPen(kDarkGray);
        p.drawLine(r.topRight(), r.topLeft());
        p.drawLine(r.topLeft(), r.bottomLeft());
    };
    const int c = coordinateRight();
    sunken(6, 6, c, h - 7);
    sunken(w - 100, 6, w - 7, h - 7);
    sunken(c + 6, 6, w - 106, h - 7);
    p.setPen(kBlack);
    p.drawText(pmRect(7, 7, c, h - 7), Qt::AlignCenter,
               QStringLiteral("X=%1, Y=%2").arg(pointerX_).arg(pointerY_));
    // The zoom stands at the text field's right end, the frame before it;
    // the text is cut before both.
    int textRight = w - 107;
    // With w = 400 the zoom ends at 287; if it is 20 pixels wide, the frame and the text must end
    // by 259. An empty field takes no room, and with both empty the text may run to 293.
    int fieldRight = w - 113;
    for (const QString *field : {&zoomText_, &frameText_}) {
        if (field->isEmpty()) continue;
        p.drawText(pmRect(c + 13, 7, fieldRight, h - 7), Qt::AlignVCenter | Qt::AlignRight, *field);
        fieldRight -= p.fontMetrics().horizontalAdvance(*field) + 8;
        textRight = fieldRight;
    }
    if (textRight > c + 13)
        p.drawText(pmRect(c + 13, 7, textRight, h - 7), Qt::AlignVCenter | Qt::AlignLeft, current_);
    for (int i = 0; i < 3; ++i) drawLamp(p, Lamp(i));
    painting_ = wasPainting;
}

}  // namespace vendrel
