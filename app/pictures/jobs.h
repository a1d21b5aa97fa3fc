// The work the main thread hands to the worker threads, one record per kind
// of job with only its own fields (the Request record of the worker queues),
// and what comes back of an effect.
#pragma once

#include "pictures/frames.h"
#include "platform/bitmap.h"
#include "vlqim.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace vendrel {

// A file to read; the file thread answers with the picture it holds.
struct LoadJob {
    QString fileName;
    // The file joins the recent files once it has been read.
    bool remember = false;
};

// A frame (or all frames) of a picture to write.
struct SaveJob {
    uint64_t pictureId = 0;
    QString fileName;
    int depth = 0;  // the picture's depth; a fit to the format may change it
    // One frame: the job's own copy of it; prepData makes its rows the
    // writer's pixels, in place, and fills the header and palette from it.
    std::unique_ptr<platform::Bitmap> snapshot;
    // The picture's palette (the colours of every frame).
    std::vector<uint32_t> snapshotPalette;
    ImageHeader header{};
    std::array<PaletteEntry, 256> palette{};
    // How many frames the picture has.  When all of them go to a file of
    // several images, `frames` names each frame's own bitmap in order: the
    // file thread reads them where they are, without a copy, so the picture
    // holds its frames (FrameList::setHeld) and stays busy until the job is
    // done; nothing changes or frees them meanwhile.  Each is shown for its
    // `frameDelays` entry (where there is none, `frameDelay`) in hundredths
    // of a second, repeated `loopCount` times (0 for ever, -1 played once).
    int frameCount = 1;
    std::vector<const platform::Bitmap *> frames;
    std::vector<int> frameDelays;
    int frameDelay = 0;
    int loopCount = 0;
};

// An effect on a copy of one frame of a picture.
struct EffectJob {
    uint64_t pictureId = 0;
    FrameId frameId = 0;
    int command = 0;        // the command that asked for it: the name of the change
    QString applyingText;   // the picture's title while it runs ("Applying smooth...")
    // The job's own copy of the frame, which the effect changes in place and
    // which then goes back as the result.
    std::unique_ptr<platform::Bitmap> snapshot;
    // What the effects thread does to the snapshot, true if it changed it
    // (empty: no change, as for a picture the effect does not apply to).
    std::function<bool(platform::Bitmap &)> effect;
};

using Job = std::variant<LoadJob, SaveJob, EffectJob>;

// An effect's result on its way back to the main thread: the picture and the
// frame it was asked for, and the new pels (the frame's size and layout: the
// frame takes them by exchange).
struct EffectResult {
    uint64_t pictureId = 0;
    FrameId frameId = 0;
    int command = 0;  // the effect's command: the name of the change
    std::unique_ptr<platform::Bitmap> pixels;
};

}  // namespace vendrel
