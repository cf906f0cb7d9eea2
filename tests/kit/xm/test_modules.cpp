#include "tests/kit/xm/test_modules.h"

#include <cmath>

namespace xmtest {

namespace {

using gen::XmCell;
using gen::XmInstrument;
using gen::XmPattern;
using gen::XmSong;

constexpr uint8_t kOff = 97;
constexpr uint8_t kNoteC4 = 49;  // note numbers: 1 = C-0

// Volume column byte for "set volume".
constexpr uint8_t vol(int v) { return uint8_t(0x10 + v); }

XmInstrument looped_wave(bool wide) {
    XmInstrument in;
    in.name = "wave";
    in.wide = wide;
    // One cycle of a soft saw with a little second harmonic, 64 frames.
    for (int i = 0; i < 64; ++i) {
        const double t = i / 64.0;
        in.sample.push_back(int16_t(12000 * (2 * t - 1) + 6000 * std::sin(4 * M_PI * t)));
    }
    in.loop_start = 0;
    in.loop_length = 64;
    return in;
}

XmInstrument pluck() {
    XmInstrument in;
    in.name = "pluck";
    for (int i = 0; i < 6000; ++i)
        in.sample.push_back(int16_t(20000 * std::exp(-i / 2000.0) * std::sin(2 * M_PI * i / 50.0)));
    return in;
}

// A pure tone whose loop holds many cycles, so that a high note wraps it
// seldom and its phase shows pitch errors alone.
XmInstrument long_sine() {
    XmInstrument in;
    in.name = "sine";
    in.wide = true;
    for (int i = 0; i < 1024; ++i) in.sample.push_back(int16_t(16000 * std::sin(2 * M_PI * i / 64.0)));
    in.loop_start = 0;
    in.loop_length = 1024;
    return in;
}

XmInstrument bouncing() {
    XmInstrument in;
    in.name = "bounce";
    for (int i = 0; i < 300; ++i) in.sample.push_back(int16_t(15000 * std::sin(2 * M_PI * i * i / 24000.0)));
    in.loop_start = 100;
    in.loop_length = 200;
    in.ping_pong = true;
    return in;
}

// A song of `patterns` patterns of `rows` rows on four channels, with a
// note every four rows on channel 0 and a held note on channel 1, so that
// there is always something to hear.
XmSong base_song(int patterns, int rows) {
    XmSong s;
    s.name = "test";
    s.channels = 4;
    s.instruments = {looped_wave(true), pluck(), bouncing()};
    for (int p = 0; p < patterns; ++p) {
        XmPattern pat(rows, 4);
        for (int r = 0; r < rows; r += 4) pat.at(r, 0) = XmCell{uint8_t(kNoteC4 + (r / 4 + p) % 12), 2, 0, 0, 0};
        if (p == 0) pat.at(0, 1) = XmCell{kNoteC4 - 12, 1, vol(32), 0, 0};
        s.patterns.push_back(pat);
        s.orders.push_back(uint8_t(p));
    }
    return s;
}

void put(XmSong& s, int pattern, int row, int channel, XmCell cell) { s.patterns[size_t(pattern)].at(row, channel) = cell; }
void effect(XmSong& s, int pattern, int row, int channel, uint8_t e, uint8_t param) {
    XmCell& c = s.patterns[size_t(pattern)].at(row, channel);
    c.effect = e;
    c.param = param;
}

}  // namespace

std::vector<TestModule> test_modules() {
    std::vector<TestModule> out;

    {  // speed and tempo changes, also mid-pattern and on several channels
        XmSong s = base_song(3, 16);
        effect(s, 0, 4, 2, 0xF, 3);
        effect(s, 0, 8, 3, 0xF, 0x90);
        effect(s, 1, 0, 2, 0xF, 0x40);
        effect(s, 1, 6, 2, 0xF, 12);
        effect(s, 2, 2, 3, 0xF, 0xFF);
        effect(s, 2, 3, 2, 0xF, 1);
        effect(s, 2, 9, 2, 0xF, 6);
        effect(s, 2, 9, 3, 0xF, 125);
        out.push_back({"speed_tempo", s});
    }
    {  // position jumps forward and back, which loops the song
        XmSong s = base_song(4, 16);
        effect(s, 0, 8, 2, 0xB, 2);
        effect(s, 2, 12, 3, 0xB, 1);
        effect(s, 1, 5, 2, 0xB, 3);
        out.push_back({"position_jump", s});
    }
    {  // pattern breaks, decimal rows, beyond the next pattern, with a jump
        XmSong s = base_song(4, 32);
        effect(s, 0, 10, 2, 0xD, 0x12);
        effect(s, 1, 20, 2, 0xD, 0x40);
        effect(s, 2, 3, 2, 0xD, 0x05);
        effect(s, 2, 3, 3, 0xB, 0);  // jump after break: the row goes back to 0
        effect(s, 3, 7, 2, 0xB, 1);
        effect(s, 3, 7, 3, 0xD, 0x08);  // break after jump: the row stays
        out.push_back({"pattern_break", s});
    }
    {  // pattern loops: plain, two channels at once, and the loop row that
       // carries over to the next pattern
        XmSong s = base_song(3, 16);
        effect(s, 0, 4, 2, 0xE, 0x60);
        effect(s, 0, 7, 2, 0xE, 0x62);
        effect(s, 1, 2, 2, 0xE, 0x60);
        effect(s, 1, 5, 2, 0xE, 0x61);
        effect(s, 1, 0, 3, 0xE, 0x60);
        effect(s, 1, 9, 3, 0xE, 0x62);
        effect(s, 2, 12, 2, 0xE, 0x60);
        effect(s, 2, 13, 2, 0xE, 0x61);
        out.push_back({"pattern_loop", s});
    }
    {  // pattern delays, alone and with a break or a loop on the same row
        XmSong s = base_song(3, 16);
        effect(s, 0, 3, 2, 0xE, 0xE2);
        effect(s, 0, 9, 2, 0xE, 0xE1);
        effect(s, 0, 9, 3, 0xA, 0x02);
        effect(s, 1, 6, 2, 0xE, 0xE3);
        effect(s, 1, 6, 3, 0xD, 0x02);
        effect(s, 2, 1, 2, 0xE, 0x60);
        effect(s, 2, 4, 2, 0xE, 0x61);
        effect(s, 2, 4, 3, 0xE, 0xE1);
        out.push_back({"pattern_delay", s});
    }
    {  // the song loops from its restart position
        XmSong s = base_song(3, 16);
        s.restart = 1;
        out.push_back({"restart", s});
    }
    {  // portamento, tone portamento and volume slides, coarse and fine
        XmSong s = base_song(2, 32);
        put(s, 0, 0, 2, {kNoteC4, 1, 0, 0x1, 0x08});
        effect(s, 0, 1, 2, 0x1, 0);
        effect(s, 0, 4, 2, 0x2, 0x10);
        put(s, 0, 8, 2, {kNoteC4 + 7, 0, 0, 0x3, 0x10});
        effect(s, 0, 9, 2, 0x3, 0);
        effect(s, 0, 10, 2, 0x5, 0x04);
        put(s, 0, 12, 2, {kNoteC4 - 5, 0, 0xF4, 0xA, 0x20});
        effect(s, 0, 16, 2, 0xE, 0x14);
        effect(s, 0, 17, 2, 0xE, 0x23);
        effect(s, 0, 18, 2, 0xE, 0xA4);
        effect(s, 0, 19, 2, 0xE, 0xB8);
        effect(s, 0, 20, 2, 33, 0x18);
        effect(s, 0, 21, 2, 33, 0x24);
        put(s, 0, 22, 2, {0, 0, 0x63, 0, 0});
        put(s, 0, 24, 2, {0, 0, 0x75, 0xC, 0x20});
        put(s, 0, 26, 2, {0, 0, 0x84, 0, 0});
        put(s, 0, 27, 2, {0, 0, 0x92, 0, 0});
        put(s, 1, 0, 2, {kNoteC4 + 12, 1, vol(40), 0x2, 0x20});
        out.push_back({"slides", s});
    }
    {  // vibrato and tremolo from the effect and volume columns, waveforms
        XmSong s = base_song(2, 32);
        put(s, 0, 0, 2, {kNoteC4, 1, 0, 0x4, 0x48});
        effect(s, 0, 1, 2, 0x4, 0);
        effect(s, 0, 4, 2, 0x6, 0x02);
        effect(s, 0, 8, 2, 0xE, 0x41);
        effect(s, 0, 9, 2, 0x4, 0x6C);
        effect(s, 0, 12, 2, 0xE, 0x42);
        effect(s, 0, 13, 2, 0x4, 0x00);
        put(s, 0, 16, 2, {kNoteC4 + 3, 1, 0xA6, 0x7, 0x4F});
        put(s, 0, 17, 2, {0, 0, 0xB8, 0x7, 0});
        effect(s, 0, 20, 2, 0xE, 0x71);
        effect(s, 0, 21, 2, 0x7, 0x88);
        // A high note under a slow, shallow vibrato for the whole song: a
        // depth wrong by a fraction of a step drifts its phase audibly.
        s.instruments.push_back(long_sine());
        put(s, 0, 0, 3, {kNoteC4 + 36, 4, vol(32), 0x4, 0x12});
        for (int p = 0; p < 2; ++p)
            for (int r = p == 0 ? 1 : 0; r < 32; ++r) effect(s, p, r, 3, 0x4, 0);
        out.push_back({"vibrato_tremolo", s});
    }
    {  // arpeggio, retriggers, note cut, note delay and tremor
        XmSong s = base_song(2, 32);
        put(s, 0, 0, 2, {kNoteC4, 1, 0, 0x0, 0x37});
        effect(s, 0, 1, 2, 0x0, 0x47);
        put(s, 0, 4, 2, {kNoteC4, 2, 0, 0xE, 0x92});
        put(s, 0, 6, 2, {kNoteC4 + 2, 2, 0, 0xE, 0xC3});
        put(s, 0, 8, 2, {kNoteC4 + 4, 2, vol(40), 0xE, 0xD2});
        put(s, 0, 10, 2, {kNoteC4, 1, 0, 27, 0x82});
        effect(s, 0, 11, 2, 27, 0xA3);
        effect(s, 0, 12, 2, 27, 0x31);
        put(s, 0, 14, 2, {kNoteC4 + 5, 1, vol(48), 29, 0x21});
        effect(s, 0, 15, 2, 29, 0);
        effect(s, 0, 16, 2, 29, 0x13);
        put(s, 0, 18, 2, {kNoteC4, 1, 0, 0xE, 0xD4});
        out.push_back({"arpeggio_retrig", s});
    }
    {  // envelopes with sustain, loop, key off, fadeout; K and L effects;
       // a panning envelope and automatic vibrato
        XmSong s = base_song(2, 32);
        XmInstrument env = looped_wave(false);
        env.envelope = {{0, 0}, {4, 64}, {10, 40}, {20, 48}, {40, 10}};
        env.sustain_point = 2;
        env.loop_first = 2;
        env.loop_last = 3;
        env.fadeout = 2000;
        env.panning_envelope = {{0, 0}, {16, 64}, {32, 32}};
        env.vibrato_type = 0;
        env.vibrato_sweep = 8;
        env.vibrato_depth = 8;
        env.vibrato_rate = 16;
        s.instruments.push_back(env);
        put(s, 0, 0, 2, {kNoteC4, 4, 0, 0, 0});
        put(s, 0, 8, 2, {kOff, 0, 0, 0, 0});
        put(s, 0, 16, 2, {kNoteC4 + 2, 4, 0, 0, 0});
        effect(s, 0, 18, 2, 21, 30);
        effect(s, 0, 20, 2, 20, 3);
        put(s, 0, 24, 2, {kNoteC4 - 3, 4, 0, 0, 0});
        put(s, 1, 0, 2, {kNoteC4, 4, 0, 20, 0});
        put(s, 1, 4, 2, {kNoteC4 + 7, 4, 0, 0, 0});
        put(s, 1, 12, 2, {kOff, 4, 0, 0, 0});
        out.push_back({"envelopes", s});
    }
    {  // panning and global volume
        XmSong s = base_song(2, 32);
        put(s, 0, 0, 2, {kNoteC4 + 7, 1, 0, 0x8, 0x10});
        effect(s, 0, 2, 2, 25, 0x40);
        effect(s, 0, 4, 2, 25, 0x08);
        put(s, 0, 8, 2, {0, 0, 0xCF, 0, 0});
        put(s, 0, 10, 2, {0, 0, 0xD8, 0, 0});
        put(s, 0, 12, 2, {0, 0, 0xE4, 0, 0});
        effect(s, 0, 14, 3, 16, 0x20);
        effect(s, 0, 16, 3, 17, 0x02);
        effect(s, 0, 20, 3, 17, 0x30);
        effect(s, 1, 0, 3, 16, 0x40);
        out.push_back({"panning_global", s});
    }
    {  // the Amiga frequency table with slides and arpeggio
        XmSong s = base_song(2, 32);
        s.linear = false;
        put(s, 0, 0, 2, {kNoteC4, 1, 0, 0x1, 0x04});
        effect(s, 0, 4, 2, 0x2, 0x06);
        put(s, 0, 8, 2, {kNoteC4 + 5, 0, 0, 0x3, 0x08});
        effect(s, 0, 12, 2, 0x0, 0x47);
        put(s, 0, 16, 2, {kNoteC4 - 7, 1, 0, 0x4, 0x66});
        out.push_back({"amiga", s});
    }
    {  // sample offsets and a ping-pong loop, 8-bit and 16-bit samples
        XmSong s = base_song(2, 32);
        put(s, 0, 0, 2, {kNoteC4, 3, 0, 0, 0});
        put(s, 0, 8, 2, {kNoteC4 + 12, 2, 0, 0x9, 0x08});
        put(s, 0, 12, 2, {kNoteC4 + 12, 2, 0, 0x9, 0});
        put(s, 0, 16, 2, {kNoteC4 + 12, 2, 0, 0x9, 0x40});  // past the end: silent
        put(s, 0, 20, 2, {kNoteC4 - 12, 3, 0, 0x9, 0x01});
        out.push_back({"offset_pingpong", s});
    }
    return out;
}

}  // namespace xmtest
