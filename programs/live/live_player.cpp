#include "programs/live/live_player.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "engine/driver.h"
#include "engine/error.h"
#include "engine/scene_cues.h"
#include "engine/scene_sections.h"
#include "base/platform.h"
#include "engine/show.h"
#include "platform/common/console_layer.h"
#include "programs/live/graph_view.h"
#include "libraries/song/scene_table.h"
#include "platform/linux/music_control.h"
#include "programs/live/held_clock.h"
#include "programs/live/side_panel.h"
#include "libraries/song/scene_seek.h"
#include "png/png.h"
#include "libraries/song/song_reach.h"
#include "libraries/files/input_file.h"
#include "libraries/diagnostics/diagnostics.h"

namespace {

constexpr const char* kScript = "nivale.plg";
constexpr const char* kArchive = "nivale.dat";
constexpr const char* kModule = "nivale.xm";
// The watched files by index, and their bits in a mask of files.
enum LiveFile : size_t { kScriptFile, kArchiveFile, kModuleFile, kFileCount };
constexpr unsigned kScriptBit = 1u << kScriptFile, kArchiveBit = 1u << kArchiveFile, kModuleBit = 1u << kModuleFile;
constexpr unsigned kAllFiles = (1u << kFileCount) - 1;
// An editor's save is several file operations; act once they have settled.
constexpr auto kSettle = std::chrono::milliseconds(150);
// How long a refused seek's message stays over the picture.
constexpr auto kSeekMessageTime = std::chrono::seconds(4);
// How long a file stays open for writing before the picture says so.
constexpr auto kWritingNoteAfter = std::chrono::seconds(1);
// The line over the picture while End holds scene i.
constexpr const char* kHeldNote[] = {"scene 1 held (End lets it go on)", "scene 2 held (End lets it go on)",
                                     "scene 3 held (End lets it go on)", "scene 4 held (End lets it go on)",
                                     "scene 5 held (End lets it go on)", "scene 6 held (End lets it go on)",
                                     "scene 7 held (End lets it go on)"};

constexpr const char* kFileNames[] = {kScript, kArchive, kModule};
std::vector<std::string> live_files() { return {kScript, kArchive, kModule}; }

// Standard output sent to a private file while it lives; then what was
// written goes out with the private folders' names taken out (the build
// names the archive it reads).
class NamedOutput {
public:
    explicit NamedOutput(const FileSnapshots& files) : files_(files) {
        std::fflush(stdout);
        file_ = std::tmpfile();
        saved_ = file_ ? dup(STDOUT_FILENO) : -1;
        if (saved_ >= 0 && dup2(fileno(file_), STDOUT_FILENO) < 0) {
            close(saved_);
            saved_ = -1;
        }
    }
    ~NamedOutput() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
            std::string text;
            std::rewind(file_);
            char chunk[4096];
            for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file_)) > 0;) text.append(chunk, n);
            std::fputs(files_.production_names(text).c_str(), stdout);
        }
        if (file_) std::fclose(file_);
    }
    NamedOutput(const NamedOutput&) = delete;
    NamedOutput& operator=(const NamedOutput&) = delete;

private:
    const FileSnapshots& files_;
    FILE* file_ = nullptr;
    int saved_ = -1;
};

// Console codes of the live player's own keys.
enum LiveKey {
    kPause = 19, kPageUp = 33, kPageDown = 34, kHome = 36,
    kEnd = 35, kF1 = 112, kF7 = 118, kF8 = 119, kF9 = 120, kF10 = 121, kF11 = 122, kF12 = 123,
};
// Keys taken from the show while tweak mode is on.
enum TweakKey { kBackspace = 8, kLeft = 37, kUp = 38, kRight = 39, kDown = 40, kComma = 188, kPeriod = 190 };
bool tweak_keys = false;
// Keys taken from the show while the graph view is on and larger than the window.
enum GraphKey { kPanLeft = 'A', kPanRight = 'D', kPanUp = 'W', kPanDown = 'S' };
bool graph_keys = false;

// Keys taken from the show, waiting for the player.
int live_keys[64];
int live_key_count = 0;

