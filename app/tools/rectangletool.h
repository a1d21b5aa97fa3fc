// Rectangle: click two opposite corners.
#pragma once

#include "tools/tool.h"

namespace vendrel {

// Overrides move, release and cancel only, so a press of button 1 falls to the base class's empty
// press().
class RectangleTool final : public Tool {
public:
    void move(ToolContext &c, QPoint at) override;
    void release(ToolContext &c, QPoint at) override;
    void cancel(ToolContext &c, QPoint at) override;

private:
    bool active_ = false;
    QPoint anchor_, corner_;
};

}  // namespace vendrel
