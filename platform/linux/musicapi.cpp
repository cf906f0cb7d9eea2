// The music layer: plays the production's module in the background and tells
// the driver which scene the song has reached. Any failure of the player shuts
// it down and raises the music error (" MIDAS error: ...", status 1).
#include "engine/error.h"
#include "base/platform.h"
#include "kit/module_player.h"
#include "platform/common/music_query.h"
#include "libraries/song/scene_table.h"
#include "platform/linux/music_control.h"

namespace music = kit::music;

namespace {

music::Module* module = nullptr;
unsigned playHandle = 0;
bool player_open = false;
bool output_held = false;  // music_pause(true) is in force
// The song where MUSIC_sync last found it heard.
music::HeardSong* heard = new music::HeardSong;

[[noreturn]] void MIDASerror() {
    EngineError error(EngineError::Kind::kMusic, music::error_message(music::last_error()));
    if (module) {
        if (playHandle) music::stop_module(playHandle);
        music::free_module(module);
    }
    module = nullptr;
    playHandle = 0;
    music::stop_background_play();
    music::close();
    player_open = false;
    throw error;
}

}  // namespace

int MUSIC_init(const char* name) {
    music::startup();
    if (!music::init()) MIDASerror();
    player_open = true;
    music::start_background_play(0);
    if (name) {
        module = music::load_module(name);
        if (!module) MIDASerror();
    }
    return 1;
}

int MUSIC_play() {
    if (module) {
        playHandle = music::play_module(module, true);
        if (!playHandle) MIDASerror();
    }
    music::set_music_volume(playHandle, 64);
    music::set_amplification(100);
    return 1;
}

int MUSIC_sync() {
    music::PlayStatus status;
    if (!music::get_play_status(playHandle, &status, heard)) MIDASerror();
    return music_scene_index(status.position, status.row);
}

double MUSIC_query(const MusicQuery& q) { return playHandle ? music_answer(*heard, q) : music_silence(q); }

int MUSIC_getPosition() {
    music::PlayStatus status;
    if (!music::get_play_status(playHandle, &status)) MIDASerror();
    return int(status.position);
}

int MUSIC_done() {
    // Reached from the teardown and from the plug-in error, possibly before
    // MUSIC_play or after an earlier MUSIC_done: only what is running is stopped.
    if (!player_open) return 1;
    if (module) {
        if (playHandle && !music::stop_module(playHandle)) MIDASerror();
        playHandle = 0;
        if (!music::free_module(module)) MIDASerror();
        module = nullptr;
    }
    music::stop_background_play();
    player_open = false;
    heard->clear();
    if (!music::close()) MIDASerror();
    return 1;
}

bool music_seek(int order, int row) {
    return playHandle && order >= 0 && row >= 0 && music::set_position(playHandle, unsigned(order), unsigned(row));
}

bool music_pause(bool paused) {
    output_held = paused;
    return player_open && music::pause_output(paused);
}

bool music_replace(const char* name, std::string* error) {
    if (!playHandle) {
        try {
            MUSIC_done();
            MUSIC_init(name);
            MUSIC_play();
        } catch (const EngineError& e) {
            *error = e.text;
            return false;
        }
        music::pause_output(output_held);
        return true;
    }
    music::Module* next = music::load_module(name);
    if (!next) {
        *error = music::error_message(music::last_error());
        return false;
    }
    music::PlayStatus place{};
    const bool had_place = music::get_play_status(playHandle, &place);
    // Held while the new module takes over, so none of its start is heard.
    music::pause_output(true);
    const unsigned handle = music::play_module(next, true);
    if (!handle) {
        *error = music::error_message(music::last_error());
        music::free_module(next);
        music::pause_output(output_held);
        return false;
    }
    music::free_module(module);  // play_module has stopped it
    heard->clear();
    module = next;
    playHandle = handle;
    music::set_music_volume(playHandle, 64);
    if (had_place) music::set_position(playHandle, place.position, place.row);
    music::pause_output(output_held);
    return true;
}

bool music_place(int* order, int* row) {
    music::PlayStatus status;
    if (!playHandle || !music::get_play_status(playHandle, &status)) return false;
    *order = int(status.position);
    *row = int(status.row);
    return true;
}

std::vector<int> music_order_rows() { return music::order_rows(module); }
