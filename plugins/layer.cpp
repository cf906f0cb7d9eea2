/*
 * Keeps one picture for a plug-in from call to call and hands it out at the size asked for,
 * creating it on first use and resampling it when the size changes. A size gfx_Init refuses is
 * reported as a plug-in error.
 */
#include "plugins/layer.h"

#include <cstdio>

#include "engine/graph_watch.h"
#include "engine/retired.h"
#include "engine/script.h"
#include "engine/show.h"
#include "gfx/bitmap.h"
#include "plugins/plugins.h"

GfxBitmap* plg_NewBitmap(int w, int h, const PlugIn* who, const char* kind) {
    GfxBitmap* b = gfx_Init(w, h);
    if (!b) {
        char msg[256];
        std::snprintf(msg, sizeof msg, "%s '%s': picture size %dx%d is out of range", kind,
                      who->script ? who->script->label : "(parameter)", w, h);
        PlugIn::Error(msg);
    }
    return b;
}

GfxBitmap* plg_Resample(GfxBitmap*& image, int w, int h, const PlugIn* who, const char* kind) {
    if (image->width == w && image->height == h) return image;
    // The old picture must still be there for gfx_Resize to read, so it is retired only after the
    // copy.
    GfxBitmap* n = plg_NewBitmap(w, h, who, kind);
    gfx_Resize(image, n);
    plg_Retire(*who->show, image);  // a caller of this frame may still hold it
    image = n;
    return n;
}

Layer::Layer(Script* line, PlugIn* prev) : Stream(line, prev) {}
Layer::Layer(Show* owner, PlugIn* prev) : Stream(owner, prev) {}

Layer::~Layer() { gfx_Done(image); }

GfxBitmap* Layer::Plug(int w, int h) {
    // plg_Resample reads the picture's size at once, so it must not be given null.
    if (!image)
        image = plg_NewBitmap(w, h, this, "layer");
    else
        plg_Resample(image, w, h, this, "layer");
    return plg_Answer(this, image);
}

PlugIn* make_empty_layer(Show* show, PlugIn* prev) { return new Layer(show, prev); }
