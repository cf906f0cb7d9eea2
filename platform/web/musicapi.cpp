// The music layer: the project's XM player renders the song, which goes to
// the page's audio output a little ahead of what is heard. MUSIC_sync follows
// the position being heard: the renderer's position at the sample the page
// says is at the speakers now. On the test mode's
// virtual clock the song is rendered frame by frame in lockstep instead, and
// its first seconds kept for reading back.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <emscripten/emscripten.h>

#include "engine/error.h"
#include "base/platform.h"
#include "kit/xm/xm_module.h"
#include "kit/xm/xm_renderer.h"
#include "platform/common/music_query.h"
#include "libraries/song/scene_table.h"
#include "platform/web/page_bridge.h"
#include "platform/web/web_run.h"

namespace {

namespace xm = kestrin::xm;
namespace music = kit::music;

// Rendered ahead of the sample being heard: enough to ride out a slow frame.
constexpr int kLeadFrames = web::kSampleRate / 4;
constexpr int kPieceFrames = 1024;
// The first seconds of a test-mode run, kept for reading back.
constexpr size_t kKeptFrames = size_t(web::kSampleRate) * 10;

struct Song {
    std::vector<uint8_t> bytes;
    xm::Module module;
    std::unique_ptr<xm::XmRenderer> renderer;
    std::vector<int16_t> piece = std::vector<int16_t>(size_t(kPieceFrames) * 2);
    music::PlayStatus heard{0, 0, 0, 0};
    music::HeardSong events;  // the notes, volumes and ticks up to the frame heard
};

std::unique_ptr<Song> song;
bool playing = false;
std::vector<int16_t> kept;  // test mode: what was rendered, from the start

[[noreturn]] void music_error(const char* text) {
    song.reset();
    throw EngineError(EngineError::Kind::kMusic, text);
}

// Test mode: renders the music of the frame now being drawn and notes the
// position at its first sample.
void render_frame_music(Song& s) {
    int left = web::samples_in_frame(web::run().frame + web::run().start_frame, web::run().fps);
    const uint64_t at = s.renderer->rendered();
    for (bool first = true; left > 0; first = false) {
        const int n = std::min(left, kPieceFrames);
        s.renderer->render(s.piece.data(), n, first ? &s.heard : nullptr);
        if (kept.size() < kKeptFrames * 2) kept.insert(kept.end(), s.piece.begin(), s.piece.begin() + 2 * n);
        if (web::run().sound_out) page_queue_audio(s.piece.data(), n);
        left -= n;
    }
    s.events.advance(s.renderer->events(), at);
    web::run().drawing_from_ms = emscripten_get_now();
}

// Wall clock: keeps the output fed to a quarter second past the sample being
// heard, and notes the position being heard.
void follow_output(Song& s) {
    const uint64_t heard = uint64_t(std::max(0.0, page_heard_sample())) + web::run().start_sample;
    while (s.renderer->rendered() < heard + kLeadFrames) {
        s.renderer->render(s.piece.data(), kPieceFrames);
        page_queue_audio(s.piece.data(), kPieceFrames);
    }
    s.heard = s.renderer->position_at(heard);
    s.events.advance(s.renderer->events(), heard);
}

}  // namespace

int MUSIC_init(const char* name) {
    if (!name) return 1;
    auto s = std::make_unique<Song>();
    FILE* f = std::fopen(name, "rb");
    if (!f) music_error("the module file cannot be read");
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) s->bytes.insert(s->bytes.end(), buffer, buffer + n);
    const bool read_ok = !std::ferror(f);
    std::fclose(f);
    if (!read_ok) music_error("the module file cannot be read");
    std::string reason;
    if (!xm::load_module(s->bytes.data(), s->bytes.size(), s->module, reason))
        music_error("the module file is not a module the player knows");
    s->renderer = std::make_unique<xm::XmRenderer>(s->module, web::kSampleRate, true);
    song = std::move(s);
    kept.clear();
    return 1;
}

// Renders and drops the song before where the run starts, in the steps a
// run from the song's start takes.
void skip_music(Song& s) {
    const web::Run& r = web::run();
    if (r.virtual_clock) {
        for (int64_t n = 0; n < r.start_frame; ++n)
            for (int left = web::samples_in_frame(n, r.fps); left > 0;) {
                const int piece = std::min(left, kPieceFrames);
                s.renderer->render(s.piece.data(), piece);
                left -= piece;
            }
    } else {
        while (s.renderer->rendered() < r.start_sample)
            s.renderer->render(s.piece.data(), int(std::min<uint64_t>(kPieceFrames, r.start_sample - s.renderer->rendered())));
    }
}

int MUSIC_play() {
    playing = true;
    web::Run& r = web::run();
    if (song && (r.start_frame > 0 || r.start_sample > 0)) skip_music(*song);
    if (r.virtual_clock) {
        // After a skip the frame before frame 0 is drawn first, and its end
        // hears frame 0.
        r.frame = r.start_frame > 0 ? -1 : 0;
        if (song && r.frame == 0) render_frame_music(*song);
    }
    return 1;
}

int MUSIC_sync() {
    web::Run& r = web::run();
    if (r.virtual_clock) {
        // Called once a frame, after the frame is drawn and its key read: the
        // next frame begins here, at its own time and with its own music.
        if (playing) {
            ++r.frame;
            if (song) render_frame_music(*song);
        }
    } else if (song && playing && r.started) {
        follow_output(*song);
    }
    return song ? music_scene_index(song->heard.position, song->heard.row) : 0;
}

int MUSIC_getPosition() { return song ? int(song->heard.position) : 0; }

double MUSIC_query(const MusicQuery& q) { return song && playing ? music_answer(song->events, q) : music_silence(q); }

int MUSIC_done() {
    if (playing && !web::run().virtual_clock) page_stop_audio();
    playing = false;
    song.reset();
    return 1;
}

// The test mode's music from its start, 16-bit stereo interleaved; `frames`
// receives how many stereo frames there are.
extern "C" EMSCRIPTEN_KEEPALIVE const int16_t* web_kept_music(int* frames) {
    *frames = int(kept.size() / 2);
    return kept.data();
}
