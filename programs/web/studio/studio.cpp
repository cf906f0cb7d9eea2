// The studio's engine: the page's layers with calls for authoring. The
// studio's script (studio.js) keeps the production in the in-memory file
// system's working folder and, after each edit, asks studio_diagnose for
// kestrin-dat check's findings as JSON, then studio_build, which builds a new
// show from the files and lets it take over from the running one at its scene
// and scene time, with the music going on, as kestrin-live does. A build that
// fails leaves the running show as it is. The test mode (?frames=N&fps=F)
// starts each show built from its first frame on the virtual clock, so the
// canvas shows what kestrin-capture draws of the same files.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <emscripten/emscripten.h>
#include <sys/stat.h>

#include "engine/driver.h"
#include "engine/error.h"
#include "engine/scene_sections.h"
#include "base/platform.h"
#include "engine/show.h"
#include "kit/xm/xm_renderer.h"
#include "libraries/song/frame_walk.h"
#include "libraries/song/scene_table.h"
#include "platform/common/vid_ptc.h"
#include "libraries/editing/number_edit.h"
#include "platform/web/page_bridge.h"
#include "platform/web/web_run.h"
#include "plugins/language.h"
#include "libraries/files/input_file.h"
#include "libraries/format_files/archive_file.h"
#include "libraries/song/song_reach.h"
#include "libraries/diagnostics/diagnostics.h"
#include "libraries/graph/graph_dot.h"
#include "libraries/graph/scene_graph.h"

void web_clear_keys();

namespace {

std::unique_ptr<Show> show;
// The running show's graph and every plug-in's latest answer (kept in
// buffers reused from frame to frame), so that the graph panel, opened at
// any time, shows the frame on the canvas.
std::unique_ptr<graph::Recorder> recorder;
int64_t last_frame = -1;
bool looping = false;
double paused_at = -1;  // emscripten_get_now() when paused; -1: not paused
std::string said;  // the text handed back by the last call that returns one
// The show reads its archive as it plays (a palette, an animation at a scene
// change): each show built has its own copy, so that the archive written
// anew after a drop never lies under a show built from the one before.
std::string show_archive;
int archive_copies = 0;

// A copy of nivale.dat for a show about to be built; its name.
std::string copy_archive() {
    mkdir("/shows", 0755);
    const std::string copy = "/shows/" + std::to_string(++archive_copies) + ".dat";
    std::vector<uint8_t> bytes;
    std::string error;
    if (!files::read_regular_file("nivale.dat", &bytes, &error)) return "nivale.dat";  // the build then says why
    FILE* f = std::fopen(copy.c_str(), "wb");
    const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f) std::fclose(f);
    return ok ? copy : "nivale.dat";
}
void remove_copy(const std::string& copy) {
    if (copy.rfind("/shows/", 0) == 0) std::remove(copy.c_str());
}
// An error's text with the copy's name given as the archive's own.
std::string production_names(std::string text, const std::string& copy) {
    for (size_t at = text.find(copy); at != std::string::npos && copy != "nivale.dat"; at = text.find(copy, at))
        text.replace(at, copy.size(), "nivale.dat");
    return text;
}

void stop_loop() {
    if (looping) emscripten_cancel_main_loop();
    looping = false;
    paused_at = -1;
}

// JSON's string form of `s`, each byte one character (bytes above 127 as
// \u0080 ... \u00ff): the page holds the script's text as Latin-1, one
// character a byte, as it writes it back.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u >= 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Runs `body`; an engine error, or any other failure inside the engine,
// comes back as its report (empty when there was none).
template <typename Body>
std::string guarded(Body body) {
    try {
        body();
        return "";
    } catch (EngineError& e) {
        if (show) e.at_failed_request(*show);
        return e.line > 0 ? e.located_text() : e.report_text();
    } catch (const std::bad_alloc&) {
        return EngineError(EngineError::Kind::kEngine, "out of memory").report_text();
    } catch (const std::exception& e) {
        return EngineError(EngineError::Kind::kEngine, e.what()).report_text();
    } catch (...) {
        return EngineError(EngineError::Kind::kEngine, "unexpected failure").report_text();
    }
}

