// The rules of playback and of Copy Frames, without a window: the frames a
// playing picture shows tick by tick, the player's timer, and which frames
// Copy Frames copies onto which.
#include "animation/framecopy.h"
#include "animation/player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vendrel;

namespace {

// The frames shown by `ticks` ticks from `start`, and the tick on which
// playback stopped (0 if it did not).
struct Played {
    std::vector<int> frames;
    int stoppedAt = 0;
};
// Feeds each step's frame and the direction flag into the next step. The flag starts at 0 in each
// run, so a bounce sets out forwards. Played once from frame 1 of 4, ticks 1 to 3 record 2, 3, 4
// and tick 4 only sets stoppedAt.
Played play(int mode, int start, int frameCount, int ticks) {
    Played run;
    uint8_t back = 0;
    int frame = start;
    for (int t = 1; t <= ticks && !run.stoppedAt; ++t) {
        const PlayStep s = nextPlayStep(mode, frame, frameCount, back);
        if (s.stop) {
            run.stoppedAt = t;
            break;
        }
        frame = s.frame;
        run.frames.push_back(frame);
    }
    return run;
}

TEST(Playback, FramesShownTickByTick) {
    struct Case {
        const char *name;
        int mode, start, count, ticks;
        std::vector<int> frames;
        int stoppedAt;
    };
    // A bounce over several frames shows each end frame once per turn, so 4 frames repeat after 6
    // ticks: 2, 3, 4, 3, 2, 1.
    const Case cases[] = {
        {"once 4 from 1 stops on the tick after frame 4", PLAY_ONCE, 1, 4, 8, {2, 3, 4}, 4},
        {"once from the middle", PLAY_ONCE, 3, 5, 8, {4, 5}, 3},
        {"once on the last frame stops at once", PLAY_ONCE, 3, 3, 8, {}, 1},
        {"loop 4 from 1", PLAY_LOOP, 1, 4, 9, {2, 3, 4, 1, 2, 3, 4, 1, 2}, 0},
        {"loop 2", PLAY_LOOP, 2, 2, 4, {1, 2, 1, 2}, 0},
        {"bounce 4 from 1", PLAY_BOUNCE, 1, 4, 10, {2, 3, 4, 3, 2, 1, 2, 3, 4, 3}, 0},
        {"bounce 2", PLAY_BOUNCE, 1, 2, 5, {2, 1, 2, 1, 2}, 0},
        {"bounce started on the last frame turns back", PLAY_BOUNCE, 3, 3, 5, {2, 1, 2, 3, 2}, 0},
        {"bounce started in the middle goes forward", PLAY_BOUNCE, 2, 3, 4, {3, 2, 1, 2}, 0},
        {"bounce of one frame stays", PLAY_BOUNCE, 1, 1, 3, {1, 1, 1}, 0},
        {"loop of one frame stays", PLAY_LOOP, 1, 1, 2, {1, 1}, 0},
        {"stopped stays", PLAY_STOPPED, 2, 3, 2, {2, 2}, 0},
    };
    for (const Case &c : cases) {
        const Played r = play(c.mode, c.start, c.count, c.ticks);
        EXPECT_EQ(r.frames, c.frames) << c.name;
        EXPECT_EQ(r.stoppedAt, c.stoppedAt) << c.name;
    }
}

// The direction lives in the caller's flag, so the same flag must go through a whole run. At frame
// 4 of 4 it becomes 1 and keeps frame 3 going down to 2; at frame 1 the step turns forwards and
// clears it.
TEST(Playback, BounceDirectionIsKeptInThePicture) {
    uint8_t back = 0;
    EXPECT_EQ(nextPlayStep(PLAY_BOUNCE, 4, 4, back).frame, 3);
    EXPECT_EQ(back, 1);
    EXPECT_EQ(nextPlayStep(PLAY_BOUNCE, 3, 4, back).frame, 2);
    EXPECT_EQ(nextPlayStep(PLAY_BOUNCE, 1, 4, back).frame, 2);
    EXPECT_EQ(back, 0);
}

TEST(Playback, EachFrameStaysForItsDelay) {
    // The ticks (of 32 ms) on which a frame's time is up, over 12 ticks,
    // for a delay in hundredths of a second.
    struct Case {
        int delay;
        std::vector<int> steps;
    };
    const Case cases[] = {
        {-1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},  // none read: every tick
        {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},   // shorter than a tick: one tick
        {3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {5, {2, 4, 5, 7, 8, 10, 11}},                    // 50 ms: 64, 128, 160, ... on average 50
        {10, {4, 7, 10}},                                // 100 ms: 128, 224 (carrying 28), 320
        {25, {8}},
    };
    for (const Case &c : cases) {
        // Time left over after a step is carried on: at delay 5, tick 2 reaches 64 ms and carries
        // 14, tick 4 reaches 78 and carries 28, so tick 5 is enough with 60. A new clock for each
        // row keeps one delay's rest out of the next.
        int clock = 0;
        std::vector<int> steps;
        for (int t = 1; t <= 12; ++t)
            if (frameTimeIsUp(clock, c.delay)) steps.push_back(t);
        EXPECT_EQ(steps, c.steps) << "delay " << c.delay;
    }
}

TEST(Player, TimerRunsExactlyWhileAPicturePlays) {
    int ticks = 0;
    Player player([&] { ++ticks; });
    EXPECT_FALSE(player.timerRunning());
    EXPECT_EQ(player.interval(), kAnimationPeriodMs);

    // start and stop return true only when they change which pictures play. The timer follows that
    // set: it runs from the first picture in until the last one out.
    EXPECT_TRUE(player.start(1));
    EXPECT_TRUE(player.timerRunning());
    EXPECT_FALSE(player.start(1)) << "a picture that plays is not counted twice";
    EXPECT_TRUE(player.start(2));
    EXPECT_EQ(player.playingCount(), 2);

    EXPECT_TRUE(player.stop(1));
    EXPECT_TRUE(player.timerRunning()) << "picture 2 still plays";
    EXPECT_FALSE(player.stop(1)) << "stopping twice counts once";
    EXPECT_EQ(player.playingCount(), 1);
    EXPECT_FALSE(player.stop(7));
    EXPECT_TRUE(player.timerRunning());

    EXPECT_TRUE(player.stop(2));
    EXPECT_FALSE(player.timerRunning());
    EXPECT_EQ(player.playingCount(), 0);

    // Called by hand with no picture playing. The count of 1 also shows that no start or stop
    // above ran the callback.
    player.tick();
    EXPECT_EQ(ticks, 1);
}

TEST(FrameCopy, Plans) {
    using Copies = std::vector<std::pair<int, int>>;
    // The last target frame is to + thru - from, and add is how far it passes count: 1 thru 3 to 4
    // of 3 ends at frame 6, so 3 frames are added. Copies are (source, target) pairs in order;
    // when to lies after from but not after thru, they run from the last frame down.
    struct Case {
        const char *name;
        int from, thru, to, count;
        int add;
        Copies copies;
    };
    const Case cases[] = {
        {"1 thru 2 to 2 of 2: one frame added, copied backwards", 1, 2, 2, 2, 1, {{2, 3}, {1, 2}}},
        {"2 thru 3 to 1 of 3: forwards", 2, 3, 1, 3, 0, {{2, 1}, {3, 2}}},
        {"1 thru 2 to 3 of 4: the dialog's start", 1, 2, 3, 4, 0, {{1, 3}, {2, 4}}},
        {"1 thru 1 to 2 of 1: one frame added", 1, 1, 2, 1, 1, {{1, 2}}},
        {"1 thru 3 to 4 of 3: behind the end", 1, 3, 4, 3, 3, {{1, 4}, {2, 5}, {3, 6}}},
        {"1 thru 3 to 2 of 4: overlap further on", 1, 3, 2, 4, 0, {{3, 4}, {2, 3}, {1, 2}}},
        {"3 thru 4 to 2 of 4: overlap further back", 3, 4, 2, 4, 0, {{3, 2}, {4, 3}}},
        {"to = from copies nothing", 2, 3, 2, 4, 0, {}},
        {"one frame onto itself", 1, 1, 1, 1, 0, {}},
    };
    for (const Case &c : cases) {
        const auto plan = planFrameCopy(c.from, c.thru, c.to, c.count);
        // An empty result means a refused range; a plan without copies, as for to = from, is still
        // a plan.
        ASSERT_TRUE(plan) << c.name;
        EXPECT_EQ(plan->framesToAdd, c.add) << c.name;
        EXPECT_EQ(plan->copies, c.copies) << c.name;
    }
}

TEST(FrameCopy, RangesTheDialogCannotGiveAreRefused) {
    struct Case {
        int from, thru, to, count;
    };
    // Frames count from 1, from may not pass thru, and thru may not pass count. The target may be
    // at most count + 1, directly behind the end, so 5 of 3 is refused where 4 of 3 is planned
    // above.
    const Case cases[] = {
        {0, 1, 1, 3}, {2, 1, 1, 3}, {1, 4, 1, 3}, {1, 2, 0, 3}, {1, 2, 5, 3}, {1, 1, 1, 0},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(planFrameCopy(c.from, c.thru, c.to, c.count))
            << c.from << " thru " << c.thru << " to " << c.to << " of " << c.count;
}

// Carrying a plan out on a list of frame contents gives the frames Copy promises:
// the copy never reads a frame it has already overwritten.
TEST(FrameCopy, CarriedOutOnContents) {
    struct Case {
        int from, thru, to;
        std::string before, after;
    };
    const Case cases[] = {
        {1, 2, 2, "ab", "aab"},
        {2, 3, 1, "abc", "bcc"},
        {1, 3, 2, "abcd", "aabc"},
        {2, 4, 1, "abcd", "bcdd"},
        {1, 2, 4, "abc", "abcab"},
        {1, 4, 2, "abcd", "aabcd"},
    };
    for (const Case &c : cases) {
        std::string frames = c.before;
        const auto plan = planFrameCopy(c.from, c.thru, c.to, int(frames.size()));
        ASSERT_TRUE(plan);
        // The added frames must exist before a copy writes to them. A '-' left in the result would
        // show a new frame that no copy filled.
        frames.append(size_t(plan->framesToAdd), '-');
        // Frame numbers start at 1, string positions at 0. "abcd" with 1 thru 3 to 2 goes abcc,
        // abbc, aabc; copying upwards would end as aaaa.
        for (auto [src, dst] : plan->copies) frames[size_t(dst - 1)] = frames[size_t(src - 1)];
        EXPECT_EQ(frames, c.after) << c.from << " thru " << c.thru << " to " << c.to << " of " << c.before;
    }
}

}  // namespace
