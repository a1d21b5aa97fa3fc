#include "pictures/picturewindow.h"

#include "palette/palettes.h"
#include "pictures/loadsave.h"
#include "pictures/view.h"
#include "resources/commands.h"
#include "resources/icons.h"
#include "support/beep.h"
#include "support/desktop.h"
#include "support/person.h"

#include <QAction>
#include <QGridLayout>
#include <QMdiArea>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace vendrel {

// ---- the client ---------------------------------------------------------------

PictureCanvas::PictureCanvas(Picture &p, PictureHost &host, QWidget *parent)
    : QWidget(parent), pic_(p), host_(host) {
    setObjectName(QStringLiteral("VL_Paint"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(1, 1);
}

QSize PictureCanvas::pelSize() const {
    const ZoomFactor z = pic_.zoom();
    return {std::max(1, pelsCovering(width(), z)), std::max(1, pelsCovering(height(), z))};
}

QPoint PictureCanvas::toClient(QPoint widgetPoint) const {
    const ZoomFactor z = pic_.zoom();
    return {toPels(widgetPoint.x(), z), pelSize().height() - 1 - toPels(widgetPoint.y(), z)};
}

QRect PictureCanvas::toWidgetRect(const QRect &pels) const {
    const ZoomFactor z = pic_.zoom();
    const int left = toWidget(pels.left(), z), top = toWidget(pels.top(), z);
    return QRect(left, top, toWidget(pels.left() + pels.width(), z) - left, toWidget(pels.top() + pels.height(), z) - top);
}

QRect PictureCanvas::toPelRect(const QRect &widget) const {
    const ZoomFactor z = pic_.zoom();
    const int left = toPels(widget.left(), z), top = toPels(widget.top(), z);
    return QRect(left, top, pelsCovering(widget.left() + widget.width(), z) - left,
                 pelsCovering(widget.top() + widget.height(), z) - top);
}

QRect PictureCanvas::fromClient(const QRect &clientArea) const {
    const int h = pelSize().height();
    return toWidgetRect(QRect(clientArea.left(), h - 1 - clientArea.bottom(), clientArea.width(), clientArea.height()));
}

void PictureCanvas::makeBacking() {
    const QSize pels = pelSize();
    backing_ = platform::Bitmap::create(pels.width(), pels.height(), pic_.depth());
    if (backing_ && pic_.depth() != 24) backing_->setColourTable(pic_.palette());
    pic_.windowContext().setBitmap(backing_.get());
    shown_ = QImage(pels, QImage::Format_RGB32);
    stale_ = QRegion(QRect(QPoint(0, 0), pels));
}

void PictureCanvas::paletteChanged() {
    if (backing_ && pic_.depth() != 24) backing_->setColourTable(pic_.palette());
    refresh();
}

void PictureCanvas::refreshPicture(const QRect &pictureArea) {
    const QSize pels = pelSize();
    const QRect area = pictureArea.translated(-pic_.view().left, -pic_.view().bottom).intersected(QRect(QPoint(0, 0), pels));
    if (area.isEmpty()) return;
    if (!backing_ || !pic_.currentBitmap() || backing_->width() != pels.width() || backing_->height() != pels.height()) {
        refresh(fromClient(area));
        return;
    }
    // Copied now, not at the next paint, so that what a tool draws on the
    // window right after a change (the paste tool's frame) stays on top.
    platform::bitBlt(*backing_, area.left(), area.top(), *pic_.currentBitmap(), area.left() + pic_.view().left,
                     area.top() + pic_.view().bottom, area.width(), area.height(), platform::RopSourceCopy);
    update(fromClient(area));
}

void PictureCanvas::refresh(const QRect &area) {
    const QRect r = area.isNull() ? rect() : area.intersected(rect());
    stale_ += toPelRect(r);
    update(r);
}

void PictureCanvas::animationStep() {
    if (pic_.playing()) host_.animationStep(pic_);
}

bool PictureCanvas::event(QEvent *e) {
    if (e->type() == QEvent::UngrabMouse) host_.captureLost(pic_);
    return QWidget::event(e);
}

void PictureCanvas::paintEvent(QPaintEvent *e) {
    const QSize pels = pelSize();
    if (!backing_ || backing_->width() != pels.width() || backing_->height() != pels.height()) makeBacking();
    const bool maximised = pic_.window() && pic_.window()->isMaximized();
    const QRgb outside = outsideColour();
    const int h = pels.height();
    // Everything below works on the pels (top-down) under the widget's
    // rectangle; only the last step scales them to the widget.
    const QRect area = toPelRect(e->rect()).intersected(QRect(QPoint(0, 0), pels));
    // The picture's pels into the backing bitmap where it is stale.
    for (const QRect &r : stale_.intersected(area)) {
        if (backing_ && pic_.currentBitmap()) {
            const int y = h - 1 - r.bottom();  // bottom edge, counted from the bottom
            platform::bitBlt(*backing_, r.left(), y, *pic_.currentBitmap(), r.left() + pic_.view().left, y + pic_.view().bottom,
                             r.width(), r.height(), platform::RopSourceCopy);
        }
    }
    stale_ -= area;
    if (backing_) backing_->paintInto(shown_, 0, 0, area, outside);
    else shown_.fill(outside);
    if (pic_.onionSkin() && !pic_.playing()) paintOnionSkin(area, outside);
    // Columns and rows beyond the picture (a client larger than it) show the
    // colour outside it.
    QRect inPicture;
    if (pic_.currentBitmap()) {
        inPicture = QRect(-pic_.view().left, h - (pic_.currentBitmap()->height() - pic_.view().bottom),
                          pic_.currentBitmap()->width(), pic_.currentBitmap()->height());
        if (!inPicture.contains(area)) {
            QPainter fill(&shown_);
            for (const QRect &r : QRegion(area).subtracted(inPicture)) fill.fillRect(r, QColor(outside));
        }
    }
    QPainter p(this);
    // Each pel a block of whole pixels: no smoothing.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.setClipRect(e->rect());
    p.drawImage(toWidgetRect(area), shown_, area);
    // Maximised, no window frame shows where a picture smaller than the
    // client ends: a line along its right and bottom edges does.
    if (maximised && !inPicture.isNull()) {
        const QRect shown = toWidgetRect(inPicture);
        p.setPen(QColor(128, 128, 128));
        if (shown.right() + 1 < width()) p.drawLine(shown.right() + 1, 0, shown.right() + 1, shown.bottom() + 1);
        if (shown.bottom() + 1 < height()) p.drawLine(0, shown.bottom() + 1, shown.right() + 1, shown.bottom() + 1);
    }
}

QRgb PictureCanvas::outsideColour() const {
    // Maximised, beyond the picture is the main client's own colour, as
    // around a window that is not; otherwise the window's colour.
    const PictureWindow *window = pic_.window();
    if (window && window->isMaximized() && window->mdiArea()) return window->mdiArea()->background().color().rgb();
    return palette().color(QPalette::Window).rgb();
}

void PictureCanvas::paintOnionSkin(const QRect &area, QRgb outside) {
    const Frame *current = pic_.frames().current();
    if (!current) return;
    // One frame away shows more than two.
    const struct {
        const Frame *frame;
        qreal opacity;
    } layers[] = {
        {current->prev && current->prev->prev ? current->prev->prev : nullptr, 0.15},
        {current->next && current->next->next ? current->next->next : nullptr, 0.15},
        {current->prev, 0.3},
        {current->next, 0.3},
    };
    if (layer_.size() != shown_.size()) layer_ = QImage(shown_.size(), QImage::Format_RGB32);
    QPainter over(&shown_);
    for (const auto &l : layers) {
        if (!l.frame || !l.frame->bitmap) continue;
        l.frame->bitmap->paintInto(layer_, pic_.view().left, pic_.view().bottom, area, outside);
        over.setOpacity(l.opacity);
        over.drawImage(area.topLeft(), layer_, area);
    }
}

void PictureCanvas::resizeEvent(QResizeEvent *) {
    const QSize pels = pelSize();
    resizeView(pic_, pels.width(), pels.height());
    makeBacking();
    if (PictureWindow *window = pic_.window()) window->updateScrollBars();
    update();
}

namespace {

unsigned keysHeld(const QMouseEvent *e) {
    return (e->modifiers() & Qt::ShiftModifier ? kShiftHeld : 0u) | (e->modifiers() & Qt::ControlModifier ? kControlHeld : 0u);
}

}  // namespace

void PictureCanvas::mousePressEvent(QMouseEvent *e) {
    const QPoint c = toClient(e->position().toPoint());
    if (e->button() == Qt::LeftButton) {
        if (refused()) beep(kRefusedTone);
        else host_.routeMouse(pic_, c.x(), c.y(), MOUSE_B1DOWN, keysHeld(e));
        setFocus(Qt::MouseFocusReason);
    } else if (e->button() == Qt::RightButton) {
        if (refused()) beep(kRefusedTone);
        else if (host_.shapeInProgress()) host_.routeMouse(pic_, c.x(), c.y(), MOUSE_B2DOWN);
        else host_.showContextMenu(e->globalPosition().toPoint());
    }
}

void PictureCanvas::mouseMoveEvent(QMouseEvent *e) {
    if (refused()) return;
    const QPoint c = toClient(e->position().toPoint());
    host_.routeMouse(pic_, c.x(), c.y(), MOUSE_MOVE, keysHeld(e));
    host_.pointerMoved(c.x(), c.y());
}

void PictureCanvas::mouseReleaseEvent(QMouseEvent *e) {
    if (e->button() != Qt::LeftButton) return;
    if (refused()) {
        beep(kRefusedTone);
        return;
    }
    const QPoint c = toClient(e->position().toPoint());
    host_.routeMouse(pic_, c.x(), c.y(), MOUSE_B1UP, keysHeld(e));
}

PictureCanvas::~PictureCanvas() {
    // The backing bitmap goes with the window: nothing may draw on it after.
    pic_.windowContext().setBitmap(nullptr);
}

void PictureCanvas::wheelEvent(QWheelEvent *e) {
    // The wheel scrolls (with Shift, sideways); with Ctrl it zooms, about
    // the top-left corner, but not while a shape is in progress, whose
    // points are the window's pels.
    if (e->modifiers() & Qt::ControlModifier) {
        e->accept();
        const int steps = e->angleDelta().y() / 120;
        if (steps == 0 || host_.shapeInProgress()) return;
        if (PictureWindow *window = pic_.window()) window->setZoom(pic_.zoomStep() + steps);
        return;
    }
    const QPoint angle = e->angleDelta();
    const bool sideways = (e->modifiers() & Qt::ShiftModifier) || (angle.y() == 0 && angle.x() != 0);
    const int delta = sideways && angle.x() != 0 ? angle.x() : angle.y();
    // One notch (120) is kWheelStep pels; up and left are positive.
    const int pels = delta * kWheelStep / 120;
    if (pels == 0) return;
    if (sideways) scrollHorizontal(pic_, ScrollCommand::Track, horizontalPosition(pic_) - pels);
    else scrollVertical(pic_, ScrollCommand::Track, verticalPosition(pic_) - pels);
    if (PictureWindow *window = pic_.window()) window->updateScrollBars();
    refresh();
    e->accept();
}

void PictureCanvas::focusInEvent(QFocusEvent *e) {
    QWidget::focusInEvent(e);
    host_.pictureActivated(pic_);
}

// ---- the frame ----------------------------------------------------------------

PictureWindow::PictureWindow(std::unique_ptr<Picture> p, PictureHost &host) : pic_(std::move(p)), host_(host) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(programIcon());
    // The frame's own menu answers the desktop's Close keys, Ctrl+W among
    // them, which is also the main window's Close: a key claimed twice does
    // nothing at all, so the frame leaves it to the main window.
    if (QMenu *menu = systemMenu())
        for (QAction *a : menu->actions()) {
            QList<QKeySequence> keys = a->shortcuts();
            if (keys.removeAll(QKeySequence(Qt::CTRL | Qt::Key_W))) a->setShortcuts(keys);
        }
    auto *body = new QWidget;
    auto *grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    pic_->setWindow(this, new PictureCanvas(*pic_, host_, body), new QScrollBar(Qt::Vertical, body),
                    new QScrollBar(Qt::Horizontal, body));
    grid->addWidget(pic_->canvas(), 0, 0);
    grid->addWidget(pic_->verticalScrollBar(), 0, 1);
    grid->addWidget(pic_->horizontalScrollBar(), 1, 0);
    setWidget(body);
    pic_->horizontalScrollBar()->setRange(0, pic_->width());
    pic_->verticalScrollBar()->setRange(0, pic_->height());
    connect(pic_->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int a) { scrolled(true, a); });
    connect(pic_->horizontalScrollBar(), &QScrollBar::actionTriggered, this, [this](int a) { scrolled(false, a); });
}

