#include "programs/live/held_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/platform.h"

namespace {

TEST(HeldClock, StandsStillWhileHeldAndGoesOnWithoutAJump) {
    using Wall = std::chrono::steady_clock;
    EXPECT_EQ(plg_ClockTicksPerSecond(), 1000000);
    live_hold_clock(true);
    live_hold_clock(true);  // a second hold changes nothing
    const long held = plg_Clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(plg_Clock(), held);
    EXPECT_TRUE(live_clock_held());

    const Wall::time_point released = Wall::now();
    live_hold_clock(false);
    const long after = plg_Clock();
    const long wall = long(std::chrono::duration_cast<std::chrono::microseconds>(Wall::now() - released).count());
    // It goes on from where it stood: never back, and no more than the wall
    // time since the release (the 50 ms held are not counted).
    EXPECT_GE(after, held);
    EXPECT_LE(after - held, wall + 1);
    EXPECT_FALSE(live_clock_held());
}

}  // namespace
