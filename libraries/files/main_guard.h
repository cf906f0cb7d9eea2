// The one way a tool's main ends: every failure, the standard library's
// exceptions included, becomes the tool's error line and exit status 1,
// never an abort.
#pragma once

namespace files {

// Runs `body` and returns its status; an exception that leaves it is
// printed as "PROGRAM: MESSAGE" on standard error and gives status 1.
int guarded_main(const char* program, int (*body)(int, char**), int argc, char** argv);

// Makes the first SIGINT or SIGTERM call `handler` (which should only set a
// flag the tool watches, to end cleanly and remove what it has not
// finished); a second one ends the program at once.
void on_interrupt(void (*handler)(int));

}  // namespace files