bool take_live_key(int code) {
    const bool live = code == kPause || code == kPageUp || code == kPageDown || code == kHome || code == kEnd ||
                      (code >= kF1 && code <= kF8) || code == kF9 || code == kF10 || code == kF11 ||
                      code == kF12 ||
                      (tweak_keys && (code == kBackspace || (code >= kLeft && code <= kDown) || code == kComma ||
                                      code == kPeriod)) ||
                      (graph_keys && (code == kPanLeft || code == kPanRight || code == kPanUp || code == kPanDown));
    if (live && live_key_count < int(std::size(live_keys))) live_keys[live_key_count++] = code;
    return live;
}

}  // namespace

// What kestrin-live draws over each frame before the console's texts: the
// graph view, then the tweak mode's panel beside it.
class LiveOverlays final : public kit::FramePainter {
public:
    LiveOverlays(GraphView& graph, SidePanel& panel) : graph_(graph), panel_(panel) {}
    void paint(uint32_t* pixels, int width, int height, const uint32_t palette[256]) override {
        graph_.paint(pixels, width, height, palette);
        panel_.paint(pixels, width, height);
    }

private:
    GraphView& graph_;
    SidePanel& panel_;
};

LivePlayer::LivePlayer(const LiveOptions& options)
    : options_(options),
      watch_(".", live_files()),
      settler_(live_files(), kSettle),
      tweak_(kScript, kSettle),
      files_("", live_files(), kSettle),
      graph_(std::make_unique<GraphView>()),
      panel_(std::make_unique<SidePanel>()),
      overlays_(std::make_unique<LiveOverlays>(*graph_, *panel_)) {
    // Every build reads the archive's pictures again: the chunks the PNG
    // decoder keeps aside are dropped, not added to the production's folder
    // at each rebuild.
    png_set_side_file_off(png_thread_decoder(), true);
}

LivePlayer::~LivePlayer() = default;

bool LivePlayer::refresh(unsigned files, Clock::time_point now) {
    bool still = true;
    for (size_t i = 0; i < kFileCount; ++i)
        if ((files & (1u << i)) && files_.refresh(i, &settler_.stamp(i)) == ReadOutcome::kChanging) still = false;
    if (!still) settler_.changed(files, now);
    return still;
}

void LivePlayer::reload_music() {
    std::string error;
    const std::string copy = files_.latest(kModuleFile);
    if (copy.empty()) {
        error = files_.problem(kModuleFile);
    } else if (music_replace(copy.c_str(), &error)) {
        music_ok_ = true;
        music_error_.clear();
        walk_song(copy);
        begin_if_ready();
        return;
    } else {
        error = files_.production_names(error);
        if (error.find(kModule) == std::string::npos) error = std::string(kModule) + ": " + error;
    }
    music_error_ = error;
    std::fprintf(stderr, "kestrin-live: %s\n", music_error_.c_str());
}

void LivePlayer::stop_music() {
    try {
        MUSIC_done();
    } catch (const EngineError&) {
    }
}

void LivePlayer::rebuild() {
    std::string error;
    auto copies = files_.freeze({kScriptFile, kArchiveFile}, &error);
    auto next = std::make_unique<Show>();
    std::string built_script;  // the script's text the show is built from
    if (copies) {
        // A production with errors is refused as a build that fails is.
        const std::string errors = judge(copies->path(kScript), copies->path(kArchive));
        if (!errors.empty()) {
            build_error_ = errors;
            return;
        }
        try {
            NamedOutput output(files_);
            const std::string script = copies->path(kScript), archive = copies->path(kArchive);
            ShowFiles files;
            files.script = script.c_str();
            files.archive = archive.c_str();
            files.module = nullptr;  // the music is the player's, not the show's
            graph_->watch(*next);  // the graph view learns the new show's graph
            plg_Build(*next, files);
            std::string unread;
            if (!files::read_regular_file(script, &built_script, &unread)) built_script.clear();
        } catch (const EngineError& e) {
            error = files_.production_names(e.located_text());
        }
    }
    if (!error.empty()) {
        build_error_ = error;
        std::fprintf(stderr, "kestrin-live: %s\n", build_error_.c_str());
        return;
    }
    build_error_.clear();
    run_error_.clear();
    // The build put the script's cues in force: seeking follows them.
    song_path_.follow(music_scene_table());
    if (show_ && show_->output) {
        // The new show goes on where the old one is: same scene, same scene time.
        plg_Continue(*next, *show_);
    } else {
        next->plg_Freq = 1.0f;
        plg_SetScene(*next, 0);
    }
    show_ = std::move(next);
    graph_->took_over(*show_);
    show_files_ = std::move(copies);  // after the show that read the old ones has gone
    tweak_.built(built_script);
    show_running_ = true;
    begin_if_ready();
}

