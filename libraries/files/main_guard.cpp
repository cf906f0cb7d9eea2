/*
 * Wraps a tool's main so that exceptions become an error line and status 1, and installs its
 * interrupt handler.
 */
#include "libraries/files/main_guard.h"

#include <signal.h>

#include <cstdio>
#include <exception>
#include <initializer_list>
#include <new>

namespace files {

int guarded_main(const char* program, int (*body)(int, char**), int argc, char** argv) {
    try {
        return body(argc, argv);
    } catch (const std::bad_alloc&) {
        // Must come before std::exception, its base class, which would otherwise catch it.
        std::fprintf(stderr, "%s: out of memory\n", program);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: unexpected failure\n", program);
    }
    return 1;
}

void on_interrupt(void (*handler)(int)) {
    for (int sig : {SIGINT, SIGTERM}) {
        struct sigaction sa {};
        sa.sa_handler = handler;
        sigemptyset(&sa.sa_mask);
        // SA_RESETHAND restores the default action once the handler is called, so the same signal
        // sent again ends the program.
        sa.sa_flags = SA_RESETHAND;
        sigaction(sig, &sa, nullptr);
    }
}

}  // namespace files
