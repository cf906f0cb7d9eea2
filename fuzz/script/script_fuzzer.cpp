// libFuzzer target: the scene script loader and the line parser, with the
// factory and the plug-ins they build. The input is a scene script file; its
// sections "b0.plg" and "b1.plg" are loaded, built from their "output" line,
// primed and asked for two frames, then destroyed, as the driver does.
//
// Each input gets a fresh show; an engine error (EngineError) is an ordinary
// outcome, and destroying the show frees everything the run made. An input
// that starts with "#win32" runs with the Win32 program's word set (key,
// mouse).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/error.h"
#include "base/platform.h"
#include "engine/plugin.h"
#include "engine/retired.h"
#include "engine/script.h"
#include "engine/show.h"
#include "gfx/archive.h"
#include "platform/common/program_traits.h"
#include "tests/support/fake_platform.h"

namespace {

// A scene script larger than this is not tried: it keeps one run's graph,
// and so its time, small.
constexpr size_t kMaxInput = 4096;

const char* const kSections[] = {"b0.plg", "b1.plg"};

std::string home_dir, scratch_dir, script_path;
// The production's archive: palettes, pictures and animations to name.
DatArchive production;

// Each section is loaded, built, primed and drawn twice, the second time
// with `key` pressed; pictures retired during a frame go when it ends, as
// the driver does.
void show_sections(Show& show, int key) {
    for (const char* section : kSections) {
        Script* chain = Load_Script(show, section, nullptr);
        if (!chain) continue;
        show.Scripts[uint8_t('1')] = chain;
        chain->set_Master(chain);
        PlugIn* output = chain->plg_Get("output");
        fake::state().clock = 0;
        show.plg_Time = 0.0f;
        show.plg_Shade = 1;
        output->Plug(0, 0);
        plg_FreeRetired(show);
        output->Plug(256, 256);
        plg_FreeRetired(show);
        show.plg_Shade = 0;
        fake::state().clock += 40000;
        show.plg_KeyMap[key] = 1;
        output->Plug(256, 256);
        plg_FreeRetired(show);
        show.plg_KeyMap[key] = 0;
        show.free_scenes();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) home_dir = cwd;
    char tmpl[] = "/tmp/kestrin-script-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    scratch_dir = tmpl;
    script_path = scratch_dir + "/nivale.plg";
    std::string why;
    if (!dat_Init(production, KESTRIN_SOURCE_DIR "/production/nivale.dat", why)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    FILE* f = std::fopen(script_path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    static const char kWin32[] = "#win32";
    fake::reset();
    if (size >= 6 && std::memcmp(data, kWin32, 6) == 0) fake::state().traits = &kWin32Traits;

    // The decoder appends kept-aside chunks to "pngextra.tmp" in the current
    // directory: run in the scratch directory.
    if (chdir(scratch_dir.c_str()) != 0) std::abort();
    {
        Show show;
        show.script_file = script_path;
        show.dat = production;
        try {
            show_sections(show, size ? data[size - 1] : 0);
        } catch (const EngineError&) {
        }
    }
    fake::reset();
    std::remove("pngextra.tmp");
    if (chdir(home_dir.c_str()) != 0) std::abort();
    return 0;
}