void LivePlayer::begin_if_ready() {
    if (started_ || !music_ok_ || !show_) return;
    started_ = true;
    SongPlace p;
    std::string error;
    if (!start_place(song_path_, options_.scene, options_.order, p, error)) {
        // Known only now: the song did not load at the start.
        music_error_ = seek_error(error) + "; playing from the start";
        std::fprintf(stderr, "kestrin-live: %s\n", music_error_.c_str());
        return;
    }
    if (p.order < 0) return;
    go_to(p);
}

void LivePlayer::walk_song(const std::string& copy) {
    song_path_ = SongPath();
    kestrin::xm::Module song;
    if (tool::load_song(copy, song, song_unwalked_)) {
        song_unwalked_.clear();
        song_path_ = tool::song_path(song, music_scene_table());
    }
}

void LivePlayer::go_to(const SongPlace& place) {
    if (!music_seek(place.order, place.row)) return;
    set_scene(place.scene);
    if (held_scene_ >= 0) held_scene_ = place.scene;  // a seek moves the hold with it
    seek_message_.clear();
}

std::string LivePlayer::seek_error(const std::string& error) const {
    return song_unwalked_.empty() ? error : "the song's places are not known (" + song_unwalked_ + ")";
}

void LivePlayer::refuse_seek(const std::string& key, const std::string& error) {
    seek_message_ = key + ": " + seek_error(error);
    seek_message_until_ = Clock::now() + kSeekMessageTime;
    std::fprintf(stderr, "kestrin-live: %s\n", seek_message_.c_str());
}

void LivePlayer::set_scene(int scene) {
    if (show_ && show_->output) plg_SetScene(*show_, scene);
}

void LivePlayer::jump_to_scene(const std::string& key, int scene) {
    SongPlace p;
    std::string error;
    if (scene_place(song_path_, scene, p, error))
        go_to(p);
    else
        refuse_seek(key, error);
}

void LivePlayer::step_order(const std::string& key, int delta) {
    int order = 0, row = 0;
    if (!music_place(&order, &row)) return;
    const int last = int(music_order_rows().size()) - 1;
    SongPlace p;
    std::string error;
    if (order_place(song_path_, std::max(0, std::min(last, order + delta)), p, error))
        go_to(p);
    else
        refuse_seek(key, error);
}

void LivePlayer::toggle_hold() {
    if (held_scene_ >= 0 || !show_ || !show_->output) {
        held_scene_ = -1;
        return;
    }
    held_scene_ = show_->scene;
}

void LivePlayer::keep_held_scene() {
    // The frame just drawn followed the music into the next scene: back to
    // the held one's start before the next frame shows it.
    if (held_scene_ < 0 || !show_ || !show_->output || show_->scene == held_scene_) return;
    SongPlace p;
    std::string error;
    if (scene_place(song_path_, held_scene_, p, error)) {
        go_to(p);
        return;
    }
    held_scene_ = -1;
    refuse_seek("End", error);
}

void LivePlayer::toggle_pause() {
    paused_ = !paused_;
    live_hold_clock(paused_);
    music_pause(paused_);
}

void LivePlayer::handle_live_keys() {
    for (int i = 0; i < live_key_count; ++i) {
        const int k = live_keys[i];
        if (k >= kF1 && k <= kF7) jump_to_scene("F" + std::to_string(scene_number(k - kF1)), k - kF1);
        else if (k == kPageUp) step_order("Page Up", -1);
        else if (k == kPageDown) step_order("Page Down", +1);
        else if (k == kF9 || k == kPause) toggle_pause();
        else if (k == kHome && show_) jump_to_scene("Home", show_->scene);
        else if (k == kEnd) toggle_hold();
        else if (k == kF10) status_on_ = !status_on_;
        else if (k == kF8) warnings_hidden_ = true;
        else if (k == kF11) graph_->toggle();
        else if (k == kPanLeft || k == kPanRight) graph_->pan(k == kPanRight ? +1 : -1, 0);
        else if (k == kPanUp || k == kPanDown) graph_->pan(0, k == kPanDown ? +1 : -1);
        else handle_tweak_key(k);
    }
    live_key_count = 0;
    graph_keys = graph_->on() && graph_->view().pans();
}

