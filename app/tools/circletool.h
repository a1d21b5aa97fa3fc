// Circle and ellipse: click the centre, click again to fix the radius (or
// the two axes), or drag from the centre; with Shift the ellipse is a
// circle.
#pragma once

#include "resources/commands.h"
#include "tools/shapetool.h"

namespace vendrel {

class CircleTool final : public ShapeTool {
public:
    explicit CircleTool(bool ellipse) : ShapeTool(ellipse ? TOOL_ELLIPSE : TOOL_CIRCLE, 3), ellipse_(ellipse) {}
    void move(ToolContext &c, QPoint at) override;
    void press(ToolContext &c, QPoint at) override;
    void release(ToolContext &c, QPoint at) override;
    void cancel(ToolContext &c, QPoint at) override;

private:
    void erase(ToolContext &c);
    // The arc's two axes for a pointer position (equal, the longer, when
    // constrained).
    QPoint axesFor(QPoint at, bool constrain) const;
    bool ellipse_;
    QPoint centre_, last_;
    int radius_ = 0;
};

}  // namespace vendrel
