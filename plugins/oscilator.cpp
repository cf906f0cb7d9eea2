// Oscilator: a periodic or ramp function of scene time (or of a time input);
// its waves are described in oscilator_waves.h.
#include <cmath>

#include "engine/graph_watch.h"
#include "engine/show.h"
#include "base/platform.h"
#include "engine/plugin.h"
#include "engine/script.h"
#include "plugins/fx_common.h"
#include "plugins/language.h"
#include "plugins/oscilator_waves.h"
#include "plugins/plugins.h"

namespace {

// Seconds since the show's current scene started, times its plg_Freq.
double scene_time(const Show& show) {
    const long tps = plg_ClockTicksPerSecond();
    // A clock rate of zero or less gives a tick of 0, so scene time stays at 0 instead of dividing
    // by zero.
    const double tick = tps > 0 ? 1.0 / double(tps) : 0.0;
    // With 1000 ticks a second, a clock at 5000, plg_Time 3000 and plg_Freq 2, this gives 2000 * 2
    // * 0.001 = 4.
    const double t = (double(plg_Clock()) - double(show.plg_Time)) * double(show.plg_Freq) * tick;
    return plg_Traits().float_scene_time ? double(float(t)) : t;
}

class Oscilator : public Value {
public:
    PlugIn* fce;
    PlugIn* amp;
    PlugIn* add;
    PlugIn* freq;
    PlugIn* phase;
    PlugIn* time;

    Oscilator(Script* line, PlugIn* prev) : Value(line, prev) {
        plg_Printf(" \376 %s:%s ", line->label, line->type);
        plg_Printf("\n");
        fce = line->plg_Parse(" fce=", language::default_of("oscilator", "fce"));
        amp = line->plg_Parse(" amp=", language::default_of("oscilator", "amp"));
        add = line->plg_Parse(" add=", language::default_of("oscilator", "add"));
        freq = line->plg_Parse(" freq=", language::default_of("oscilator", "freq"));
        phase = line->plg_Parse(" phase=", language::default_of("oscilator", "phase"));
        time = line->plg_Parse(" time=", language::default_of("oscilator", "time"));
    }

    float Plug() override { return plg_Answer(this, wave()); }
    using Value::Plug;

private:
    float wave() {
        Request request(this);
        // Each input is asked on every request, even one the chosen wave ignores, as a ramp does
        // with amp and add.
        const double A = amp->Plug();
        const double D = add->Plug();
        const double T = time->Plug();
        const double F = freq->Plug();
        const double P = phase->Plug();
        // The time input counts only above 0: at 0 or below the scene clock takes over, so an
        // input falling from 0.1 to 0 jumps to scene time.
        const double t = T > 0 ? T : scene_time(*show);
        double value = 0;
        // The number is cut first, so 1.9 still picks wave 1; one outside 0 to 4 ends in the
        // error.
        if (!oscilator::wave_value(fx::trunc_toward_zero(fce->Plug()), A, D, F, P, t, &value)) Error("unsupported function");
        return float(value);
    }
};

}  // namespace

PlugIn* make_oscilator(Script* line, PlugIn* prev) { return new Oscilator(line, prev); }
