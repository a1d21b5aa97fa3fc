// Picture windows: a sub-window of the main window's MDI area with scroll
// bars of our own logic, whose canvas shows the picture's current frame and
// hands mouse input to the current tool.
#pragma once

#include "pictures/picture.h"
#include "pictures/picturehost.h"

#include <QImage>
#include <QMdiSubWindow>
#include <QWidget>

#include <memory>

namespace vendrel {

// The canvas (the window's client area): shows the picture through its
// backing bitmap (the window's own bitmap, of the canvas's size, in the
// picture's depth and colours), which the tools draw on through the picture's
// window context.
class PictureCanvas : public QWidget {
    Q_OBJECT
public:
    // Pels one notch of the mouse wheel scrolls.
    static constexpr int kWheelStep = 48;

    PictureCanvas(Picture &p, PictureHost &host, QWidget *parent);
    ~PictureCanvas() override;
    Picture &picture() const { return pic_; }
    platform::Bitmap *backing() const { return backing_.get(); }

    // Copies the picture into the backing bitmap again where it shows (a
    // rectangle in widget coordinates; all of it when null) and repaints.
    void refresh(const QRect &area = QRect());
    // Copies an area of the picture (picture coordinates) into the backing
    // bitmap again and repaints it.
    void refreshPicture(const QRect &pictureArea);
    // Shows what was drawn on the backing bitmap (widget coordinates).
    void showDrawn(const QRect &area) { update(area); }
    // The widget rectangle of a rectangle in client coordinates (origin at
    // the bottom-left).
    // Client coordinates are the picture's pels, shown at the window's zoom.
    QRect fromClient(const QRect &clientArea) const;
    // Makes the backing bitmap again, for the client's size and the picture's
    // depth and colours.
    void makeBacking();
    // The picture's palette changed: the backing bitmap takes its colours
    // and is copied again.
    void paletteChanged();

    // Client coordinates (origin bottom-left) of a widget point.
    QPoint toClient(QPoint widgetPoint) const;
    // The client's size in pels: the widget's at the zoom, rounded up.
    QSize pelSize() const;
    // The zoom changed: the view, the backing bitmap and the scroll bars
    // follow the pels the client now shows.
    void zoomChanged() { resizeEvent(nullptr); }
    // A tick of the animation timer: the next frame if the picture plays.
    void animationStep();

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;

private:
    bool refused() const { return pic_.busy() || pic_.playMode() != 0; }
    void showContextMenu(QPoint globalPos);
    // The frames around the current one, faintly over `area` of shown_.
    void paintOnionSkin(const QRect &area, QRgb outside);
    // The colour beyond the picture in a client larger than it.
    QRgb outsideColour() const;
    Picture &pic_;
    PictureHost &host_;
    std::unique_ptr<platform::Bitmap> backing_;
    // The widget rectangle covering a rectangle of pels, top-down.
    QRect toWidgetRect(const QRect &pels) const;
    // The pels, top-down, covering a widget rectangle.
    QRect toPelRect(const QRect &widget) const;
    QRegion stale_;  // pels (top-down) the backing bitmap must copy from the picture
    QImage shown_;   // the backing bitmap in display colours, at the picture's scale
    QImage layer_;   // a neighbouring frame in display colours, for the onion skin
};

// The sub-window: owns the Picture; its size stays within the view's minimum
// and maximum sizes.
class PictureWindow : public QMdiSubWindow {
    Q_OBJECT
public:
    PictureWindow(std::unique_ptr<Picture> p, PictureHost &host);
    ~PictureWindow() override;
    Picture &picture() const { return *pic_; }
    // The window's size around a canvas of w x h.
    QSize frameSizeFor(int w, int h) const;
    // Measures the decoration around the client (once shown).
    void measureFrame();
    // Scroll bars after a change of view.
    void updateScrollBars();
    // Zooms to a step of kZoomSteps (clamped): the size limits follow the
    // zoomed picture, the window keeps its size where it may, and
    // zoomChanged() tells the program.
    void setZoom(int step);

signals:
    void zoomChanged();

protected:
    void closeEvent(QCloseEvent *e) override;
    // Maximised, the window fills the area (its track limits lifted, the
    // picture from the top-left corner) and its title is the name alone;
    // restored, the limits and the title come back.
    void changeEvent(QEvent *e) override;

private:
    void scrolled(bool vertical, int action);
    // The view's track limits, or none while maximised.
    void applyTrackLimits();
    std::unique_ptr<Picture> pic_;
    PictureHost &host_;
    QSize extra_;
    bool maximised_ = false;  // as the title last shown has it
    int stateChangeDepth_ = 0;
};

// Creates a picture window from a description (with bitmap for a loaded file)
// in the host's MDI area.  The Picture on success, nullptr when the window
// could not be created; `explained` then says whether a box has already told
// the user why (a bitmap past the memory budget, no frame record), so the
// caller adds none of its own.
Picture *createPictureWindow(NewPicture &np, PictureHost &host, bool *explained = nullptr);
// Why a new picture of that size and depth was refused: its bitmap's bytes
// pass the memory budget.
QString newPictureTooBigText(int width, int height, int depth, int64_t bytes);

// Gives the picture's bitmaps, and its window's, the colour table of its
// palette (nothing at 24 bits).
void createColourTables(Picture &p);

}  // namespace vendrel
