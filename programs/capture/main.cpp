// kestrin-capture: plays a production through the engine without a screen or
// a sound card, on a virtual clock, and writes what it shows and plays.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/driver.h"
#include "engine/error.h"
#include "engine/scene_cues.h"
#include "engine/scene_sections.h"
#include "kit/xmp_renderer.h"
#include "libraries/song/frame_walk.h"
#include "libraries/song/song_path.h"
#include "platform/common/vid_ptc.h"
#include "png/png.h"
#include "programs/capture/capture.h"
#include "programs/capture/graph_out.h"
#include "libraries/files/input_file.h"
#include "libraries/files/main_guard.h"
#include "libraries/files/output_file.h"
#include "libraries/files/printable.h"
#include "libraries/files/program_path.h"
#include "libraries/diagnostics/diagnostics.h"

namespace {

const char kUsage[] =
    "usage: kestrin-capture [OPTION]...\n"
    "\n"
    "Plays the production in the current directory (nivale.plg, nivale.dat,\n"
    "nivale.xm) through the engine without a display or a sound card, on a\n"
    "virtual clock: frame n happens at exactly n / fps seconds, and the music\n"
    "is rendered in lockstep, so the same options give the same files.\n"
    "\n"
    "  -C DIR            run the production in DIR\n"
    "  --fps N           frames per second, 1 ... 1000 (default 60)\n"
    "  --frames N        capture N frames (0 ... N-1)\n"
    "  --seconds S       capture the frames that start before S seconds\n"
    "                    (default: the rest of the song's first pass)\n"
    "  --scene N         start where the song's first pass first shows scene N\n"
    "                    (1 ... 7)\n"
    "  --order N         start where the song's first pass first plays order\n"
    "                    position N\n"
    "  --keys F:C[,F:C]  press the key with engine code C after frame F is\n"
    "                    drawn (frame F+1 is the first to see it); one key is\n"
    "                    read per frame, so keys given together arrive in\n"
    "                    consecutive frames; 27 (Escape) ends the show\n"
    "  --out DIR         folder for frame-NNNNNN.png (default capture/ in the\n"
    "                    production's directory; with --sheet, --video or\n"
    "                    --graph, PNG frames are written only when --out is\n"
    "                    given)\n"
    "  --every K         write every K-th frame only (default 1)\n"
    "  --sheet FILE      write a contact sheet: up to 24 frames across the\n"
    "                    run, each labelled F<frame> S<scene>\n"
    "  --wav FILE        write the music heard over the run (16-bit stereo,\n"
    "                    44100 Hz)\n"
    "  --video FILE      write a video with the music through ffmpeg, by the\n"
    "                    extension: .mp4 (H.264, AAC), .webm (VP9, Opus) or\n"
    "                    .mkv (lossless: FFV1, FLAC)\n"
    "  --scale N         enlarge the video N times, nearest neighbour (default:\n"
    "                    the smallest factor that reaches 720 lines)\n"
    "  --unchecked       play the show even when the production has errors\n"
    "                    (they are still shown); the engine's own error, if it\n"
    "                    meets one, then ends the run\n"
    "  --graph FRAME FILE\n"
    "                    write FILE, a web page: the plug-in graph of the scene\n"
    "                    shown at frame FRAME, each picture plug-in with the\n"
    "                    picture it gave then and each value plug-in with its\n"
    "                    value (needs Graphviz's dot); without --frames or\n"
    "                    --seconds the run ends at that frame\n"
    "  --help            show this text\n"
    "  --version         show the version\n"
    "\n"
    "Frames are 8-bit palette PNGs at the Screen's resolution with the display\n"
    "palette of that frame. Frame 0 is the first frame after the music starts;\n"
    "with --scene or --order the music starts at that point of the song, and\n"
    "frame 0 shows the scene a run from the song's start shows there (scenes\n"
    "only move forward, so that is the highest the song has reached on its\n"
    "way). Each scene switch is reported on standard error, and at the end of\n"
    "a run from the song's start (no --scene, --order or --graph) the scenes\n"
    "that no frame showed. Relative paths are taken from the\n"
    "directory the tool is started in.\n"
    "\n"
    "The video shows what the display shows: the first picture's size times the\n"
    "scale, the display palette with its shade, one picture per frame (a frame\n"
    "that shows nothing repeats the last picture), the music from frame 0 on.\n"
    "\n"
    "Files are written whole or not at all: every output is made under a\n"
    "temporary name beside its place and renamed into place only when the run\n"
    "has ended as asked (through a symbolic link to its file; into a FIFO or\n"
    "character device straight, as it is made). A run that does not (an\n"
    "engine error, an output that cannot be written, SIGINT or SIGTERM) writes\n"
    "none of its files, frames included, and files from earlier runs stay as\n"
    "they were. A first SIGINT or SIGTERM ends the run after the frame being\n"
    "drawn; a second ends it at once. An output that is one of the\n"
    "production's files (by any name, a link included) is refused before\n"
    "anything is written, and each of those files must be a regular file.\n"
    "\n"
    "Before anything is rendered the production is judged as kestrin-dat check\n"
    "judges it: each error and warning goes to standard error with its place\n"
    "(FILE:LINE: SECTION 'LABEL': ...); an error ends the run before any file\n"
    "is written (unless --unchecked), warnings are shown and the show plays.\n"
    "\n"
    "Exit status: the engine's (0 after the show's end, 1 after an engine\n"
    "error); 1 when the production has an error, an input or output is\n"
    "refused, an output cannot be written or the run is interrupted; 2 on a\n"
    "usage error.\n";

[[noreturn]] void usage_error(const std::string& msg) {
    std::fprintf(stderr, "kestrin-capture: %s\n(see kestrin-capture --help)\n", msg.c_str());
    std::exit(2);
}

bool parse_int(const std::string& text, long long lo, long long hi, long long& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

void parse_keys(const std::string& text, capture::Options& opt) {
    size_t pos = 0;
    while (pos <= text.size()) {
        const size_t comma = text.find(',', pos);
        const std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        const size_t colon = item.find(':');
        long long frame = 0, code = 0;
        if (colon == std::string::npos || !parse_int(item.substr(0, colon), 0, (1LL << 40), frame) ||
            !parse_int(item.substr(colon + 1), 1, 255, code))
            usage_error("--keys wants FRAME:CODE items with a code 1 ... 255, not '" + item + "'");
        opt.keys[frame].push_back(int(code));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
}

// Every key must be one the engine's key translation can deliver, given the
// shift mode that the keys before it leave behind.
void check_keys_typeable(const capture::Options& opt) {
    VideoLayer& video = video_Layer();
    video.fill_shift();
    video.caps = 0;
    for (const auto& [frame, codes] : opt.keys)
        for (int code : codes) {
            const int console = headless::console_code_for(code);
            if (console == 0)
                usage_error("key code " + std::to_string(code) + " at frame " + std::to_string(frame) +
                            " cannot be typed" +
                            (video.caps ? " while shift mode is on" : " (shift mode, code 16, first?)"));
            video.translate_key(console);
        }
    video.caps = 0;
}

std::string from_start(const std::string& start, const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    return start + "/" + path;
}

capture::Options parse(int argc, char** argv) {
    capture::Options opt;
    std::vector<std::string> args(argv + 1, argv + argc);
    bool have_frames = false, have_seconds = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) usage_error(a + " needs a value");
            return args[++i];
        };
        long long n = 0;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == "--version") {
            std::puts("kestrin-capture " KESTRIN_VERSION);
            std::exit(0);
        } else if (a == "-C") {
            opt.dir = value();
        } else if (a == "--fps") {
            if (!parse_int(value(), 1, 1000, n)) usage_error("--fps wants a whole number 1 ... 1000");
            opt.fps = int(n);
        } else if (a == "--frames") {
            if (!parse_int(value(), 1, 1LL << 40, n)) usage_error("--frames wants a whole number of at least 1");
            opt.frames = n;
            have_frames = true;
        } else if (a == "--seconds") {
            const std::string& v = value();
            char* end = nullptr;
            opt.seconds = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || !(opt.seconds > 0) || opt.seconds > 1e7)
                usage_error("--seconds wants a number above 0");
            have_seconds = true;
        } else if (a == "--scene") {
            if (!parse_int(value(), 1, kSceneCount, n)) usage_error("--scene wants a scene number 1 ... 7");
            opt.start_scene = scene_of_number(int(n));
        } else if (a == "--order") {
            if (!parse_int(value(), 0, 65535, n)) usage_error("--order wants an order position 0 ... 65535");
            opt.start_order = n;
        } else if (a == "--unchecked") {
            opt.unchecked = true;
        } else if (a == "--keys") {
            parse_keys(value(), opt);
        } else if (a == "--video") {
            opt.video = value();
            opt.video_kind = capture::video_kind(opt.video);
            if (opt.video_kind == capture::VideoKind::kNone)
                usage_error("--video wants a file name ending in .mp4, .webm or .mkv");
        } else if (a == "--scale") {
            if (!parse_int(value(), 1, 64, n)) usage_error("--scale wants a whole number 1 ... 64");
            opt.scale = int(n);
        } else if (a == "--out") {
            opt.out = value();
            if (opt.out.empty()) usage_error("--out wants a folder");
        } else if (a == "--every") {
            if (!parse_int(value(), 1, 1LL << 30, n)) usage_error("--every wants a whole number of at least 1");
            opt.every = int(n);
        } else if (a == "--graph") {
            if (!parse_int(value(), 0, 1LL << 40, n)) usage_error("--graph wants a frame number and a file name");
            opt.graph_frame = n;
            opt.graph = value();
            if (opt.graph.empty()) usage_error("--graph wants a file name");
        } else if (a == "--sheet") {
            opt.sheet = value();
            if (opt.sheet.empty()) usage_error("--sheet wants a file name");
        } else if (a == "--wav") {
            opt.wav = value();
            if (opt.wav.empty()) usage_error("--wav wants a file name");
        } else {
            usage_error("unknown argument '" + a + "'");
        }
    }
    if (have_frames && have_seconds) usage_error("--frames and --seconds do not go together");
    if (opt.start_scene >= 0 && opt.start_order >= 0) usage_error("--scene and --order do not go together");
    if (opt.scale > 0 && opt.video.empty()) usage_error("--scale goes with --video");
    // A sheet, a video or a graph page is what such a run is for: PNG frames
    // as well only when asked for.
    opt.frames_out = (opt.sheet.empty() && opt.video.empty() && opt.graph.empty()) || !opt.out.empty();
    check_keys_typeable(opt);
    return opt;
}

