/*
 * One HeldTime, shared by the whole process, is changed by live_hold_clock and read by plg_Clock
 * in microseconds.
 */
#include "programs/live/held_clock.h"

#include "base/platform.h"

void HeldTime::hold(bool hold, WallClock::time_point now) {
    if (hold == held_) return;
    if (hold)
        held_since_ = now;
    else
        held_total_ += now - held_since_;
    held_ = hold;
}

WallClock::time_point HeldTime::at(WallClock::time_point now) const {
    // Held from 10 s to 14 s, a reading at 20 s gives 16 s.
    return (held_ ? held_since_ : now) - held_total_;
}

namespace {

HeldTime scene_time;

}  // namespace

void live_hold_clock(bool hold) { scene_time.hold(hold, WallClock::now()); }

bool live_clock_held() { return scene_time.held(); }

long plg_Clock() { return ticks_since_start<std::chrono::microseconds>(scene_time.at(WallClock::now())); }

long plg_ClockTicksPerSecond() { return 1000000; }
