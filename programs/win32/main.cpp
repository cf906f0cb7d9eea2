// kestrin-win32: the show in a window of ptc.dll with its music from
// BASS.DLL. An engine error is reported here and ends the program with its
// status; a failure of the music layer prints its own line and ends with 0.
#include <cstdio>

#include "engine/driver.h"
#include "engine/error.h"
#include "platform/win32/bass_music.h"

int main() {
    try {
        return plg_Main();
    } catch (const EngineError& e) {
        return plg_Report(e);
    } catch (const MusicExit& e) {
        std::fputs(e.line.c_str(), stdout);
        std::fflush(stdout);
        return e.status;
    }
}
