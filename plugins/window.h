// Pastes the picture of one stream into a rectangle of another. A request
// that comes back to the same Window from inside the pasted stream gets a
// crop of the picture being built: picture-in-picture feedback.
#pragma once

#include <cstdint>

#include "engine/plugin.h"

class Window : public Stream {
public:
    PlugIn* in;          // picture pasted into
    PlugIn* win;         // picture pasted
    PlugIn* x;
    PlugIn* y;
    PlugIn* W;
    PlugIn* H;
    GfxBitmap* last_in;  // input picture of the request in progress; not owned
    GfxBitmap* own;      // crop answered to re-entrant requests; owned
    int32_t busy;
    int32_t cur_x, cur_y, cur_w, cur_h;

    Window(Script* line, PlugIn* prev);
    ~Window() override;
    GfxBitmap* Plug(int w, int h) override;
    using Stream::Plug;
};
