// Straight line and polyline: click the start, move, click the end.  The
// polyline commits each segment and goes on from its end until button 2.
#pragma once

#include "tools/tool.h"

namespace vendrel {

class LineTool final : public Tool {
public:
    explicit LineTool(bool polyline) : polyline_(polyline) {}
    void move(ToolContext &c, QPoint at) override;
    void release(ToolContext &c, QPoint at) override;
    void cancel(ToolContext &c, QPoint at) override;

private:
    bool polyline_;
    bool active_ = false;
    QPoint start_, end_;
};

}  // namespace vendrel
