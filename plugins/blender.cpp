// Blender: plays a layered blender animation over its input's picture.
#include <cstring>
#include <memory>

#include "engine/graph_watch.h"
#include "engine/plugin.h"
#include "engine/script.h"
#include "engine/show.h"
#include "gfx/blender.h"
#include "plugins/language.h"
#include "plugins/plugins.h"

namespace {

// Float to int toward zero, clipped so that no value can overflow.
int offset_of(float v) {
    constexpr float kLimit = 1 << 28;
    if (!(v == v)) return 0;
    if (v >= kLimit) return int(kLimit);
    if (v <= -kLimit) return -int(kLimit);
    return int(v);
}

class Blender : public Stream {
public:
    PlugIn* in;
    PlugIn* x;
    PlugIn* y;
    PlugIn* frame;
    BlendAnimation* animation;

    Blender(Script* line, PlugIn* prev) : Stream(line, prev) {
        plg_Printf(" \376 %s:%s ", line->label, line->type);
        // A line without " ani=" is refused by name; an empty value names no
        // animation rather than whatever an earlier look-up left behind.
        line->lst_Parse(" ani=");
        char name[256] = "";
        if (const char* value = line->str_find(" ani=")) std::strncpy(name, value, sizeof name - 1);
        // Held here until the line is read through: an error on the way frees it.
        std::unique_ptr<BlendAnimation, decltype(&done_Blender)> loaded(init_Blender(show->dat, name), &done_Blender);
        if (!loaded) line->Error("animation %s not found", name);
        plg_Printf("-> (%s)\n", name);
        in = line->plg_Parse(" in=");
        x = line->plg_Parse(" x=", language::default_of("blender", "x"));
        y = line->plg_Parse(" y=", language::default_of("blender", "y"));
        frame = line->plg_Parse(" frame=", language::default_of("blender", "frame"));
        animation = loaded.release();
    }

    ~Blender() override { done_Blender(animation); }

    GfxBitmap* Plug(int w, int h) override {
        Request request(this);
        GfxBitmap* pic = in->Plug(w, h);
        const float f = frame->Plug();
        const int dy = offset_of(y->Plug());
        const int dx = offset_of(x->Plug());
        return plg_Answer(this, run_Blender(animation, dx, dy, f, pic));
    }
    using Stream::Plug;
};

}  // namespace

PlugIn* make_blender(Script* line, PlugIn* prev) { return new Blender(line, prev); }
