#include "tools/pickertool.h"

#include "tools/toolcontext.h"

namespace vendrel {

void PickerTool::release(ToolContext &c, QPoint at) {
    const platform::Bitmap *picture = c.bitmap().bitmap();
    const QPoint pel = c.toPicture(at);
    if (!picture || !picture->contains(pel.x(), pel.y())) return;  // beside the picture: nothing to pick
    c.pickColour(int32_t(picture->pel(pel.x(), pel.y())));
}

}  // namespace vendrel
