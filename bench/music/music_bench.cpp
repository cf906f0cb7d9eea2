// The music values' cost per value per frame: the bundled song played at
// 50 frames per second by the portable player and by libxmp's renderer;
// each frame the song's events up to the frame heard are taken in (what a
// music layer does once a frame, at MUSIC_sync) and 48 note, volume and
// beat lines are asked for their values, against 48 oscilator lines (the
// time-driven values they stand beside) in the same run. Only the asking
// is timed, not the rendering. Also counts the allocations made while the
// values are asked: none in steady state.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/plugin.h"
#include "engine/script.h"
#include "engine/show.h"
#include "kit/song_events.h"
#include "kit/xm/xm_module.h"
#include "kit/xm/xm_renderer.h"
#include "kit/xmp_renderer.h"
#include "platform/common/music_query.h"
#include "tests/support/fake_platform.h"

namespace {

std::atomic<long> allocations{0};

constexpr int kRate = 44100;
constexpr int kFps = 50;
constexpr int kFrames = 3000;  // a minute of song
constexpr int kRuns = 5;

// A scene's lines in a show of its own, as the factory builds them.
class Lines {
public:
    explicit Lines(const std::vector<std::string>& lines) {
        show.plg_Freq = 1;
        for (const std::string& l : lines) {
            std::string buf = l;
            head_ = new Script(show, buf.data(), head_);
        }
        head_->set_Master(head_);
        for (Script* s = head_; s; s = s->next) plugins_.push_back(head_->plg_Get(s->label));
    }
    ~Lines() { delete head_; }
    // Every line's value once; their sum, so that nothing is left out.
    double ask() {
        double sum = 0;
        for (PlugIn* p : plugins_) sum += p->Plug();
        return sum;
    }
    size_t size() const { return plugins_.size(); }
    Show show;

private:
    Script* head_ = nullptr;
    std::vector<PlugIn*> plugins_;
};

std::vector<std::string> music_lines() {
    std::vector<std::string> out;
    for (int c = 1; c <= 8; ++c) {
        out.push_back("n" + std::to_string(c) + ": note(ch=" + std::to_string(c) + ",half=150,amp=40);");
        out.push_back("i" + std::to_string(c) + ": note(ch=" + std::to_string(c) + ",ins=" + std::to_string(c % 7 + 1) +
                      ",half=300,amp=2,add=1);");
        out.push_back("v" + std::to_string(c) + ": volume(ch=" + std::to_string(c) + ",amp=64);");
        out.push_back("g" + std::to_string(c) + ": volume(amp=" + std::to_string(c) + ");");
        out.push_back("b" + std::to_string(c) + ": beat(rows=" + std::to_string(c * 2) + ",amp=0.5);");
        out.push_back("p" + std::to_string(c) + ": beat(amp=" + std::to_string(c) + ");");
    }
    return out;
}

std::vector<std::string> oscilator_lines() {
    std::vector<std::string> out;
    for (int i = 0; i < 48; ++i)
        out.push_back("o" + std::to_string(i) + ": oscilator(fce=1,amp=40,add=8,freq=0." + std::to_string(i + 1) + ");");
    return out;
}

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct Figures {
    double music_ns = 0, oscilator_ns = 0;  // per value per frame, best of the runs
    long allocations = 0;                   // while asking, in the timed frames
    double checksum = 0;
};

// Plays `renderer` for kFrames frames; each frame the events are taken in
// and both sets of lines are asked.
Figures run(kit::music::Renderer& renderer) {
    Figures f;
    f.music_ns = f.oscilator_ns = 1e18;
    auto heard = std::make_unique<kit::music::HeardSong>();
    fake::state().on_query = [&](const MusicQuery& q) { return music_answer(*heard, q); };
    Lines music(music_lines()), oscilators(oscilator_lines());
    std::vector<int16_t> pcm(2 * kRate / kFps);
    for (int r = 0; r < kRuns; ++r) {
        renderer.seek(0, 0);
        double music_time = 0, oscilator_time = 0;
        const long before = allocations.load();
        for (int frame = 0; frame < kFrames; ++frame) {
            const uint64_t at = renderer.rendered();
            renderer.render(pcm.data(), kRate / kFps);
            fake::state().clock = long(frame) * 1000000 / kFps;
            const double t0 = now();
            heard->advance(renderer.events(), at);
            f.checksum += music.ask();
            const double t1 = now();
            f.checksum += oscilators.ask();
            const double t2 = now();
            music_time += t1 - t0;
            oscilator_time += t2 - t1;
        }
        f.allocations += allocations.load() - before;
        f.music_ns = std::min(f.music_ns, music_time * 1e9 / kFrames / double(music.size()));
        f.oscilator_ns = std::min(f.oscilator_ns, oscilator_time * 1e9 / kFrames / double(oscilators.size()));
    }
    fake::state().on_query = nullptr;
    return f;
}

}  // namespace

// Counts every allocation of the process.
void* operator new(size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

int main() {
    const std::string song = std::string(KESTRIN_SOURCE) + "/production/nivale.xm";
    std::ifstream in(song, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    kestrin::xm::Module module;
    std::string reason;
    if (!kestrin::xm::load_module(bytes.data(), bytes.size(), module, reason)) {
        std::fprintf(stderr, "%s: %s\n", song.c_str(), reason.c_str());
        return 1;
    }
    kestrin::xm::XmRenderer own(module, kRate, true);
    kit::music::ModuleRenderer xmp(song.c_str(), kRate, true);
    if (!xmp.ok()) {
        std::fprintf(stderr, "%s: libxmp cannot play it\n", song.c_str());
        return 1;
    }
    const struct {
        const char* name;
        kit::music::Renderer* renderer;
    } renderers[] = {{"portable XM player", &own}, {"libxmp", &xmp}};
    for (const auto& r : renderers) {
        const Figures f = run(*r.renderer);
        std::fprintf(stderr, "%s: checksum %g\n", r.name, f.checksum);
        std::printf("| Music values, 48 lines at %d fps | nivale.xm, %s | %.0f ns per value per frame | oscilator %.0f ns | "
                    "%.2fx | <= 1000 ns | %s |\n",
                    kFps, r.name, f.music_ns, f.oscilator_ns, f.music_ns / f.oscilator_ns,
                    f.music_ns <= 1000 ? "met" : "MISSED");
        std::printf("| Music values, 48 lines at %d fps | nivale.xm, %s: allocations while asking | %ld in %d frames | | "
                    "| 0 | %s |\n",
                    kFps, r.name, f.allocations, kFrames * kRuns, f.allocations == 0 ? "met" : "MISSED");
    }
    return 0;
}
