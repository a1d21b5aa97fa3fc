// The records of open pictures: Picture (one per picture window), NewPicture
// (a picture description on its way to a window, or a save request), the
// animation frames and the list of open pictures.
#pragma once

#include "palette/colourtarget.h"
#include "pictures/frames.h"
#include "pictures/history.h"
#include "pictures/zoom.h"
#include "platform/bitmap.h"
#include "platform/drawing_context.h"
#include "support/messages.h"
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
class PictureClient;

constexpr int kMinPictureSide = 128;

struct Picture final : ColourTarget {
    Picture *prev = nullptr;
    Picture *next = nullptr;
    uint64_t id = 0;  // never reused: workers name pictures by it

    QMdiSubWindow *hwndFrame = nullptr;
    PictureClient *hwndClient = nullptr;
    QScrollBar *hwndVScroll = nullptr;
    QScrollBar *hwndHScroll = nullptr;

    QString szFilename;
    int viewWidth = 0, viewHeight = 0;
    bool busy = false;
    // A new picture is at least kMinPictureSide each way; a loaded one has
    // its file's size (its window still shows at least kMinPictureSide).
    int width = 0, height = 0, depth = 0;
    int maxTrackCx = 0, maxTrackCy = 0;
    int minTrackCx = 0, minTrackCy = 0;
    // Picture columns viewLeft .. viewRight - 1 and rows viewBottom ..
    // viewTop - 1 are shown (bounds exclusive at the right and top); a
    // client larger than the picture shows it from the top-left, with
    // viewBottom below 0 and viewRight beyond the width.
    int viewLeft = 0, viewRight = 0, viewBottom = 0, viewTop = 0;

    // Drawing on the picture (into hbmCurrent) and on the window (into the
    // client's backing bitmap, which the window shows).
    platform::DrawingContext hpsMemory;
    platform::DrawingContext hpsWindow;
    // The frames.  Their state under the record's names follows the list,
    // which alone changes it.
    FrameList frameList{hpsMemory};
    platform::Bitmap *const &hbmCurrent = frameList.hbmCurrent_;  // the shown frame's bitmap
    const int &curFrame = frameList.curFrame_;
    const int &frameCount = frameList.frameCount_;
    ANIMFRAME *const &frames = frameList.head_;
    std::unique_ptr<platform::Bitmap> hbmLoaded;      // a loaded file's bitmap until copied

    std::vector<uint32_t> palette;  // 0x00RRGGBB; 2 (the file's, in its order), 16 or 256 entries, empty at 24 bits
    int32_t curCol = 0;

    // The window's zoom: a step of kZoomSteps.
    int zoomStep = kActualSize;
    ZoomFactor zoom() const { return kZoomSteps[zoomStep]; }

    uint8_t playMode = 0;    // 0 stopped, 1 once, 2 loop, 3 back and forth
    uint8_t bounceBack = 0;

    Picture() = default;
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;
    ~Picture();

    // The frame title "[%d/%d] %s".
    QString title() const;
    // Sets the drawing colour (curCol) of the picture's drawing contexts.
    void selectColour(int32_t colour) override;
    int colourDepth() const override { return depth; }
    const std::vector<uint32_t> &colours() const override { return palette; }
    // Line type and width for both drawing contexts.
    void setLineAttributes(int lineType, int lineWidth);

    // The one door for a change of the current frame's pixels that a user
    // causes (a committed figure, a fill, a clear, a paste, an effect's
    // result): beforeChange is told the area (picture coordinates) first,
    // then `write` changes the bitmap, then the window shows the area again.
    void changePixels(const QRect &area, const std::function<void(platform::Bitmap &)> &write);
    // The same for any frame of the picture (a frame copy, an effect's result).
    void changePixels(ANIMFRAME &frame, const QRect &area, const std::function<void(platform::Bitmap &)> &write);
    std::function<void(Picture &, const ANIMFRAME &, const QRect &)> beforeChange;
    // The changes between these two are one step for the user (a free-hand
    // stroke, the stamps of a continuous paste); changeStep hears the
    // outermost pair (true at the start, false at the end).
    void beginChangeStep();
    void endChangeStep();
    std::function<void(Picture &, bool starting)> changeStep;
    int changeStepDepth = 0;
    // Undo and redo of this picture's changes; made with its window.
    std::unique_ptr<History> history;
};

// A picture description between the dialogs, the file thread and the window,
// and the carrier of a save request (with a snapshot of the frame to save).
struct NewPicture : MessagePayload {
    uint64_t pictureId = 0;          // save, effect: the picture asked for
    FrameId frameId = 0;             // effect: the frame of the snapshot
    int effectCommand = 0;           // effect: the command that asked for it
    int width = 0, height = 0, depth = 0;
    QString szFilename;
    std::unique_ptr<platform::Bitmap> hBmp;   // load: the file's bitmap
    ImageHeader header{};
    std::array<PaletteEntry, 256> palette{};
    // save: the copy of the frame the worker saves instead of the picture
    // itself; prepData makes its rows the writer's pixels, in place
    std::unique_ptr<platform::Bitmap> snapshot;
    std::vector<uint32_t> snapshotPalette;
    // save: how many frames the picture has; when all of them go to a file
    // of several images, `frames` holds a copy of each in order (the first
    // of them replaces `snapshot` on the file thread), shown `frameDelay`
    // hundredths of a second each, repeated `loopCount` times (0 for ever,
    // -1 played once).
    // load: the file's images after the first (hBmp), one frame each.
    int frameCount = 1;
    std::vector<std::unique_ptr<platform::Bitmap>> frames;
    int frameDelay = 0;
    int loopCount = 0;
    // effect: what the effects thread makes of the snapshot (nullptr: no
    // change, as for a picture the effect does not apply to)
    std::function<std::unique_ptr<platform::Bitmap>(const platform::Bitmap &)> effect;
};

// The open pictures in creation order.
class PictureList {
public:
    Picture *head() const { return head_; }
    int count() const { return count_; }
    void append(Picture *p);
    void remove(Picture *p);
    Picture *find(uint64_t id) const;
    Picture *findByClient(const PictureClient *client) const;
    uint64_t nextId() { return ++lastId_; }

private:
    Picture *head_ = nullptr;
    Picture *tail_ = nullptr;
    int count_ = 0;
    uint64_t lastId_ = 0;
};

}  // namespace vendrel