PictureWindow::~PictureWindow() {
    // The widgets go first: nothing may paint a freed picture.
    delete widget();
    pic_->setWindow(this, nullptr, nullptr, nullptr);
    host_.pictureClosing(*pic_);
}

void PictureWindow::closeEvent(QCloseEvent *e) {
    if (!host_.pictureMayClose(*pic_)) {
        e->ignore();
        return;
    }
    QMdiSubWindow::closeEvent(e);
}

QSize PictureWindow::frameSizeFor(int w, int h) const { return QSize(w, h) + extra_; }

void PictureWindow::measureFrame() {
    // Shown and laid out, the frame's decoration is what it adds to the client.
    extra_ = size() - pic_->canvas()->size();
}

void PictureWindow::changeEvent(QEvent *e) {
    // Qt's own handling of a change of state sets the state again, which
    // comes back here: only the outermost change, once Qt has kept the
    // geometry to restore, is ours to follow.
    ++stateChangeDepth_;
    QMdiSubWindow::changeEvent(e);
    const bool outermost = --stateChangeDepth_ == 0;
    // A minimised window keeps the sizes Qt gives it.
    if (e->type() != QEvent::WindowStateChange || !outermost || isMinimized()) return;
    applyTrackLimits();
    // Maximised, the window fills the area whatever its picture's size.
    if (isMaximized())
        if (QWidget *area = parentWidget()) setGeometry(area->rect());
    updateScrollBars();
    if (isMaximized() != maximised_) {
        maximised_ = isMaximized();
        setWindowTitle(pic_->title());
    }
}

