// Circle and ellipse: click the centre, click again to fix the radius (or
// the two axes).
#pragma once

#include "resources/commands.h"
#include "tools/shapetool.h"

namespace vendrel {

class CircleTool final : public ShapeTool {
public:
    explicit CircleTool(bool ellipse) : ShapeTool(ellipse ? TOOL_ELLIPSE : TOOL_CIRCLE, 3), ellipse_(ellipse) {}
    void move(ToolContext &c, QPoint at) override;
    void release(ToolContext &c, QPoint at) override;
    void cancel(ToolContext &c, QPoint at) override;

private:
    void erase(ToolContext &c);
    // The arc's two axes for a pointer position.
    QPoint axesFor(QPoint at) const;
    bool ellipse_;
    QPoint centre_, last_;
    int radius_ = 0;
};

}  // namespace vendrel
