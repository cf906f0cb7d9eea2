// kestrin-x11: the show in an X11 window with its music. SIGINT and SIGTERM
// arrive as an Escape press, so the show tears down in order; a second one
// ends the process at once. An engine error is reported here and ends the
// program with its status.

#include "engine/driver.h"
#include "engine/error.h"
#include "kit/pixel_console.h"

int main() {
    kit::escape_on_signals();
    try {
        return plg_Main();
    } catch (const EngineError& e) {
        return plg_Report(e);
    }
}
