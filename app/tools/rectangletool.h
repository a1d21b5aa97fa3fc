// Rectangle: click two opposite corners, or drag from one to the other; with
// Shift a square.
#pragma once

#include "resources/commands.h"
#include "tools/shapetool.h"

namespace vendrel {

class RectangleTool final : public ShapeTool {
public:
    RectangleTool() : ShapeTool(TOOL_RECTANGLE, 3) {}
    void move(ToolContext &c, QPoint at) override;
    void press(ToolContext &c, QPoint at) override;
    void release(ToolContext &c, QPoint at) override;
    void cancel(ToolContext &c, QPoint at) override;

private:
    QPoint anchor_, corner_;
};

}  // namespace vendrel