void PictureWindow::applyTrackLimits() {
    if (isMaximized()) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        return;
    }
    const PictureView &v = pic_->view();
    if (v.maxWidth <= 0 || v.maxHeight <= 0) return;  // not placed yet: none known
    setMinimumSize(std::min(v.minWidth, v.maxWidth), std::min(v.minHeight, v.maxHeight));
    setMaximumSize(v.maxWidth, v.maxHeight);
}

void PictureWindow::updateScrollBars() {
    Picture &p = *pic_;
    // Maximised, a bar only for a direction the zoomed picture does not fit
    // in; otherwise both, as the window's size limits count them.
    ScrollBarsNeeded need{true, true};
    if (isMaximized() && widget()) {
        const ZoomFactor z = p.zoom();
        const QSize content(ceilDiv(p.width() * z.in, z.out), ceilDiv(p.height() * z.in, z.out));
        const QSize bars(p.verticalScrollBar()->sizeHint().width(), p.horizontalScrollBar()->sizeHint().height());
        need = scrollBarsNeeded(widget()->size(), content, bars);
    }
    p.horizontalScrollBar()->setVisible(need.horizontal);
    p.verticalScrollBar()->setVisible(need.vertical);
    p.horizontalScrollBar()->setRange(0, std::max(0, p.width() - p.view().width));
    p.horizontalScrollBar()->setPageStep(std::max(1, p.view().width));
    p.horizontalScrollBar()->setValue(horizontalPosition(p));
    p.verticalScrollBar()->setRange(0, std::max(0, p.height() - p.view().height));
    p.verticalScrollBar()->setPageStep(std::max(1, p.view().height));
    p.verticalScrollBar()->setValue(verticalPosition(p));
}

