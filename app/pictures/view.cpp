/*
 * Moves a rectangle of viewWidth by viewHeight over a picture whose y axis points up, so viewTop
 * is the larger edge and scrolling down lowers it. The resize and scroll functions shift both
 * edges of an axis and may leave them out of range for a moment. Each then ends in
 * keepViewInPicture, which settles viewTop and viewLeft and derives the opposite edges from them.
 */
#include "pictures/view.h"

#include "pictures/picture.h"

#include <algorithm>

namespace vendrel {

void keepViewInPicture(Picture &p) {
    // A client taller or wider than the picture (a maximised window) shows
    // it from its top-left corner; otherwise the view lies inside it.
    if (p.viewHeight >= p.height) p.viewTop = p.height;
    else p.viewTop = std::clamp(p.viewTop, p.viewHeight, p.height);
    // Negative for a client taller than the picture: height 100 and viewHeight 150 give viewTop
    // 100 and viewBottom -50.
    p.viewBottom = p.viewTop - p.viewHeight;
    if (p.viewWidth >= p.width) p.viewLeft = 0;
    else p.viewLeft = std::clamp(p.viewLeft, 0, p.width - p.viewWidth);
    p.viewRight = p.viewLeft + p.viewWidth;
}

void resizeView(Picture &p, int viewWidth, int viewHeight) {
    p.viewWidth = viewWidth;
    p.viewHeight = viewHeight;
    // The top edge stays where it is.
    p.viewBottom = p.viewTop - p.viewHeight;
    // Growing past the bottom slides the view up: viewTop 80 with a new viewHeight of 100 becomes
    // viewTop 100, viewBottom 0.
    if (p.viewBottom < 0) {
        p.viewTop = p.viewHeight;
        p.viewBottom = 0;
    }
    // The left edge stays.
    p.viewRight = p.viewLeft + p.viewWidth;
    if (p.viewRight > p.width) {
        p.viewRight = p.width;
        p.viewLeft = p.viewRight - p.viewWidth;
    }
    keepViewInPicture(p);
}

void scrollVertical(Picture &p, ScrollCommand cmd, int position) {
    // A page is a tenth of the picture, not of the view; below 10 pels the step is 0 and paging
    // moves nothing.
    const int step = p.height / 10;
    switch (cmd) {
    case ScrollCommand::LineBack:
        if (p.viewTop != p.height) { ++p.viewTop; ++p.viewBottom; }
        break;
    case ScrollCommand::LineForward:
        if (p.viewBottom != 0) { --p.viewTop; --p.viewBottom; }
        break;
    case ScrollCommand::PageBack:
        if (p.viewTop + step > p.height) {
            p.viewTop = p.height;
            p.viewBottom = p.viewTop - p.viewHeight;
        } else {
            p.viewTop += step;
            p.viewBottom += step;
        }
        break;
    case ScrollCommand::PageForward:
        if (p.viewBottom < step) {
            p.viewBottom = 0;
            p.viewTop = p.viewHeight;
        } else {
            p.viewTop -= step;
            p.viewBottom -= step;
        }
        break;
    case ScrollCommand::Track:
        // Height 500 and position 120 give viewTop 380; a position past the end is clamped below.
        p.viewTop = p.height - position;
        p.viewBottom = p.viewTop - p.viewHeight;
        break;
    }
    keepViewInPicture(p);
}

void scrollHorizontal(Picture &p, ScrollCommand cmd, int position) {
    const int step = p.width / 10;
    switch (cmd) {
    case ScrollCommand::LineBack:
        if (p.viewLeft != 0) { --p.viewLeft; --p.viewRight; }
        break;
    case ScrollCommand::LineForward:
        // A client wider than the picture passes this test too; keepViewInPicture then puts
        // viewLeft back to 0.
        if (p.viewRight != p.width) { ++p.viewLeft; ++p.viewRight; }
        break;
    case ScrollCommand::PageBack:
        if (p.viewLeft < step) {
            p.viewLeft = 0;
            p.viewRight = p.viewWidth;
        } else {
            p.viewLeft -= step;
            p.viewRight -= step;
        }
        break;
    case ScrollCommand::PageForward:
        if (p.viewRight + step > p.width) {
            p.viewRight = p.width;
            p.viewLeft = p.viewRight - p.viewWidth;
        } else {
            p.viewLeft += step;
            p.viewRight += step;
        }
        break;
    case ScrollCommand::Track:
        p.viewLeft = position;
        p.viewRight = p.viewLeft + p.viewWidth;
        break;
    }
    keepViewInPicture(p);
}

}  // namespace vendrel
