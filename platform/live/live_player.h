// The live player: the show in a window with its music, rebuilt in place
// when its files change, with keys to move in the song.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/live/file_watch.h"
#include "platform/live/live_options.h"

struct Show;
struct EngineError;

class LivePlayer {
public:
    explicit LivePlayer(const LiveOptions& options);
    ~LivePlayer();
    // Plays until Escape; returns the exit status.
    int run();

private:
    using Clock = std::chrono::steady_clock;

    void start_music();
    void reload_music();
    // Builds a new show from the files; on success it takes over from the
    // running one at its scene and scene time.
    void rebuild();
    void run_frame();
    void idle_frame();
    void follow_files();
    void handle_live_keys();
    void jump_to_scene(int scene);
    void step_order(int delta);
    void set_scene(int scene);
    void toggle_pause();
    void update_texts();

    LiveOptions options_;
    FileWatch watch_;
    std::unique_ptr<Show> show_;
    bool show_running_ = false;  // false after an error in a frame, until a rebuild
    bool music_ok_ = false;
    bool started_ = false;       // the first good show has been shown
    bool paused_ = false;
    bool status_on_ = false;
    bool quit_ = false;
    unsigned pending_ = 0;       // files changed, waiting for the saves to settle
    Clock::time_point last_change_;
    std::string build_error_, music_error_, run_error_;
    std::string overlay_;
    char status_[160] = {};
    // Frames per second over the last second.
    int frames_ = 0;
    double fps_ = 0;
    Clock::time_point fps_since_;
};

// "file:line: section 'label': text" for an engine error, with what is known.
std::string live_describe(const EngineError& error);
