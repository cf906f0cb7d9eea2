/*
 * Ends a picture graph on the display. The constructor settles the palette and the resolution once
 * and refuses bad ones, while the shade and the input stay live and are asked on every request. A
 * showing request sets up the video, pulls the picture, then blits it; last_shade carries over
 * from one shown frame to the next to tell whether the shade moved.
 */
#include "plugins/screen.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/graph_watch.h"
#include "base/limits.h"
#include "engine/show.h"
#include "base/platform.h"
#include "engine/script.h"
#include "plugins/fx_common.h"
#include "plugins/language.h"
#include "plugins/plugins.h"
#include "plugins/stream_params.h"

namespace streams {

const char* required_name(Script* line, const char* keyword) {
    if (const char* name = line->str_find(keyword)) return name;
    line->lst_Parse(keyword);  // absent: the compulsory-parameter error
    // Reached only for a keyword that is present but empty. Error must not return, as there is no
    // name to give back past this point.
    line->Error("%s: parameter%s has no value", line->label, keyword);
}

}  // namespace streams

Screen::Screen(Script* line, PlugIn* prev) : Stream(line, prev) {
    plg_Printf(" \376 %s:%s ", line->label, line->type);
    const char* pal_name = streams::required_name(line, " pal=");
    // Held here until the line is read through: an error on the way frees it.
    std::unique_ptr<uint8_t, decltype(&std::free)> loaded(video_LoadPal(show->dat, pal_name), &std::free);
    if (!loaded) line->Error("palette '%s' not found", pal_name);
    xres = fx::trunc_toward_zero(line->num_Parse(" xres=", language::default_of("screen", "xres")));
    yres = fx::trunc_toward_zero(line->num_Parse(" yres=", language::default_of("screen", "yres")));
    // Tested before the pixel count, because one negative side would make the product negative and
    // slip under that limit.
    if (xres <= 0 || yres <= 0) {
        char msg[256];
        std::snprintf(msg, sizeof msg, "screen '%s': resolution %dx%d is out of range", line->label, int(xres),
                      int(yres));
        PlugIn::Error(msg);
    }
    // Its input is asked for pictures of this size: refused before any is made.
    if (int64_t(xres) * yres > limits::kCanvasPixelsPerScene) {
        char msg[256];
        std::snprintf(msg, sizeof msg, "screen '%s': resolution %dx%d is %s pixels, over the limit of %s canvas pixels per scene",
                      line->label, int(xres), int(yres), std::to_string(int64_t(xres) * yres).c_str(),
                      std::to_string(limits::kCanvasPixelsPerScene).c_str());
        PlugIn::Error(msg);
    }
    // The pixel count alone does not bound a side: a picture one pixel high counts only its width.
    if (xres > limits::kBitmapSide || yres > limits::kBitmapSide) {
        char msg[256];
        std::snprintf(msg, sizeof msg, "screen '%s': resolution %dx%d is over the limit of %d pixels a side",
                      line->label, int(xres), int(yres), limits::kBitmapSide);
        PlugIn::Error(msg);
    }
    plg_Printf("-> (%dx%d)\n", int(xres), int(yres));
    last_shade = 0;
    shade = line->plg_Parse(" shade=", language::default_of("screen", "shade"));
    in = line->plg_Parse(" in=");
    // Ownership passes as the last step, since the destructor that frees the palette does not run
    // when a constructor fails.
    palette = loaded.release();
}

Screen::~Screen() {
    video_Done();
    std::free(palette);
}

// w is only a switch here and the height is ignored: the input is asked for xres by yres either
// way.
GfxBitmap* Screen::Plug(int w, int) {
    Request request(this);
    const int32_t s = fx::trunc_toward_zero(shade->Plug());
    if (w != 0) {
        video_Init(xres, yres);
        GfxBitmap* frame = in->Plug(xres, yres);
        if (!frame) {
            char msg[256];
            std::snprintf(msg, sizeof msg, "screen '%s': its input gave no picture", script->label);
            PlugIn::Error(msg);
        }
        plg_Answer(this, frame);  // what the screen shows
        // With last_shade 0, a shade of 5 gives 1 on the first frame and 0 on the next, unless
        // plg_Shade is nonzero, which forces 1.
        const int changed = (show->plg_Shade != 0 || s != last_shade) ? 1 : 0;
        video_Blit(frame, palette, changed, s);
        last_shade = s;
    } else {
        // last_shade is left alone, so the next shown frame is still compared with the last one
        // shown.
        in->Plug(xres, yres);  // prime: the graph prepares itself, nothing is shown
    }
    return nullptr;
}

PlugIn* make_screen(Script* line, PlugIn* prev) { return new Screen(line, prev); }
