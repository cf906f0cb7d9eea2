// libFuzzer target: a whole show. The input is a scene script; it runs as
// "nivale.plg" beside the production's archive and song, through the driver
// on the headless platform as kestrin-capture runs it: every section is built
// and primed, and the first scene draws a few frames, which are read in full.
// This reaches what the script target cannot: pictures shared between
// plug-ins asking for different sizes, plug-ins that reach themselves through
// '=' lines, long label chains, and the display palette and key translation.
//
// The driver needs all of "b0.plg" ... "b6.plg"; a one-line stand-in for each
// is appended after the input, and the loader takes the first section of a
// name, so the input's own sections win. The input's last byte, when some key
// types it, is pressed after frame 0.
//
// Each input gets a fresh show; an engine error (EngineError) is an ordinary
// outcome, and destroying the show frees everything the run made.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine/driver.h"
#include "engine/error.h"
#include "base/platform.h"
#include "fuzz/show/frame_sink.h"
#include "libraries/headless/headless.h"
#include "platform/common/vid_ptc.h"

namespace {

// A script larger than this is not tried: it keeps one run's graph, and so
// its time, small, while leaving room for chains a few hundred lines deep.
constexpr size_t kMaxInput = 8192;
// Frames drawn, and the frame rate that spaces them: 0.6 s of scene time.
constexpr int kFrames = 4;
constexpr int kFps = 5;

const char kStandIns[] =
    "\n}\n"
    "b0.plg\noutput: screen(pal=fire.pal,xres=16,yres=12);\n}\n"
    "b1.plg\noutput: screen(pal=ice.pal,xres=16,yres=12);\n}\n"
    "b2.plg\noutput: screen(pal=fire.pal,xres=16,yres=12);\n}\n"
    "b3.plg\noutput: screen(pal=ice.pal,xres=16,yres=12);\n}\n"
    "b4.plg\noutput: screen(pal=fire.pal,xres=16,yres=12);\n}\n"
    "b5.plg\noutput: screen(pal=ice.pal,xres=16,yres=12);\n}\n"
    "b6.plg\noutput: screen(pal=fire.pal,xres=16,yres=12);\n}\n";

std::string home_dir, scratch_dir;

bool copy_file(const std::string& from, const std::string& to) {
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    FILE* out = std::fopen(to.c_str(), "wb");
    bool ok = out != nullptr;
    char buf[65536];
    size_t n;
    while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0) ok = std::fwrite(buf, 1, n, out) == n;
    std::fclose(in);
    if (out && std::fclose(out) != 0) ok = false;
    return ok;
}

void write_script(const uint8_t* data, size_t size) {
    FILE* f = std::fopen((scratch_dir + "/nivale.plg").c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    if (std::fwrite(kStandIns, 1, sizeof kStandIns - 1, f) != sizeof kStandIns - 1) std::abort();
    std::fclose(f);
}

// The show, as kestrin-capture runs it, with `key` pressed after frame 0
// (0: none).
void run_show(int key) {
    static FrameSink sink;
    headless::State& s = headless::state();
    s.fps = kFps;
    s.total = kFrames;
    s.outputs = &sink;
    video_Layer().fill_shift();
    video_Layer().caps = 0;
    if (key != 0 && headless::console_code_for(key) != 0) s.keys[0].push_back(key);
    Show show;
    try {
        headless::run_show(show);
    } catch (const EngineError&) {
        // An ordinary outcome: the driver freed the scenes; the song player
        // is closed as the program's exit would.
        if (s.renderer) MUSIC_done();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) home_dir = cwd;
    char tmpl[] = "/tmp/kestrin-show-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    scratch_dir = tmpl;
    const std::string production = KESTRIN_SOURCE_DIR "/production/";
    if (!copy_file(production + "nivale.dat", scratch_dir + "/nivale.dat") ||
        !copy_file(production + "nivale.xm", scratch_dir + "/nivale.xm"))
        std::abort();

    // The production itself, once and unguarded: whatever the engine makes
    // once per process is made here, outside every guarded run. It must end
    // cleanly.
    FILE* f = std::fopen((production + "nivale.plg").c_str(), "rb");
    if (!f) std::abort();
    std::vector<uint8_t> script;
    int c;
    while ((c = std::fgetc(f)) != EOF) script.push_back(uint8_t(c));
    std::fclose(f);
    write_script(script.data(), script.size());
    if (chdir(scratch_dir.c_str()) != 0) std::abort();
    run_show(0);
    headless::reset_state();
    std::remove("pngextra.tmp");
    if (chdir(home_dir.c_str()) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    write_script(data, size);
    // Relative names ("nivale.plg", "pngextra.tmp") are the scratch directory's.
    if (chdir(scratch_dir.c_str()) != 0) std::abort();
    run_show(size ? data[size - 1] : 0);
    headless::reset_state();
    std::remove("pngextra.tmp");
    if (chdir(home_dir.c_str()) != 0) std::abort();
    return 0;
}