// The first SIGINT or SIGTERM asks for the end after the frame being drawn,
// with nothing written; a second one ends the program at once.
extern "C" void on_signal(int) { headless::interrupted = 1; }

const char* const kInputs[] = {"nivale.plg", "nivale.dat", "nivale.xm"};

// Each input the production has must be a regular file before the engine
// opens it (a missing one the engine reports itself); the inputs are
// remembered so that no output overwrites one of them.
bool check_inputs(files::ProtectedFiles* inputs, std::string* error) {
    for (const char* input : kInputs) {
        if (access(input, F_OK) != 0 && errno == ENOENT) continue;
        if (!files::check_regular_file(input, error)) return false;
        inputs->add(input);
    }
    return true;
}

// No output may be an input, whatever name reaches it: the sheet, the music,
// the video, and the frames already in the frames folder; and each frame
// there must be one a frame can replace.
bool check_outputs(const capture::Options& opt, const files::ProtectedFiles& inputs, std::string* error) {
    for (const std::string* out : {&opt.sheet, &opt.wav, &opt.video, &opt.graph})
        if (!out->empty() && !inputs.allows(*out, error)) return false;
    // Nor may two outputs be one file (one would replace the other), except a
    // character device, which takes both streams as they come.
    const std::pair<const char*, const std::string*> named[] = {
        {"--sheet", &opt.sheet}, {"--wav", &opt.wav}, {"--video", &opt.video}, {"--graph", &opt.graph}};
    for (size_t i = 0; i < std::size(named); ++i)
        for (size_t j = i + 1; j < std::size(named); ++j) {
            const std::string &a = *named[i].second, &b = *named[j].second;
            if (a.empty() || b.empty()) continue;
            std::error_code ec;
            const std::filesystem::path pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a), ec);
            const std::filesystem::path pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b), ec);
            if (ec || pa != pb || std::filesystem::is_character_file(pa, ec)) continue;
            *error = b + ": " + named[i].first + " and " + named[j].first + " name the same file; give each its own";
            return false;
        }
    if (!opt.frames_out) return true;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(opt.out, ec)) {
        const std::string name = entry.path().filename().string();
        files::OutputPlace place;
        if (name.rfind("frame-", 0) == 0 &&
            (!inputs.allows(entry.path().string(), error) || !capture::frame_place(entry.path().string(), &place, error)))
            return false;
    }
    return true;
}

