// What the page's layers share: whether the show runs on the test mode's
// virtual clock, and where its time stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "libraries/song/frame_walk.h"

namespace web {

struct Run {
    // Test mode: frame n happens at n / fps seconds whatever the wall clock
    // says, and the music is rendered in lockstep with the frames.
    bool virtual_clock = false;
    int fps = 60;
    int64_t frame = -1;      // virtual clock: the frame being drawn, -1 before the music starts
    bool sound_out = false;  // virtual clock: the music goes to the page's audio output as well
    bool paint = true;       // virtual clock: the frames go to the canvas (off for timing the engine alone)
    // Where the song starts (a seek): on the virtual clock the song frames
    // before frame 0, on the wall clock the samples before the first heard;
    // both rendered and dropped when the music starts.
    int64_t start_frame = 0;
    uint64_t start_sample = 0;
    bool started = false;    // wall clock: the visitor has started the show
    double start_ms = 0;     // wall clock: when, in emscripten_get_now() milliseconds
    // Virtual clock, for the benchmark: each frame's drawing in milliseconds,
    // by frame number (the first kTimedFrames), reserved before the show
    // starts; from the later of the frame's start and its music rendered, to
    // its picture handed to the console (the canvas apart).
    std::vector<double> drawing_ms;
    double drawing_from_ms = 0;
};

Run& run();

// Frames whose drawing time is kept: 8 MB, over four hours at 60 fps, however
// many frames the page's address asks for.
constexpr size_t kTimedFrames = size_t(1) << 20;

// The largest production file the page reads: a file is held twice in the
// tab (the page's copy in the file system, the archive read whole again by
// the diagnostics inside the engine's memory, which cannot pass 2 GiB), so a
// quarter of that, below the tools' bound of 2 GiB.
constexpr uint64_t kPageInputBytes = uint64_t(1) << 29;

// Samples of music in frame n at `fps`, 44100 per second, so that the
// frames' pieces add up to the continuous song.
constexpr int kSampleRate = 44100;
inline int samples_in_frame(int64_t n, int fps) { return song_frames::samples_in_frame(n, fps, kSampleRate); }

}  // namespace web
