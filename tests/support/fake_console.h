// A recording console layer (PTC_*), for testing the real video layer above
// it; the music, clock and traits are the headless platform's.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct VideoBitmap;

namespace fakeconsole {

struct State {
    std::vector<std::string> calls;   // "PTC_Init(640,480,Vantor 2k)", "PTC_SetPal", "PTC_Blit", ...
    std::deque<int> keys;             // PTC_Kbhit hands these out, then 0
    std::vector<uint32_t> last_pal;   // colours given to the last PTC_SetPal
    VideoBitmap* last_pal_bitmap = nullptr;
    VideoBitmap* last_blit = nullptr;
};

State& state();
void reset();

}  // namespace fakeconsole
