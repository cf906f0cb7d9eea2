// Path: a value that follows a spline through control values.
#include <memory>

#include "engine/graph_watch.h"
#include "engine/plugin.h"
#include "engine/script.h"
#include "gfx/spline.h"
#include "plugins/fx_common.h"
#include "plugins/language.h"
#include "plugins/plugins.h"

namespace {

class Path : public Value {
public:
    PlugIn* time = nullptr;
    PlugIn* org = nullptr;
    PlugIn* scale = nullptr;
    int type;
    int num;
    Spline* spline = nullptr;

    Path(Script* line, PlugIn* prev) : Value(line, prev) {
        plg_Printf(" \376 %s:%s ", line->label, line->type);
        num = fx::trunc_toward_zero(line->num_Parse(" num=", language::default_of("path", "num")));
        // The type is pulled once here and then fixed, because the spline is built for it and Plug
        // passes the same type to gfx_CalcSpline; time, org and scale are pulled afresh on each
        // request.
        type = fx::trunc_toward_zero(line->plg_Parse(" type=", language::default_of("path", "type"))->Plug());
        // The cast turns a negative type into a large unsigned number, so this one test rejects -1
        // as well as 2 and leaves 0 and 1.
        if (unsigned(type) > 1) Error("unknown spline type");
        if (num <= 2) Error("minimum for num= of control points is 3");
        // Held here until the line is read through: an error on the way frees it.
        std::unique_ptr<Spline, decltype(&gfx_DoneSpline)> made(gfx_InitSpline(num, type, line->lst_Parse(" y=")),
                                                               &gfx_DoneSpline);
        if (!made) Error("incorrect spline");
        plg_Printf("-> (%d)\n", num);
        time = line->plg_Parse(" time=", language::default_of("path", "time"));
        org = line->plg_Parse(" org=", language::default_of("path", "org"));
        scale = line->plg_Parse(" scale=", language::default_of("path", "scale"));
        // Ownership moves last: if an exception leaves the constructor, ~Path does not run, so the
        // holder must keep the spline until no step can fail.
        spline = made.release();
    }

    ~Path() override { gfx_DoneSpline(spline); }

    float Plug() override {
        Request request(this);
        const float t = time->Plug();
        const double v = gfx_CalcSpline(spline, type, t);
        const float S = scale->Plug();
        const float O = org->Plug();
        // With v = 0.5, scale 10 and org 3 the answer is 8; the product is rounded to float before
        // org is added.
        const float vs = float(v * S);
        return plg_Answer(this, O + vs);
    }
    using Value::Plug;
};

}  // namespace

PlugIn* make_path(Script* line, PlugIn* prev) { return new Path(line, prev); }