void LivePlayer::handle_tweak_key(int key) {
    const int scene = show_ && show_->output ? show_->scene : 0;
    std::string bytes;
    bool written = false;
    tweak_.set_busy(watch_.writing() & kScriptBit);
    if (key == kF12) tweak_.toggle(scene);
    else if (key == kUp || key == kDown) tweak_.choose(key == kUp ? -1 : +1);
    else if (key == kLeft || key == kRight) written = tweak_.nudge(key == kRight ? +1 : -1, false, &bytes);
    else if (key == kComma || key == kPeriod) written = tweak_.nudge(key == kPeriod ? +1 : -1, true, &bytes);
    else if (key == kBackspace) written = tweak_.undo(&bytes);
    tweak_keys = tweak_.on();
    if (!written) return;
    // Built as a save is, from the bytes just written: the file's own change
    // is then known as this one and not built again.
    std::string error;
    if (files_.store(kScriptFile, bytes, &error))
        rebuild();
    else
        build_error_ = error;
}

void LivePlayer::follow_files() {
    const Clock::time_point now = Clock::now();
    settler_.changed(watch_.changes(), now);
    // A save in place under way changes at every look, however long it
    // pauses: its files settle only from its close.
    const unsigned writing = watch_.writing();
    settler_.changed(writing, now);
    if (!writing) writing_since_ = now;
    unsigned files = settler_.settled(now);
    if ((files & kScriptBit) && tweak_.own_write()) files &= ~kScriptBit;  // built when it was written
    if (!files || !refresh(files, now)) return;
    if (files & kModuleBit) reload_music();
    if (files & (kScriptBit | kArchiveBit)) {
        rebuild();
        if (tweak_.on()) tweak_.list(tweak_.scene());
    } else if (!files_.latest(kScriptFile).empty() && !files_.latest(kArchiveFile).empty()) {
        // A new song changes the scenes the show reaches; its own errors are the music's.
        judge(files_.latest(kScriptFile), files_.latest(kArchiveFile));
    }
}

std::string LivePlayer::judge(const std::string& script, const std::string& archive) {
    std::string module = files_.latest(kModuleFile);
    if (module.empty()) module = kModule;  // no copy: named as the song that is not there
    diagnostics::Report report;
    std::string unread;
    // Files that cannot be read at all are the build's to report.
    if (!diagnostics::diagnose_files({archive, script, module}, &report, &unread)) return "";
    std::string errors, warnings;
    for (const diagnostics::Finding& f : report.findings) {
        const std::string line = files_.production_names(f.text());
        std::fprintf(stderr, "kestrin-live: %s\n", line.c_str());
        std::string& to = f.error() ? errors : warnings;
        to += (to.empty() ? "" : "\n") + line;
    }
    const int count = report.warnings();
    warnings_ = count == 0 ? "" : std::to_string(count) + (count == 1 ? " warning" : " warnings") +
                                      " (F8 hides them):\n" + warnings;
    warnings_hidden_ = false;
    return errors;
}

