// Triangle: click three vertices.  Button 2 steps back one vertex.
#pragma once

#include "resources/commands.h"
#include "tools/shapetool.h"

namespace vendrel {

class TriangleTool final : public ShapeTool {
public:
    TriangleTool() : ShapeTool(TOOL_TRIANGLE, 2) {}
    void move(ToolContext &c, QPoint at) override;
    void release(ToolContext &c, QPoint at) override;
    void cancel(ToolContext &c, QPoint at) override;

private:
    void showFirstEdge(ToolContext &c);
    // Stage 1: the second vertex moves; stage 2: the third.
    QPoint v1_, v2_, moving_;
};

}  // namespace vendrel
