// Mouse: the pointer position scaled into [min, max] (the video layer gives 0).
#include "engine/graph_watch.h"
#include "base/platform.h"
#include "engine/plugin.h"
#include "engine/script.h"
#include "plugins/fx_common.h"
#include "plugins/language.h"
#include "plugins/plugins.h"

namespace {

// The range and the axis are inputs asked again on each request, so a script can change them while
// the show runs; this class stores no result between requests.
class Mouse : public Value {
public:
    PlugIn* max;
    PlugIn* min;
    PlugIn* axis;

    Mouse(Script* line, PlugIn* prev) : Value(line, prev) {
        plg_Printf(" \376 %s:%s ", line->label, line->type);
        plg_Printf("\n");
        min = line->plg_Parse(" min=", language::default_of("mouse", "min"));
        max = line->plg_Parse(" max=", language::default_of("mouse", "max"));
        axis = line->plg_Parse(" axis=", language::default_of("mouse", "axis"));
    }

    float Plug() override {
        Request request(this);
        // Cut toward zero before the test, so 0, 0.9 and -0.9 all choose X; any other whole
        // number, negative ones included, chooses Y.
        const int a = fx::trunc_toward_zero(axis->Plug());
        const float M = max->Plug();
        const float m = min->Plug();
        return plg_Answer(this, a == 0 ? video_MouseX(m, M) : video_MouseY(m, M));
    }
    using Value::Plug;
};

}  // namespace

PlugIn* make_mouse(Script* line, PlugIn* prev) { return new Mouse(line, prev); }
