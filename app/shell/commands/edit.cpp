// The Edit menu: Clear, Cut, Copy, Paste, and the selection mode.
#include "shell/commands/commands.h"

#include "resources/commands.h"

namespace vendrel {

namespace {

// What each command does comes with the edit commands; the guards hold now.
void notYet(const CommandCall &) {}

const CommandRow kRows[] = {
    {IDM_CLEAR, NeedsPicture | Idle | NotPlaying, notYet},
    {IDM_CUT, NeedsPicture | Idle | NotPlaying, notYet},
    {IDM_COPY, NeedsPicture | Idle | NotPlaying, notYet},
    {IDM_PASTE, NeedsPicture | Idle | NotPlaying, notYet},
    {IDM_ENTIRE, 0, notYet},
    {IDM_REGION, 0, notYet},
};

}  // namespace

std::span<const CommandRow> editCommands() { return kRows; }

}  // namespace vendrel
