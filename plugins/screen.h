// The plug-in a scene's output normally names: pulls one picture per frame
// from its input at its own resolution and shows it with its palette and shade.
#pragma once

#include <cstdint>

#include "engine/plugin.h"

class Screen : public Stream {
public:
    PlugIn* in;
    PlugIn* shade;
    uint8_t* palette;    // 768 bytes from video_LoadPal, owned
    int32_t last_shade;  // shade of the last frame shown
    int32_t xres;
    int32_t yres;

    Screen(Script* line, PlugIn* prev);
    ~Screen() override;
    // w = 0 primes the input; any other w shows a frame. Returns no bitmap.
    GfxBitmap* Plug(int w, int h) override;
    using Stream::Plug;
};
