// A picture from the data archive, resampled to whatever size is asked for.
#pragma once

#include "engine/plugin.h"

class Texture : public Stream {
public:
    GfxBitmap* image;  // owned; never null once constructed

    Texture(Script* line, PlugIn* prev);
    ~Texture() override;
    GfxBitmap* Plug(int w, int h) override;
    using Stream::Plug;
};
