// The records of open pictures: Picture (one per picture window), NewPicture
// (a picture description on its way to a window), the list of open pictures.
#pragma once

#include "palette/colourtarget.h"
#include "pictures/frames.h"
#include "pictures/history.h"
#include "pictures/zoom.h"
#include "platform/bitmap.h"
#include "platform/drawing_context.h"
#include "vlqim.h"

#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QMdiSubWindow;
class QScrollBar;

namespace vendrel {

class History;
class PictureCanvas;
class PictureWindow;

// The smallest side of a picture's window, however small the picture.
constexpr int kMinPictureSide = 128;

// What of the picture its window shows, in picture pels: columns left ..
// right - 1 and rows bottom .. top - 1 (bounds exclusive at the right and
// top), `width` x `height` of them; a client larger than the picture shows it
// from the top-left, with `bottom` below 0 and `right` beyond the width.  The
// window's size stays between its minimum and maximum sizes.
struct PictureView {
    int width = 0, height = 0;
    int left = 0, right = 0, bottom = 0, top = 0;
    int minWidth = 0, minHeight = 0;
    int maxWidth = 0, maxHeight = 0;
};

// One open picture and its window (the Picture record): its bitmaps by
// frame, palette, file name, view, drawing contexts, playback state and
// change history.
class Picture final : public ColourTarget {
public:
    explicit Picture(uint64_t id = 0) : id_(id) {}
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;
    ~Picture();

    // Never reused: workers name pictures by it.
    uint64_t id() const { return id_; }

    // The sub-window that holds the picture, the widget that shows it and the
    // window's scroll bars; null while there is no window.
    PictureWindow *window() const { return window_; }
    PictureCanvas *canvas() const { return canvas_; }
    QScrollBar *verticalScrollBar() const { return verticalScrollBar_; }
    QScrollBar *horizontalScrollBar() const { return horizontalScrollBar_; }
    void setWindow(PictureWindow *window, PictureCanvas *canvas, QScrollBar *vertical, QScrollBar *horizontal);

    const QString &fileName() const { return fileName_; }
    void setFileName(const QString &name) { fileName_ = name; }

    // A new picture has the size asked for, a loaded one its file's (either's
    // window shows at least kMinPictureSide).
    int width() const { return width_; }
    int height() const { return height_; }
    int depth() const { return depth_; }
    QRect rect() const { return QRect(0, 0, width_, height_); }
    void setFormat(int width, int height, int depth);

    PictureView &view() { return view_; }
    const PictureView &view() const { return view_; }

    // Busy while a save or an effect works on it: no further save, effect,
    // drawing or frame change until the worker is done.  A save of every
    // frame reads the frames' own bitmaps and holds them (FrameList::setHeld);
    // one of a single frame and an effect work on a copy.
    bool busy() const { return busy_; }
    void setBusy(bool busy) { busy_ = busy; }

    // Drawing on the picture (into the current frame's bitmap) and on the
    // window (into the canvas's backing bitmap, which the window shows).
    platform::DrawingContext &pictureContext() { return pictureContext_; }
    platform::DrawingContext &windowContext() { return windowContext_; }
    const platform::DrawingContext &pictureContext() const { return pictureContext_; }
    const platform::DrawingContext &windowContext() const { return windowContext_; }

    // The animation frames; the list alone keeps the current one.
    FrameList &frames() { return frames_; }
    const FrameList &frames() const { return frames_; }
    // The shown frame's bitmap; null without frames.
    platform::Bitmap *currentBitmap() const { return frames_.currentBitmap(); }

    // A loaded file's bitmap until the window's first frame takes it over.
    std::unique_ptr<platform::Bitmap> &loadedBitmap() { return loadedBitmap_; }

    // 0x00RRGGBB; 2 (the file's, in its order), 16 or 256 entries, empty at 24 bits.
    const std::vector<uint32_t> &palette() const { return palette_; }
    void setPalette(std::vector<uint32_t> palette) { palette_ = std::move(palette); }

    // The drawing colour: 0x00RRGGBB, or a palette index at 4 and 8 bits.
    int32_t drawingColour() const { return drawingColour_; }
    // Sets the drawing colour of the picture's drawing contexts.
    void selectColour(int32_t colour) override;
    int colourDepth() const override { return depth_; }
    const std::vector<uint32_t> &colours() const override { return palette_; }
    // Line type and width for both drawing contexts.
    void setLineAttributes(int lineType, int lineWidth);

    // The window's zoom: a step of kZoomSteps.
    int zoomStep() const { return zoomStep_; }
    void setZoomStep(int step) { zoomStep_ = step; }
    ZoomFactor zoom() const { return kZoomSteps[zoomStep_]; }

    // 0 stopped, 1 once, 2 loop, 3 back and forth; while bouncing, whether
    // the frames now run backwards (1) or forwards (0).
    int playMode() const { return playMode_; }
    void setPlayMode(int mode) { playMode_ = uint8_t(mode); }
    bool playing() const { return playMode_ != 0; }
    uint8_t &bounceBack() { return bounceBack_; }
    // Onion skin: the window shows the frames one and two before and after
    // the current one faintly over it while the picture does not play (the
    // bitmaps are never touched).
    bool onionSkin() const { return onionSkin_; }
    void setOnionSkin(bool on) { onionSkin_ = on; }
    // While playing, the milliseconds the current frame has been shown.
    int &playClock() { return playClock_; }
    // How often viewers are asked to repeat the animation (GIF's loop
    // count): 0 for ever, 1..65535, kNoLoop when the file asks for none
    // (played once), kLoopNotSet while no file or user has said.
    static constexpr int kNoLoop = -1;
    static constexpr int kLoopNotSet = -2;
    int loopCount() const { return loopCount_; }
    void setLoopCount(int count) { loopCount_ = count; }

