// The music layer of the Win32 program: BASS.DLL loaded by name at run time
// (see bass_music.h for the work; this file binds it to Windows).
#include <windows.h>

#include "base/platform.h"
#include "platform/win32/bass_music.h"

namespace {

void* load(const char* name) { return reinterpret_cast<void*>(LoadLibraryA(name)); }

void* find(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void unload(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

void* foreground_window() { return reinterpret_cast<void*>(GetForegroundWindow()); }

BassMusic& music() {
    static BassMusic layer(BassLoader{load, find, unload, foreground_window});
    return layer;
}

}  // namespace

int MUSIC_init(const char* name) { return music().init(name); }
int MUSIC_play() { return music().play(); }
int MUSIC_sync() { return music().sync(); }
int MUSIC_getPosition() { return music().order(); }
double MUSIC_query(const MusicQuery& q) { return music().value(q.kind, q.channel, q.instrument, q.note, q.rows); }
int MUSIC_done() { return music().done(); }
