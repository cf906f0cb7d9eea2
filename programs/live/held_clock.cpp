#include "programs/live/held_clock.h"

#include "base/platform.h"
#include "platform/common/wall_clock.h"

namespace {

using Clock = WallClock;
Clock::duration held_total{};
Clock::time_point held_since;
bool held = false;

}  // namespace

void live_hold_clock(bool hold) {
    if (hold == held) return;
    if (hold)
        held_since = Clock::now();
    else
        held_total += Clock::now() - held_since;
    held = hold;
}

bool live_clock_held() { return held; }

long plg_Clock() {
    const Clock::time_point now = held ? held_since : Clock::now();
    return ticks_since_start<std::chrono::microseconds>(now - held_total);
}

long plg_ClockTicksPerSecond() { return 1000000; }
