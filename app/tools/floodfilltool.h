// Flood fill: a click fills the 4-connected area of the clicked pel's exact
// colour with the current colour.
#pragma once

#include "tools/tool.h"

namespace vendrel {

class FloodFillTool final : public Tool {
public:
    void release(ToolContext &c, QPoint at) override;
};

}  // namespace vendrel
