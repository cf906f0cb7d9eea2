// kestrin-capture: runs a production headless on a virtual clock, with the
// music rendered in lockstep, and records what the display would show.
//
// Timeline: loop frame n (the first frame after the music starts is frame 0)
// happens at exactly n / fps seconds. Everything the engine does while
// drawing frame n sees that time: the scene clock, and the song position that
// decides whether frame n shows a new scene. A key given for frame n is
// read after frame n is drawn, so frame n + 1 is the first to see it.
//
// The capture draws the frames itself (frame_loop.cpp), one plg_Frame each,
// and puts its time, keys and music in through the platform functions: the
// key read after a frame is the one the loop chose for it, and the song and
// the clock move on together, one frame each time the show asks where the
// song is (once a frame, after its key is read), so a scene the song reaches
// starts on the frame whose time it is.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kit/module_renderer.h"
#include "programs/capture/video_out.h"
#include "libraries/files/output_file.h"
#include "libraries/format_files/wav_file.h"

struct Show;

namespace capture {

constexpr int kSampleRate = 44100;

// The frames of a run: written into a private folder inside the frames
// folder and moved out into place only when the run is complete, so an
// interrupted or failed run leaves the frames already there as they were.
class FrameStage {
public:
    ~FrameStage() { discard(); }
    // Makes the frames folder (when missing) and the private folder in it.
    bool begin(const std::string& folder, std::string* error);
    bool active() const { return !stage_.empty(); }
    // Where frame `name` is written until commit.
    std::string path(const std::string& name) const { return stage_ + "/" + name; }
    void written(const std::string& name) { names_.push_back(name); }
    // Moves every frame written into the frames folder.
    bool commit(std::string* error);
    // Removes the private folder, and the frames folder when this run made it.
    void discard();

private:
    std::string folder_, stage_;
    std::vector<std::string> names_;
    std::vector<std::filesystem::path> made_;  // folders begin() made, deepest first
};

// Where a frame named `target` goes: a file's place as files::output_place
// finds it; a device or FIFO among the frames is refused.
bool frame_place(const std::string& target, files::OutputPlace* place, std::string* error);

struct Options {
    std::string dir;            // -C: the production's directory ("" = here)
    int fps = 60;
    int64_t frames = -1;        // --frames, or from --seconds; -1: the song's first pass
    double seconds = -1;
    std::map<int64_t, std::vector<int>> keys;  // frame -> engine key codes, in order given
    int every = 1;
    std::string out;            // frames folder
    std::string sheet;          // contact sheet file, "" = none
    std::string wav;            // music file, "" = none
    bool progress = false;      // progress bar on standard error
    std::string video;          // video file, "" = none
    VideoKind video_kind = VideoKind::kNone;
    int scale = 0;              // video enlargement; 0: the smallest reaching 720 lines
    bool frames_out = true;     // write PNG frames
    int start_scene = -1;       // --scene 1 ... 7 as 0 ... 6, -1 = none
    int64_t start_order = -1;   // --order, -1 = none
    bool unchecked = false;     // --unchecked: play even when the production has errors
    int64_t graph_frame = -1;   // --graph: the frame whose scene graph is drawn, -1 = none
    std::string graph;          // --graph: the page
};

// One shown frame's record for the contact sheet.
struct Thumb {
    int64_t frame = -1;  // -1: nothing shown for this cell
    int scene = 0;  // 0 ... 6
    std::vector<uint8_t> rgb;  // kThumbW x kThumbH x 3
};

// Everything the capture platform keeps between the engine's calls.
struct State {
    Options opt;
    int64_t total = 1;          // frames to run
    int64_t frame = -1;         // the frame being drawn; -1 for the frames before frame 0
    int64_t now = -1;           // the frame whose time it is: its music heard; -1 before
    int scene = 0;              // the scene being drawn (0 ... 6)
    int64_t start = 0;          // frames of the song skipped before frame 0 (--scene, --order)
    int start_scene = 0;        // the scene (0 ... 6) the song has reached by then
    bool reached[7] = {};       // scenes shown in at least one frame
    uint32_t palette[256] = {}; // the console's colours (0x00RRGGBB)
    std::vector<int> pending;   // keys read one per frame, oldest first
    int key = 0;                // the console code read after the frame being drawn

    // Music.
    kit::music::Renderer* renderer = nullptr;
    bool playing = false;
    unsigned order = 0, row = 0;  // the song's order and row at the current frame's time
    std::vector<int16_t> chunk;
    kit::music::HeardSong heard;  // the song at the current frame's time
    tool::WavWriter wav;
    VideoOut video;

    // Outputs, kept under temporary names until the run is complete.
    FrameStage frames;
    files::OutputFile sheet;
    files::OutputFile graph;    // the --graph page, written at its frame
    std::vector<int64_t> sheet_frames;
    std::vector<Thumb> thumbs;
    bool bar_shown = false;
    int64_t bar_step = -1;
    int64_t bar_seconds = -1;      // wall-clock second of the last redraw
    double started = 0;            // wall-clock time of frame 0, in seconds
    bool failed = false;           // an output could not be written
    bool stop = false;             // end the show after this frame (an output failed)
};

State& state();
// A fresh state for another run in the same process (the show fuzzer).
void reset_state();

// Set by the first SIGINT or SIGTERM: the show ends after the frame being
// drawn and the capture counts as failed, so no output is written (a second
// signal ends the program at once).
extern volatile std::sig_atomic_t interrupted;

// The frame count of the song's first pass at `fps`, or -1 when the module
// cannot be read (the engine then reports it itself).
int64_t song_pass_frames(const char* module, int fps);
// Where a capture with --scene or --order begins: the first frame of the
// song's first pass at `fps` that shows scene `scene` (0 ... 6) or, with scene
// -1, plays order `order`, and the scene (0 ... 6) a capture from the song's
// start shows at that frame. Frame -1 when there is none, -2 when the module
// cannot be read.
struct SongStart {
    int64_t frame = -1;
    int scene = 0;
};
SongStart song_start(const char* module, int fps, int scene, int64_t order);
// Samples of music in song frame n at `fps`.
inline int samples_in_frame(int64_t n, int fps) {
    return int((uint64_t(n) + 1) * kSampleRate / uint64_t(fps) - uint64_t(n) * kSampleRate / uint64_t(fps));
}

// The whole show on the capture's clock (frame_loop.cpp): plg_Open, plg_Start,
// a frame before frame 0 after a skip, then frames 0 ... total - 1 and
// plg_Close. The exit status (0); an engine error comes back after
// plg_Abandon, for the caller to report.
int run_show(Show& show);
// The console code that the engine's key translation turns into `engine`,
// given the translation's present shift mode; 0 when no key types it.
int console_code_for(int engine);

// Outputs (outputs.cpp).
void music_heard(const int16_t* samples, int frames);
void fail(const std::string& msg);
void frame_shown(const uint8_t* pixels, int width, int height);
// Writes the contact sheet into its temporary file (State::sheet, opened
// when the run begins), renamed into place when the outputs are committed.
bool sheet_write();
// Renames every output of a complete run into place: frames, sheet, music,
// video. False (with the failure reported) when one could not be.
bool commit_outputs();
// Removes every temporary output: the files already there stay as they were.
void discard_outputs();
void progress(int64_t frame);
void progress_clear();
// Frame `frame` shows scene `scene`, a new one (the song at the frame's time
// is at State::order, State::row).
void report_switch(int64_t frame, int scene);

constexpr int kThumbW = 160, kThumbH = 120, kLabelH = 11, kSheetCols = 6, kSheetCells = 24;

}  // namespace capture