// The production's errors and warnings, as kestrin-dat check finds them, on
// standard error; false when there is an error. Files that cannot be read at
// all are left to the engine, which reports them as the program does.
bool judge_production() {
    diagnostics::Report report;
    std::string unread;
    if (!diagnostics::diagnose_files({kInputs[1], kInputs[0], kInputs[2]}, &report, &unread)) return true;
    for (const diagnostics::Finding& f : report.findings)
        std::fprintf(stderr, "kestrin-capture: %s\n", f.text().c_str());
    return report.errors() == 0;
}

}  // namespace

namespace capture {

SongStart song_start(const char* module, int fps, int scene, int64_t order) {
    kit::music::ModuleRenderer pass(module, kSampleRate, false);
    if (!pass.ok()) return {-2, 0};
    // Frame by frame, in the capture's own steps, for an hour at most: the
    // path is the places a capture from the start sees, one per frame.
    const auto step = song_frames::first_frame_where(pass, music_scene_table(), fps, kSampleRate,
                                              [&](const SongPath::Step& s) {
                                                  return scene >= 0 ? s.scene == scene : s.order == order;
                                              });
    if (step) return {step->time, step->scene};
    return {-1, 0};
}

// The scenes no frame showed, on standard error, after a run from the
// song's start: a run that began later or ended at a graph's frame left them
// out by its options.
void report_unreached() {
    const State& s = state();
    if (s.opt.start_scene >= 0 || s.opt.start_order >= 0 || !s.opt.graph.empty()) return;
    std::string list;
    for (int i = 0; i < kSceneCount; ++i)
        if (!headless::state().reached[i]) list += (list.empty() ? "" : ", ") + std::to_string(scene_number(i));
    if (!list.empty()) std::fprintf(stderr, "kestrin-capture: scenes never reached: %s\n", list.c_str());
}

}  // namespace capture

