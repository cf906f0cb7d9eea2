/*
 * Plays the show in a window and reloads its script, archive and module when they change on disk.
 * After opening the display, starting the music and building the show, run() loops over file
 * changes, one drawn or idle frame, the queued live keys and the on-screen texts. The music is run
 * apart from the show, so either can be replaced while the other stays. Engine errors caught while
 * loading or drawing become overlay text and the loop goes on, waiting for the next save.
 */
#include "platform/live/live_player.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "engine/driver.h"
#include "engine/error.h"
#include "engine/platform.h"
#include "engine/show.h"
#include "kit/pixel_console.h"
#include "platform/common/scene_table.h"
#include "platform/linux/console_access.h"
#include "platform/linux/music_control.h"
#include "platform/live/held_clock.h"
#include "platform/live/scene_seek.h"

namespace {

constexpr const char* kScript = "nivale.plg";
constexpr const char* kArchive = "nivale.dat";
constexpr const char* kModule = "nivale.xm";
// The bits follow the order of the names given to watch_ in the constructor.
constexpr unsigned kScriptBit = 1, kArchiveBit = 2, kModuleBit = 4;
// An editor's save is several file operations; act once they have settled.
constexpr auto kSettle = std::chrono::milliseconds(150);

// Console codes of the live player's own keys.
enum LiveKey {
    kPause = 19, kPageUp = 33, kPageDown = 34, kHome = 36,
    kF1 = 112, kF7 = 118, kF9 = 120, kF10 = 121,
};

// Keys taken from the show, waiting for the player.
int live_keys[64];
int live_key_count = 0;

// Runs inside PTC_Kbhit as the key filter, so it only queues the key; handle_live_keys acts on it
// after the frame. A live key is kept from the show even when the queue is full.
bool take_live_key(int code) {
    const bool live = code == kPause || code == kPageUp || code == kPageDown || code == kHome ||
                      (code >= kF1 && code <= kF7) || code == kF9 || code == kF10;
    if (live && live_key_count < int(std::size(live_keys))) live_keys[live_key_count++] = code;
    return live;
}

}  // namespace

std::string live_describe(const EngineError& e) {
    std::string where;
    if (!e.file.empty()) where += e.file + ":" + std::to_string(e.line) + ": ";
    if (!e.section.empty()) where += "section " + e.section + " ";
    if (!e.label.empty()) where += "'" + e.label + "'";
    // The trailing space goes first so the last character shows which separator is needed: a space
    // after the line number's colon, otherwise a colon and a space.
    if (!where.empty() && where.back() == ' ') where.pop_back();
    if (!where.empty() && where.back() != ' ') where += where.back() == ':' ? " " : ": ";
    return where + e.text;
}

LivePlayer::LivePlayer(const LiveOptions& options)
    : options_(options), watch_(".", {kScript, kArchive, kModule}) {}

LivePlayer::~LivePlayer() = default;

// On failure music_ok_ stays false, and run() idles instead of drawing until a later reload
// succeeds.
void LivePlayer::start_music() {
    try {
        MUSIC_init(kModule);
        MUSIC_play();
        music_ok_ = true;
        music_error_.clear();
        // A module reloaded during a pause must start held, like the clock.
        if (paused_) music_pause(true);
    } catch (const EngineError& e) {
        music_ok_ = false;
        music_error_ = std::string(kModule) + ": " + e.text;
        std::fprintf(stderr, "kestrin-live: %s\n", music_error_.c_str());
    }
}

void LivePlayer::reload_music() {
    int order = 0, row = 0;
    // The place has to be read before MUSIC_done, which ends the song.
    const bool had_place = music_ok_ && music_place(&order, &row);
    try {
        MUSIC_done();
    } catch (const EngineError&) {
    }
    start_music();
    if (music_ok_ && had_place) music_seek(order, row);
}

// The new show is built beside the old one and swapped in only when complete, so a script error
// leaves the old show in place.
void LivePlayer::rebuild() {
    auto next = std::make_unique<Show>();
    try {
        ShowFiles files;
        files.module = nullptr;  // the music is the player's, not the show's
        plg_Build(*next, files);
    } catch (const EngineError& e) {
        build_error_ = live_describe(e);
        std::fprintf(stderr, "kestrin-live: %s\n", build_error_.c_str());
        return;
    }
    build_error_.clear();
    run_error_.clear();
    if (show_ && show_->output) {
        // The new show goes on where the old one is: same scene, same scene time.
        plg_Continue(*next, *show_);
    } else {
        next->plg_Freq = 1.0f;
        plg_SetScene(*next, '1');
    }
    show_ = std::move(next);
    show_running_ = true;
    // The start options apply once, at the first successful build with music; later rebuilds keep
    // the current place. The order option comes second and so overrides the scene option.
    if (!started_ && music_ok_) {
        started_ = true;
        if (options_.scene) jump_to_scene(options_.scene - 1);
        if (options_.order >= 0) {
            music_seek(options_.order, 0);
            set_scene(music_scene_index(unsigned(options_.order), 0));
        }
    }
}

// Callers count scenes from 0 while the engine takes a character from '1', so scene 2 is passed as
// '3'.
void LivePlayer::set_scene(int scene) {
    if (show_ && show_->output) plg_SetScene(*show_, '1' + scene);
}