void drop_show() {
    stop_loop();
    if (!show) return;
    MUSIC_done();
    show->free_scenes();
    show.reset();
    recorder.reset();
    remove_copy(show_archive);
    show_archive.clear();
}

// A show that fails while it plays stops, with its error over the canvas;
// the next edit that builds starts one again.
void frame() {
    if (!show) return;
    web::Run& r = web::run();
    bool go_on = true;
    const std::string error = production_names(
        guarded([&] { go_on = plg_Frame(*show) && !(r.virtual_clock && r.frame > last_frame); }), show_archive);
    if (!error.empty()) {
        drop_show();
        page_show_error(error.c_str());
    } else if (!go_on) {
        stop_loop();
        page_show_ended();
    }
}

void begin_loop() {
    web::run().started = true;
    web::run().start_ms = emscripten_get_now();
    looping = true;
    emscripten_set_main_loop(frame, 0, 0);
    if (web::run().virtual_clock) emscripten_set_main_loop_timing(EM_TIMING_SETTIMEOUT, 0);
}

}  // namespace

web::Run& web::run() {
    static Run r;
    return r;
}

// The scene language as JSON, for the editor's highlighting and completion:
// [{"word", "stream", "params": [{"name", "kind", "whole", "what"}]}], kind
// one of value, stream, number, name, key, list.
extern "C" EMSCRIPTEN_KEEPALIVE const char* studio_language() {
    static const char* const kKinds[] = {"value", "stream", "number", "name", "key", "list"};
    said = "[";
    for (const language::TypeWord& t : language::type_words()) {
        if (said.size() > 1) said += ",";
        said += "{\"word\":" + quoted(t.word) + ",\"stream\":" + (t.stream ? "true" : "false") + ",\"params\":[";
        bool first = true;
        for (const language::Param& p : t.params) {
            if (!first) said += ",";
            first = false;
            said += "{\"name\":" + quoted(p.name) + ",\"kind\":\"" + kKinds[int(p.kind)] + "\",\"whole\":" +
                    (p.whole() ? "true" : "false") + ",\"what\":" +
                    quoted(p.valid.empty() ? std::string(p.what) : language::describe(p.valid)) + "}";
        }
        said += "]}";
    }
    said += "]";
    return said.c_str();
}

// kestrin-dat check's pass over the production in the working folder, as
// JSON: {"errors": N, "findings": [{"line", "error", "text", "message"}]},
// each finding's text as check prints it; errors -1 with "failure" when the
// archive or the script cannot be read at all, or the pass itself failed.
extern "C" EMSCRIPTEN_KEEPALIVE const char* studio_diagnose() {
    diagnostics::Report report;
    std::string unread;
    bool read = false;
    const std::string error = guarded([&] {
        read = diagnostics::diagnose_files({"nivale.dat", "nivale.plg", "nivale.xm"}, &report, &unread);
    });
    if (!error.empty() || !read) {
        said = "{\"errors\":-1,\"failure\":" + quoted(error.empty() ? unread : error) + ",\"findings\":[]}";
        return said.c_str();
    }
    said = "{\"errors\":" + std::to_string(report.errors()) + ",\"findings\":[";
    bool first = true;
    for (const diagnostics::Finding& f : report.findings) {
        if (!first) said += ",";
        first = false;
        const bool in_script = f.file == "nivale.plg";
        said += "{\"line\":" + std::to_string(in_script ? f.line : 0) + ",\"error\":" + (f.error() ? "true" : "false") +
                ",\"text\":" + quoted(f.text()) + ",\"message\":" + quoted(f.message) + "}";
    }
    said += "],\"timeline\":[";
    for (const SceneStart& t : report.timeline) {
        if (said.back() != '[') said += ",";
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", t.seconds);
        said += "{\"scene\":" + std::to_string(scene_number(t.scene)) + ",\"shown\":" + (t.shown ? "true" : "false") +
                ",\"order\":" + std::to_string(t.order) + ",\"row\":" + std::to_string(t.row) + ",\"seconds\":" + seconds + "}";
    }
    said += "]}";
    return said.c_str();
}

