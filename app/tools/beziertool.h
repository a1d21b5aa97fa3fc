// Bezier spline: click the start, click the end, drag the first control
// point, drag the second.  Button 2 steps back one stage.
#pragma once

#include "resources/commands.h"
#include "tools/shapetool.h"

namespace vendrel {

class BezierTool final : public ShapeTool {
public:
    BezierTool() : ShapeTool(TOOL_BEZIER, 2) {}
    void press(ToolContext &c, QPoint at) override;
    void move(ToolContext &c, QPoint at) override;
    void release(ToolContext &c, QPoint at) override;
    void cancel(ToolContext &c, QPoint at) override;
    void abandon(ToolContext &c) override;

private:
    void eraseAll(ToolContext &c);
    void showCurve(ToolContext &c, int guides);
    // Stage 1: the end point moves; 2: the first control point is dragged;
    // 3: the second.
    QPoint p0_, p3_, c1_, c2_;
};

}  // namespace vendrel
