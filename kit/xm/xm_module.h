// An extended module (XM, version 0x0104) held in memory: song settings,
// order list, unpacked patterns and instruments with decoded samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrin::xm {

constexpr int kMaxChannels = 64;
constexpr int kNoteOff = 97;  // the key-off note of a pattern cell

struct Cell {
    uint8_t note = 0;        // 1 ... 96 (1 = C-0), kNoteOff, 0 none
    uint8_t instrument = 0;  // 1-based, 0 none
    uint8_t volume = 0;      // volume column byte, 0 none
    uint8_t effect = 0;
    uint8_t param = 0;
};

struct Pattern {
    int rows = 64;
    std::vector<Cell> cells;  // rows * channels, row after row
};

struct Envelope {
    struct Point {
        int tick = 0;
        int value = 0;  // 0 ... 64
    };
    Point points[12];
    int count = 0;
    int sustain = 0;
    int loop_start = 0;
    int loop_end = 0;
    bool on = false;
    bool sustain_on = false;
    bool loop_on = false;
};

enum class LoopType : uint8_t { kNone, kForward, kPingPong };

struct Sample {
    // Decoded sample values, followed by guard values so that linear
    // interpolation may always read one past the last playable index.
    std::vector<int16_t> data;
    int length = 0;  // playable frames
    int loop_start = 0;
    int loop_length = 0;
    LoopType loop = LoopType::kNone;
    int volume = 64;    // 0 ... 64
    int finetune = 0;   // -128 ... 127
    int panning = 128;  // 0 ... 255
    int relative_note = 0;
    std::string name;
};

struct Instrument {
    std::string name;
    uint8_t keymap[96] = {};  // note -> sample index
    Envelope volume_envelope;
    Envelope panning_envelope;
    int vibrato_type = 0;
    int vibrato_sweep = 0;
    int vibrato_depth = 0;
    int vibrato_rate = 0;
    int fadeout = 0;
    std::vector<Sample> samples;
};

struct Module {
    std::string name;
    std::string tracker;
    int channels = 0;
    int restart = 0;
    bool linear_periods = true;
    int speed = 6;    // ticks per row
    int tempo = 125;  // beats per minute
    std::vector<uint8_t> orders;
    std::vector<Pattern> patterns;
    std::vector<Instrument> instruments;
};

// The speed and tempo of a song's header that a player takes, as libxmp
// (which the Linux programs play with) takes them: a speed of 0-31, where 0
// plays as kSpeedOfZero, and a tempo of 32-255.
constexpr bool playable_timing(int speed, int tempo) { return speed >= 0 && speed <= 31 && tempo >= 32 && tempo <= 255; }
constexpr int kSpeedOfZero = 6;

// Parses an XM file. On failure returns false and sets `reason` to a short
// sentence saying what is wrong; `out` is then unspecified.
bool load_module(const uint8_t* data, size_t size, Module& out, std::string& reason);

}  // namespace kestrin::xm
