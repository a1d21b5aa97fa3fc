// The "Colours" window: the attached picture's palette as a grid (its two
// entries side by side at 1 bit, 4 x 4 or 16 x 16) or, at 24 bits, a plane of red across and green up with a
// slider for blue.  A click sets the picture's drawing colour.
#pragma once

#include "palette/colourtarget.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <vector>

class QSlider;

namespace vendrel {

class ColourWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 288, kClientHeight = 286;

    explicit ColourWindow(QWidget *owner);

    void attach(ColourTarget *p);
    // Forgets a picture that is being destroyed.
    void detach(const ColourTarget *p);
    ColourTarget *attached() const { return picture_; }
    int blueLevel() const { return blue_; }
    QSlider *slider() const { return slider_; }

    // A click of button 1 at (x, y) in the window's own coordinates (origin at
    // the bottom-left).
    void clickAt(int x, int y);
    // The attached picture's drawing colour was picked from its pels (an
    // index, or RGB at 24 bits): the sample box shows it, and at 24 bits the
    // plane of its blue level with the marker on its red and green.
    void showPicked(int32_t colour);
    // What the window says while no picture is attached.
    static constexpr const char *kNothingText = "No picture is open: the colours of the active picture show here";

    const QImage &offscreen() const { return image_; }

    // Called when the window is closed from its frame (the window manager's
    // close box); the window is then hidden.
    std::function<void()> onClosed;

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void redrawColourArea();
    void fillPlane();
    void setBlueFromSlider(int position);

    QImage image_;                   // the off-screen bitmap, top row = highest y
    std::vector<uint8_t> plane_;     // 256 rows of 288 B, G, R pixels, bottom-up
    QSlider *slider_ = nullptr;
    ColourTarget *picture_ = nullptr;
    int blue_ = 0;
    // The sample box and marker drawn after a click, until the area is redrawn.
    bool sample_ = false;
    QColor sampleColour_;
    bool marker_ = false;
    QPoint markerAt_;
};

}  // namespace vendrel