void PictureWindow::scrolled(bool vertical, int action) {
    Picture &p = *pic_;
    QScrollBar *bar = vertical ? p.verticalScrollBar() : p.horizontalScrollBar();
    ScrollCommand cmd;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: cmd = ScrollCommand::LineBack; break;
    case QAbstractSlider::SliderSingleStepAdd: cmd = ScrollCommand::LineForward; break;
    case QAbstractSlider::SliderPageStepSub: cmd = ScrollCommand::PageBack; break;
    case QAbstractSlider::SliderPageStepAdd: cmd = ScrollCommand::PageForward; break;
    case QAbstractSlider::SliderMove: cmd = ScrollCommand::Track; break;
    default:
        bar->setSliderPosition(vertical ? verticalPosition(p) : horizontalPosition(p));
        return;
    }
    if (vertical) scrollVertical(p, cmd, bar->sliderPosition());
    else scrollHorizontal(p, cmd, bar->sliderPosition());
    p.canvas()->refresh();
    bar->setSliderPosition(vertical ? verticalPosition(p) : horizontalPosition(p));
}

void PictureWindow::setZoom(int step) {
    step = std::clamp(step, 0, kZoomStepCount - 1);
    Picture &p = *pic_;
    if (step == p.zoomStep()) return;
    p.setZoomStep(step);
    const ZoomFactor z = p.zoom();
    const int shownWidth = std::max(kMinPictureSide, p.width()), shownHeight = std::max(kMinPictureSide, p.height());
    // The largest window shows the whole picture, and no more than the pels
    // it has (zoomed out, rounded up: a picture of odd width at 1:2 still
    // shows its last column, beside one pixel of the window's colour).
    const QSize maxTrack = frameSizeFor(std::max(1, ceilDiv(shownWidth * z.in, z.out)),
                                        std::max(1, ceilDiv(shownHeight * z.in, z.out)));
    p.view().maxWidth = maxTrack.width();
    p.view().maxHeight = maxTrack.height();
    applyTrackLimits();
    if (!isMaximized() && (size().width() > maxTrack.width() || size().height() > maxTrack.height()))
        resize(size().boundedTo(maxTrack));
    p.canvas()->zoomChanged();
    emit zoomChanged();
}

