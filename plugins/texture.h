// A picture from the data archive, resampled to whatever size is asked for.
// The loaded picture is kept untouched and every resampling starts from it,
// so changing sizes never degrade the picture; the copy handed out persists
// (and keeps what was drawn into it) while the size stays.
#pragma once

#include "engine/plugin.h"

class Texture : public Stream {
public:
    GfxBitmap* source;  // owned: the picture as loaded; never drawn into
    GfxBitmap* image;   // owned: the copy handed out; never null once constructed

    Texture(Script* line, PlugIn* prev);
    ~Texture() override;
    GfxBitmap* Plug(int w, int h) override;
    using Stream::Plug;
};
