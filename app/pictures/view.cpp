/*
 * Moves and sizes the part of a picture that a client shows, kept as four edges plus a width and
 * height in the picture's view. Each resize or scroll first changes the edges on its own terms,
 * then ends in keepViewInPicture, which settles the top and left and derives the bottom and right
 * from them. The steps before it may therefore leave edges briefly out of range. The choice of
 * scroll bars is separate and touches no picture.
 */
#include "pictures/view.h"

#include "pictures/picture.h"

#include <algorithm>

namespace vendrel {

void keepViewInPicture(Picture &p) {
    // A client taller or wider than the picture (a maximised window) shows
    // it from its top-left corner; otherwise the view lies inside it.
    if (p.view().height >= p.height()) p.view().top = p.height();
    else p.view().top = std::clamp(p.view().top, p.view().height, p.height());
    // Negative when the client is taller than the picture: height 100 in a client of 120 gives top
    // 100 and bottom -20.
    p.view().bottom = p.view().top - p.view().height;
    if (p.view().width >= p.width()) p.view().left = 0;
    else p.view().left = std::clamp(p.view().left, 0, p.width() - p.view().width);
    p.view().right = p.view().left + p.view().width;
}

ScrollBarsNeeded scrollBarsNeeded(QSize room, QSize content, QSize bars) {
    ScrollBarsNeeded need;
    need.horizontal = content.width() > room.width();
    need.vertical = content.height() > room.height();
    // A bar takes room from the other direction, which may then need its own.
    if (need.horizontal) need.vertical = need.vertical || content.height() > room.height() - bars.height();
    // With room 100 x 100, content 95 x 110 and bars of 10, the height asks for a vertical bar,
    // which leaves 90 of width, so the horizontal bar is needed too.
    if (need.vertical) need.horizontal = need.horizontal || content.width() > room.width() - bars.width();
    if (need.horizontal) need.vertical = need.vertical || content.height() > room.height() - bars.height();
    return need;
}

void resizeView(Picture &p, int viewWidth, int viewHeight) {
    p.view().width = viewWidth;
    p.view().height = viewHeight;
    // The top edge stays where it is.
    p.view().bottom = p.view().top - p.view().height;
    // Growing past the lower edge slides the view up instead: top 60 with a new height of 80 would
    // put the bottom at -20, so the view becomes 80 to 0.
    if (p.view().bottom < 0) {
        p.view().top = p.view().height;
        p.view().bottom = 0;
    }
    // The left edge stays.
    p.view().right = p.view().left + p.view().width;
    if (p.view().right > p.width()) {
        p.view().right = p.width();
        p.view().left = p.view().right - p.view().width;
    }
    // In a client larger than the picture, the shifts above leave the top over the picture's
    // height or the left below 0; this puts them back to the top-left corner.
    keepViewInPicture(p);
}

void scrollVertical(Picture &p, ScrollCommand cmd, int position) {
    // A page is a tenth of the picture, not of the client, so it stays the same when the window is
    // resized.
    const int step = p.height() / 10;
    switch (cmd) {
    case ScrollCommand::LineBack:
        if (p.view().top != p.height()) { ++p.view().top; ++p.view().bottom; }
        break;
    case ScrollCommand::LineForward:
        // With a client taller than the picture the bottom is negative, not 0, so this does move
        // the view; the final keepViewInPicture undoes it.
        if (p.view().bottom != 0) { --p.view().top; --p.view().bottom; }
        break;
    case ScrollCommand::PageBack:
        if (p.view().top + step > p.height()) {
            p.view().top = p.height();
            p.view().bottom = p.view().top - p.view().height;
        } else {
            p.view().top += step;
            p.view().bottom += step;
        }
        break;
    case ScrollCommand::PageForward:
        if (p.view().bottom < step) {
            p.view().bottom = 0;
            p.view().top = p.view().height;
        } else {
            p.view().top -= step;
            p.view().bottom -= step;
        }
        break;
    case ScrollCommand::Track:
        // The slider counts down from the top while coordinates count up from the bottom: position
        // 30 in a height of 100 gives top 70, the inverse of verticalPosition.
        p.view().top = p.height() - position;
        p.view().bottom = p.view().top - p.view().height;
        break;
    }
    keepViewInPicture(p);
}

void scrollHorizontal(Picture &p, ScrollCommand cmd, int position) {
    const int step = p.width() / 10;
    switch (cmd) {
    case ScrollCommand::LineBack:
        if (p.view().left != 0) { --p.view().left; --p.view().right; }
        break;
    case ScrollCommand::LineForward:
        if (p.view().right != p.width()) { ++p.view().left; ++p.view().right; }
        break;
    case ScrollCommand::PageBack:
        if (p.view().left < step) {
            p.view().left = 0;
            p.view().right = p.view().width;
        } else {
            p.view().left -= step;
            p.view().right -= step;
        }
        break;
    case ScrollCommand::PageForward:
        // A page that would pass the edge stops exactly at it, so the last page may be shorter
        // than a step.
        if (p.view().right + step > p.width()) {
            p.view().right = p.width();
            p.view().left = p.view().right - p.view().width;
        } else {
            p.view().left += step;
            p.view().right += step;
        }
        break;
    case ScrollCommand::Track:
        p.view().left = position;
        p.view().right = p.view().left + p.view().width;
        break;
    }
    keepViewInPicture(p);
}

}  // namespace vendrel
