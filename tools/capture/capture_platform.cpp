// The capture's console layer, music layer, clock and traits. The video layer
// above the console layer is the shared one (platform/common/vid_ptc.cpp), and
// the traits are kestrin-x11's, so palettes, shades, key translation and the
// script rules behave exactly as in kestrin-x11.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/show.h"
#include "engine/error.h"
#include "engine/platform.h"
#include "kit/xmp_renderer.h"
#include "platform/common/scene_table.h"
#include "platform/common/program_traits.h"
#include "platform/common/vid_ptc.h"
#include "tools/capture/capture.h"

namespace music = kit::music;

namespace capture {

volatile std::sig_atomic_t interrupted = 0;

namespace {
// Never freed at exit: what a run that ends by an engine error leaves in it
// (the music renderer) stays reachable, as the process ends anyway.
State* current_state = new State;
}  // namespace

State& state() { return *current_state; }

void reset_state() {
    delete current_state;
    current_state = new State;
}

namespace {

struct Surface {
    int width, height;
};

music::Renderer* renderer() { return state().renderer; }

// Renders the music heard during the current frame and notes the song's
// position at its first sample: the position at the frame's time. Frame n is
// song frame n + start, so a capture started later hears the same samples.
void render_frame_music() {
    State& s = state();
    const int frames = samples_in_frame(s.frame + s.start, s.opt.fps);
    s.chunk.resize(size_t(frames) * 2);
    music::PlayStatus at{0, 0, 0, 0};
    renderer()->render(s.chunk.data(), frames, &at);
    s.position = at.position;
    s.row = at.row;
    music_heard(s.chunk.data(), frames);
}

// Renders and drops the song frames before frame 0, in the same steps as a
// capture from the song's start.
void skip_music() {
    State& s = state();
    for (int64_t n = 0; n < s.start; ++n) {
        s.chunk.resize(size_t(samples_in_frame(n, s.opt.fps)) * 2);
        renderer()->render(s.chunk.data(), int(s.chunk.size() / 2));
    }
}

// Frame n + 1 begins: its time, its music.
void next_frame() {
    State& s = state();
    ++s.frame;
    if (s.renderer && s.playing) render_frame_music();
    progress(s.frame);
}

[[noreturn]] void music_error() {
    throw EngineError(EngineError::Kind::kMusic, music::error_message(music::last_error()));
}

}  // namespace

int64_t song_pass_frames(const char* module, int fps) {
    music::ModuleRenderer pass(module, kSampleRate, false);
    if (!pass.ok()) return -1;
    std::vector<int16_t> buf(8192 * 2);
    uint64_t music = 0;
    // An hour at most: a song that never ends is cut there.
    while (!pass.ended() && music < uint64_t(kSampleRate) * 3600) music += uint64_t(pass.render(buf.data(), 8192));
    return int64_t((music * uint64_t(fps) + kSampleRate - 1) / kSampleRate);
}

// The console code that the engine's key translation turns into `engine`,
// given the translation's present shift mode; 0 when no key types it.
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

}  // namespace capture

using capture::state;

int PTC_Init(int, int, const char*) { return 1; }
int PTC_Done() { return 1; }

// Called once per loop frame, after the frame is drawn: the frame boundary.
int PTC_Kbhit() {
    capture::State& s = state();
    if (s.lead_in) {
        // The driver always draws its first scene first; after a skip that
        // frame is not recorded, and frame 0 shows the scene the song is in.
        s.lead_in = false;
        capture::next_frame();
        return 0;
    }
    if (s.frame < 0) return 0;
    s.reached[s.scene - '1'] = true;
    if (s.frame >= s.total - 1 || s.stop || capture::interrupted) return 27;
    auto it = s.opt.keys.find(s.frame);
    if (it != s.opt.keys.end()) s.pending.insert(s.pending.end(), it->second.begin(), it->second.end());
    int code = 0;
    if (!s.pending.empty()) {
        const int engine = s.pending.front();
        s.pending.erase(s.pending.begin());
        code = capture::console_code_for(engine);
        if (code == 0)
            std::fprintf(stderr, "kestrin-capture: key code %d cannot be typed after frame %lld; dropped\n", engine,
                         (long long)s.frame);
        if (engine == 27) return code;  // the show ends after this frame
    }
    capture::next_frame();
    return code;
}

int PTC_SetPal(int* colours, void*) {
    std::memcpy(state().palette, colours, sizeof state().palette);
    return 1;
}

VideoBitmap* PTC_CreateBitmap(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    auto* bm = static_cast<VideoBitmap*>(std::malloc(sizeof(VideoBitmap)));
    auto* surface = static_cast<capture::Surface*>(std::malloc(sizeof(capture::Surface)));
    auto* pixels = static_cast<uint8_t*>(std::calloc(size_t(width) * size_t(height), 1));
    if (!bm || !surface || !pixels) {
        std::free(bm);
        std::free(surface);
        std::free(pixels);
        return nullptr;
    }
    *surface = capture::Surface{width, height};
    bm->pixels = pixels;
    bm->surface = surface;
    return bm;
}

int PTC_DestroyBitmap(VideoBitmap* bm) {
    if (!bm) return 1;
    std::free(bm->pixels);
    std::free(bm->surface);
    std::free(bm);
    return 1;
}

int PTC_Blit(VideoBitmap* bm) {
    if (!bm || state().frame < 0) return 1;  // the warm-up frame is not part of the timeline
    const auto* surface = static_cast<const capture::Surface*>(bm->surface);
    capture::frame_shown(bm->pixels, surface->width, surface->height);
    return 1;
}

int MUSIC_init(const char* name) {
    if (!name) return 1;
    auto* r = new music::ModuleRenderer(name, capture::kSampleRate, true);
    if (!r->ok()) {
        delete r;
        capture::music_error();
    }
    state().renderer = r;
    return 1;
}

int MUSIC_play() {
    capture::State& s = state();
    s.playing = true;
    if (s.start > 0) {
        if (s.renderer) capture::skip_music();
        s.lead_in = true;
        return 1;
    }
    s.frame = 0;
    if (s.renderer) capture::render_frame_music();
    capture::progress(0);
    return 1;
}

int MUSIC_sync() {
    capture::State& s = state();
    // After a skip the song has reached at least the scene it had at frame 0,
    // whatever the table says at the positions that follow.
    const int table = music_scene_index(s.position, s.row);
    const int index = table > s.start_scene ? table : s.start_scene;
    // The driver moves to a later scene that exists; note it for the report.
    const int next = index + '1';
    if (next > s.scene && next < 256 && s.show && s.show->Outputs[next]) {
        s.scene = char(next);
        capture::report_switch(s.scene);
    }
    return index;
}

int MUSIC_getPosition() { return int(state().position); }

int MUSIC_done() {
    capture::State& s = state();
    delete capture::renderer();
    s.renderer = nullptr;
    s.playing = false;
    return 1;
}

long plg_Clock() { return state().frame < 0 ? 0 : long(state().frame); }
long plg_ClockTicksPerSecond() { return state().opt.fps; }

const PlatformTraits& plg_Traits() { return kLinuxTraits; }
