// The program-wide tool state that the menus, the toolbar and the tools share.
// Only one shape can be in progress in the whole program.
#pragma once

#include "resources/commands.h"

namespace vendrel {

struct ToolState {
    int currentTool = TOOL_FREEHAND;
    int currentToolCommand = cmd::FreeHand;
    int fillMode = FILL_FILLED;
    int selectionMode = SEL_ENTIRE;
    int pendingRegionOp = 0;
    int savedTool = 0;
    bool operationInProgress = false;
    bool buttonDown = false;
    // Shift is held: lines keep to multiples of 45 degrees, rectangles to
    // squares, ellipses to circles.
    bool constrain = false;
    int lineType = LINETYPE_SOLID;
    int lineWidth = 1;
    unsigned settingsFlags = 0;
};

}  // namespace vendrel