namespace {

// Ends a run that could not start, status 1; whatever was begun is removed
// as the state goes.
int fatal(const std::string& msg) {
    std::fprintf(stderr, "kestrin-capture: %s\n", msg.c_str());
    return 1;
}

int run(int argc, char** argv) {
    capture::State& s = capture::state();
    s.opt = parse(argc, argv);
    capture::Options& opt = s.opt;
    // The platform runs on the capture's clock and keys, and hands it what it shows and plays.
    headless::State& hs = headless::state();
    hs.fps = opt.fps;
    hs.keys = opt.keys;
    hs.outputs = &capture::outputs();
    files::on_interrupt(on_signal);
    // The chunks the PNG decoder keeps aside are the players' business: a
    // capture drops them, so it never writes into the production's folder.
    png_set_side_file_off(png_thread_decoder(), true);

    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) usage_error("cannot tell the current directory");
    const std::string start = cwd;
    opt.sheet = from_start(start, opt.sheet);
    opt.wav = from_start(start, opt.wav);
    opt.video = from_start(start, opt.video);
    opt.graph = from_start(start, opt.graph);
    // Found here, once, as an absolute path: what runs after -C is what was found.
    std::string ffmpeg;
    if (!opt.video.empty()) {
        ffmpeg = files::find_program("ffmpeg");
        if (ffmpeg.empty()) return fatal("ffmpeg not found; install the Debian package 'ffmpeg'");
    }
    std::string no_dot;
    if (!opt.graph.empty() && !capture::graph_ready(&no_dot)) return fatal(no_dot);
    opt.out = opt.out.empty() ? std::string() : from_start(start, opt.out);
    if (!opt.dir.empty() && chdir(opt.dir.c_str()) != 0)
        return fatal("cannot enter '" + opt.dir + "': " + std::strerror(errno));
    if (opt.out.empty()) opt.out = "capture";

