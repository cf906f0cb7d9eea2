#include "plugins/window.h"

#include <cstdio>

#include "engine/graph_watch.h"
#include "engine/retired.h"
#include "engine/script.h"
#include "engine/show.h"
#include "gfx/bitmap.h"
#include "plugins/fx_common.h"
#include "plugins/layer.h"
#include "plugins/language.h"
#include "plugins/plugins.h"
#include "plugins/stream_params.h"

Window::Window(Script* line, PlugIn* prev) : Stream(line, prev) {
    plg_Printf(" \376 %s:%s ", line->label, line->type);
    plg_Printf("\n");
    // Registered as the line's plug-in already, so a shared line naming
    // itself inside " win=" gets this object back: the feedback loop.
    last_in = nullptr;
    own = nullptr;
    busy = 0;
    cur_x = cur_y = cur_w = cur_h = 0;
    win = line->plg_Parse(" win=");
    in = line->plg_Parse(" in=");
    x = line->plg_Parse(" x=", language::default_of("window", "x"));
    y = line->plg_Parse(" y=", language::default_of("window", "y"));
    W = line->plg_Parse(" W=", language::default_of("window", "w"));
    H = line->plg_Parse(" H=", language::default_of("window", "h"));
}

Window::~Window() { gfx_Done(own); }

namespace {

[[noreturn]] void window_error(const Window* w, const char* what) {
    char msg[256];
    std::snprintf(msg, sizeof msg, "window '%s': %s", w->script ? w->script->label : "(parameter)", what);
    PlugIn::Error(msg);
}

}  // namespace

GfxBitmap* Window::Plug(int w, int h) {
    Request request(this, true);  // re-entry is answered below, never recursed
    if (busy) {
        // Re-entered from inside its own inputs: answer with what lies under
        // the rectangle of the picture being built, never recurse.
        if (!last_in) window_error(this, "requested from inside its own input picture");
        if (!own || own->width != w || own->height != h) {
            plg_Retire(*show, own);  // an earlier re-entry of this frame may hold it
            own = nullptr;
            own = plg_NewBitmap(w, h, this, "window");
        }
        gfx_Blit(last_in, own, cur_x, cur_y, 0, 0, w, h);
        return plg_Answer(this, own);
    }

    cur_x = fx::trunc_toward_zero(x->Plug());
    cur_y = fx::trunc_toward_zero(y->Plug());
    cur_w = fx::trunc_toward_zero(W->Plug());
    cur_h = fx::trunc_toward_zero(H->Plug());

    busy = 1;
    last_in = nullptr;  // a picture of an earlier request may be gone
    GfxBitmap* pic = in->Plug(w, h);
    if (!pic) window_error(this, "its input gave no picture");
    last_in = pic;
    // A rectangle without area pastes nothing.
    if (cur_w > 0 && cur_h > 0) {
        GfxBitmap* sub = win->Plug(cur_w, cur_h);
        if (!sub) window_error(this, "its window input gave no picture");
        gfx_Blit(sub, pic, 0, 0, cur_x, cur_y, cur_w, cur_h);
    }
    busy = 0;
    return plg_Answer(this, pic);
}

PlugIn* make_window(Script* line, PlugIn* prev) { return new Window(line, prev); }
