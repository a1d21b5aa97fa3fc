// Triangle: click three vertices.  Button 2 steps back one vertex.
#pragma once

#include "tools/tool.h"

namespace vendrel {

class TriangleTool final : public Tool {
public:
    void move(ToolContext &c, QPoint at) override;
    void release(ToolContext &c, QPoint at) override;
    void cancel(ToolContext &c, QPoint at) override;

private:
    void showFirstEdge(ToolContext &c);
    void end(ToolContext &c);

    int stage_ = 0;  // 0 idle, 1 second vertex, 2 third vertex
    QPoint v1_, v2_, moving_;
};

}  // namespace vendrel
