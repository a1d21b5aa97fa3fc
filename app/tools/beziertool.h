// Bezier spline: click the start, click the end, drag the first control
// point, drag the second.  Button 2 steps back one stage.
#pragma once

#include "tools/tool.h"

namespace vendrel {

class BezierTool final : public Tool {
public:
    void press(ToolContext &c, QPoint at) override;
    void move(ToolContext &c, QPoint at) override;
    void release(ToolContext &c, QPoint at) override;
    void cancel(ToolContext &c, QPoint at) override;
    void abandon(ToolContext &c) override;

private:
    void eraseAll(ToolContext &c);
    void showCurve(ToolContext &c, int guides);
    void end(ToolContext &c);

    int stage_ = 0;  // 0 idle, 1 end point, 2 first control point, 3 second
    QPoint p0_, p3_, c1_, c2_;
};

}  // namespace vendrel
