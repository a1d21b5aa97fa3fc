// The region tool, lent by the Clear, Cut and Copy commands in region mode:
// click one corner, click the opposite one (or drag from one to the other),
// and the pending operation is
// carried out on the picture's pels between them.  The tool that was current
// is given back at the end.
#pragma once

#include "tools/tool.h"

#include <QRect>

namespace vendrel {

class RegionTool final : public Tool {
public:
    void move(ToolContext &c, QPoint at) override;
    void press(ToolContext &c, QPoint at) override;
    void release(ToolContext &c, QPoint at) override;
    void cancel(ToolContext &c, QPoint at) override;

    // The picture rectangle a dragged region stands for: the window corners
    // sorted, moved by the view and limited to the picture.
    static QRect pictureArea(const ToolContext &c, QPoint corner1, QPoint corner2);

private:
    void carryOut(ToolContext &c);
    void end(ToolContext &c);

    bool active_ = false;
    bool dragging_ = false;  // from the press that gave the first corner to its release
    QPoint pressedAt_;
    QPoint anchor_, corner_;
};

}  // namespace vendrel
