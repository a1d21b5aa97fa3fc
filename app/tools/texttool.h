// Text: click the start of the baseline, click its direction, then enter the
// text, which is drawn with the main font along the baseline (an outline
// font turns with it; a bitmap font stays horizontal).
#pragma once

#include "tools/tool.h"

namespace vendrel {

class TextTool final : public Tool {
public:
    void move(ToolContext &c, QPoint at) override;
    void release(ToolContext &c, QPoint at) override;
    void cancel(ToolContext &c, QPoint at) override;

private:
    void render(ToolContext &c, const QString &text);

    bool active_ = false;
    QPoint start_, end_;
};

}  // namespace vendrel
