// The scene clock: a monotonic wall clock in microseconds since the program
// started, so scene time follows the music rather than the processor load.
#include <chrono>

#include "engine/platform.h"

namespace {
const std::chrono::steady_clock::time_point program_start = std::chrono::steady_clock::now();
}

long plg_Clock() {
    return long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                      program_start)
                    .count());
}

long plg_ClockTicksPerSecond() { return 1000000; }
