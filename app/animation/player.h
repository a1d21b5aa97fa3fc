// Playback: how a playing picture moves from frame to frame, and the one
// player of the program, which knows the pictures that play and keeps the
// animation timer running exactly while there is at least one.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <set>

namespace vendrel {

// A picture's playMode.
enum PlayMode : uint8_t { PLAY_STOPPED = 0, PLAY_ONCE = 1, PLAY_LOOP = 2, PLAY_BOUNCE = 3 };

// One tick of playback on a picture showing frame `frame` of `frameCount`:
// the frame to show next, and whether playback ends instead (Play Once on
// its last frame).  `bounceBack` is the picture's direction while bouncing
// (0 forward, 1 backward) and is updated.
struct PlayStep {
    int frame = 0;
    bool stop = false;
};
PlayStep nextPlayStep(int playMode, int frame, int frameCount, uint8_t &bounceBack);

// The animation timer's period.
constexpr int kAnimationPeriodMs = 32;
// The period in hundredths of a second, rounded: the delay a frame without
// one is shown with in a dialog and saved with in a file.
constexpr int kTickDelay = (kAnimationPeriodMs + 5) / 10;

// One tick of the timer on a frame shown for `elapsedMs` so far whose delay
// is `delayCs` hundredths of a second (none, or 0: one tick): whether its
// time is up.  The clock is advanced by the tick, and when the time is up it
// keeps what the tick went beyond the delay, so that frames keep their
// rate on average; a delay shorter than the tick lasts one tick.
bool frameTimeIsUp(int &elapsedMs, int delayCs);

class Player : public QObject {
    Q_OBJECT
public:
    // `onTick` runs on every tick of the timer (it steps every playing picture).
    explicit Player(std::function<void()> onTick, QObject *parent = nullptr);

    // Counts the picture `id` as playing; the timer starts with the first.
    // False if it already plays.
    bool start(uint64_t id);
    // Counts it as stopped (a Stop, the end of Play Once, or its window
    // closing); the timer stops with the last.  False if it did not play.
    bool stop(uint64_t id);
    bool plays(uint64_t id) const { return playing_.count(id) != 0; }
    int playingCount() const { return int(playing_.size()); }
    // Whether the timer runs (or, driven by hand, would run).
    bool timerRunning() const { return byHand_ ? !playing_.empty() : timer_.isActive(); }
    int interval() const { return timer_.interval(); }

    // What the timer does on every tick; tests call it instead of waiting.
    void tick();
    // Tests: the timer never starts, so only tick() steps the pictures and a
    // slow machine cannot slip an extra step in while events are handled.
    void driveByHand();

private:
    std::function<void()> onTick_;
    std::set<uint64_t> playing_;
    QTimer timer_;
    bool byHand_ = false;
};

}  // namespace vendrel
