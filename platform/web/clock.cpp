// The scene clock: on the wall clock, microseconds since the visitor started
// the show (0 before); on the test mode's virtual clock, the frame number at
// the frame rate.
#include <emscripten/emscripten.h>

#include "engine/platform.h"
#include "platform/web/web_run.h"

long plg_Clock() {
    const web::Run& r = web::run();
    if (r.virtual_clock) return r.frame < 0 ? 0 : long(r.frame);
    if (!r.started) return 0;
    return long((emscripten_get_now() - r.start_ms) * 1000.0);
}

long plg_ClockTicksPerSecond() { return web::run().virtual_clock ? web::run().fps : 1000000; }
