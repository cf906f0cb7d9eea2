// Renders a module with libxmp in FastTracker 2 mode and with the project's
// player, the same way, so tests and the benchmark can compare the two.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xmtest {

constexpr int kRate = 44100;

struct RowStart {
    uint64_t sample;  // output frame where the row starts
    int order;
    int row;
    bool operator==(const RowStart&) const = default;
};

struct Render {
    std::vector<int16_t> pcm;       // stereo frames
    std::vector<RowStart> timeline;  // one entry per row change
    int pass_ms = 0;                 // libxmp's estimate of one pass of the song
};

// Milliseconds of one pass of the song as libxmp estimates it, 0 when it
// refuses the module.
int libxmp_pass_ms(const std::vector<uint8_t>& module);

// Renders `frames` frames; an empty result with `error` set when libxmp
// refuses the module.
Render render_libxmp(const std::vector<uint8_t>& module, size_t frames, std::string& error);
Render render_own(const std::vector<uint8_t>& module, size_t frames, std::string& error);

std::vector<uint8_t> read_file(const std::string& path);

}  // namespace xmtest
