/*
 * Drives BASS through function pointers looked up at run time. init loads the library, fills the
 * pointers, opens the device and loads the module; play, sync, order and value then work on that
 * module's handle until done releases everything. A null library_ marks the unloaded state, in
 * which those calls return without reaching a pointer.
 */
#include "platform/win32/bass_music.h"

#include <cstdio>

#include "kit/song_events.h"
#include "libraries/song/scene_table.h"

namespace {

const char kCantLoad[] = "Error: Can't load BASS.DLL\n";

template <typename F>
bool find(const BassLoader& loader, void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(loader.find(library, name));
    return out != nullptr;
}

}  // namespace

bool BassMusic::find_all() {
    // Every entry point is looked up, so a missing one is never called later.
    bool all = find(loader_, library_, "BASS_ErrorGetCode", error_get_code_);
    all &= find(loader_, library_, "BASS_Init", init_);
    all &= find(loader_, library_, "BASS_Free", free_);
    all &= find(loader_, library_, "BASS_Start", start_);
    all &= find(loader_, library_, "BASS_MusicLoad", music_load_);
    all &= find(loader_, library_, "BASS_MusicPlay", music_play_);
    all &= find(loader_, library_, "BASS_ChannelGetPosition", channel_get_position_);
    // Left out of the result: without this entry point the library is still accepted, and value()
    // answers with silence.
    find(loader_, library_, "BASS_MusicGetValue", music_get_value_);
    return all;
}

void BassMusic::unload() {
    if (library_) loader_.unload(library_);
    library_ = nullptr;
    music_ = 0;
    error_get_code_ = nullptr;
    init_ = nullptr;
    free_ = nullptr;
    start_ = nullptr;
    music_load_ = nullptr;
    music_play_ = nullptr;
    channel_get_position_ = nullptr;
    music_get_value_ = nullptr;
}

void BassMusic::fail(const char* message) {
    char line[256];
    // The code has to be read before unload() clears error_get_code_. The exception keeps its own
    // copy of the line.
    std::snprintf(line, sizeof line, "Error(%d): %s\n", error_get_code_(), message);
    free_();
    unload();
    throw MusicExit(line);
}

int BassMusic::init(const char* name) {
    library_ = loader_.load("BASS.DLL");
    if (!library_) throw MusicExit(kCantLoad);
    // A library without one of the entry points is no use: treated as one
    // that cannot be loaded.
    if (!find_all()) {
        // BASS_Init has not run yet, so the library is unloaded without a call to free_.
        unload();
        throw MusicExit(kCantLoad);
    }
    if (!init_(-1, 44100, 0, loader_.foreground_window())) fail("Can't initialize device");
    start_();
    music_ = music_load_(0, name, 0, 0, bass::kLoop | bass::kOrderRow);
    if (!music_) fail("Can't play the file");
    return 1;
}

int BassMusic::play() {
    if (library_) music_play_(music_);
    return 1;
}

int BassMusic::sync() {
    if (!library_) return 0;
    const unsigned word = channel_get_position_(music_);
    // The position word holds the order in its low half and the row in its high half: 0x00100003
    // is order 3, row 16.
    return music_scene_index(word & 0xFFFF, word >> 16);
}

int BassMusic::order() {
    if (!library_) return 0;
    return int(channel_get_position_(music_) & 0xFFFF);
}

double BassMusic::value(int kind, int channel, int instrument, int note, int rows) {
    if (!library_ || !music_get_value_) return kit::music::HeardSong::silence(kind);
    return music_get_value_(music_, kind, channel, instrument, note, rows);
}

int BassMusic::done() {
    // After a failed init or an earlier done, library_ is already null and nothing is released
    // twice.
    if (!library_) return 1;
    free_();
    unload();
    return 1;
}
