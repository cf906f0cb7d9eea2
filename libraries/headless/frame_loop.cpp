// The headless platform's frame loop: the driver's steps, one plg_Frame a
// frame, with the key after each frame chosen here and the scene switches
// the show makes reported as they show.
#include "engine/driver.h"
#include "engine/error.h"
#include "engine/show.h"
#include "libraries/headless/headless.h"
#include "platform/common/vid_ptc.h"

namespace headless {

namespace {

// The console code read after frame `n`: Escape after the run's last frame,
// else the oldest key given so far, one a frame.
int key_after(int64_t n) {
    State& s = state();
    if (n >= s.total - 1) return 27;
    auto it = s.keys.find(n);
    if (it != s.keys.end()) s.pending.insert(s.pending.end(), it->second.begin(), it->second.end());
    if (s.pending.empty()) return 0;
    const int engine = s.pending.front();
    s.pending.erase(s.pending.begin());
    const int code = console_code_for(engine);
    if (code == 0) s.outputs->key_dropped(engine, n);
    return code;
}

void draw_frames(Show& show) {
    State& s = state();
    // The driver always draws its first scene first. After a skip that frame
    // is not recorded, and frame 0 shows the scene the song has reached by
    // then (scenes only move forward, so the highest on its way).
    if (s.start > 0) {
        if (!plg_Frame(show)) return;
        plg_MoveOn(show, s.start_scene);
    }
    for (s.frame = 0;; ++s.frame) {
        if (show.scene != s.scene) s.outputs->scene_switch(s.frame, show.scene);
        s.scene = show.scene;
        s.outputs->progress(s.frame);
        s.key = key_after(s.frame);
        const bool go_on = plg_Frame(show);
        s.reached[s.scene] = true;
        if (!go_on) return;
    }
}

}  // namespace

int console_code_for(int engine) {
    VideoLayer& video = video_Layer();
    const int saved = video.caps;
    int found = 0;
    for (int k = 1; k < 256 && !found; ++k) {
        video.caps = saved;
        if (video.translate_key(k) == engine) found = k;
    }
    video.caps = saved;
    return found;
}

int run_show(Show& show) {
    try {
        plg_Open(show);
        // The warm-up frame (not recorded), then the music starts.
        plg_Start(show);
        draw_frames(show);
        return plg_Close(show);
    } catch (EngineError& e) {
        // Anything else goes up to the caller, whose show frees its scenes.
        plg_Abandon(show, e);
        throw;
    }
}

}  // namespace headless
