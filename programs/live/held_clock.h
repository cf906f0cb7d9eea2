// The live player's scene clock: the wall clock less the time it was held,
// so pausing stops scene time together with the music.
#pragma once

// Holds (true) or releases (false) the clock; repeated calls change nothing.
void live_hold_clock(bool held);
bool live_clock_held();
