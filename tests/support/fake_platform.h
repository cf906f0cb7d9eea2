// The recording platform for unit tests: stand-ins for the video layer, the
// music layer, the clock and the traits that record what the core asks and
// answer as a test says, over the headless platform's console
// (libraries/headless: surfaces in memory) and the programs' palette read.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/platform.h"

struct GfxBitmap;
struct PlatformTraits;

namespace fake {

struct State {
    std::vector<std::string> calls;  // e.g. "video_Init(640,480)", "MUSIC_play"
    std::deque<int> keys;            // video_Kbhit hands these out, then 0
    std::deque<int> syncs;           // MUSIC_sync hands these out, then repeats the last
    int last_sync = 0;
    // MUSIC_cues: how often it was called and what it was last handed
    // (cues_given false for a null pointer).
    int cues_calls = 0;
    bool cues_given = false;
    SceneCues cues{};
    // MUSIC_query's answers; unset, those of a silent song.
    std::function<double(const MusicQuery&)> on_query;
    long clock = 0;                  // plg_Clock's reading
    long ticks_per_second = 1000000;
    int kbhits_without_keys = 0;
    int escape_after = 100000;       // a test that forgets Escape ends, not hangs
    // Called on every video_Blit with the frame, palette, changed and shade.
    std::function<void(GfxBitmap*, const uint8_t*, int, int)> on_blit;
    // The program the core runs as: kestrin-x11's unless a test picks the
    // Win32 program's (platform/common/program_traits.h).
    const PlatformTraits* traits;
    State();
};

State& state();
void reset();
// Surfaces created and not destroyed.
int live_surfaces();
// Calls whose name starts with `prefix`, in order.
std::vector<std::string> calls_starting(const std::string& prefix);

}  // namespace fake