// The song's first pass, for the timeline: every row it plays, in order, as
// JSON [[order, row, seconds], ...]; [] when nivale.xm is no song.
extern "C" EMSCRIPTEN_KEEPALIVE const char* studio_song_rows() {
    said = "[";
    guarded([] {
        kestrin::xm::Module song;
        std::string reason;
        if (!tool::load_song("nivale.xm", song, reason)) return;
        const SongPath path = tool::song_path(song, SceneTable(), web::kSampleRate);
        for (const SongPath::Step& step : path.steps()) {
            if (said.size() > 1) said += ",";
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.4f", double(step.time) / web::kSampleRate);
            said += "[" + std::to_string(step.order) + "," + std::to_string(step.row) + "," + seconds + "]";
        }
    });
    said += "]";
    return said.c_str();
}

// Builds a show from the production in the working folder. With a show
// running (outside the test mode, and no seek) the new one takes over at its
// scene and scene time and the music goes on; otherwise it starts from
// scene 1 with the song, or at order `order` (>= 0: a seek, as
// kestrin-capture --order starts; on the wall clock at its row `row`), on the virtual clock for `frames` frames
// at `fps` when `frames` > 0. Returns "" when built, else the engine's report, the running
// show left as it is.
// Where a run that starts at order `order` begins, as kestrin-capture --order
// finds it: the first place the song's first pass plays that order, with
// the scene straight play shows there; on the virtual clock the first frame
// at `fps` whose music starts in that order, on the wall clock its first
// sample. False when the pass never plays it.
// On the wall clock, `row` > 0 asks for the first place at that row of the
// order or later in it (where a held scene starts).
bool seek_start(int order, int row, bool virtual_clock, int fps, int64_t* start, int* scene) {
    kestrin::xm::Module song;
    std::string reason;
    if (!tool::load_song("nivale.xm", song, reason)) return false;
    if (!virtual_clock) {
        const SongPath path = tool::song_path(song, music_scene_table(), web::kSampleRate);
        for (const SongPath::Step& at : path.steps()) {
            if (at.order != order || at.row < row) continue;
            *start = at.time;
            *scene = at.scene;
            return true;
        }
        return false;
    }
    kestrin::xm::XmRenderer pass(song, web::kSampleRate, false);
    const auto at = song_frames::first_frame_where(pass, music_scene_table(), fps, web::kSampleRate,
                                            [&](const SongPath::Step& s) { return s.order == order; });
    if (!at) return false;
    *start = at->time;
    *scene = at->scene;
    return true;
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* studio_build(int frames, int fps, int order, int row) {
    if (show && frames <= 0 && order < 0) {
        auto next = std::make_unique<Show>();
        auto watch = std::make_unique<graph::Recorder>();
        watch->keep_answers(true);
        next->watch = watch.get();
        const std::string archive = copy_archive();
        said = guarded([&] {
            ShowFiles files;
            files.archive = archive.c_str();
            files.module = nullptr;  // the music playing goes on
            plg_Build(*next, files);
            plg_Continue(*next, *show);
        });
        if (said.empty()) {
            show->free_scenes();
            show = std::move(next);
            recorder = std::move(watch);
            remove_copy(show_archive);
            show_archive = archive;
        } else {
            next.reset();
            remove_copy(archive);
            said = production_names(said, archive);
        }
        return said.c_str();
    }
    drop_show();
    web::run() = web::Run{};
    if (frames > 0) {
        web::run().virtual_clock = true;
        web::run().fps = fps > 0 ? fps : 60;
        last_frame = frames - 1;
    }
    web_clear_keys();
    show_archive = copy_archive();
    said = guarded([order, row] {
        show = std::make_unique<Show>();
        recorder = std::make_unique<graph::Recorder>();
        recorder->keep_answers(true);
        show->watch = recorder.get();
        const PlatformTraits& traits = plg_Traits();
        if (traits.opens_display_first) video_Init(640, 480);
        ShowFiles files;
        files.archive = show_archive.c_str();
        plg_Build(*show, files);
        // A seek: the song starts at the order, the show at the scene
        // straight play shows there (the driver's first scene drawn first).
        int64_t start = 0;
        int scene = 0;
        if (order >= 0) {
            if (!seek_start(order, row, web::run().virtual_clock, web::run().fps, &start, &scene))
                throw EngineError(EngineError::Kind::kMusic,
                                  ("the song's first pass never plays order " + std::to_string(order)).c_str());
            if (web::run().virtual_clock)
                web::run().start_frame = start;
            else
                web::run().start_sample = uint64_t(start);
        }
        plg_Start(*show);
        if (start > 0) {
            plg_Frame(*show);
            plg_MoveOn(*show, scene);
        }
    });
    if (!said.empty()) {
        said = production_names(said, show_archive);
        drop_show();
        return said.c_str();
    }
    begin_loop();
    return said.c_str();
}

// Pauses the show (its frames and its scene clock) or lets it go on; the
// page holds the audio output meanwhile, so the music waits with it.
extern "C" EMSCRIPTEN_KEEPALIVE void studio_pause(int on) {
    if (!looping) return;
    if (on && paused_at < 0) {
        paused_at = emscripten_get_now();
        emscripten_pause_main_loop();
    } else if (!on && paused_at >= 0) {
        web::run().start_ms += emscripten_get_now() - paused_at;
        paused_at = -1;
        emscripten_resume_main_loop();
    }
}

// Ends the show running, if any.
extern "C" EMSCRIPTEN_KEEPALIVE void studio_stop() { drop_show(); }

// The largest file the studio takes, in bytes, as the player page's bound.
extern "C" EMSCRIPTEN_KEEPALIVE double studio_input_limit() {
    return double(std::min<uint64_t>(files::kMaxInputBytes, web::kPageInputBytes));
}

// Where the show stands: {"scene": 1 ... 7, or -1 without a show, "order":
// the song's order being heard}.
extern "C" EMSCRIPTEN_KEEPALIVE const char* studio_place() {
    said = "{\"scene\":" + std::to_string(show ? scene_number(show->scene) : -1) + ",\"order\":" + std::to_string(MUSIC_getPosition()) + "}";
    return said.c_str();
}

// The frame being drawn next on the virtual clock (-1 before the start).
extern "C" EMSCRIPTEN_KEEPALIVE int web_frame() { return int(web::run().frame); }

// The archive kestrin-dat create writes from the entries named in `names`
// (one a line, in order) whose bytes are the files /entries/NAME, written to
// /download/nivale.dat. Returns "" when written, else the writer's reason.
extern "C" EMSCRIPTEN_KEEPALIVE const char* studio_pack(const char* names) {
    std::vector<tool::NewEntry> entries;
    said = guarded([&] {
        std::string list = names;
        size_t at = 0;
        while (at < list.size()) {
            size_t end = list.find('\n', at);
            if (end == std::string::npos) end = list.size();
            tool::NewEntry e;
            e.name = list.substr(at, end - at);
            std::string error;
            if (!files::read_regular_file("/entries/" + e.name, &e.data, &error))
                throw EngineError(EngineError::Kind::kEngine, error.c_str());
            entries.push_back(std::move(e));
            at = end + 1;
        }
        std::vector<uint8_t> bytes;
        std::string error;
        if (!tool::build_archive(entries, bytes, error)) throw EngineError(EngineError::Kind::kEngine, error.c_str());
        FILE* f = std::fopen("/download/nivale.dat", "wb");
        const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (f) std::fclose(f);
        if (!ok) throw EngineError(EngineError::Kind::kEngine, "the archive cannot be written");
    });
    return said.c_str();
}

// The archive's entries in directory order, one name a line, each written to
// /entries/NAME: what studio_pack takes back. Returns the names, or "" with
// nothing written when the archive cannot be read.
extern "C" EMSCRIPTEN_KEEPALIVE const char* studio_unpack() {
    tool::DatFile dat;
    std::string error;
    said.clear();
    if (!tool::read_archive("nivale.dat", dat, error)) return said.c_str();
    std::string names;
    for (const tool::DatEntry& e : dat.entries) {
        if (!e.inside || !tool::safe_file_name(e.name)) return said.c_str();
        FILE* f = std::fopen(("/entries/" + e.name).c_str(), "wb");
        const uint8_t* data = dat.data(e);
        const bool ok = f && std::fwrite(data, 1, size_t(e.size), f) == size_t(e.size);
        if (f) std::fclose(f);
        if (!ok) return said.c_str();
        names += e.name + "\n";
    }
    said = names;
    return said.c_str();
}

// The current scene's graph as the show built it, with each plug-in's
// latest picture (a thumbnail, RGBA in the display's palette, at
// studio_graph_pixels) or value, as JSON: {"scene", "dot": the DOT text, its
// pictures named "nI" for node I, "images": [{"name", "width", "height",
// "at": the first byte}], "lines": [each node's line]}; null without a show.
std::vector<uint8_t> graph_pixels;
extern "C" EMSCRIPTEN_KEEPALIVE const char* studio_graph() {
    said = "null";
    if (!show || !recorder) return said.c_str();
    guarded([] {
        const graph::SceneGraph g = graph::scene_graph(*show, show->scene, *recorder);
        std::vector<graph::NodeExtra> extras(g.nodes.size());
        std::string images, lines;
        graph_pixels.clear();
        graph::Picture small;
        const uint32_t* palette = video_Layer().video_Pal;
        for (size_t i = 0; i < g.nodes.size(); ++i) {
            const graph::Node& n = g.nodes[i];
            lines += (i ? "," : "") + std::to_string(n.line);
            if (!n.used()) continue;
            if (const graph::Picture* pic = recorder->picture_of(n.plugin)) {
                graph::thumbnail(*pic, 96, 72, &small);
                extras[i].image = "n" + std::to_string(i);
                images += std::string(images.empty() ? "" : ",") + "{\"name\":\"" + extras[i].image + "\",\"width\":" +
                          std::to_string(small.width) + ",\"height\":" + std::to_string(small.height) +
                          ",\"at\":" + std::to_string(graph_pixels.size()) + "}";
                for (const uint8_t index : small.pixels) {
                    const uint32_t c = palette[index];
                    graph_pixels.insert(graph_pixels.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255});
                }
            } else if (const float* v = recorder->value_of(n.plugin)) {
                char text[48];
                std::snprintf(text, sizeof text, "= %.6g", double(*v));
                extras[i].value = text;
            } else {
                extras[i].value = "(not asked in this frame)";
            }
        }
        said = "{\"scene\":" + std::to_string(scene_number(g.scene)) + ",\"dot\":" + quoted(graph::dot_text(g, &extras)) +
               ",\"images\":[" + images + "],\"lines\":[" + lines + "]}";
    });
    return said.c_str();
}
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* studio_graph_pixels() { return graph_pixels.data(); }

