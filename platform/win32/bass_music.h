// The Win32 music layer's work, over a loader of BASS.DLL that the program
// binds to LoadLibraryA / GetProcAddress / FreeLibrary and tests bind to a
// fake library. The MUSIC_* functions (musicapi.cpp) forward to one of these.
#pragma once

#include <exception>
#include <string>

#include "kit/bass/bass_api.h"

// How the layer reaches the library and the system.
struct BassLoader {
    void* (*load)(const char* name);  // null when the library cannot be loaded
    void* (*find)(void* library, const char* name);  // null when the entry point is missing
    void (*unload)(void* library);
    void* (*foreground_window)();
};

// A failure of the music layer: the line the program prints on standard
// output and the status it ends with (0). Raised by init with the library
// already released.
struct MusicExit : std::exception {
    std::string line;
    int status = 0;
    explicit MusicExit(std::string text) : line(std::move(text)) {}
    const char* what() const noexcept override { return line.c_str(); }
};

class BassMusic {
public:
    explicit BassMusic(const BassLoader& loader) : loader_(loader) {}

    // Loads the library, starts its output and loads the module `name`;
    // throws MusicExit otherwise.
    int init(const char* name);
    int play();
    // The scene index 0..6 the song has reached.
    int sync();
    // The order being heard (low 16 bits of the position word).
    int order();
    // What the song does where sync() last found it (kit/bass/bass_api.h,
    // BASS_MusicGetValue); a library without that entry point plays no values.
    double value(int kind, int channel, int instrument, int note, int rows);
    // Frees the library's resources and unloads it; nothing when not loaded.
    int done();

    bool loaded() const { return library_ != nullptr; }

private:
    [[noreturn]] void fail(const char* message);
    bool find_all();
    void unload();

    BassLoader loader_;
    void* library_ = nullptr;
    unsigned music_ = 0;
    BASS_ErrorGetCode_t error_get_code_ = nullptr;
    BASS_Init_t init_ = nullptr;
    BASS_Free_t free_ = nullptr;
    BASS_Start_t start_ = nullptr;
    BASS_MusicLoad_t music_load_ = nullptr;
    BASS_MusicPlay_t music_play_ = nullptr;
    BASS_ChannelGetPosition_t channel_get_position_ = nullptr;
    BASS_MusicGetValue_t music_get_value_ = nullptr;  // optional
};
