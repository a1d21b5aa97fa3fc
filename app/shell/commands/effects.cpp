// The Effects menu: a command for each effect row, queued for the effects
// thread.
#include "shell/commands/commands.h"

#include "pictures/workers.h"
#include "shell/shell.h"

namespace vendrel {

namespace {

// A picture whose save or effect still runs takes no effect, without a beep.
void effect(const CommandCall &c) {
    if (c.picture->busy()) return;
    c.shell.queueEffect(*c.picture, c.id);
}

}  // namespace

std::vector<CommandRow> effectCommands(std::span<const effects::EffectRow> effects) {
    std::vector<CommandRow> rows;
    for (const effects::EffectRow &row : effects) rows.push_back({row.command, NeedsPicture, effect});
    return rows;
}

}  // namespace vendrel