// Scrubbing: the number of the script /scrub.plg (the editor's text) whose
// bytes hold `offset`, among those of section `section` and what it
// includes, stepped `direction` (+1, -1) times as tweak mode steps it (fine:
// a hundredth of its order of magnitude, else a tenth). As JSON: {"from",
// "to": the number's bytes, "text": what it becomes}; null when no number
// tweak mode may step is there, or the step would leave its range.
extern "C" EMSCRIPTEN_KEEPALIVE const char* studio_step(const char* section, int offset, int direction, int fine) {
    said = "null";
    std::string bytes, unread;
    if (!files::read_regular_file("/scrub.plg", &bytes, &unread) || offset < 0) return said.c_str();
    guarded([&] {
        for (const number_edit::ScriptNumber& n : number_edit::section_numbers(bytes, section)) {
            if (!n.editable || size_t(offset) < n.offset || size_t(offset) >= n.offset + n.length) continue;
            const std::string value = number_edit::nudged(n.text, direction, fine != 0, n.integer, n.valid);
            if (!value.empty())
                said = "{\"from\":" + std::to_string(n.offset) + ",\"to\":" + std::to_string(n.offset + n.length) +
                       ",\"text\":" + quoted(value) + "}";
            return;
        }
    });
    return said.c_str();
}

int main() { return 0; }
