// The programs' scene clock: a monotonic wall clock counted from the
// program's start, so scene time follows the music rather than the processor
// load. Each program gives it in its own ticks.
#pragma once

#include <chrono>

using WallClock = std::chrono::steady_clock;

// The clock's reading as the program's statics are made.
inline const WallClock::time_point program_start = WallClock::now();

// Time `t` since the program's start, in whole `Ticks`.
template <class Ticks>
long ticks_since_start(WallClock::time_point t = WallClock::now()) {
    return long(std::chrono::duration_cast<Ticks>(t - program_start).count());
}