// ---- creation -----------------------------------------------------------------

namespace {

// The picture record of a description: size (at least the minimum side),
// depth, name and palette (the file's, or the default one of its depth).
std::unique_ptr<Picture> describedPicture(NewPicture &np, PictureHost &host) {
    auto p = std::make_unique<Picture>(host.pictures().nextId());
    // A new picture has the size asked for, a file its own (either's window
    // still shows at least the minimum side).
    p->setFormat(np.width, np.height, np.depth);
    p->setFileName(np.fileName);
    p->loadedBitmap() = std::move(np.bitmap);
    if (p->loadedBitmap()) {
        const int n = p->depth() == 24 ? 0 : 1 << p->depth();
        std::vector<uint32_t> palette;
        for (int i = 0; i < n; ++i) {
            const PaletteEntry &e = np.palette[size_t(i)];
            palette.push_back(uint32_t(e.r) << 16 | uint32_t(e.g) << 8 | e.b);
        }
        p->setPalette(std::move(palette));
    } else {
        p->setPalette(defaultPaletteFor(p->depth()));
    }
    p->view().width = p->width();
    p->view().height = p->height();
    return p;
}

// The first frame's bitmap: the file's own, or a new one cleared to white
// (with the file's pels at the bottom-left should the sizes differ);
// nullptr when the bitmap would pass the memory budget (after a box that
// says so) or memory runs out (after a beep).
std::unique_ptr<platform::Bitmap> firstFrameBitmap(Picture &p, PictureHost &host, bool &explained) {
    std::unique_ptr<platform::Bitmap> bitmap;
    if (p.loadedBitmap() && p.loadedBitmap()->width() == p.width() && p.loadedBitmap()->height() == p.height() &&
        p.loadedBitmap()->depth() == p.depth()) {
        bitmap = std::move(p.loadedBitmap());  // the whole bitmap: taken over, not copied
    } else {
        const int64_t bytes = int64_t(platform::Bitmap::strideFor(p.width(), p.depth())) * p.height();
        if (bytes > memoryBudget()) {
            person().messageBox(host.dialogOwner(), BoxKind::Warning, QStringLiteral("Error Notification"),
                                newPictureTooBigText(p.width(), p.height(), p.depth(), bytes));
            explained = true;
            return nullptr;
        }
        bitmap = platform::Bitmap::create(p.width(), p.height(), p.depth());
        if (!bitmap) {
            beep(kDeviceFailedTone);
            return nullptr;
        }
        if (p.depth() != 24) bitmap->setColourTable(p.palette());
        if (p.loadedBitmap()) {
            // The file's pels as they are, into the bottom-left.
            bitmap->setColourTable(p.loadedBitmap()->colourTable());
            platform::bitBlt(*bitmap, 0, 0, *p.loadedBitmap(), 0, 0, p.loadedBitmap()->width(), p.loadedBitmap()->height(),
                             platform::RopSourceCopy);
        } else {
            bitmap->fill(bitmap->nearestIndex(0xFFFFFF));  // paper: white, or the palette's entry nearest it
        }
        p.loadedBitmap().reset();
    }
    if (p.depth() != 24) bitmap->setColourTable(p.palette());
    return bitmap;
}

// The first frame and the drawing contexts on it; false (after the box) when
// the frame record cannot be had.
bool makeFirstFrame(Picture &p, std::unique_ptr<platform::Bitmap> bitmap, PictureHost &host, bool &explained) {
    if (!p.frames().insert(1, std::move(bitmap))) {
        person().messageBox(host.dialogOwner(), BoxKind::Information, QStringLiteral("Error Notification"),
                            QStringLiteral("malloc() failed to allocate\nANIMFRAME structure"));
        explained = true;
        return false;
    }
    p.setPlayMode(0);
    createColourTables(p);
    // Ink: black, or the palette's entry nearest it.
    p.selectColour(p.depth() == 24 ? 0 : int32_t(p.currentBitmap()->nearestIndex(0x000000)));
    p.setLineAttributes(host.lineType(), host.lineWidth());
    return true;
}

// Sizes a new frame: the whole picture if it fits the main client less 10
// pixels; the track limits from the minimum side to the whole picture; the
// bottom-left corner 5 pixels from the area's.
// The place of the n-th window of a cascade: 5 pixels from the area's
// top-left corner, each next one a title bar further down and right, back
// to the corner when a window would leave the area.
QPoint cascadePosition(QSize size, QSize room, int n) {
    constexpr int kFirst = 5, kStep = 24;
    const int fitX = (room.width() - kFirst - size.width()) / kStep;
    const int fitY = (room.height() - kFirst - size.height()) / kStep;
    const int steps = std::max(0, std::min(fitX, fitY)) + 1;
    const int k = n % steps;
    return {kFirst + k * kStep, kFirst + k * kStep};
}

void placeWindow(PictureWindow &sub, Picture &p, QMdiArea &area, QSize free, int cascadeIndex) {
    sub.setWindowTitle(p.title());
    area.addSubWindow(&sub);
    sub.resize(400, 300);
    sub.show();
    sub.measureFrame();
    const QSize room = free - QSize(10, 10);
    // A picture smaller than the minimum side still gets a window of it.
    const int shownWidth = std::max(kMinPictureSide, p.width()), shownHeight = std::max(kMinPictureSide, p.height());
    QSize frameSize = sub.frameSizeFor(shownWidth, shownHeight);
    if (frameSize.width() > room.width() && room.width() > kMinPictureSide) frameSize.setWidth(room.width());
    if (frameSize.height() > room.height() && room.height() > kMinPictureSide) frameSize.setHeight(room.height());
    const QSize extra = sub.frameSizeFor(0, 0);
    p.view().width = frameSize.width() - extra.width();
    p.view().height = frameSize.height() - extra.height();
    p.view().left = 0;
    p.view().top = p.height();
    keepViewInPicture(p);

    const QSize minTrack = sub.frameSizeFor(kMinPictureSide, kMinPictureSide);
    const QSize maxTrack = sub.frameSizeFor(shownWidth, shownHeight);
    p.view().minWidth = minTrack.width();
    p.view().minHeight = minTrack.height();
    p.view().maxWidth = maxTrack.width();
    p.view().maxHeight = maxTrack.height();
    sub.setMinimumSize(minTrack);
    sub.setMaximumSize(maxTrack);

    const QSize size = sub.frameSizeFor(p.view().width, p.view().height);
    sub.setGeometry(QRect(cascadePosition(size, free, cascadeIndex), size));
}

}  // namespace

