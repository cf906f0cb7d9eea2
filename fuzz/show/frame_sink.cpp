// What the platform shows, for the show target: nothing is written. Every
// shown frame is read in full, so a frame smaller than its surface claims is
// caught by the sanitizers; the music is dropped.
#include "fuzz/show/frame_sink.h"

namespace {

// Kept where the optimiser cannot drop the reads that make it.
volatile uint32_t frame_sum;

}  // namespace

void FrameSink::frame_shown(const uint8_t* pixels, int width, int height) {
    const uint32_t* palette = headless::state().palette;
    uint32_t sum = 0;
    for (int64_t i = 0; i < int64_t(width) * height; ++i) sum = sum * 31 + palette[pixels[i]];
    frame_sum = sum;
}
