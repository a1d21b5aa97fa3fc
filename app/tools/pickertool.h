// Colour picker: a click takes the drawing colour from the picture's pel
// under the pointer (its palette index, or its RGB colour at 24 bits), and
// the Colours window shows it.  Ctrl+click picks with any tool.
#pragma once

#include "tools/tool.h"

namespace vendrel {

class PickerTool final : public Tool {
public:
    void release(ToolContext &c, QPoint at) override;
};

}  // namespace vendrel
