// A small writer for FastTracker-2 style extended modules: header, order
// list, patterns packed cell by cell, instruments with one sample each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gen {

struct XmCell {
    uint8_t note = 0;        // 1 ... 96 (1 = C-0), 97 key off, 0 none
    uint8_t instrument = 0;  // 1-based, 0 none
    uint8_t volume = 0;      // volume column byte (0x10 + 0 ... 64), 0 none
    uint8_t effect = 0;
    uint8_t param = 0;
};

struct XmPattern {
    int rows = 64;
    int channels = 0;
    std::vector<XmCell> cells;  // rows * channels, row after row

    XmPattern(int rows_, int channels_) : rows(rows_), channels(channels_), cells(size_t(rows_) * channels_) {}
    XmCell& at(int row, int channel) { return cells[size_t(row) * channels + channel]; }
};

struct XmEnvelopePoint {
    uint16_t tick;
    uint16_t value;  // 0 ... 64
};

struct XmInstrument {
    std::string name;
    std::vector<int16_t> sample;  // signed samples, stored as 8-bit unless wide
    bool wide = false;            // 16-bit sample data
    int loop_start = 0;           // in samples; loop_length 0 means no loop
    int loop_length = 0;
    bool ping_pong = false;  // the loop bounces instead of restarting
    int volume = 64;
    int finetune = 0;
    int relative_note = 0;
    int panning = 128;
    std::vector<XmEnvelopePoint> envelope;  // volume envelope, empty = off
    int sustain_point = -1;                 // index into envelope, -1 none
    int loop_first = -1;                    // envelope loop points, -1 none
    int loop_last = -1;
    std::vector<XmEnvelopePoint> panning_envelope;  // 0 ... 64, 32 centre; empty = off
    int fadeout = 0;
    int vibrato_type = 0;  // automatic vibrato
    int vibrato_sweep = 0;
    int vibrato_depth = 0;
    int vibrato_rate = 0;
};

struct XmSong {
    std::string name;
    int channels = 8;
    int speed = 6;  // ticks per row
    int bpm = 125;
    int restart = 0;
    bool linear = true;  // false: Amiga frequency table
    std::vector<uint8_t> orders;
    std::vector<XmPattern> patterns;
    std::vector<XmInstrument> instruments;
};

// The module's bytes. Throws std::invalid_argument on a song the format
// cannot hold (too many orders, channels, rows or patterns).
std::vector<uint8_t> write_xm(const XmSong& song);

}  // namespace gen