    // The frame title "[%d/%d] %s" (in a maximised window the name alone),
    // with the place where the window shows that the picture is changed
    // ("[*]").
    QString title() const;

    // Whether the picture differs from its file (see History); a picture
    // without a history never changes.
    bool modified() const;
    // The window's title shows whether the picture is changed.
    void showModified();

    // The one door for a change of the current frame's pixels that a user
    // causes (a committed figure, a fill, a clear, a paste, an effect's
    // result): the change listener is told the area (picture coordinates)
    // first, then `write` changes the bitmap, then the window shows the area
    // again Nothing changes while the frames are held
    // for a save (FrameList::setHeld).
    void changePixels(const QRect &area, const std::function<void(platform::Bitmap &)> &write);
    // The same for any frame of the picture (a frame copy, an effect's result).
    void changePixels(Frame &frame, const QRect &area, const std::function<void(platform::Bitmap &)> &write);
    // A whole frame's new pixels handed over (an effect's result): the frame's
    // bitmap and `pixels` exchange their buffers, no pixel is copied.  The
    // old pixels go to the listener for whole frames if there is one (a
    // change history keeps them as the step's old pixels, and `pixels`
    // becomes empty); else the change listener is told the whole frame first
    // and `pixels` is left holding them.  False, nothing changed, if `pixels`
    // is not of the frame's size, depth and row length, or while the frames
    // are held.
    bool exchangeFramePixels(Frame &frame, std::unique_ptr<platform::Bitmap> &pixels);
    // The changes between these two are one step for the user (a free-hand
    // stroke, the stamps of a continuous paste); the listener hears the
    // outermost pair (true at the start, false at the end).
    void beginChangeStep();
    void endChangeStep();

    // Who hears the pixel changes and the step marks (a change history); one
    // at most, set or cleared with all hooks.  `oldFrame` takes a whole
    // frame's old pixels after exchangeFramePixels.
    using BeforeChange = std::function<void(Picture &, const Frame &, const QRect &)>;
    using ChangeStep = std::function<void(Picture &, bool starting)>;
    using OldFrame = std::function<void(Picture &, const Frame &, std::unique_ptr<platform::Bitmap>)>;
    void setChangeHooks(BeforeChange beforeChange, ChangeStep changeStep = {}, OldFrame oldFrame = {});
    // How many begun steps are open (0 outside any).
    int openChangeSteps() const { return changeStepDepth_; }

    // Undo and redo of this picture's changes; made with its window.
    History *history() const { return history_.get(); }
    void setHistory(std::unique_ptr<History> history);

    // The next picture of the list of open pictures.
    Picture *next() const { return next_; }

private:
    friend class PictureList;

    Picture *prev_ = nullptr;
    Picture *next_ = nullptr;
    uint64_t id_ = 0;
    PictureWindow *window_ = nullptr;
    PictureCanvas *canvas_ = nullptr;
    QScrollBar *verticalScrollBar_ = nullptr;
    QScrollBar *horizontalScrollBar_ = nullptr;
    QString fileName_;
    int width_ = 0, height_ = 0, depth_ = 0;
    PictureView view_;
    bool busy_ = false;
    platform::DrawingContext pictureContext_;
    platform::DrawingContext windowContext_;
    FrameList frames_{pictureContext_};
    std::unique_ptr<platform::Bitmap> loadedBitmap_;
    std::vector<uint32_t> palette_;
    int32_t drawingColour_ = 0;
    int zoomStep_ = kActualSize;
    uint8_t playMode_ = 0;
    uint8_t bounceBack_ = 0;
    int playClock_ = 0;
    int loopCount_ = kLoopNotSet;
    bool onionSkin_ = false;
    BeforeChange beforeChange_;
    ChangeStep changeStep_;
    OldFrame oldFrame_;
    int changeStepDepth_ = 0;
    std::unique_ptr<History> history_;
};

// A picture description on its way to a window: from the New dialog (size,
// depth, file name) or from a file read on the file thread (its first frame
// as a bitmap, its header and palette, its later frames, and what the file
// says of their timing).
struct NewPicture {
    int width = 0, height = 0, depth = 0;
    QString fileName;
    std::unique_ptr<platform::Bitmap> bitmap;
    ImageHeader header{};
    std::array<PaletteEntry, 256> palette{};
    std::vector<std::unique_ptr<platform::Bitmap>> frames;
    // Each frame's delay (the first frame's first), empty when the file
    // gives none; the loop count (Picture::loopCount).
    std::vector<int> frameDelays;
    int loopCount = Picture::kLoopNotSet;
    // A file opened by the user, for the recent files.
    bool remember = false;
    // A file cut short: `missingCount` rows from `missingFirst` on (0 is
    // the top row) were not in it and show black.
    int missingFirst = 0, missingCount = 0;
};

// The open pictures in creation order.
class PictureList {
public:
    Picture *head() const { return head_; }
    int count() const { return count_; }
    void append(Picture *p);
    void remove(Picture *p);
    Picture *find(uint64_t id) const;
    uint64_t nextId() { return ++lastId_; }

private:
    Picture *head_ = nullptr;
    Picture *tail_ = nullptr;
    int count_ = 0;
    uint64_t lastId_ = 0;
};

}  // namespace vendrel
