// The scene clock of the Linux program: the wall clock in microseconds since
// the program started.
#include "base/platform.h"
#include "platform/common/wall_clock.h"

long plg_Clock() { return ticks_since_start<std::chrono::microseconds>(); }

long plg_ClockTicksPerSecond() { return 1000000; }
