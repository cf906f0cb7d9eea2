/*
 * Keeps one code and one message for the whole process in plain globals. fail() overwrites both,
 * and error_message() hands out the stored text only while the code asked for is still the last
 * one.
 */
#include "kit/music_error.h"

#include <utility>

namespace kit::music {

namespace {

int g_last_error = kOk;
std::string g_last_message;

const char* generic_message(int code) {
    switch (code) {
        case kOk: return "no error";
        case kErrorNotStarted: return "the player has not been started";
        case kErrorNotInitialised: return "the player has not been initialised";
        case kErrorAudio: return "no audio output could be opened";
        case kErrorModuleFile: return "the module file cannot be read";
        case kErrorModuleFormat: return "the module file is not a module the player knows";
        case kErrorNoMemory: return "out of memory";
        case kErrorBadHandle: return "unknown module or play handle";
        case kErrorNotPlaying: return "the module is not playing";
        default: return "unknown error";
    }
}

}  // namespace

bool fail(int code, std::string message) {
    g_last_error = code;
    g_last_message = std::move(message);
    return false;
}

void clear_error() { g_last_error = kOk; }

int last_error() { return g_last_error; }

const char* error_message(int code) {
    // The stored text's pointer lasts only until the next fail(), while the generic texts are
    // literals. A failure recorded without a message falls through to the generic text.
    if (code == g_last_error && !g_last_message.empty()) return g_last_message.c_str();
    return generic_message(code);
}

}  // namespace kit::music
