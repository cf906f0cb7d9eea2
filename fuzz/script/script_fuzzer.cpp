// libFuzzer target: the scene script loader and the line parser, with the
// factory and the plug-ins they build. The input is a scene script file; its
// sections "b0.plg" and "b1.plg" are loaded, built from their "output" line,
// primed and asked for two frames, then destroyed, as the driver does.
//
// Engine errors come back as plg_Error and are ordinary outcomes; trap.h
// still caps the memory one run may take. An input that starts with "#win32" runs with the
// Win32 program's word set (key, mouse).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/driver.h"
#include "engine/error.h"
#include "engine/platform.h"
#include "engine/plugin.h"
#include "engine/retired.h"
#include "engine/script.h"
#include "fuzz/script/inflater_warm_up.h"
#include "fuzz/script/trap.h"
#include "gfx/archive.h"
#include "platform/common/program_traits.h"
#include "tests/fakes/fake_platform.h"

// The loader and the factory keep the sections and lines under construction
// in file-local stacks. A trapped exit skips the code that pops them, so they
// are compiled into this file, where the harness can empty them; the core
// library's copies are then never linked.
#include "engine/factory.cpp"
#include "engine/loader.cpp"

namespace {

// A scene script larger than this is not tried: it keeps one run's graph,
// and so its time, small.
constexpr size_t kMaxInput = 4096;

const char* const kSections[] = {"b0.plg", "b1.plg"};

std::string home_dir, scratch_dir, script_path;

struct Run {
    Script* chain = nullptr;
    int key = 0;
};

void show_one(Run& run) {
    for (const char* section : kSections) {
        run.chain = Load_Script(section, nullptr);
        if (!run.chain) continue;
        run.chain->set_Master(run.chain);
        PlugIn* output = run.chain->plg_Get("output");
        fake::state().clock = 0;
        plg_Time = 0.0f;
        plg_Shade = 1;
        // As the driver does: pictures retired during a frame go when it ends.
        output->Plug(0, 0);
        plg_FreeRetired();
        output->Plug(256, 256);
        plg_FreeRetired();
        plg_Shade = 0;
        fake::state().clock += 40000;
        plg_KeyMap[run.key] = 1;
        output->Plug(256, 256);
        plg_FreeRetired();
        plg_KeyMap[run.key] = 0;
        delete run.chain;
        run.chain = nullptr;
    }
}

// An engine error is an ordinary outcome: the section built so far is freed.
void show_sections(void* arg) {
    Run& run = *static_cast<Run*>(arg);
    try {
        show_one(run);
    } catch (const plg_Error&) {
        delete run.chain;
        run.chain = nullptr;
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
    plg_ScriptFile = script_path.c_str();
    // The production's archive: palettes, pictures and animations to name.
    dat_Init(KESTRIN_SOURCE_DIR "/production/nivale.dat");
    fuzz::warm_up_inflater();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    FILE* f = std::fopen(script_path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    static const char kWin32[] = "#win32";
    std::memset(plg_KeyMap, 0, sizeof plg_KeyMap);
    fake::reset();
    if (size >= 6 && std::memcmp(data, kWin32, 6) == 0) fake::state().traits = &win32_traits;

    // The decoder appends kept-aside chunks to "pngextra.tmp" in the current
    // directory: run in the scratch directory.
    if (chdir(scratch_dir.c_str()) != 0) std::abort();
    Run run;
    run.key = size ? data[size - 1] : 0;
    if (!trap::guarded(show_sections, &run)) {
        // The section being built leaks by design of the trap: its blocks go
        // back through trap::release, after the stacks that point into them.
        std::vector<std::string>().swap(loading);
        std::vector<Script*>().swap(building);
        plg_ForgetRetired();
        plg_ForgetRequests();
        fake::reset();
        trap::release();
    }
    fake::reset();
    std::remove("pngextra.tmp");
    if (chdir(home_dir.c_str()) != 0) std::abort();
    return 0;
}
