// A small song with known notes on known rows, for the music values' tests:
// one pattern of 16 rows, speed 4 at 125 BPM, so that a tick lasts 882
// frames at 44100 Hz, one frame of a capture at 50 frames per second.
#pragma once

#include <cstdint>

#include "programs/nivale-gen/xm_writer.h"

namespace xmtest {

inline gen::XmSong note_song() {
    gen::XmSong s;
    s.name = "notes";
    s.channels = 2;
    s.speed = 4;
    s.bpm = 125;
    s.patterns = {gen::XmPattern(16, 2)};
    gen::XmPattern& p = s.patterns[0];
    p.at(0, 0) = gen::XmCell{49, 1, 0, 0, 0};        // C-4 kick
    p.at(4, 0) = gen::XmCell{49, 2, 0, 0, 0};        // C-4 bass
    p.at(8, 0) = gen::XmCell{51, 1, 0x30, 0, 0};     // D-4 kick at volume 32
    p.at(12, 0) = gen::XmCell{53, 1, 0, 0xE, 0xD2};  // E-4 kick, delayed two ticks
    p.at(2, 1) = gen::XmCell{37, 2, 0, 0, 0};        // C-3 bass
    p.at(3, 1) = gen::XmCell{39, 0, 0, 0x3, 0x10};   // a tone portamento: no new note
    p.at(6, 1) = gen::XmCell{97, 0, 0, 0, 0};        // key off: silent (no envelope)
    p.at(10, 1) = gen::XmCell{0, 0, 0, 16, 0x20};    // global volume 32
    s.orders = {0};
    for (const char* name : {"kick", "bass"}) {
        gen::XmInstrument ins;
        ins.name = name;
        for (int i = 0; i < 64; ++i) ins.sample.push_back(int16_t(i < 32 ? 8000 : -8000));
        ins.loop_length = 64;
        s.instruments.push_back(ins);
    }
    return s;
}

}  // namespace xmtest
