// The capture's outputs for the show target: nothing is written. Every shown
// frame is read in full, so a frame smaller than its surface claims is caught
// by the sanitizers; the music and the progress lines are dropped.
#include <cstdint>
#include <string>

#include "programs/capture/capture.h"

namespace capture {

namespace {

// Kept where the optimiser cannot drop the reads that make it.
volatile uint32_t frame_sum;

}  // namespace

void music_heard(const int16_t*, int) {}

void frame_shown(const uint8_t* pixels, int width, int height) {
    uint32_t sum = 0;
    for (int64_t i = 0; i < int64_t(width) * height; ++i) sum = sum * 31 + state().palette[pixels[i]];
    frame_sum = sum;
}

bool sheet_write(const std::string&) { return true; }
void progress(int64_t) {}
void progress_clear() {}
void report_switch(int64_t, char) {}

}  // namespace capture
