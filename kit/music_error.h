// The music kit's last error: a code and a message for the call that failed
// last, whether it was loading a module, rendering it or opening a device.
// Failing calls return false/null and leave them here.
#pragma once

#include <string>

namespace kit::music {

enum ErrorCode {
    kOk = 0,
    kErrorNotStarted,      // init/play/... before startup
    kErrorNotInitialised,  // needs init first
    kErrorAudio,           // no output could be opened, not even the silent one
    kErrorModuleFile,      // the module file cannot be read
    kErrorModuleFormat,    // not a module the player knows, or damaged
    kErrorNoMemory,
    kErrorBadHandle,       // unknown play handle or module
    kErrorNotPlaying,
};

int last_error();
// The message of the last failure when `code` is its code, else a generic one.
const char* error_message(int code);

// Records a failure; returns false for the caller to pass on.
bool fail(int code, std::string message = {});
void clear_error();

}  // namespace kit::music
