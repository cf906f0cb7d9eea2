// kestrin-live: the show in a window with its music, rebuilt whenever its
// files are saved. SIGINT and SIGTERM arrive as an Escape press.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "kit/pixel_console.h"
#include "platform/live/live_options.h"
#include "platform/live/live_player.h"

namespace {

extern "C" void on_signal(int) { kit::post_escape(); }

void catch_signal(int sig) {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // The handler serves one signal of its kind, then the default action returns: a second Ctrl-C
    // ends the process even if the loop never reads the Escape.
    sa.sa_flags = SA_RESETHAND;
    sigaction(sig, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    LiveOptions options;
    std::string error;
    // The program's own name in argv[0] is skipped. A bad command line exits with 2, later
    // failures with 1.
    if (!parse_live_options(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "kestrin-live: %s\n(see kestrin-live --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(kLiveUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::puts("kestrin-live " KESTRIN_VERSION);
        return 0;
    }
    // Done before the player is built, so that relative file names opened from then on resolve
    // inside this directory.
    if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) {
        std::fprintf(stderr, "kestrin-live: cannot enter '%s': %s\n", options.dir.c_str(), std::strerror(errno));
        return 1;
    }
    catch_signal(SIGINT);
    catch_signal(SIGTERM);
    // The player is built inside the try too, so a std::runtime_error from its constructor is
    // reported like one from run().
    try {
        LivePlayer player(options);
        return player.run();
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "kestrin-live: %s\n", e.what());
        return 1;
    }
}
