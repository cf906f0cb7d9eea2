#include "plugins/texture.h"

#include "engine/script.h"
#include "gfx/bitmap.h"
#include "plugins/layer.h"
#include "plugins/plugins.h"
#include "plugins/stream_params.h"

Texture::Texture(Script* line, PlugIn* prev) : Stream(line, prev), image(nullptr) {
    // " in=" names the archive entry here, not a label.
    const char* name = streams::RequiredName(line, " in=");
    plg_Printf(" \376 %s:%s ", line->label, line->type);
    image = gfx_Load(name);
    if (!image) line->Error("texture '%s' not found", name);
    plg_Printf("-> (%s)\n", name);
}

Texture::~Texture() { gfx_Done(image); }

// Kept while the size stays; another size replaces the picture by a
// resampled copy of the current one.
GfxBitmap* Texture::Plug(int w, int h) { return plg_Resample(image, w, h, this, "texture"); }

PlugIn* make_Texture(Script* line, PlugIn* prev) { return new Texture(line, prev); }
