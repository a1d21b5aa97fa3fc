// The Effects menu: Sinewave and Smooth.
#include "shell/commands/commands.h"

#include "resources/commands.h"

namespace vendrel {

namespace {

// Queueing the effect comes with the effects (a busy picture then does
// nothing, without a beep).
void notYet(const CommandCall &) {}

const CommandRow kRows[] = {
    {IDM_SINEWAVE, NeedsPicture, notYet},
    {IDM_SMOOTH, NeedsPicture, notYet},
};

}  // namespace

std::span<const CommandRow> effectCommands() { return kRows; }

}  // namespace vendrel
