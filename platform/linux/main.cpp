// kestrin-x11: the show in an X11 window with its music. SIGINT and SIGTERM
// arrive as an Escape press, so the show tears down in order; a second one
// ends the process at once. An engine error is reported here and ends the
// program with its status.
#include <csignal>

#include "engine/driver.h"
#include "engine/error.h"
#include "kit/pixel_console.h"

namespace {

extern "C" void on_signal(int) { kit::post_escape(); }

void catch_signal(int sig) {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    sigaction(sig, &sa, nullptr);
}

}  // namespace

int main() {
    catch_signal(SIGINT);
    catch_signal(SIGTERM);
    try {
        return plg_Main();
    } catch (const plg_Error& e) {
        return plg_Report(e);
    }
}
