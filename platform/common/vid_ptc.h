// The video layer's state and its two pure steps (palette build, key
// translation), shared by the programs and the capture tool and exposed for
// tests. This layer calls the console layer (PTC_*) only; it holds no kit
// object and no OS call.
#pragma once

#include <cstdint>

struct VideoLayer {
    int video_Set = 0;            // 1 while the display is open
    uint32_t video_Pal[256] = {}; // packed colours last built
    int caps = 0;                 // shift mode: 0 off, 1 just on, 2 on and used
    uint8_t shift[256] = {};      // shifted form by engine key code, 0 for none

    // Fills the shift table (done by the first video_Init).
    void fill_shift();
    // Turns a console key code into the engine's key code (0 stays 0),
    // following and updating the shift mode.
    int translate_key(int code);
};

// The program's video layer, behind the video_* functions.
VideoLayer& video_Layer();

// Builds packed 0x00RRGGBB colours from a 6-bit palette table and a shade.
void video_BuildPal(uint32_t out[256], const uint8_t* palette, int shade);
