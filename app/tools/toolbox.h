// One object of every tool, made from the tool rows, and the routing of a
// picture window's events to the current one.
#pragma once

#include "tools/registry.h"
#include "tools/toolcontext.h"

#include <map>
#include <memory>
#include <span>

namespace vendrel {

class ToolBox {
public:
    explicit ToolBox(std::span<const ToolRow> rows = toolRegistry());

    Tool *tool(int code) const;
    // Puts another object in a tool's place (tests observe routing this way).
    void install(int code, std::unique_ptr<Tool> tool);

    // Hands an event at window point `at` to the tool `code` if its row
    // takes it; true if it was handed.
    bool route(int code, ToolContext &context, int event, QPoint at);

private:
    std::span<const ToolRow> rows_;
    std::map<int, std::unique_ptr<Tool>> tools_;
};

}  // namespace vendrel
