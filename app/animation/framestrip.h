// The frame strip: a row of thumbnails of one picture's frames, the current
// one marked.  A click asks to show a frame, a drag to move one, the context
// menu for a frame command on one; the strip itself changes nothing, its
// owner (the shell) carries the requests out.  Thumbnails are sampled from
// the frames' bitmaps when the strip paints.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace vendrel {

class Picture;

class FrameStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThumbSide = 64;  // a thumbnail's box
    static constexpr int kGap = 6;

    explicit FrameStrip(QWidget *parent = nullptr);

    // The picture whose frames are shown (nullptr: none).
    void setPicture(Picture *p);
    Picture *picture() const { return picture_; }

    // Frame number (1 ..) under a point of the strip, 0 between or past them.
    int frameAt(QPoint pos) const;
    // Where frame `number` is drawn.
    QRect thumbRect(int number) const;
    // The position a frame dropped at `pos` takes (1 .. count).
    int dropPosition(QPoint pos) const;

    // The context menu's entries, in order: Add, Insert, Duplicate, Delete, Properties.
    enum class Action { Add, Insert, Duplicate, Delete, Properties };
    // What the menu does for an entry (tests choose entries this way).
    void chooseAction(Action action, int frame) { emit actionChosen(action, frame); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void frameClicked(int number);
    void frameDragged(int from, int to);
    void actionChosen(FrameStrip::Action action, int frame);

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    QImage thumbnail(int number) const;
    void resizeToFrames();

    Picture *picture_ = nullptr;
    QTimer refresh_;       // drawing changes the frames without telling anyone
    int pressed_ = 0;      // the frame a press of button 1 began on
    QPoint pressedAt_;
    bool dragging_ = false;
};

}  // namespace vendrel