void LivePlayer::jump_to_scene(int scene) {
    const SongPlace p = scene_start(scene, music_order_rows());
    // A negative order means there is no place to seek to; the scene is still set.
    if (p.order >= 0) music_seek(p.order, p.row);
    set_scene(scene);
}

void LivePlayer::step_order(int delta) {
    int order = 0, row = 0;
    if (!music_place(&order, &row)) return;
    const int last = int(music_order_rows().size()) - 1;
    // Clamped to the song's orders, so stepping back from 0 restarts order 0.
    order = std::max(0, std::min(last, order + delta));
    if (!music_seek(order, 0)) return;
    set_scene(music_scene_index(unsigned(order), 0));
}

// Clock and music are held together, or the scene time would drift from the song.
void LivePlayer::toggle_pause() {
    paused_ = !paused_;
    live_hold_clock(paused_);
    music_pause(paused_);
}

void LivePlayer::handle_live_keys() {
    for (int i = 0; i < live_key_count; ++i) {
        const int k = live_keys[i];
        // F1 to F7 map to scenes 0 to 6.
        if (k >= kF1 && k <= kF7) jump_to_scene(k - kF1);
        else if (k == kPageUp) step_order(-1);
        else if (k == kPageDown) step_order(+1);
        else if (k == kF9 || k == kPause) toggle_pause();
        else if (k == kHome && show_) jump_to_scene(show_->scene - '1');
        else if (k == kF10) status_on_ = !status_on_;
    }
    live_key_count = 0;
}

void LivePlayer::follow_files() {
    const unsigned changed = watch_.changes();
    const Clock::time_point now = Clock::now();
    if (changed) {
        pending_ |= changed;
        last_change_ = now;
    }
    // Each new change restarts the 150 ms wait, so a burst of saves leads to one reload.
    if (!pending_ || now - last_change_ < kSettle) return;
    const unsigned files = pending_;
    pending_ = 0;
    // Music goes first, because rebuild applies the start options only if music_ok_ is set.
    if (files & kModuleBit) reload_music();
    if (files & (kScriptBit | kArchiveBit)) rebuild();
}

void LivePlayer::update_texts() {
    std::string overlay;
    for (const std::string* s : {&build_error_, &run_error_, &music_error_})
        if (!s->empty()) overlay += (overlay.empty() ? "" : "\n") + *s;
    kit::Console& console = linux_console();
    // The overlay is sent to the console only when its text differs from the last one.
    if (overlay != overlay_) {
        overlay_ = overlay;
        console.overlay(overlay_);
    }
    if (!status_on_) {
        console.status("");
        return;
    }
    // Both stay -1 when no song is playing, since music_place then leaves them untouched.
    int order = -1, row = -1;
    music_place(&order, &row);
    const int scene = show_ && show_->output ? show_->scene - '0' : 0;
    const double seconds =
        show_ ? (double(plg_Clock()) - double(show_->plg_Time)) / double(plg_ClockTicksPerSecond()) : 0.0;
    std::snprintf(status_, sizeof status_, "scene %d  order %d  row %d  time %.2f s  %.1f fps%s", scene, order, row,
                  seconds, fps_, paused_ ? "  paused" : "");
    console.status(status_);
}

void LivePlayer::run_frame() {
    try {
        if (!plg_Frame(*show_)) quit_ = true;
    } catch (const EngineError& e) {
        run_error_ = live_describe(e);
        std::fprintf(stderr, "kestrin-live: %s\n", run_error_.c_str());
        // Stops drawing the failing show, which would otherwise raise the error each frame; a
        // successful rebuild sets it running again.
        show_running_ = false;
    }
}

void LivePlayer::idle_frame() {
    // No show to draw: the last picture (or a blank one) with the texts.
    kit::Console& console = linux_console();
    if (console.is_open()) console.update();
    // With no show reading keys, this poll feeds the live keys to the filter and catches Escape
    // (27).
    if (PTC_Kbhit() == 27) quit_ = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
}

int LivePlayer::run() {
    std::fputs(plg_Traits().banner, stdout);
    video_Init(640, 480);
    // Set once the window is open: from here a PTC_Done leaves it standing until the flag is
    // cleared at the end.
    linux_keep_console(true);
    linux_key_filter(take_live_key);
    linux_console().extra_keys(true);
    start_music();
    rebuild();
    fps_since_ = Clock::now();
    while (!quit_) {
        follow_files();
        if (show_ && show_running_ && music_ok_)
            run_frame();
        else
            idle_frame();
        handle_live_keys();
        ++frames_;
        const Clock::time_point now = Clock::now();
        if (now - fps_since_ >= std::chrono::seconds(1)) {
            // Averaged over the time that really passed, which is at least one second: 61 frames
            // in 1.02 s show as 59.8.
            fps_ = frames_ / std::chrono::duration<double>(now - fps_since_).count();
            frames_ = 0;
            fps_since_ = now;
        }
        update_texts();
    }
    try {
        MUSIC_done();
    } catch (const EngineError&) {
    }
    show_.reset();
    linux_key_filter(nullptr);
    // Must come before PTC_Done, which otherwise returns without closing the console.
    linux_keep_console(false);
    PTC_Done();
    std::printf("\n See you soon at Vantor 2000!\n");
    std::fflush(stdout);
    return 0;
}
