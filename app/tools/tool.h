// A drawing tool: what it does with each mouse event of a picture window.
// Positions are window coordinates of the picture's client (origin at the
// bottom-left, y upward).  A tool reaches the program only through the
// ToolContext it is handed; its own state lives in the object, since one
// shape at most is in progress at a time.
#pragma once

#include <QPoint>

namespace vendrel {

class ToolContext;

class Tool {
public:
    virtual ~Tool() = default;

    virtual void move(ToolContext &, QPoint) {}          // MOUSE_MOVE
    virtual void press(ToolContext &, QPoint) {}         // MOUSE_B1DOWN
    virtual void release(ToolContext &, QPoint) {}       // MOUSE_B1UP: a click
    virtual void cancel(ToolContext &, QPoint) {}        // MOUSE_B2DOWN: step back or cancel
    virtual void pasteStart(ToolContext &) {}            // PASTE_START (the Paste command)
    // The shape in progress ends without the user: its window lost the
    // mouse capture, the program lost the focus, or the window is going
    // away.  By default button 2, as often as it takes to end the shape.
    virtual void abandon(ToolContext &context);
};

// Hands an event (MOUSE_MOVE .. MOUSE_B2DOWN) to the tool's function for it.
void deliver(Tool &tool, ToolContext &context, int event, QPoint at);

}  // namespace vendrel
