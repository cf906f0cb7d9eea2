// A background module player: libxmp's rendering played through SDL's audio
// output.
//
// The interface follows the life of a background music player: start-up,
// init (open the output), background play, load a module, play it (looping),
// set its volume and the amplification, poll its play status, stop, free,
// stop background play, close. Failing calls return false/null and leave a
// code for last_error() and a message for error_message().
//
// The play status is the order and row being heard now, not the one
// being mixed.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/module_renderer.h"
#include "kit/music_error.h"
#include "kit/xmp_renderer.h"

namespace kit::music {

bool startup();
bool init();
bool start_background_play(int poll_rate);
Module* load_module(const char* file_name);
unsigned play_module(Module* module, bool loop);  // a play handle, 0 on failure
bool set_music_volume(unsigned play_handle, int volume);  // 0..64
bool set_amplification(int amplification);               // percent, 100 = as mixed
// `song`, if given, takes in the notes, volumes and ticks heard up to there.
bool get_play_status(unsigned play_handle, PlayStatus* status, HeardSong* song = nullptr);
// Goes on playing from order `order`, row `row` (a place outside the song
// fails with kErrorBadHandle).
bool set_position(unsigned play_handle, unsigned order, unsigned row);
// Holds (true) or resumes (false) the output; the song stays where it is.
bool pause_output(bool paused);
bool stop_module(unsigned play_handle);
bool free_module(Module* module);
bool stop_background_play();
bool close();

// True when init had to fall back to the silent output.
bool silent_output();

}  // namespace kit::music