QString newPictureTooBigText(int width, int height, int depth, int64_t bytes) {
    return QStringLiteral("Can't create a picture of %1 x %2 at %3 bits: it needs %4 bytes, more than the memory budget "
                          "of %5 bytes")
        .arg(width)
        .arg(height)
        .arg(depth)
        .arg(bytes)
        .arg(memoryBudget());
}

void createColourTables(Picture &p) {
    if (p.depth() == 24) return;
    for (Frame *f = p.frames().head(); f; f = f->next)
        if (f->bitmap) f->bitmap->setColourTable(p.palette());
    // The window's own bitmap shows the same colours.
    if (p.canvas()) p.canvas()->paletteChanged();
}

Picture *createPictureWindow(NewPicture &np, PictureHost &host, bool *explained) {
    bool told = false;
    if (explained) *explained = false;
    std::unique_ptr<Picture> owned = describedPicture(np, host);
    Picture &p = *owned;
    std::unique_ptr<platform::Bitmap> bitmap = firstFrameBitmap(p, host, told);
    if (!bitmap || !makeFirstFrame(p, std::move(bitmap), host, told)) {
        if (explained) *explained = told;
        return nullptr;
    }
    // A file of several images: one frame each, in the file's order.
    for (std::unique_ptr<platform::Bitmap> &later : np.frames)
        if (later && !p.frames().insert(p.frames().count() + 1, std::move(later))) break;
    np.frames.clear();
    if (p.frames().count() > 1) createColourTables(p);
    size_t k = 0;
    for (Frame *f = p.frames().head(); f && k < np.frameDelays.size(); f = f->next) f->delay = np.frameDelays[k++];
    p.setLoopCount(np.loopCount);

    auto *sub = new PictureWindow(std::move(owned), host);
    p.setBusy(false);
    host.pictureOpened(p);
    // The others open already: this one cascades below the last.
    placeWindow(*sub, p, *host.mdiArea(), host.roomForPictures(), int(host.mdiArea()->subWindowList().size()));
    host.mdiArea()->setActiveSubWindow(sub);
    p.canvas()->setFocus();
    return &p;
}

}  // namespace vendrel
