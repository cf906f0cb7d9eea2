// The live player: the show in a window with its music, rebuilt in place
// when its files change, with keys to move in the song.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "programs/live/file_watch.h"
#include "programs/live/live_options.h"
#include "libraries/song/scene_seek.h"
#include "programs/live/settled_files.h"
#include "programs/live/tweak_mode.h"

struct Show;
struct EngineError;
class GraphView;
class SidePanel;
class LiveOverlays;

class LivePlayer {
public:
    explicit LivePlayer(const LiveOptions& options);
    ~LivePlayer();
    // Plays until Escape; returns the exit status.
    int run();

private:
    using Clock = std::chrono::steady_clock;

    // Plays the latest copy of the song, from where the music playing is;
    // a song that does not load leaves that music playing.
    void reload_music();
    // Builds a new show from the latest copies of the script and archive; on
    // success it takes over from the running one at its scene and scene time.
    void rebuild();
    // The first time a show and its music are both there: --scene or --order.
    void begin_if_ready();
    void stop_music();
    // Copies the files in `files` (bits) as they are now; false when one is
    // still being written (they stay pending).
    bool refresh(unsigned files, Clock::time_point now);
    void run_frame();
    void idle_frame();
    void follow_files();
    void handle_live_keys();
    // Tweak mode's keys; a number written back is built at once from the
    // bytes written, with the music going on.
    void handle_tweak_key(int key);
    // Seeking: `key` names what asked, for the message when the song's first
    // pass never gets there (the song and show then stay where they are).
    void jump_to_scene(const std::string& key, int scene);
    void step_order(const std::string& key, int delta);
    void go_to(const SongPlace& place);
    void refuse_seek(const std::string& key, const std::string& error);
    // A seek's refusal as it is said: why the song's places are not known
    // when the seek function could not be given them.
    std::string seek_error(const std::string& error) const;
    // Walks the song copy at `copy`, just loaded, into the path seeking uses.
    void walk_song(const std::string& copy);
    void set_scene(int scene);
    void toggle_pause();
    // End: the current scene held (or let go): when the song moves on to
    // the next scene, song and show go back to the held scene's start.
    void toggle_hold();
    void keep_held_scene();
    void update_texts();
    // The production's findings (kestrin-dat check's) for the copies of the
    // script and archive at `script` and `archive` and the latest song: each
    // on standard error, the warnings kept for their panel. Returns the
    // errors' lines, "" when there is none.
    std::string judge(const std::string& script, const std::string& archive);

    LiveOptions options_;
    FileWatch watch_;
    SaveSettler settler_;
    TweakMode tweak_;
    FileSnapshots files_;
    // The copies the running show was built from; it reads its archive as it runs.
    std::unique_ptr<FileSnapshots::Frozen> show_files_;
    std::unique_ptr<GraphView> graph_;  // before the show, which reports to it
    std::unique_ptr<SidePanel> panel_;  // the tweak mode's list
    std::unique_ptr<LiveOverlays> overlays_;  // both, drawn over each frame
    std::unique_ptr<Show> show_;
    bool show_running_ = false;  // false after an error in a frame, until a rebuild
    bool music_ok_ = false;      // a song is playing
    bool started_ = false;       // the first good show has been shown
    bool paused_ = false;
    int held_scene_ = -1;  // 0-6 while End holds a scene
    Clock::time_point writing_since_;  // since when a watched file is open for writing
    bool status_on_ = false;
    bool quit_ = false;
    std::string build_error_, music_error_, run_error_;
    SongPath song_path_;          // the song's first pass, for seeking
    std::string song_unwalked_;   // why the song playing has no path, "" when it has
    std::string seek_message_;    // a refused seek, over the picture until seek_message_until_
    Clock::time_point seek_message_until_;
    std::string overlay_;       // the text over the picture, as the console has it
    std::string overlay_next_;  // this frame's, composed before comparing
    std::string panel_next_;    // the side panel's text this frame, the same way
    std::string warnings_;           // the warnings panel's text, "" for none
    bool warnings_hidden_ = false;   // dismissed until the next findings
    char status_[160] = {};
    // Frames per second over the last second.
    int frames_ = 0;
    double fps_ = 0;
    Clock::time_point fps_since_;
};

