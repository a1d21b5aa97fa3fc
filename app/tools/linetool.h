// Straight line and polyline: click the start, move, click the end, or drag
// from the start to the end; with Shift the line keeps to multiples of 45
// degrees.  The polyline commits each segment and goes on from its end until
// button 2; a wide solid polyline's corners are joined as one stroke's are.
#pragma once

#include "resources/commands.h"
#include "tools/shapetool.h"

#include <optional>

namespace vendrel {

class LineTool final : public ShapeTool {
public:
    explicit LineTool(bool polyline) : ShapeTool(polyline ? TOOL_POLYLINE : TOOL_LINE, 2), polyline_(polyline) {}
    void move(ToolContext &c, QPoint at) override;
    void press(ToolContext &c, QPoint at) override;
    void release(ToolContext &c, QPoint at) override;
    void cancel(ToolContext &c, QPoint at) override;

private:
    bool polyline_;
    QPoint start_, end_;
    // Where the polyline's last segment came from to start_, once it has one.
    std::optional<QPoint> cameFrom_;
};

}  // namespace vendrel
