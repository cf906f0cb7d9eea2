// The main driver: start-up, the frame loop and the teardown.
#include "engine/driver.h"

#include <cstdio>
#include <cstring>

#include "engine/error.h"
#include "engine/platform.h"
#include "engine/plugin.h"
#include "engine/retired.h"
#include "engine/script.h"
#include "gfx/archive.h"

Script* Scripts[256];
PlugIn* Outputs[256];
uint8_t plg_KeyMap[256];
int plg_Shade;
float plg_Time;
float plg_Freq;

namespace {

const char* const kSections[7] = {"b0.plg", "b1.plg", "b2.plg", "b3.plg", "b4.plg", "b5.plg", "b6.plg"};

bool has_label(Script* chain, const char* label) {
    for (Script* s = chain; s; s = s->next)
        if (std::strcmp(s->label, label) == 0) return true;
    return false;
}

void build_scenes() {
    for (int i = 0; i < 7; ++i) {
        const int slot = '1' + i;
        std::printf(" -> plg_Compile(%s);\n", kSections[i]);
        Script* head = Load_Script(kSections[i], nullptr);
        if (!head) plg_Fatal("section '%s' not found in '%s'", kSections[i], plg_ScriptFile);
        Scripts[slot] = head;
        if (!has_label(head, "output")) plg_Fatal("section '%s' has no line labelled 'output'", kSections[i]);
        head->set_Master(head);
        Outputs[slot] = head->plg_Get("output");
        Outputs[slot]->Plug(0, 0);
        plg_FreeRetired();
    }
}

void free_scenes() {
    for (int i = 0; i < 256; ++i) {
        delete Scripts[i];
        Scripts[i] = nullptr;
        Outputs[i] = nullptr;
    }
    plg_FreeRetired();
}

int run_show();

}  // namespace

int plg_Main() {
    try {
        return run_show();
    } catch (const plg_Error& e) {
        // The music and display stop before the scenes go (a Screen closes
        // the display as it is freed).
        plg_StopFor(e);
        free_scenes();
        throw;
    } catch (...) {
        free_scenes();
        throw;
    }
}

namespace {

int run_show() {
    const PlatformTraits& traits = plg_Traits();
    std::fputs(traits.banner, stdout);
    if (traits.opens_display_first) video_Init(640, 480);
    dat_Init("nivale.dat");
    MUSIC_init("nivale.xm");
    build_scenes();
    std::fflush(stdout);

    std::memset(plg_KeyMap, 0, sizeof plg_KeyMap);
    int scene = '1';
    PlugIn* output = Outputs[scene];
    output->Plug(256, 256);
    plg_FreeRetired();
    MUSIC_play();
    plg_Time = float(plg_Clock());
    plg_Shade = 1;
    plg_Freq = 1.0f;

    int last_key = 0;
    for (;;) {
        output->Plug(256, 256);
        // Bitmaps replaced during the frame lived until its end.
        plg_FreeRetired();
        plg_Shade = 0;
        plg_KeyMap[last_key] = 0;
        const int k = video_Kbhit();
        if (k != 0) {
            last_key = k & 0xFF;
            plg_KeyMap[last_key] = 1;
            if (k == 27) break;
        }
        const int s = MUSIC_sync() + '1';
        if (s > scene && s < 256 && Outputs[s]) {
            plg_Time = float(plg_Clock());
            scene = s;
            plg_Shade = 1;
            output = Outputs[s];
        }
    }

    MUSIC_done();
    free_scenes();
    std::printf("\n See you soon at Vantor 2000!\n");
    std::fflush(stdout);
    return 0;
}

}  // namespace
