// The headless platform: the engine's platform functions (base/platform.h)
// with no display and no sound device, the template for a new platform.
// The video and console layers are the shared ones (platform/common) over a
// console kit of its own that keeps surfaces in plain memory; the clock is
// virtual, one tick a frame at `fps` ticks per second; the song is rendered
// in lockstep with the frames; the traits are kestrin-x11's, so palettes,
// shades, key translation and the script rules behave exactly as there.
// What a show puts on the console and what the song plays go to the
// program's outputs (Outputs); kestrin-dat, kestrin-capture, the show fuzzer
// and the scene benchmark run on it, and the tests' recording platform takes
// its console.
//
// Timeline: loop frame n (the first frame after the music starts is frame 0)
// happens at exactly n / fps seconds. Everything the engine does while
// drawing frame n sees that time: the scene clock, and the song position that
// decides whether frame n shows a new scene. A key given for frame n is read
// after frame n is drawn, so frame n + 1 is the first to see it.
//
// The frame loop (run_show) draws the frames itself, one plg_Frame each, and
// puts its time, keys and music in through the platform functions: the key
// read after a frame is the one the loop chose for it, and the song and the
// clock move on together, one frame each time the show asks where the song
// is (once a frame, after its key is read), so a scene the song reaches
// starts on the frame whose time it is.
#pragma once

#include <csignal>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/scene_sections.h"
#include "kit/module_renderer.h"
#include "libraries/song/frame_walk.h"

struct Show;

namespace headless {

constexpr int kSampleRate = 44100;

// What a program does with what the platform makes; each does nothing
// unless the program says otherwise.
class Outputs {
public:
    virtual ~Outputs() = default;
    // A picture put on the console in frame State::frame (0 on), in the
    // colours State::palette.
    virtual void frame_shown(const uint8_t*, int /*width*/, int /*height*/) {}
    // The music heard during the frame whose time it is (State::now):
    // `frames` stereo samples at kSampleRate.
    virtual void music_heard(const int16_t*, int /*frames*/) {}
    // Frame `frame` is about to be drawn.
    virtual void progress(int64_t /*frame*/) {}
    // Frame `frame` shows scene `scene` (0 ... 6), a new one (the song at the
    // frame's time is at State::order, State::row).
    virtual void scene_switch(int64_t /*frame*/, int /*scene*/) {}
    // Engine key code `engine`, given for a frame up to `frame`, cannot be
    // typed after frame `frame` (the shift mode then is not the one it needs).
    virtual void key_dropped(int /*engine*/, int64_t /*frame*/) {}
};

// Everything the platform keeps between the engine's calls.
struct State {
    int fps = 60;               // frames, and clock ticks, per second
    std::map<int64_t, std::vector<int>> keys;  // frame -> engine key codes, in order given
    int64_t total = 1;          // frames to run
    int64_t frame = -1;         // the frame being drawn; -1 for the frames before frame 0
    int64_t now = -1;           // the frame whose time it is: its music heard; -1 before
    int scene = 0;              // the scene being drawn (0 ... 6)
    int64_t start = 0;          // frames of the song skipped before frame 0
    int start_scene = 0;        // the scene (0 ... 6) the song has reached by then
    bool reached[kSceneCount] = {};  // scenes shown in at least one frame
    uint32_t palette[256] = {}; // the console's colours (0x00RRGGBB)
    std::vector<int> pending;   // keys read one per frame, oldest first
    int key = 0;                // the console code read after the frame being drawn
    int surfaces = 0;           // surfaces made and not yet destroyed
    bool stop = false;          // end the show after this frame (an output failed)
    Outputs* outputs;           // never null

    // Music.
    kit::music::Renderer* renderer = nullptr;
    bool playing = false;
    unsigned order = 0, row = 0;  // the song's order and row at the current frame's time
    std::vector<int16_t> chunk;
    kit::music::HeardSong heard;  // the song at the current frame's time

    State();
};

State& state();
// A fresh state for another run in the same process (the show fuzzer).
void reset_state();

// Set from outside, by a signal handler: the show ends after the frame being
// drawn, as after Escape.
extern volatile std::sig_atomic_t interrupted;

// Samples of music in song frame n at `fps`.
inline int samples_in_frame(int64_t n, int fps) { return song_frames::samples_in_frame(n, fps, kSampleRate); }
// The frame count of the song's first pass at `fps`, or -1 when the module
// cannot be read (the engine then reports it itself).
int64_t song_pass_frames(const char* module, int fps);

// The whole show on the virtual clock: plg_Open, plg_Start, a frame before
// frame 0 after a skip (State::start), then frames 0 ... total - 1 and
// plg_Close. The exit status (0); an engine error comes back after
// plg_Abandon, for the caller to report.
int run_show(Show& show);
// The console code that the engine's key translation turns into `engine`,
// given the translation's present shift mode; 0 when no key types it.
int console_code_for(int engine);

}  // namespace headless
