// The view arithmetic of a picture window: which part of the picture the
// client shows after a resize or a scroll command.  Picture coordinates have
// their origin at the bottom-left; the vertical scroll position counts from
// the picture's top.
#pragma once

#include "pictures/picture.h"

#include <QSize>

namespace vendrel {

enum class ScrollCommand { LineBack, LineForward, PageBack, PageForward, Track };

// Keeps the view inside the picture whatever the canvas's size: its top at
// most the picture's height, its left at least 0, and a client larger than
// the picture showing it from its top-left corner.  Every change of view
// ends here.
void keepViewInPicture(Picture &p);
// New client size.
void resizeView(Picture &p, int viewWidth, int viewHeight);
// Vertical: Back is up, Forward is down.  Horizontal: Back is left.
// `position` is the slider position for Track.
void scrollVertical(Picture &p, ScrollCommand cmd, int position = 0);
void scrollHorizontal(Picture &p, ScrollCommand cmd, int position = 0);

// Which scroll bars a client needs to show `content` pixels in `room`
// pixels (its size without scroll bars): one for each direction the
// content does not fit in, counting the room the other bar takes (`bars`:
// the vertical bar's width and the horizontal bar's height).
struct ScrollBarsNeeded {
    bool horizontal = false, vertical = false;
};
ScrollBarsNeeded scrollBarsNeeded(QSize room, QSize content, QSize bars);

// The scroll bars' positions for the current view.
inline int verticalPosition(const Picture &p) { return p.height() - p.view().top; }
inline int horizontalPosition(const Picture &p) { return p.view().left; }

}  // namespace vendrel
