// The frame operations of a picture: add, insert, delete, go to, copy, and
// the steps of playback.  Each is one whole change of the frame list (a
// change history can record it as one step), keeps the list's record in
// step, shows the current frame by selecting its bitmap and repainting (no
// pixels are copied to move between frames) and sets the title
// "[%d/%d] %s".  A picture without frames is left alone by all of them.
#pragma once

#include "animation/player.h"
#include "pictures/picture.h"

namespace vendrel {

enum class FrameChange {
    Done,
    Unchanged,  // nothing to do: no frames, one frame, a number out of range
    NoMemory,   // a frame could not be made; the picture is as before
};

// Adds a frame behind the last and shows it: blank (colour 0), or a copy of
// the last frame with `copyLast`.
FrameChange addFrame(Picture &p, bool copyLast);
// Inserts a blank frame in front of the current one and shows it under the
// current number; the frames from there on move up by one.
FrameChange insertFrame(Picture &p);
// Deletes the current frame (never the only one) and shows the frame that
// takes its number, or the new last frame.
FrameChange deleteFrame(Picture &p);
// Shows frame `number`.
FrameChange goToFrame(Picture &p, int number);
// Copies frames from..thru onto the frames from `to` on, whole bitmaps,
// through the picture's door for pixel changes, after adding the frames
// needed behind the last.  The current frame stays current.  NoMemory when
// not all frames could be added: those that could stay, nothing is copied.
FrameChange copyFrames(Picture &p, int from, int thru, int to);

// Moves frame `from` to position `to` (1 .. count) as one step; the frame
// shown stays shown.
FrameChange moveFrame(Picture &p, int from, int to);
// Puts a copy of frame `number` (with its delay) right after it and shows it.
FrameChange duplicateFrame(Picture &p, int number);

// Every frame shown `delay` hundredths of a second.
void setAllFrameDelays(Picture &p, int delay);

// Playback.  startPlayback: the picture plays in `mode` (PLAY_ONCE, PLAY_LOOP,
// PLAY_BOUNCE) unless it already plays or has fewer than two frames.
// stopPlayback: it stops if it plays (also for a window being closed).
// stepPlayback: one tick: shows the next frame, or stops a Play Once on its
// last frame.  Each is true when the picture started or stopped.
bool startPlayback(Picture &p, Player &player, int mode);
bool stopPlayback(Picture &p, Player &player);
bool stepPlayback(Picture &p, Player &player);

// Sets the picture's title "[%d/%d] %s".
void showFrameTitle(Picture &p);

}  // namespace vendrel
