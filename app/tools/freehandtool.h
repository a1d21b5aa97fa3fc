// Free hand: press, drag, release; every segment of the drag goes straight
// into the picture.
#pragma once

#include "tools/tool.h"

namespace vendrel {

class FreehandTool final : public Tool {
public:
    void press(ToolContext &c, QPoint at) override;
    void move(ToolContext &c, QPoint at) override;
    void release(ToolContext &c, QPoint at) override;
    void abandon(ToolContext &c) override;

private:
    QPoint last_;
};

}  // namespace vendrel
