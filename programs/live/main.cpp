// kestrin-live: the show in a window with its music, rebuilt whenever its
// files are saved. SIGINT and SIGTERM arrive as an Escape press.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kit/pixel_console.h"
#include "programs/live/live_options.h"
#include "programs/live/live_player.h"
#include "libraries/files/main_guard.h"

namespace {

int live_main(int argc, char** argv) {
    LiveOptions options;
    std::string error;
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
    if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) {
        std::fprintf(stderr, "kestrin-live: cannot enter '%s': %s\n", options.dir.c_str(), std::strerror(errno));
        return 1;
    }
    kit::escape_on_signals();
    // A folder that cannot be watched, or any other failure, ends in
    // "kestrin-live: MESSAGE" and status 1.
    LivePlayer player(options);
    return player.run();
}

}  // namespace

int main(int argc, char** argv) { return files::guarded_main("kestrin-live", live_main, argc, argv); }
