// The program-wide tool state that the menus, the toolbar and the tools share.
#pragma once

#include "resources/commands.h"

namespace vendrel {

struct ToolState {
    int currentTool = TOOL_FREEHAND;
    int currentToolCommand = IDM_FREEHAND;
    int fillMode = FILL_FILLED;
    int selectionMode = SEL_ENTIRE;
    int pendingRegionOp = 0;
    int savedTool = 0;
    bool operationInProgress = false;
    bool buttonDown = false;
    int lineType = LINETYPE_SOLID;
    int lineWidth = 1;
    unsigned settingsFlags = 0;
};

// The status text of a tool, given the fill mode ("Filled circle" ...); empty
// for tools without one (region, paste).
const char *toolStatusText(int tool, int fillMode);

}  // namespace vendrel