void LivePlayer::update_texts() {
    // Composed every frame into memory kept from frame to frame; handed to
    // the console only when it changed.
    panel_next_.clear();
    if (tweak_.on()) {
        const int scene = show_ && show_->output ? show_->scene : tweak_.scene();
        if (scene != tweak_.scene()) tweak_.list(scene);
        tweak_.append_text(panel_next_);
    }
    panel_->show(panel_next_, tweak_.first_shown(), TweakMode::shown(), tweak_.count());
    std::string& overlay = overlay_next_;
    overlay.clear();
    if (!seek_message_.empty() && Clock::now() >= seek_message_until_) seek_message_.clear();
    const unsigned writing = watch_.writing();
    if (writing && Clock::now() - writing_since_ >= kWritingNoteAfter) {
        for (size_t i = 0; i < kFileCount; ++i)
            if (writing & (1u << i)) {
                if (!overlay.empty()) overlay += '\n';
                overlay += kFileNames[i];
                overlay += " is open for writing: it is read once it is closed";
            }
    }
    if (held_scene_ >= 0) {
        if (!overlay.empty()) overlay += '\n';
        overlay += kHeldNote[held_scene_];
    }
    for (const std::string* s : {&build_error_, &run_error_, &music_error_, &seek_message_})
        if (!s->empty()) {
            if (!overlay.empty()) overlay += '\n';
            overlay += *s;
        }
    kit::BaseConsole& console = kit_console();
    if (overlay != overlay_) {
        overlay_ = overlay;
        console.overlay(overlay_);
    }
    console.notes(warnings_hidden_ ? std::string_view() : std::string_view(warnings_));
    if (!status_on_) {
        console.status("");
        return;
    }
    int order = -1, row = -1;
    music_place(&order, &row);
    const int scene = show_ && show_->output ? scene_number(show_->scene) : 0;
    const double seconds =
        show_ ? (double(plg_Clock()) - double(show_->plg_Time)) / double(plg_ClockTicksPerSecond()) : 0.0;
    std::snprintf(status_, sizeof status_, "scene %d  order %d  row %d  time %.2f s  %.1f fps%s%s", scene, order,
                  row, seconds, fps_, paused_ ? "  paused" : "", held_scene_ >= 0 ? "  held" : "");
    console.status(status_);
}

void LivePlayer::run_frame() {
    try {
        if (!plg_Frame(*show_)) quit_ = true;
    } catch (EngineError& e) {
        // Placed at the plug-in whose request failed, as the tools place it.
        e.at_failed_request(*show_);
        run_error_ = files_.production_names(e.located_text());
        std::fprintf(stderr, "kestrin-live: %s\n", run_error_.c_str());
        show_running_ = false;
    }
}

void LivePlayer::idle_frame() {
    // No show to draw: the last picture (or a blank one) with the texts.
    kit::BaseConsole& console = kit_console();
    if (console.is_open()) console.update();
    if (PTC_Kbhit() == 27) quit_ = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
}

int LivePlayer::run() {
    std::fputs(plg_Traits().banner, stdout);
    // Files saved a moment before the start get the settle time too (a
    // bounded wait; still changing after it, they are taken when they settle).
    unsigned changing = kAllFiles;
    for (int tries = 0; changing && tries < 20; ++tries) {
        if (tries) std::this_thread::sleep_for(kSettle / 3);
        for (size_t i = 0; i < kFileCount; ++i)
            if ((changing & (1u << i)) && files_.refresh(i) != ReadOutcome::kChanging) changing &= ~(1u << i);
    }
    settler_.changed(changing, Clock::now());
    // Seeking from the start follows the production's cues; each build puts
    // them in force again.
    plg_UseCues(files_.latest(kScriptFile).c_str());
    reload_music();
    // A start the song never reaches is a usage error, found before any window opens.
    SongPlace place;
    std::string error;
    if (music_ok_ && !start_place(song_path_, options_.scene, options_.order, place, error)) {
        std::fprintf(stderr, "kestrin-live: %s\n(see kestrin-live --help)\n", seek_error(error).c_str());
        stop_music();
        return 2;
    }
    video_Init(640, 480);
    console_keep_open(true);
    console_key_filter(take_live_key);
    kit_console().extra_keys(true);
    kit_console().painter(overlays_.get());
    rebuild();
    fps_since_ = writing_since_ = Clock::now();
    while (!quit_) {
        follow_files();
        if (show_ && show_running_ && music_ok_) {
            run_frame();
            keep_held_scene();
        } else
            idle_frame();
        handle_live_keys();
        ++frames_;
        const Clock::time_point now = Clock::now();
        if (now - fps_since_ >= std::chrono::seconds(1)) {
            fps_ = frames_ / std::chrono::duration<double>(now - fps_since_).count();
            frames_ = 0;
            fps_since_ = now;
        }
        update_texts();
    }
    stop_music();
    kit_console().painter(nullptr);
    show_.reset();
    console_key_filter(nullptr);
    console_keep_open(false);
    PTC_Done();
    std::printf("\n See you soon at Vantor 2000!\n");
    std::fflush(stdout);
    return 0;
}
