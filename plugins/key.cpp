// Key: a number the viewer steps up and down with two keys, clamped to
// [min, max]; the space bar restores the start value.
#include "engine/graph_watch.h"
#include "engine/show.h"
#include "engine/plugin.h"
#include "engine/script.h"
#include "plugins/fx_common.h"
#include "plugins/language.h"
#include "plugins/plugins.h"

namespace {

// The number is kept between calls, and each call to Plug applies the keys then down to it, so
// asking twice while a key is down steps twice.
class Key : public Value {
public:
    PlugIn* max;
    PlugIn* min;
    PlugIn* start;
    PlugIn* step;
    float value;
    int inc_key;
    int dec_key;

    Key(Script* line, PlugIn* prev) : Value(line, prev) {
        plg_Printf(" \376 %s:%s ", line->label, line->type);
        plg_Printf("\n");
        inc_key = fx::key_param(line, " inc=");
        dec_key = fx::key_param(line, " dec=");
        min = line->plg_Parse(" min=", language::default_of("key", "min"));
        start = line->plg_Parse(" start=", language::default_of("key", "start"));
        max = line->plg_Parse(" max=", language::default_of("key", "max"));
        step = line->plg_Parse(" step=", language::default_of("key", "step"));
        // Not clamped yet; the first Plug brings it within the limits.
        value = start->Plug();
    }

    float Plug() override {
        Request request(this);
        // Limits and step are inputs evaluated on each call, so they may vary while the show runs.
        const float M = max->Plug();
        const float m = min->Plug();
        const float s = step->Plug();
        // The reset comes before the steps, so space together with the inc key gives start + step.
        if (show->plg_KeyMap[32]) value = start->Plug();
        if (show->plg_KeyMap[inc_key]) value = value + s;
        if (show->plg_KeyMap[dec_key]) value = value - s;
        // The clamped value is stored, so overshoot is not remembered: with max 10 and step 4, 9
        // goes to 13, is held at 10, and one step down gives 6.
        if (value > M) value = M;
        // Applied last, so min wins if the limits cross.
        if (value < m) value = m;
        return plg_Answer(this, value);
    }
    using Value::Plug;
};

}  // namespace

PlugIn* make_key(Script* line, PlugIn* prev) { return new Key(line, prev); }
