/*
 * Loads one archive picture while its script line is read and answers each request with a scaled
 * copy. Two bitmaps are held: the loaded one, the source of every resize, and the latest copy,
 * which serves repeated requests of one size and is replaced when the size changes.
 */
#include "plugins/texture.h"

#include <string>

#include "engine/graph_watch.h"
#include "base/limits.h"
#include "engine/retired.h"
#include "engine/script.h"
#include "engine/show.h"
#include "gfx/bitmap.h"
#include "gfx/png_entry.h"
#include "plugins/layer.h"
#include "plugins/plugins.h"
#include "plugins/stream_params.h"

Texture::Texture(Script* line, PlugIn* prev) : Stream(line, prev), source(nullptr), image(nullptr) {
    // " in=" names the archive entry here, not a label.
    const char* name = streams::required_name(line, " in=");
    plg_Printf(" \376 %s:%s ", line->label, line->type);
    GfxLoadResult why;
    source = gfx_Load(show->dat, name, &why);
    using Status = GfxLoadResult::Status;
    // The specific failures are tested ahead of the null check, which would otherwise report them
    // as a picture not found.
    if (why.status == Status::kTooLarge)
        line->Error("texture '%s': its picture is %s x %s, over the limit of %s pixels", name,
                    std::to_string(why.width).c_str(), std::to_string(why.height).c_str(),
                    std::to_string(limits::kPicturePixels).c_str());
    if (why.status == Status::kNoMemory)
        line->Error("texture '%s': out of memory for its %s x %s picture", name, std::to_string(why.width).c_str(),
                    std::to_string(why.height).c_str());
    if (!source) line->Error("texture '%s' not found", name);
    plg_Printf("-> (%s)\n", name);
    image = plg_NewBitmap(source->width, source->height, this, "texture");
    gfx_Resize(source, image);
}

Texture::~Texture() {
    gfx_Done(image);
    gfx_Done(source);
}

// Kept while the size stays; another size retires the copy (it lives until
// the frame ends) and resamples the loaded picture afresh.
GfxBitmap* Texture::Plug(int w, int h) {
    // Asking for 640x480, 320x200 and 640x480 again builds a new copy at each change, so anything
    // drawn into the first one is lost.
    if (image->width == w && image->height == h) return plg_Answer(this, image);
    GfxBitmap* n = plg_NewBitmap(w, h, this, "texture");
    gfx_Resize(source, n);
    // Retired rather than freed, as a caller earlier in this frame may still hold the old copy.
    plg_Retire(*show, image);
    image = n;
    return plg_Answer(this, n);
}

PlugIn* make_texture(Script* line, PlugIn* prev) { return new Texture(line, prev); }
