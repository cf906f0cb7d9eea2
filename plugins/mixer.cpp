// Mixer: one per-pixel operation per frame, drawn in place into the picture
// of its `in` stream (or returned from `tex` for the pass-through). The
// operations themselves are the kernels of plugins/mixer.h.
#include "plugins/mixer.h"

#include <algorithm>
#include <cstdio>

#include "engine/graph_watch.h"
#include "engine/error.h"
#include "engine/plugin.h"
#include "engine/script.h"
#include "gfx/bitmap.h"
#include "plugins/fx_common.h"
#include "plugins/language.h"
#include "plugins/plugins.h"

namespace {

// Holds no bitmap of its own: each Plug reads op afresh, asks only the inputs that operation
// needs, and returns the bitmap one of them gave. The drawing operations therefore change the
// picture of `in` itself.
class Mixer : public Stream {
public:
    PlugIn* in;
    PlugIn* tex;
    PlugIn* bump;
    PlugIn* op;
    PlugIn* Int;

    Mixer(Script* line, PlugIn* prev) : Stream(line, prev) {
        plg_Printf(" \376 %s:%s ", line->label, line->type);
        plg_Printf("\n");
        in = line->plg_Parse(" in=");
        // Parsed without a default, so an absent stream becomes a blank layer; op and Int fall
        // back to numbers from the language table.
        tex = line->plg_Parse(" tex=");
        bump = line->plg_Parse(" bump=");
        op = line->plg_Parse(" op=", language::default_of("mixer", "op"));
        Int = line->plg_Parse(" Int=", language::default_of("mixer", "int"));
    }

    GfxBitmap* Plug(int w, int h) override { return plg_Answer(this, mix(w, h)); }

private:
    GfxBitmap* mix(int w, int h) {
        Request request(this);
        const int o = fx::trunc_toward_zero(op->Plug());
        // Checked before any stream is asked for its picture. A number added to kMixerOps also
        // needs a case below, or mix returns null.
        if (!language::allows(language::kMixerOps, o))
            plg_PlugInError("unknown operation request", plg_Format("mixer op %d is not an operation: %s", o,
                                                                      language::describe(language::kMixerOps).c_str()));
        const mix::Size area = (w > 0 && h > 0) ? mix::Size(w) * h : 0;
        GfxBitmap* T = nullptr;
        GfxBitmap* I = nullptr;
        switch (o) {
            case 0:
                return get(in, "in=", w, h);
            case 1:
                return get(tex, "tex=", w, h);
            case 2:
                T = get(tex, "tex=", w, h);
                I = get(in, "in=", w, h);
                // Bytes are matched by index, not by x and y. With 100 bytes to fill and 60 in T,
                // 60 are copied and 40 become 0.
                mix::copy(I->pixels, std::min(area, bytes(I)), T->pixels, bytes(T));
                return I;
            case 3:
            case 4:
            case 8:
            case 9: {
                T = get(tex, "tex=", w, h);
                I = get(in, "in=", w, h);
                const int32_t k = fx::trunc_toward_zero(Int->Plug());
                auto fn = o == 3 ? mix::add : o == 4 ? mix::fade : o == 8 ? mix::keyed_add : mix::keyed_fade;
                fn(I->pixels, bytes(I), T->pixels, bytes(T), k);
                return I;
            }
            case 5:
            case 6:
                // Overlay takes T wherever it is not 0. Multiply shifts by 8, so 255 times 255
                // gives 254.
                T = get(tex, "tex=", w, h);
                I = get(in, "in=", w, h);
                (o == 5 ? mix::overlay : mix::multiply)(I->pixels, bytes(I), T->pixels, bytes(T));
                return I;
            case 7:
            case 12:
                I = get(in, "in=", w, h);
                (o == 7 ? mix::clear : mix::invert)(I->pixels, std::min(area, bytes(I)));
                return I;
            case 10:
            case 11:
            case 21: {
                I = get(in, "in=", w, h);
                const int32_t k = fx::trunc_toward_zero(Int->Plug());
                auto fn = o == 10 ? mix::vertical_blur : o == 11 ? mix::horizontal_blur : mix::cross_blur;
                // Here k counts passes, and zero or less changes nothing. A picture shorter than w
                // * h takes the kernels' bounds-checked path.
                fn(I->pixels, bytes(I), w, h, k);
                return I;
            }
            case 13: {
                T = get(tex, "tex=", w, h);
                I = get(in, "in=", w, h);
                GfxBitmap* B = get(bump, "bump=", w, h);
                const int32_t k = fx::trunc_toward_zero(Int->Plug());
                // With k = 3, a left neighbour 2 higher in B moves the look-up in T from x to x +
                // 6.
                mix::bump(I->pixels, bytes(I), T->pixels, bytes(T), B->pixels, bytes(B), w, h, k);
                return I;
            }
        }
        return nullptr;  // not reached: every other number was refused above
    }

public:
    using Stream::Plug;

private:
    // A picture without pixels counts as 0 bytes, so the kernels neither read nor write it.
    static mix::Size bytes(const GfxBitmap* b) {
        return (b->width > 0 && b->height > 0 && b->pixels) ? mix::Size(b->width) * b->height : 0;
    }

    // An input's picture; an input that gives none (a Screen) cannot be drawn
    // into or read, which is a plug-in error naming it.
    GfxBitmap* get(PlugIn* input, const char* keyword, int w, int h) {
        GfxBitmap* b = input->Plug(w, h);
        if (!b) {
            char msg[256];
            std::snprintf(msg, sizeof msg, "mixer '%.80s': %s'%.80s' gives no picture", script->label, keyword,
                          input->script ? input->script->label : "");
            Error(msg);
        }
        return b;
    }
};

}  // namespace

PlugIn* make_mixer(Script* line, PlugIn* prev) { return new Mixer(line, prev); }
