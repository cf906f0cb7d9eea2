#include "programs/live/held_clock.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/platform.h"

namespace {

using namespace std::chrono_literals;

// The held time over readings given here: it stands still while held and
// goes on without a jump, the time held never counted, however often held;
// the program's clock reads it.
TEST(HeldClock, StandsStillWhileHeldAndGoesOnWithoutAJump) {
    const WallClock::time_point t0 = WallClock::now();
    HeldTime time;
    EXPECT_EQ(time.at(t0 + 5s), t0 + 5s) << "never held: the wall clock";
    time.hold(true, t0 + 10s);
    time.hold(true, t0 + 12s);  // a second hold changes nothing
    EXPECT_TRUE(time.held());
    EXPECT_EQ(time.at(t0 + 10s), t0 + 10s);
    EXPECT_EQ(time.at(t0 + 1h), t0 + 10s) << "stands still while held";

    time.hold(false, t0 + 60s);
    time.hold(false, t0 + 61s);  // a second release changes nothing
    EXPECT_FALSE(time.held());
    EXPECT_EQ(time.at(t0 + 60s), t0 + 10s) << "goes on from where it stood";
    EXPECT_EQ(time.at(t0 + 70s), t0 + 20s) << "the 50 s held are not counted";

    time.hold(true, t0 + 80s);
    time.hold(false, t0 + 90s);
    EXPECT_EQ(time.at(t0 + 100s), t0 + 40s) << "each hold's time is taken off";

    // The program's clock over it: in microseconds, standing still while held.
    EXPECT_EQ(plg_ClockTicksPerSecond(), 1000000);
    live_hold_clock(true);
    const long held = plg_Clock();
    EXPECT_TRUE(live_clock_held());
    EXPECT_EQ(plg_Clock(), held);
    live_hold_clock(false);
    EXPECT_FALSE(live_clock_held());
    EXPECT_GE(plg_Clock(), held);
}

}  // namespace
