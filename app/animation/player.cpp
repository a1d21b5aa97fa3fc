/*
 * Computes playback steps and runs the timer that asks for them. nextPlayStep and frameTimeIsUp
 * keep no state: direction and elapsed time belong to the caller and are updated through
 * references. Player makes one callback a tick, however many pictures play.
 */
#include "animation/player.h"

#include <algorithm>

namespace vendrel {

PlayStep nextPlayStep(int playMode, int frame, int frameCount, uint8_t &bounceBack) {
    switch (playMode) {
    case PLAY_ONCE:
        if (frame >= frameCount) return {frame, true};
        return {frame + 1, false};
    case PLAY_LOOP:
        return {frame >= frameCount ? 1 : frame + 1, false};
    case PLAY_BOUNCE:
        if (frameCount < 2) return {frame, false};
        if (frame <= 1) {
            bounceBack = 0;
            return {2, false};
        }
        if (frame >= frameCount) {
            // Turn back at the last frame.
            bounceBack = 1;
            return {frameCount - 1, false};
        }
        // Between the ends the stored direction decides: 3 frames run 1, 2, 3, 2, 1, 2.
        return {bounceBack ? frame - 1 : frame + 1, false};
    default:
        return {frame, false};
    }
}

bool frameTimeIsUp(int &elapsedMs, int delayCs) {
    const int due = delayCs > 0 ? delayCs * 10 : kAnimationPeriodMs;
    elapsedMs += kAnimationPeriodMs;
    if (elapsedMs < due) return false;
    // With delay 5 (50 ms) the clock reaches 64 and keeps 14. The cap of one tick matters when a
    // delay is shortened while its frame is shown.
    elapsedMs = due <= kAnimationPeriodMs ? 0 : std::min(elapsedMs - due, kAnimationPeriodMs);
    return true;
}

Player::Player(std::function<void()> onTick, QObject *parent)
    : QObject(parent), onTick_(std::move(onTick)) {
    timer_.setInterval(kAnimationPeriodMs);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Player::tick);
}

bool Player::start(uint64_t id) {
    if (!playing_.insert(id).second) return false;
    if (!byHand_ && !timer_.isActive()) timer_.start();
    return true;
}

bool Player::stop(uint64_t id) {
    if (playing_.erase(id) == 0) return false;
    if (playing_.empty()) timer_.stop();
    return true;
}

void Player::driveByHand() {
    byHand_ = true;
    timer_.stop();
}

void Player::tick() {
    if (onTick_) onTick_();
}

}  // namespace vendrel
