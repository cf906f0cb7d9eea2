// The scene clock: on the wall clock, milliseconds since the visitor started
// the show (0 before); on the test mode's virtual clock, the frame number at
// the frame rate. A `long` is 32 bits in WebAssembly: microseconds would run
// past it after 35 minutes, milliseconds after 24 days (as on Win32).
#include <emscripten/emscripten.h>

#include "base/platform.h"
#include "platform/web/web_run.h"

long plg_Clock() {
    const web::Run& r = web::run();
    if (r.virtual_clock) return r.frame < 0 ? 0 : long(r.frame);
    if (!r.started) return 0;
    return long(emscripten_get_now() - r.start_ms);
}

long plg_ClockTicksPerSecond() { return web::run().virtual_clock ? web::run().fps : 1000; }
