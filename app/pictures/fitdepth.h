// Saving a picture to a format that cannot hold its depth: the save's
// snapshot is brought to a depth the format writes, and the status bar is
// told what was done.  Runs on the file thread on the save's own snapshot;
// the picture in its window is not touched.
#pragma once

#include "pictures/jobs.h"
#include "pictures/loadsave.h"

#include <QString>

namespace vendrel {

// How a picture of one depth becomes one a format writes.
enum class DepthFitWay {
    Keep,                  // the format writes the picture's depth
    Widen,                 // the smallest larger depth: the same colours
    ErrorDiffusion7R8G4B,  // 24 bits to 8: the library's error diffusion
    ErrorDiffusionVGA,     // 24 bits to 4 (and on to 1): the same, 16 colours
    NearestColour,         // a palette picture to fewer bits: each colour to
                           // the nearest of the 16 colours or black and white
    Unwritable,            // the format writes no depth at all
};

struct DepthFit {
    DepthFitWay way = DepthFitWay::Keep;
    int depth = 0;  // the depth written
};

// The rule, from the picture's depth and the format's QIM_CAN_WRITE* bits:
// a larger depth keeps every colour, so it goes first; a 24-bit picture is
// error-diffused to the largest palette depth the format writes; a palette
// picture is mapped colour by colour to the largest smaller depth.
DepthFit depthFitFor(int depth, int formatFlags);

// Brings the save job's snapshot (and its palette and depth) to a depth
// the format of np.fileName writes.  Returns the status text that says what
// was done ("" when the depth is kept, the format is unknown or writes
// nothing: the save then fails with its usual warning).  `ok` is false when
// memory for the new pels ran out.
QString fitSnapshotToFormat(SaveJob &np, bool &ok);

// The same for one frame of an animation, which is only read: where its
// depth does not fit, `frame.working` becomes its fitted copy and
// `frame.colours` that copy's colours.
QString fitFrameToFormat(const QString &fileName, PreparedFrame &frame, bool &ok);

// The same for a bitmap alone, with the format's name for the text: the
// bitmap and its colour table are replaced by the fitted ones.
QString fitBitmap(std::unique_ptr<platform::Bitmap> &bitmap, const DepthFit &fit, const QString &formatName,
                  bool &ok);
// The fitted pels of a bitmap that stays as it is: `fitted` holds them, or
// nothing when the depth is kept.
QString fitBitmap(const platform::Bitmap &source, const DepthFit &fit, const QString &formatName,
                  std::unique_ptr<platform::Bitmap> &fitted, bool &ok);

}  // namespace vendrel
