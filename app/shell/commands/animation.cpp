// The Animation menu: the frame commands and playback.  The frame
// operations themselves (and their titles) are the animation layer's.
#include "shell/commands/commands.h"

#include "animation/frameops.h"
#include "resources/commands.h"
#include "shell/shell.h"
#include "shell/statusbar.h"
#include "support/person.h"

namespace vendrel {

namespace {

// A frame that could not be made.
void reportNoMemory(Shell &shell, FrameChange change) {
    // Other results pass in silence, so callers can hand over whatever the frame operation
    // returned.
    if (change != FrameChange::NoMemory) return;
    person().messageBox(shell.mainWindowWidget(), BoxKind::Information, QStringLiteral("Error Notification"),
                        QStringLiteral("Error allocating Frame structure."));
}

void add(const CommandCall &c) {
    // Read at each call, so a changed setting counts from the next added frame.
    const bool copyLast = c.shell.tools().settingsFlags & SET_COPY_LAST_FRAME;
    reportNoMemory(c.shell, addFrame(*c.picture, copyLast));
}

void insert(const CommandCall &c) { reportNoMemory(c.shell, insertFrame(*c.picture)); }

void remove(const CommandCall &c) { deleteFrame(*c.picture); }

void copy(const CommandCall &c) {
    Picture &p = *c.picture;
    // The count is tested first, so a picture with one frame never opens the dialog.
    if (p.frames().count() <= 1 || !copyFramesDialog(c.shell, p)) return;
    // The dialog leaves its answer in the command state, where it also serves as the next start
    // value.
    const CopyRange r = commandState(c.shell).copyRange;
    reportNoMemory(c.shell, copyFrames(p, r.from, r.thru, r.to));
}

void previous(const CommandCall &c) {
    // Frame numbers start at 1: from frame 3 this goes to 2, on frame 1 it does nothing.
    if (c.picture->frames().currentNumber() > 1) goToFrame(*c.picture, c.picture->frames().currentNumber() - 1);
}

void next(const CommandCall &c) {
    // The last number equals the count, so on frame 5 of 5 nothing happens; there is no wrap to
    // the first.
    if (c.picture->frames().currentNumber() < c.picture->frames().count()) goToFrame(*c.picture, c.picture->frames().currentNumber() + 1);
}

void goTo(const CommandCall &c) {
    Picture &p = *c.picture;
    if (p.frames().count() <= 1 || !gotoFrameDialog(c.shell, p)) return;
    goToFrame(p, commandState(c.shell).chosenFrame);
}

void properties(const CommandCall &c) {
    Picture &p = *c.picture;
    Frame *current = p.frames().current();
    FrameTiming timing;
    // Without a current frame the dialog must not run, as it is passed the frame by reference.
    if (!current || !framePropertiesDialog(c.shell, *current, timing)) return;
    if (timing.allFrames) setAllFrameDelays(p, timing.delay);
    else current->delay = timing.delay;
}

void play(const CommandCall &c) {
    // Any identifier but the first two means bounce, so callers must pass one of the three play
    // commands.
    const int mode = c.id == cmd::PlayOnce ? PLAY_ONCE : c.id == cmd::PlayLoop ? PLAY_LOOP : PLAY_BOUNCE;
    if (!startPlayback(*c.picture, c.shell.player(), mode)) return;
    const char *text = mode == PLAY_ONCE ? "Playing once" : mode == PLAY_LOOP ? "Playing loop" : "Playing bounce";
    // Pushed only when playback really started, so that stop has one text to pop for each start.
    if (StatusBar *s = c.shell.statusBar()) s->pushStatus(QString::fromUtf8(text));
}

void stop(const CommandCall &c) {
    // The result guards the pop: stopping a picture that is not playing must not remove someone
    // else's status text.
    if (stopPlayback(*c.picture, c.shell.player()))
        if (StatusBar *s = c.shell.statusBar()) s->popStatus();
}

// Space: a picture that plays stops, one that does not plays in a loop.
void playOrStop(const CommandCall &c) {
    // The call is rebuilt with cmd::PlayLoop because play would take cmd::PlayOrStop for bounce.
    if (c.picture->playing()) stop(c);
    else play({c.shell, c.picture, cmd::PlayLoop});
}

constexpr unsigned kFrames = NeedsPicture | Idle | NotPlaying;
// What changes frames waits for a save, which may be reading them.
constexpr unsigned kFrameChanges = kFrames | NotBusy;

// Moving between frames is allowed during a save; changing frames or their delays is not.
const CommandRow kRows[] = {
    {cmd::AddFrame, kFrameChanges, add},
    {cmd::InsertFrame, kFrameChanges, insert},
    {cmd::DeleteFrame, kFrameChanges, remove},
    {cmd::CopyFrames, kFrameChanges, copy},
    {cmd::PreviousFrame, kFrames, previous},
    {cmd::NextFrame, kFrames, next},
    {cmd::GoToFrame, kFrames, goTo},
    {cmd::FrameProperties, kFrameChanges, properties},
    // Playing an already playing picture does nothing, without a beep.
    {cmd::PlayOnce, NeedsPicture | Idle, play},
    {cmd::PlayLoop, NeedsPicture | Idle, play},
    {cmd::PlayBounce, NeedsPicture | Idle, play},
    {cmd::Stop, NeedsPicture | Idle, stop},
    {cmd::PlayOrStop, NeedsPicture | Idle, playOrStop},
};

}  // namespace

std::span<const CommandRow> animationCommands() { return kRows; }

}  // namespace vendrel
