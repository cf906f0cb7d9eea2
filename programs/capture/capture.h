// kestrin-capture: runs a production on the headless platform
// (libraries/headless: a virtual clock, the music rendered in lockstep) and
// records what the display would show: frames, music, a contact sheet, a
// video, a graph page. This program keeps only its outputs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "libraries/headless/headless.h"
#include "programs/capture/video_out.h"
#include "libraries/files/output_file.h"
#include "libraries/format_files/wav_file.h"

namespace capture {

constexpr int kSampleRate = headless::kSampleRate;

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

// Everything the capture keeps for its outputs; what the platform keeps is
// headless::state().
struct State {
    Options opt;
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
};

State& state();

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

// Outputs (outputs.cpp): what the platform hands the capture.
headless::Outputs& outputs();
void fail(const std::string& msg);
// Writes the contact sheet into its temporary file (State::sheet, opened
// when the run begins), renamed into place when the outputs are committed.
bool sheet_write();
// Renames every output of a complete run into place: frames, sheet, music,
// video. False (with the failure reported) when one could not be.
bool commit_outputs();
// Removes every temporary output: the files already there stay as they were.
void discard_outputs();
void progress_clear();

constexpr int kThumbW = 160, kThumbH = 120, kLabelH = 11, kSheetCols = 6, kSheetCells = 24;

}  // namespace capture
