// The scene clock of the Win32 program: a monotonic wall clock in
// milliseconds since the program started.
#include <chrono>

#include "engine/platform.h"

namespace {
const std::chrono::steady_clock::time_point program_start = std::chrono::steady_clock::now();
}

long plg_Clock() {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                      program_start)
                    .count());
}

long plg_ClockTicksPerSecond() { return 1000; }
