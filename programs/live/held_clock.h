// The live player's scene clock: the wall clock less the time it was held,
// so pausing stops scene time together with the music.
#pragma once

#include "platform/common/wall_clock.h"

// Holds (true) or releases (false) the clock; repeated calls change nothing.
void live_hold_clock(bool held);
bool live_clock_held();

// The held time over readings of the wall clock given by the caller: what
// live_hold_clock and plg_Clock keep, apart from the wall clock they read.
class HeldTime {
public:
    // Holds or releases at `now`; a second hold or release changes nothing.
    void hold(bool hold, WallClock::time_point now);
    bool held() const { return held_; }
    // The scene's time at `now`: `now` less the time held before it, and
    // the moment of the hold while held.
    WallClock::time_point at(WallClock::time_point now) const;

private:
    WallClock::duration held_total_{};
    WallClock::time_point held_since_;
    bool held_ = false;
};
