// The main driver: start-up, the frame loop and the teardown.
#include "engine/driver.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/error.h"
#include "base/limits.h"
#include "engine/instance_count.h"
#include "base/platform.h"
#include "engine/plugin.h"
#include "engine/retired.h"
#include "engine/scene_cues.h"
#include "engine/scene_order.h"
#include "engine/scene_sections.h"
#include "engine/script.h"
#include "gfx/archive.h"

namespace {


bool has_label(Script* chain, const char* label) {
    for (Script* s = chain; s; s = s->next)
        if (std::strcmp(s->label, label) == 0) return true;
    return false;
}

// The build reads the scene script once, at its first section, and takes
// every section and include from that reading; a show built again reads it anew.
struct ReadOnce {
    explicit ReadOnce(Show& s) : show(s) { show.script_text.reset(); }
    ~ReadOnce() { show.script_text.reset(); }
    Show& show;
};

void build_scenes(Show& show) {
    ReadOnce once(show);
    for (int i = 0; i < kSceneCount; ++i) {
        const int slot = scene_slot(i);
        std::printf(" -> plg_Compile(%s);\n", kSceneSections[i]);
        if (!show.script_text) show.script_text = plg_ReadScript(show, kSceneSections[i]);
        Script* head = Load_Script(show, kSceneSections[i], nullptr);
        if (!head) plg_Fatal("section '%s' not found in '%s'", kSceneSections[i], show.script_file.c_str());
        show.Scripts[slot] = head;
        if (!has_label(head, "output")) plg_Fatal("section '%s' has no line labelled 'output'", kSceneSections[i]);
        head->set_Master(head);
        limits::check_scene(head, kSceneSections[i]);
        show.canvas_scene = i;
        show.Outputs[slot] = head->plg_Get("output");
        show.Outputs[slot]->Plug(0, 0);
        plg_FreeRetired(show);
    }
    // The song's cues once every scene is built: a build that fails leaves
    // the scene table as the running show had it.
    const std::optional<SceneCues> cues = plg_ReadCues(show);
    MUSIC_cues(cues ? &*cues : nullptr);
}

int run_show(Show& show) {
    plg_Open(show);
    plg_Start(show);
    while (plg_Frame(show)) {
    }
    return plg_Close(show);
}

}  // namespace

void plg_ReadArchive(DatArchive& dat, const char* path) {
    std::string why;
    if (!dat_Init(dat, path, why)) plg_Fatal("%s", why.c_str());
}

void plg_Build(Show& show, const ShowFiles& files) {
    show.script_file = files.script;
    plg_ReadArchive(show.dat, files.archive);
    if (files.module) MUSIC_init(files.module);
    build_scenes(show);
}

void plg_Start(Show& show) {
    std::memset(show.plg_KeyMap, 0, sizeof show.plg_KeyMap);
    show.scene = 0;
    show.canvas_scene = 0;
    show.output = show.Outputs[scene_slot(show.scene)];
    show.output->Plug(256, 256);
    plg_FreeRetired(show);
    MUSIC_play();
    show.plg_Time = float(plg_Clock());
    show.plg_Shade = 1;
    show.plg_Freq = 1.0f;
    show.last_key = 0;
}

bool plg_Frame(Show& show) {
    show.output->Plug(256, 256);
    // Bitmaps replaced during the frame lived until its end.
    plg_FreeRetired(show);
    show.plg_Shade = 0;
    show.plg_KeyMap[show.last_key] = 0;
    const int k = video_Kbhit();
    if (k != 0) {
        show.last_key = k & 0xFF;
        show.plg_KeyMap[show.last_key] = 1;
        if (k == 27) return false;
    }
    plg_MoveOn(show, MUSIC_sync());
    return true;
}

void plg_MoveOn(Show& show, int scene) {
    if (scene_lies_ahead(show.scene, scene)) plg_SetScene(show, scene);
}

void plg_SetScene(Show& show, int scene) {
    if (scene < 0 || scene >= kSceneCount || !show.Outputs[scene_slot(scene)]) return;
    show.plg_Time = float(plg_Clock());
    show.scene = scene;
    show.canvas_scene = scene;
    show.plg_Shade = 1;
    show.output = show.Outputs[scene_slot(scene)];
}

void plg_Continue(Show& next, const Show& running) {
    std::memcpy(next.plg_KeyMap, running.plg_KeyMap, sizeof next.plg_KeyMap);
    next.last_key = running.last_key;
    next.plg_Freq = running.plg_Freq;
    next.plg_Time = running.plg_Time;
    next.scene = running.scene;
    next.canvas_scene = running.canvas_scene;
    next.output = next.Outputs[scene_slot(next.scene)];
    next.plg_Shade = 1;
}

void plg_Open(Show& show) {
    const PlatformTraits& traits = plg_Traits();
    std::fputs(traits.banner, stdout);
    if (traits.opens_display_first) video_Init(640, 480);
    plg_Build(show, ShowFiles());
    std::fflush(stdout);
}

int plg_Close(Show& show) {
    MUSIC_done();
    show.free_scenes();
    std::printf("\n See you soon at Vantor 2000!\n");
    std::fflush(stdout);
    return 0;
}

void plg_Abandon(Show& show, EngineError& error) {
    // An error of a request is placed at the plug-in it arose in, while the
    // scenes are still there to name it.
    error.at_failed_request(show);
    // The music and display stop before the scenes go (a Screen closes the
    // display as it is freed).
    plg_StopFor(error);
    show.free_scenes();
}

int plg_Run(Show& show) {
    try {
        return run_show(show);
    } catch (EngineError& e) {
        plg_Abandon(show, e);
        throw;
    } catch (const std::bad_alloc&) {
        // Within the limits, only for want of memory on this machine: the
        // engine's error, never a picture said to be missing.
        EngineError e(EngineError::Kind::kEngine, "out of memory");
        plg_Abandon(show, e);
        throw e;
    } catch (...) {
        show.free_scenes();
        throw;
    }
}

int plg_Main() {
    Show show;
    return plg_Run(show);
}
