// The status bar: a 32-pixel strip below the main client with the pointer
// position, a text with a three-deep history, and one lamp per thread.
#pragma once


#include <QString>
#include <QWidget>

namespace vendrel {

class StatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 32;
    enum Lamp { MainLamp, FileLamp, EffectsLamp };

    explicit StatusBar(QWidget *parent = nullptr);

    void pushStatus(const QString &text);
    void popStatus();
    // The text shown becomes `text`; the texts under it stay as they are.
    void replaceStatus(const QString &text);
    // A piece of news with no operation behind it (what a finished save
    // left out, say): shown over the current text until the next push, pop
    // or replace, which first bring that text back, so no pop is owed.
    void showNotice(const QString &text);
    QString status() const { return current_; }
    QString previousStatus() const { return previous_; }
    QString oldestStatus() const { return oldest_; }

    // The active picture's frame, "[n/N]", at the right end of the text
    // field: a picture window's title, where it also stands, is cut when the
    // window is narrow. A count of 0 (no picture) shows nothing.
    void setFrame(int current, int count);
    QString frameText() const { return frameText_; }
    // The active picture's zoom ("2:1", "1:4"), at the text field's right
    // end after the frame; empty (no picture) shows nothing.
    void setZoom(const QString &text);
    QString zoomText() const { return zoomText_; }

    void setPointer(int x, int y);
    int pointerX() const { return pointerX_; }
    int pointerY() const { return pointerY_; }

    // Stores the flag and repaints the lamp at once.
    void setLamp(Lamp lamp, bool on);
    bool lamp(Lamp lamp) const { return lamps_[lamp]; }
    // Centre of a lamp in widget coordinates.
    QPoint lampCentre(Lamp lamp) const;
    // True while the status bar paints itself (its paint events are not work).
    bool painting() const { return painting_; }

    QSize sizeHint() const override { return {200, kHeight}; }
    // The right edge of the coordinate field: wide enough for five-digit
    // coordinates in the status font.
    int coordinateRight() const;

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    void dropNotice();
    void drawLamp(class QPainter &p, Lamp lamp) const;
    QRect pmRect(int x1, int y1, int x2, int y2) const;

    QString current_ = QStringLiteral("Ready...");
    QString previous_ = QStringLiteral("Freehand drawing");
    QString oldest_ = QStringLiteral("Ready...");
    QString frameText_;
    QString zoomText_;
    QString underNotice_;  // the text a notice covers
    bool noticeShown_ = false;
    int pointerX_ = 0, pointerY_ = 0;
    bool lamps_[3] = {true, false, false};
    bool painting_ = false;
};

}  // namespace vendrel
