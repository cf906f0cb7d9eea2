// A small module player over libxmp, played through SDL's audio output.
//
// The interface follows the life of a background music player: start-up,
// init (open the output), background play, load a module, play it (looping),
// set its volume and the amplification, poll its play status, stop, free,
// stop background play, close. Failing calls return false/null and leave a
// code for last_error() and a message for error_message().
//
// The play status is the order position and row being heard now, not the one
// being mixed: the player keeps a short history of (sample, order, row) and
// subtracts what is still queued in the output.
//
// ModuleRenderer plays a module without any audio device: it renders a given
// number of samples into a buffer and tells the position at the first one, so
// a headless tool can render the music in lockstep with its frames.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/module_renderer.h"

namespace kit::music {

struct Module;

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

bool startup();
bool init();
bool start_background_play(int poll_rate);
Module* load_module(const char* file_name);
unsigned play_module(Module* module, bool loop);  // a play handle, 0 on failure
bool set_music_volume(unsigned play_handle, int volume);  // 0..64
bool set_amplification(int amplification);               // percent, 100 = as mixed
bool get_play_status(unsigned play_handle, PlayStatus* status);
// Goes on playing from order `position`, row `row` (a position outside the
// song fails with kErrorBadHandle).
bool set_position(unsigned play_handle, unsigned position, unsigned row);
// Holds (true) or resumes (false) the output; the song stays where it is.
bool pause_output(bool paused);
bool stop_module(unsigned play_handle);
bool free_module(Module* module);
// The number of rows of each order in the module's song, in song order.
std::vector<int> order_rows(const Module* module);
bool stop_background_play();
bool close();
int last_error();
const char* error_message(int code);

// True when init had to fall back to the silent output.
bool silent_output();

class Player;

// Renders a module into memory, no device involved. 16-bit signed stereo,
// interleaved.
class ModuleRenderer {
public:
    // Loads `file_name`; check ok() (and error_message(last_error())) after.
    ModuleRenderer(const char* file_name, int sample_rate, bool loop);
    ~ModuleRenderer();
    ModuleRenderer(const ModuleRenderer&) = delete;
    ModuleRenderer& operator=(const ModuleRenderer&) = delete;

    bool ok() const { return player_ != nullptr; }
    // Renders `frames` stereo frames into `out` (2 × frames samples) and
    // returns the number of frames that carry music; the rest is silence
    // (a song that does not loop has ended). `at_start`, if given, receives
    // the position of the first rendered frame.
    int render(int16_t* out, int frames, PlayStatus* at_start = nullptr);
    // Goes on from order `position`, row `row`; false (and nothing changed)
    // for a position outside the song.
    bool seek(unsigned position, unsigned row);
    // Total frames rendered so far.
    uint64_t rendered() const;
    bool ended() const;

private:
    Player* player_ = nullptr;
    void* ctx_ = nullptr;  // libxmp context holding the module
};

}  // namespace kit::music
