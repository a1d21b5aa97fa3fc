// The Animation menu: the frame commands and playback.
#include "shell/commands/commands.h"

#include "resources/commands.h"

namespace vendrel {

namespace {

// What each command does comes with the frame commands; the guards hold now.
void notYet(const CommandCall &) {}

constexpr unsigned kFrames = NeedsPicture | Idle | NotPlaying;

const CommandRow kRows[] = {
    {IDM_FRAME_ADD, kFrames, notYet},
    {IDM_FRAME_INSERT, kFrames, notYet},
    {IDM_FRAME_DELETE, kFrames, notYet},
    {IDM_FRAME_COPY, kFrames, notYet},
    {IDM_FRAME_PREV, kFrames, notYet},
    {IDM_FRAME_NEXT, kFrames, notYet},
    {IDM_FRAME_GOTO, kFrames, notYet},
    // Playing an already playing picture does nothing, without a beep.
    {IDM_PLAY_ONCE, NeedsPicture | Idle, notYet},
    {IDM_PLAY_LOOP, NeedsPicture | Idle, notYet},
    {IDM_PLAY_BOUNCE, NeedsPicture | Idle, notYet},
    {IDM_STOP, NeedsPicture | Idle, notYet},
};

}  // namespace

std::span<const CommandRow> animationCommands() { return kRows; }

}  // namespace vendrel