    files::ProtectedFiles inputs;
    std::string error;
    if (!check_inputs(&inputs, &error) || !check_outputs(opt, inputs, &error)) return fatal(error);
    if (!judge_production() && !opt.unchecked) return 1;
    // Seeking follows the production's cues; cues the engine refuses are
    // reported by the build.
    plg_UseCues(kInputs[0]);

    if (opt.start_scene >= 0 || opt.start_order >= 0) {
        const capture::SongStart at = capture::song_start("nivale.xm", opt.fps, opt.start_scene, opt.start_order);
        hs.start = at.frame == -2 ? 0 : at.frame;  // the engine reports an unreadable module itself
        hs.start_scene = at.scene;
        if (hs.start < 0 && !headless::interrupted)
            usage_error(opt.start_scene >= 0
                            ? "the song's first pass never shows scene " + std::to_string(scene_number(opt.start_scene))
                            : "the song's first pass never plays order " + std::to_string(opt.start_order));
        hs.start = std::max<int64_t>(hs.start, 0);
    }
    if (opt.frames > 0)
        hs.total = opt.frames;
    else if (opt.seconds > 0)
        hs.total = std::max<int64_t>(1, int64_t(std::ceil(opt.seconds * opt.fps - 1e-9)));
    else
        hs.total = std::max<int64_t>(1, headless::song_pass_frames("nivale.xm", opt.fps) - hs.start);
    if (opt.graph_frame >= 0 && opt.frames <= 0 && opt.seconds <= 0) hs.total = opt.graph_frame + 1;
    if (opt.graph_frame >= hs.total)
        usage_error("--graph: frame " + std::to_string(opt.graph_frame) + " is after the run's last frame " +
                    std::to_string(hs.total - 1));
    if (headless::interrupted) return fatal("interrupted; no file written");

    if (opt.frames_out && !s.frames.begin(opt.out, &error)) return fatal(error);
    if (!opt.wav.empty() && !s.wav.open(opt.wav, capture::kSampleRate, &error)) return fatal(error);
    if (!opt.sheet.empty()) {
        if (!s.sheet.open(opt.sheet, &error)) return fatal(error);
        const int64_t cells = std::min<int64_t>(capture::kSheetCells, hs.total);
        for (int64_t i = 0; i < cells; ++i)
            s.sheet_frames.push_back(cells == 1 ? 0 : i * (hs.total - 1) / (cells - 1));
        s.thumbs.resize(size_t(cells));
    }
    if (!opt.graph.empty() && !s.graph.open(opt.graph, &error)) return fatal(error);
    opt.progress = isatty(2) != 0;
    if (!opt.video.empty() && !s.video.begin(opt.video, opt.video_kind, opt.fps, opt.scale, ffmpeg, &error))
        return fatal(error);

    int status = 0;
    Show show;
    if (!opt.graph.empty()) capture::graph_begin(show, opt.graph_frame);
    try {
        status = headless::run_show(show);
    } catch (const EngineError& e) {
        // Reported as the program does; nothing of the run is kept.
        capture::progress_clear();
        capture::discard_outputs();
        // The program's own error line, and where it arose with the values involved.
        const int status = plg_Report(e);
        std::fprintf(stderr, "kestrin-capture: %s\n", files::printable(e.located_text()).c_str());
        return status;
    }
    capture::progress_clear();
    if (headless::interrupted)
        capture::fail("interrupted; no file written");
    else
        capture::report_unreached();
    // Only a complete run is kept: its last outputs are finished, and then
    // all of them are renamed into place together.
    if (status == 0 && !s.failed && s.video.active() && !s.video.finish(hs.frame + 1, &error)) capture::fail(error);
    if (status == 0 && !s.failed && s.sheet.is_open()) capture::sheet_write();
    if (headless::interrupted) capture::fail("interrupted; no file written");
    if (status == 0 && !s.failed)
        capture::commit_outputs();
    else
        capture::discard_outputs();
    return status != 0 ? status : (s.failed ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) { return files::guarded_main("kestrin-capture", run, argc, argv); }
