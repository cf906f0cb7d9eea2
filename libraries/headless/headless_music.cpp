// The headless platform's music layer, clock and traits: the song rendered
// in lockstep with the frames on the virtual clock, each frame's samples
// handed to the outputs; the traits are kestrin-x11's.
#include <vector>

#include "base/platform.h"
#include "engine/error.h"
#include "kit/xmp_renderer.h"
#include "libraries/headless/headless.h"
#include "libraries/song/scene_table.h"
#include "platform/common/music_query.h"
#include "platform/common/program_traits.h"

namespace music = kit::music;

namespace headless {

namespace {

music::Renderer* renderer() { return state().renderer; }

// Renders the music heard during frame `now` and notes the song's position
// at its first sample: the position at the frame's time. Frame n is song
// frame n + start, so a run started later hears the same samples.
void render_frame_music() {
    State& s = state();
    const int frames = samples_in_frame(s.now + s.start, s.fps);
    s.chunk.resize(size_t(frames) * 2);
    music::PlayStatus at{0, 0, 0, 0};
    const uint64_t first = renderer()->rendered();
    renderer()->render(s.chunk.data(), frames, &at);
    s.heard.advance(renderer()->events(), first);
    s.order = at.position;
    s.row = at.row;
    s.outputs->music_heard(s.chunk.data(), frames);
}

// Renders and drops the song frames before frame 0, in the same steps as a
// run from the song's start.
void skip_music() {
    State& s = state();
    for (int64_t n = 0; n < s.start; ++n) {
        s.chunk.resize(size_t(samples_in_frame(n, s.fps)) * 2);
        renderer()->render(s.chunk.data(), int(s.chunk.size() / 2));
    }
}

// The song and the clock move on to the next frame's time.
void hear_next_frame() {
    State& s = state();
    ++s.now;
    if (s.renderer && s.playing) render_frame_music();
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

}  // namespace headless

using headless::state;

int MUSIC_init(const char* name) {
    if (!name) return 1;
    auto* r = new music::ModuleRenderer(name, headless::kSampleRate, true);
    if (!r->ok()) {
        delete r;
        headless::music_error();
    }
    state().renderer = r;
    state().heard.clear();
    return 1;
}

// The song starts where the run starts. After a skip the frame before frame
// 0 is drawn first, and asking where the song is after it hears frame 0.
int MUSIC_play() {
    headless::State& s = state();
    s.playing = true;
    if (s.start > 0) {
        if (s.renderer) headless::skip_music();
        return 1;
    }
    headless::hear_next_frame();
    return 1;
}

// Plays the song on to the next frame's time; its place there gives the scene.
int MUSIC_sync() {
    headless::hear_next_frame();
    return music_scene_index(state().order, state().row);
}

int MUSIC_getPosition() { return int(state().order); }

double MUSIC_query(const MusicQuery& q) {
    const headless::State& s = state();
    return s.renderer && s.playing ? music_answer(s.heard, q) : music_silence(q);
}

int MUSIC_done() {
    headless::State& s = state();
    delete headless::renderer();
    s.renderer = nullptr;
    s.playing = false;
    s.heard.clear();
    return 1;
}

long plg_Clock() { return state().now < 0 ? 0 : long(state().now); }
long plg_ClockTicksPerSecond() { return state().fps; }

const PlatformTraits& plg_Traits() { return kLinuxTraits; }
