// The two songs seeking is tested on, by kestrin-capture and by kestrin-live's
// seek functions: sixteen orders of silent 64-row patterns, fast (a row is
// one tick at 240 BPM, an order about two thirds of a second), one played
// straight through and one that jumps from its first order ahead to order 8
// and from order 15 back to order 1, so that orders 1 ... 7 are first played
// after the song has reached scene 7.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "programs/nivale-gen/xm_writer.h"

namespace seek_songs {

struct SeekSong {
    std::string name;
    gen::XmSong song;
};

inline gen::XmSong sixteen_orders() {
    gen::XmSong s;
    s.name = "seek test";
    s.channels = 2;
    s.speed = 1;
    s.bpm = 240;
    for (int i = 0; i < 16; ++i) {
        s.orders.push_back(uint8_t(i));
        s.patterns.emplace_back(64, 2);
    }
    return s;
}

inline std::vector<SeekSong> songs() {
    constexpr uint8_t kJump = 0xB;
    gen::XmSong back = sixteen_orders();
    back.patterns[0].at(0, 0) = gen::XmCell{0, 0, 0, kJump, 8};
    back.patterns[15].at(0, 0) = gen::XmCell{0, 0, 0, kJump, 1};
    return {{"straight", sixteen_orders()}, {"ahead and back", back}};
}

}  // namespace seek_songs
