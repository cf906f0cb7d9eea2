/*
 * Hands out bitmaps under a per-scene pixel budget and keeps one picture per layer across frames.
 * Layer::Plug makes its picture on the first request and afterwards goes through plg_Resample,
 * which returns it unchanged while the size matches and otherwise swaps in a scaled copy. Both
 * paths allocate through plg_NewBitmap, which checks the budget and the side limit first and
 * charges the area only after gfx_Init has given a bitmap.
 */
#include "plugins/layer.h"

#include <cstdio>
#include <string>

#include "engine/graph_watch.h"
#include "base/limits.h"
#include "engine/retired.h"
#include "engine/script.h"
#include "engine/show.h"
#include "gfx/bitmap.h"
#include "plugins/plugins.h"

GfxBitmap* plg_NewBitmap(int w, int h, const PlugIn* who, const char* kind) {
    const char* label = who->script ? who->script->label : "(parameter)";
    // Every bitmap of a scene counts toward its canvas (base/limits.h).
    Show& show = *who->show;
    // A scene number outside 0 to 6 is charged to slot 0. This has to be a reference, because the
    // bitmap keeps the counter's address after the function returns.
    int64_t& held = show.canvas_pixels[show.canvas_scene >= 0 && show.canvas_scene < 7 ? show.canvas_scene : 0];
    const int64_t area = w > 0 && h > 0 ? int64_t(w) * h : 0;
    if (area > 0 && held + area > limits::kCanvasPixelsPerScene) {
        char msg[256];
        std::snprintf(msg, sizeof msg,
                      "%s '%s': a %dx%d picture brings the scene's bitmaps to %s pixels, over the limit of %s "
                      "canvas pixels per scene",
                      kind, label, w, h, std::to_string(held + area).c_str(),
                      std::to_string(limits::kCanvasPixelsPerScene).c_str());
        PlugIn::Error(msg);
    }
    if (w > limits::kBitmapSide || h > limits::kBitmapSide) {
        char msg[256];
        std::snprintf(msg, sizeof msg, "%s '%s': a %dx%d picture is over the limit of %d pixels a side", kind, label, w,
                      h, limits::kBitmapSide);
        PlugIn::Error(msg);
    }
    GfxBitmap* b = gfx_Init(w, h);
    if (!b) {
        char msg[256];
        std::snprintf(msg, sizeof msg, "%s '%s': picture size %dx%d is out of range", kind, label, w, h);
        PlugIn::Error(msg);
    }
    b->tally = &held;
    held += area;
    return b;
}

GfxBitmap* plg_Resample(GfxBitmap*& image, int w, int h, const PlugIn* who, const char* kind) {
    if (image->width == w && image->height == h) return image;
    // The new picture is made before the old one is retired, since gfx_Resize still reads the old
    // pixels.
    GfxBitmap* n = plg_NewBitmap(w, h, who, kind);
    gfx_Resize(image, n);
    plg_Retire(*who->show, image);  // a caller of this frame may still hold it
    image = n;
    return n;
}

Layer::Layer(Script* line, PlugIn* prev) : Stream(line, prev) {}
Layer::Layer(Show* owner, PlugIn* prev) : Stream(owner, prev) {}

// Only the current picture is released here; replaced ones went to plg_Retire.
Layer::~Layer() { gfx_Done(image); }

GfxBitmap* Layer::Plug(int w, int h) {
    if (!image)
        image = plg_NewBitmap(w, h, this, "layer");
    else
        plg_Resample(image, w, h, this, "layer");
    return plg_Answer(this, image);
}

PlugIn* make_empty_layer(Show* show, PlugIn* prev) { return new Layer(show, prev); }
