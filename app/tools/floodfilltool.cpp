/*
 * Fills the area around the clicked pel that shares its colour. The area is found first as a mask
 * on the unchanged picture and then painted in one change. A click outside the picture only beeps.
 */
#include "tools/floodfilltool.h"

#include "tools/toolcontext.h"

namespace vendrel {

void FloodFillTool::release(ToolContext &c, QPoint at) {
    const platform::Bitmap *picture = c.bitmap().bitmap();
    const QPoint seed = c.toPicture(at);
    if (!picture || !picture->contains(seed.x(), seed.y())) {
        c.beep(kFillFailedTone);
        return;
    }
    const uint32_t surface = picture->pel(seed.x(), seed.y());
    const uint32_t colour = c.bitmap().colour();
    if (surface == colour) return;  // the area has the colour already: done
    const platform::FloodArea area = platform::floodArea(*picture, seed, surface);
    if (!area.mask.isEmpty())
        c.changePicture(area.mask.area(), [&](platform::Bitmap &b) {
            platform::applyMask(area.mask, b, colour, c.bitmap().mix());
        });
    c.refreshWindow();
    // An incomplete search still paints what it found; the tone tells the user that some is left.
    if (!area.complete) c.beep(kFillFailedTone);
}

}  // namespace vendrel
