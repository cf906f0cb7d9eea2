// A blank, persistent canvas; also the home of the keep-and-resample rule
// shared by the plug-ins that hold one picture.
#pragma once

#include "engine/plugin.h"

struct GfxBitmap;

class Layer : public Stream {
public:
    GfxBitmap* image = nullptr;
    Layer(Script* line, PlugIn* prev);
    Layer(Show* show, PlugIn* prev);
    ~Layer() override;
    GfxBitmap* Plug(int w, int h) override;
    using Stream::Plug;
};

// Returns `image` if it is w x h; otherwise replaces it by a nearest-neighbour
// copy of that size (the old picture is retired: it lives until the frame ends). A size no bitmap can have ends in the plug-in error,
// naming `who`'s label (or `kind` for a plug-in without a line).
GfxBitmap* plg_Resample(GfxBitmap*& image, int w, int h, const PlugIn* who, const char* kind);
// A new w x h bitmap, or the plug-in error as above.
GfxBitmap* plg_NewBitmap(int w, int h, const PlugIn* who, const char* kind);
