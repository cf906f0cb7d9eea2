// The scene clock of the Win32 program: the wall clock in milliseconds since
// the program started.
#include "base/platform.h"
#include "platform/common/wall_clock.h"

long plg_Clock() { return ticks_since_start<std::chrono::milliseconds>(); }

long plg_ClockTicksPerSecond() { return 1000; }
