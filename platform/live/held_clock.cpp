/*
 * A microsecond clock that can be held: finished holds are subtracted, and during a hold it reads
 * the moment the hold began. Held from 10 s to 14 s, it reads 11 s at 15 s.
 */
#include "platform/live/held_clock.h"

#include <chrono>

#include "engine/platform.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point program_start = Clock::now();
Clock::duration held_total{};
Clock::time_point held_since;
bool held = false;

long micros(Clock::duration d) { return long(std::chrono::duration_cast<std::chrono::microseconds>(d).count()); }

}  // namespace

void live_hold_clock(bool hold) {
    // A repeated hold must not move held_since, or the clock would jump forward.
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
    return micros(now - program_start - held_total);
}

long plg_ClockTicksPerSecond() { return 1000000; }
