/*
 * Plays one loaded module at a time through the SDL output and hands out a number for each play,
 * which later calls must present. The order is startup(), init() to open the output,
 * load_module(), then play_module(); close() undoes the first two. The single Player object holds
 * the current renderer, module and handle, which are set and cleared together, and the volume and
 * amplification, which outlast a module.
 */
#include "kit/module_player.h"

#include <string>

#include "kit/sdl_audio_output.h"

namespace kit::music {

namespace {

// The player's state: one module plays at a time. Never destroyed: a program
// that ends without close() leaves the device (and its thread, which may be
// rendering) to the end of the process.
struct Player {
    bool started = false;
    SdlAudioOutput output;
    ModuleRenderer* renderer = nullptr;  // the module playing, or null
    Module* module = nullptr;
    unsigned handle = 0;
    unsigned next_handle = 1;
    int volume = 64;
    int amplification = 100;

    // Handle 0 means nothing is playing, so it is refused outright. A handle from an earlier play
    // stops matching once another module starts.
    bool plays(unsigned play_handle) const { return renderer && play_handle != 0 && play_handle == handle; }
};
Player& player = *new Player;

}  // namespace

bool startup() {
    player.started = true;
    clear_error();
    return true;
}

bool init() {
    if (!player.started) return fail(kErrorNotStarted);
    return player.output.open();
}

bool silent_output() { return player.output.silent(); }

bool start_background_play(int) {
    if (!player.output.is_open()) return fail(kErrorNotInitialised);
    player.output.pause(false);
    return true;
}

Module* load_module(const char* file_name) {
    if (!player.started) {
        fail(kErrorNotStarted);
        return nullptr;
    }
    return read_module(file_name);
}

unsigned play_module(Module* module, bool loop) {
    // The comma calls fail() for the error it records and then yields 0, the value that is no
    // handle.
    if (!player.output.is_open()) return fail(kErrorNotInitialised), 0u;
    // Tested before the comparison below, since player.module is also null while nothing plays and
    // a null argument would then count as already playing.
    if (!module) return fail(kErrorBadHandle), 0u;
    if (module == player.module) return fail(kErrorBadHandle, "the module is already playing"), 0u;
    // Built and checked before the output is touched, so a failure here leaves the module playing
    // before undisturbed.
    auto* renderer = new ModuleRenderer(*module, SdlAudioOutput::kSampleRate, loop);
    if (!renderer->ok()) {
        delete renderer;
        return fail(kErrorNoMemory, "the player cannot start the module"), 0u;
    }
    // Set before the output gets the renderer, so its first frames already have the kept levels.
    renderer->set_volume(player.volume);
    renderer->set_amplification(player.amplification);
    // One module at a time: the one playing before is stopped.
    delete static_cast<ModuleRenderer*>(player.output.play(renderer));
    player.renderer = renderer;
    player.module = module;
    player.handle = player.next_handle++;
    return player.handle;
}

bool set_music_volume(unsigned play_handle, int volume) {
    if (!player.output.is_open()) return fail(kErrorNotInitialised);
    SdlAudioOutput::Hold hold(player.output);
    // Kept before the handle is checked: even a call that fails with a bad handle sets the volume
    // the next play_module() starts with.
    player.volume = volume;
    const bool ok = player.renderer && play_handle == player.handle;
    if (ok) player.renderer->set_volume(volume);
    return ok ? true : fail(kErrorBadHandle);
}

bool set_amplification(int amplification) {
    if (!player.output.is_open()) return fail(kErrorNotInitialised);
    SdlAudioOutput::Hold hold(player.output);
    // Needs no handle: with nothing playing, the value waits for the next play_module().
    player.amplification = amplification;
    if (player.renderer) player.renderer->set_amplification(amplification);
    return true;
}

bool get_play_status(unsigned play_handle, PlayStatus* status, HeardSong* song) {
    if (!player.output.is_open()) return fail(kErrorNotInitialised);
    if (!status || !player.plays(play_handle)) return fail(kErrorBadHandle);
    *status = player.output.heard(song);
    return true;
}

bool set_position(unsigned play_handle, unsigned order, unsigned row) {
    if (!player.output.is_open()) return fail(kErrorNotInitialised);
    if (!player.plays(play_handle)) return fail(kErrorBadHandle);
    SdlAudioOutput::Hold hold(player.output);
    return player.renderer->seek(order, row) ? true : fail(kErrorBadHandle, "no such position in the song");
}

bool pause_output(bool paused) {
    if (!player.output.is_open()) return fail(kErrorNotInitialised);
    player.output.pause(paused);
    return true;
}

bool stop_module(unsigned play_handle) {
    if (!player.output.is_open()) return fail(kErrorNotInitialised);
    if (!player.plays(play_handle)) return fail(kErrorNotPlaying);
    // The output must let go of the renderer before it is deleted. The module itself stays loaded
    // until free_module().
    player.output.play(nullptr);
    delete player.renderer;
    player.renderer = nullptr;
    player.module = nullptr;
    player.handle = 0;
    return true;
}

bool free_module(Module* module) {
    if (!module) return fail(kErrorBadHandle);
    // The renderer was made from this module, so it has to go before the module is released.
    if (module == player.module) stop_module(player.handle);
    release_module(module);
    return true;
}

bool stop_background_play() {
    // Only pauses: the renderer and its handle stay valid, and start_background_play() lifts the
    // pause.
    player.output.pause(true);
    return true;
}

bool close() {
    if (!player.output.is_open()) return fail(kErrorNotInitialised);
    // Done while the output is still open, because stop_module() refuses to work on a closed one.
    if (player.renderer) stop_module(player.handle);
    player.output.close();
    // From here init() and load_module() fail until startup() is called again.
    player.started = false;
    return true;
}

}  // namespace kit::music
