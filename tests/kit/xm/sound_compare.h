// Measures how alike two stereo renders sound.
#pragma once

#include <cstdint>
#include <vector>

namespace xmtest {

struct SoundMatch {
    int loud_windows = 0;    // 50 ms windows where the reference is above -40 dBFS
    int matched_windows = 0;  // of those, windows whose RMS is within 3 dB
    double worst_db = 0;      // largest RMS difference in a loud window
    double correlation = 0;   // of the mono mixdowns, over the whole render
};

SoundMatch compare_sound(const std::vector<int16_t>& reference, const std::vector<int16_t>& own, int rate);

}  // namespace xmtest
