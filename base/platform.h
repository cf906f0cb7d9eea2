// The platform seam: display, console, music, clock and the program's traits.
// The core calls only these; each program (and each test or tool) links
// exactly one implementation.
#pragma once

#include <cstdint>
#include <cstdio>

struct DatArchive;
struct GfxBitmap;
struct RegularFile;

// A kit surface made by the console layer. `pixels` stays at one address for
// the surface's whole life.
struct VideoBitmap {
    uint8_t* pixels;
    void* surface;
};

// Video layer.
int video_Init(int width, int height);
int video_Done();
uint8_t* video_LoadPal(const DatArchive& dat, const char* name);  // 768 bytes, null when not found
int video_Blit(GfxBitmap* frame, const uint8_t* palette, int changed, int shade);
int video_Kbhit();
float video_MouseX(float min, float max);
float video_MouseY(float min, float max);

// Console layer.
int PTC_Init(int width, int height, const char* title);
int PTC_Done();
int PTC_Kbhit();
int PTC_SetPal(int* colours, void* bm);
VideoBitmap* PTC_CreateBitmap(int width, int height);
int PTC_DestroyBitmap(VideoBitmap* bm);
int PTC_Blit(VideoBitmap* bm);

// Music layer.
int MUSIC_init(const char* name);
int MUSIC_play();
int MUSIC_sync();
int MUSIC_getPosition();
int MUSIC_done();
// Where the production's own cues start its scenes: scene i (1 ... 6; scene 0
// starts the show) starts once the song reaches order[i], row[i], when
// cued[i]; an uncued scene never starts by the music.
struct SceneCues {
    bool cued[7];
    unsigned order[7];
    unsigned row[7];
};
// Hands the production's cues to the scene table MUSIC_sync reads; null puts
// the built-in table back. The show's build calls it once it has succeeded.
void MUSIC_cues(const SceneCues* cues);
// What the song does at the place MUSIC_sync last found it being heard: the
// music value lines (note, volume, beat) ask it every frame.
struct MusicQuery {
    enum Kind {
        kSinceNote,  // seconds since `channel` started a note (of `instrument`, or `note`, when not 0)
        kVolume,     // `channel`'s volume as heard, 0 ... 1
        kGlobal,     // the song's global volume, 0 ... 1
        kBeat,       // the row within the pattern (rows 0) or a beat of `rows` rows, plus the row's part heard
    };
    Kind kind;
    int channel;     // 1 ... 64
    int instrument;  // 1 ... 128, 0 any
    int note;        // 1 ... 96 (1 = C-0), 0 any
    int rows;
};
// The answer; for kSinceNote negative when no such note has been heard
// (since the song started, or jumped). 0 for the rest when nothing plays.
double MUSIC_query(const MusicQuery& query);

// The scene clock: a monotonic wall clock counted from the program's start.
long plg_Clock();
long plg_ClockTicksPerSecond();

// What sets one program apart from another, fixed by the platform layer it
// links: the core asks these instead of which program it runs in.
struct PlatformTraits {
    const char* banner;         // the driver's first output
    bool opens_display_first;   // the driver opens the display before the archive
    bool blank_cr;              // a carriage return in a statement reads as a blank
    bool key_and_mouse;         // the factory knows the type words "key" and "mouse"
    bool archive_any_case;      // archive names match ignoring case on both sides;
                                // otherwise the request is lower-cased
    bool float_scene_time;      // scene time is rounded to single precision
    // Opens the PNG decoder's side file for appending without following a
    // symbolic link, as the system the program runs on allows; null when it
    // cannot be opened (png/png.h, PngSideFileOpener).
    FILE* (*open_side_file)(const char* name);
    // Opens a production file for reading, links followed, without waiting
    // on what it opens, and keeps it only when what was opened is a regular
    // file, with the size it had then (base/regular_file.h, RegularFile).
    RegularFile (*open_regular_file)(const char* name);
};
const PlatformTraits& plg_Traits();
