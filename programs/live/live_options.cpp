/*
 * Turns the argument list into a LiveOptions in one pass from left to right, stopping at the first
 * argument it can't use. Numbers go through whole_number, which checks their form and range.
 * Fields are filled as they are met, so after a false return the options may hold the arguments
 * before the bad one.
 */
#include "programs/live/live_options.h"

#include <cerrno>
#include <cstdlib>

#include "engine/scene_sections.h"

// The scene range is written out here and in the --scene message, while the parser checks against
// kSceneCount: change them together.
const char* const kLiveUsage =
    "usage: kestrin-live [-C DIR] [--scene N | --order N]\n"
    "\n"
    "Plays the production in DIR (default: the working directory) like\n"
    "kestrin-x11, and keeps playing while you edit it: a saved change to\n"
    "nivale.plg or nivale.dat rebuilds the show and swaps it in at once, on the\n"
    "same scene, with the music going on; a saved nivale.xm is reloaded and\n"
    "resumes at the same order and row. A change that does not build or load\n"
    "leaves the last good show and song running with the error over them (and\n"
    "on standard error); the next good save clears it. Each build is judged\n"
    "first as kestrin-dat check judges it: an error is refused the same way,\n"
    "and warnings show in a smaller panel at the bottom (and on standard\n"
    "error) while the show plays.\n"
    "\n"
    "  -C DIR       the production's folder\n"
    "  --scene N    start at scene N (1 ... 7), where the song reaches it\n"
    "  --order N    start at order N of the song\n"
    "               (a scene or order the song never reaches is a usage error)\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "\n"
    "Keys (the production's own keys keep working):\n"
    "  F1 ... F7    jump to scene 1 ... 7 (the music goes to where playing\n"
    "               from the start first shows it; never: refused)\n"
    "  Page Up      back one order\n"
    "  Page Down    forward one order (with the scene playing from the start\n"
    "               shows there)\n"
    "  F9, Pause    pause and resume the music and the scene time together\n"
    "  Home         restart the current scene\n"
    "  End          hold the current scene or let it go: while held, the scene\n"
    "               and its music start again where the song moves on\n"
    "  F10          show or hide the status line: scene, order, row, scene\n"
    "               time, frames per second\n"
    "  F8           hide the warnings until the next save\n"
    "  F11          show or hide the current scene's plug-in graph, each box\n"
    "               with the picture or value its plug-in gave this frame,\n"
    "               drawn at twice its size; a graph larger than the window\n"
    "               shows a part, marked along the bottom and right edges.\n"
    "               While it shows a part:\n"
    "    W, A, S, D     move the part in view up, left, down, right\n"
    "  F12          tweak mode on or off: the current scene's numbers listed\n"
    "               over the picture (file:line, label, parameter, value);\n"
    "               each change rebuilds the show at once and is written\n"
    "               back into nivale.plg at its place, while the file holds\n"
    "               the text the show was built from. While it is on:\n"
    "    Up, Down       choose a number\n"
    "    Left, Right    step it down or up by a tenth of its size\n"
    "    comma, period  step it down or up by a hundredth\n"
    "    Backspace      undo the latest change not undone yet\n"
    "  Escape       end\n"
    "\n"
    "Exit status: 0 after Escape; 1 when no display opens; 2 on a usage error.\n";

namespace {

// Stores into `out` only on success, so a refused number leaves the caller's default. Leading
// blanks and a sign pass, as strtol takes them: "+3" reads as 3.
bool whole_number(const std::string& text, long lo, long hi, int& out) {
    // strtol reads nothing from an empty text and leaves `end` at its terminator, which would pass
    // below as 0, a valid order.
    if (text.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success; an old value would refuse a
    // good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // "3x" stops at the 'x' and is refused. The range is checked as a long, before the cast to int
    // could change the value.
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = int(v);
    return true;
}

}  // namespace

bool parse_live_options(const std::vector<std::string>& args, LiveOptions& options, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool takes_value = a == "-C" || a == "--scene" || a == "--order";
        // Checked before any branch steps `i`, so args[++i] below stays inside the list. The value
        // is taken whatever it looks like: "-C --help" names a folder.
        if (takes_value && i + 1 >= args.size()) {
            error = a + " needs a value";
            return false;
        }
        if (a == "--help" || a == "-h") {
            // Parsing goes on after this, so a bad argument later still makes the whole line an
            // error.
            options.help = true;
        } else if (a == "--version") {
            options.version = true;
        } else if (a == "-C") {
            options.dir = args[++i];
        } else if (a == "--scene") {
            int number = 0;
            if (!whole_number(args[++i], 1, kSceneCount, number)) {
                error = "--scene wants a scene number 1 ... 7";
                return false;
            }
            // Stored counted from 0: --scene 1 gives 0, and -1 still means none was asked for.
            options.scene = scene_of_number(number);
        } else if (a == "--order") {
            if (!whole_number(args[++i], 0, 255, options.order)) {
                error = "--order wants an order number 0 ... 255";
                return false;
            }
        } else {
            error = "unknown argument '" + a + "'";
            return false;
        }
    }
    // Tested after the loop, so the two are refused in either order. Scene 0 and order 0 count as
    // given; only the default -1 does not.
    if (options.scene >= 0 && options.order >= 0) {
        error = "--scene and --order cannot be given together";
        return false;
    }
    return true;
}
