// The interface of the project's own BASS.DLL: the seven entry points the
// Win32 music layer looks up by name, their calling convention and argument
// types, the music load flags and the error codes. Shared by the library and
// the program that loads it; includes no Windows header.
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define BASS_CALL __stdcall
#else
#define BASS_CALL
#endif

namespace bass {

// Load flags (BASS_MusicLoad's last argument). The stand-in always plays a
// module looped from its restart position and always reports the position as
// order and row; a caller asks for both with kLoop | kOrderRow. Any other
// bit is refused with kErrorIllegalParameter.
constexpr uint32_t kLoop = 1;
constexpr uint32_t kOrderRow = 4;

// Error codes, as BASS_ErrorGetCode reports the last call's outcome.
enum ErrorCode : int {
    kOk = 0,
    kErrorAlreadyInitialised = 1,  // BASS_Init twice without BASS_Free
    kErrorIllegalParameter = 2,    // device other than -1 or 0, rate outside 8000..96000, unknown flag bits,
                                   // memory loading (mem != 0), a null file name
    kErrorNotInitialised = 3,      // a call that needs BASS_Init first
    kErrorFileOpen = 4,            // the module file cannot be opened or read
    kErrorFileFormat = 5,          // not an extended module this player knows, or damaged
    kErrorHandle = 6,              // a music handle this library did not hand out
    kErrorMemory = 7,              // out of memory
    kErrorThread = 8,              // the playing thread could not be started
};

}  // namespace bass

extern "C" {
using BASS_ErrorGetCode_t = int(BASS_CALL*)();
// device: -1 the default output, 0 no sound (silent, timed); rate in Hz;
// flags: none defined, must be 0; window: the caller's window, unused.
using BASS_Init_t = int(BASS_CALL*)(int device, uint32_t rate, uint32_t flags, void* window);
using BASS_Free_t = int(BASS_CALL*)();
using BASS_Start_t = int(BASS_CALL*)();
// mem must be 0: `file` is a file name; offset and length (0: to the end)
// select the part of the file holding the module. Returns a music handle,
// 0 on failure.
using BASS_MusicLoad_t = uint32_t(BASS_CALL*)(int mem, const void* file, uint32_t offset, uint32_t length,
                                              uint32_t flags);
using BASS_MusicPlay_t = int(BASS_CALL*)(uint32_t music);
// The position heard now: order in the low 16 bits, row in the high 16 bits;
// 0xFFFFFFFF for an unknown handle.
using BASS_ChannelGetPosition_t = uint32_t(BASS_CALL*)(uint32_t music);
// An entry point of this library alone, which the program looks up but does
// without: what the song does at the place the last BASS_ChannelGetPosition
// reported. kind 0: seconds since `channel` (1-based) started a note (of
// `instrument`, or `note`, when not 0), negative for none; 1: the channel's
// volume as heard, 0 ... 1; 2: the global volume, 0 ... 1; 3: the row within
// the pattern (rows 0) or a beat of `rows` rows, with the part of the row
// heard (kit/song_events.h, HeardSong::answer). An unknown handle gives the
// answer of silence.
using BASS_MusicGetValue_t = double(BASS_CALL*)(uint32_t music, int kind, int channel, int instrument, int note,
                                                int rows);
}
