// The Effects menu: Sinewave and Smooth, queued for the effects thread.
#include "shell/commands/commands.h"

#include "pictures/workers.h"
#include "resources/commands.h"
#include "shell/shell.h"

namespace vendrel {

namespace {

// A picture whose save or effect still runs takes no effect, without a beep.
void effect(const CommandCall &c) {
    if (c.picture->busy()) return;
    c.shell.queueEffect(*c.picture, c.id);
}

const CommandRow kRows[] = {
    {IDM_SINEWAVE, NeedsPicture, effect},
    {IDM_SMOOTH, NeedsPicture, effect},
};

}  // namespace

std::span<const CommandRow> effectCommands() { return kRows; }

}  // namespace vendrel
