// xm_compare: holds the project's XM player to libxmp (FastTracker 2 mode)
// on every module given, and prints one markdown table row per module:
//
//   xm_compare [--neutral] [--seconds-after-loop N] MODULE...
//
// Each module is played for libxmp's length of one pass plus N seconds (10
// by default), so the loop back to the restart position is heard. Columns:
// - rows: row changes that start within one tick of libxmp's, of all, and
//   whether the timeline ran through the loop back;
// - audible: seconds whose reference level is above -50 dBFS;
// - >= 0.95: share of those whose correlation (both channels) is 0.95 or more;
// - worst: the lowest per-second correlation, and the second it is in;
// - level: the whole render's level against libxmp's, and the worst second's;
// - speed: the player's rendering speed as a multiple of libxmp's, best of 3.
// - goals: met, or which of them the module misses.
// --neutral adds the correlation figures of each module played again with
// what libxmp is known to play otherwise than FastTracker 2 taken out of it
// (see neutralise()).
// XM_COMPARE_SECONDS=1 in the environment lists every audible second's
// figures on the standard error, for finding where two renders part.
// The exit status is 1 when a module cannot be read or played by either.
#include <xmp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/xm/xm_module.h"
#include "kit/xm/xm_player.h"
#include "tests/kit/xm/xmp_reference.h"

namespace {

using xmtest::kRate;

constexpr long long kOneTick = kRate * 5 / (2 * 255);  // the shortest tick
constexpr double kAudibleDb = -50.0;
constexpr int kChunk = 1024;
constexpr int kRuns = 3;

struct Second {
    double correlation;
    double db;  // own level against the reference's
    size_t at;  // seconds from the start
};

struct Figures {
    size_t rows = 0, rows_matched = 0;
    bool looped = false;
    long long worst_row_frames = 0;
    std::vector<Second> seconds;
    double level_db = 0;
    double speed = 0;
};

double level(double energy, size_t n) { return 10.0 * std::log10(std::max(energy / double(n), 1e-9)); }

void compare_seconds(const std::vector<int16_t>& ref, const std::vector<int16_t>& own, Figures& f) {
    const size_t n = std::min(ref.size(), own.size());
    const size_t window = 2 * size_t(kRate);
    const double audible = 20.0 * std::log10(32768.0) + kAudibleDb;
    double all_ref = 0, all_own = 0;
    for (size_t start = 0; start + window <= n; start += window) {
        double rr = 0, oo = 0, ro = 0;
        for (size_t i = start; i < start + window; ++i) {
            const double r = ref[i], o = own[i];
            rr += r * r;
            oo += o * o;
            ro += r * o;
        }
        all_ref += rr;
        all_own += oo;
        if (level(rr, window) < audible) continue;
        const double c = oo > 0 ? ro / std::sqrt(rr * oo) : 0.0;
        f.seconds.push_back({c, level(oo, window) - level(rr, window), start / window});
    }
    f.level_db = level(all_own, n) - level(all_ref, n);
}

void compare_timelines(const xmtest::Render& ref, const xmtest::Render& own, Figures& f) {
    f.rows = ref.timeline.size();
    for (size_t i = 0; i < ref.timeline.size(); ++i) {
        const xmtest::RowStart& r = ref.timeline[i];
        if (i > 0 && r.order < ref.timeline[i - 1].order) f.looped = true;
        if (i >= own.timeline.size()) continue;
        const xmtest::RowStart& o = own.timeline[i];
        const long long d = std::llabs((long long)o.sample - (long long)r.sample);
        if (o.order == r.order && o.row == r.row && d < kOneTick) ++f.rows_matched;
        f.worst_row_frames = std::max(f.worst_row_frames, o.order == r.order && o.row == r.row ? d : 1LL << 40);
    }
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return at + 4 <= b.size() ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                                    uint32_t(b[at + 3]) << 24
                              : 0;
}
uint16_t u16(const std::vector<uint8_t>& b, size_t at) {
    return at + 2 <= b.size() ? uint16_t(b[at] | b[at + 1] << 8) : 0;
}

// Takes out of the module's instruments what libxmp plays otherwise than
// FastTracker 2 does (see BENCHMARKS.md): their automatic vibrato, which
// FastTracker 2 starts again with every note and libxmp runs on, and a
// sustain point past the last point of an envelope whose sustain is off,
// which FastTracker 2 never reads and for which libxmp drops the envelope.
// What the two players then still play apart is the rest.
void neutralise(std::vector<uint8_t>& b) {
    size_t at = 60 + u32(b, 60);
    const int patterns = u16(b, 70), instruments = u16(b, 72);
    for (int p = 0; p < patterns && at < b.size(); ++p) at += u32(b, at) + u16(b, at + 7);
    for (int i = 0; i < instruments && at + 29 <= b.size(); ++i) {
        const size_t header = u32(b, at);
        const int samples = u16(b, at + 27);
        if (samples > 0 && header >= 241 && at + 241 <= b.size()) {
            b[at + 237] = 0;  // vibrato depth
            for (int e = 0; e < 2; ++e) {
                const size_t points = at + 225 + size_t(e), sustain = at + (e ? 230 : 227), type = at + 233 + size_t(e);
                if (!(b[type] & 2) && b[sustain] >= b[points]) b[sustain] = 0;
            }
        }
        size_t next = at + header;
        if (samples > 0) {
            const size_t sample_header = u32(b, at + 29);
            for (int s = 0; s < samples; ++s) next += sample_header + u32(b, at + header + size_t(s) * sample_header);
        }
        if (next <= at) break;
        at = next;
    }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// libxmp's time over the player's for the same frames, best of kRuns each.
double speed_ratio(const std::vector<uint8_t>& bytes, size_t frames) {
    kestrin::xm::Module module;
    std::string reason;
    if (!kestrin::xm::load_module(bytes.data(), bytes.size(), module, reason)) return 0;
    std::vector<int16_t> out(2 * kChunk);
    double own = 1e9, ref = 1e9;
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size())) != 0) {
        xmp_free_context(ctx);
        return 0;
    }
    for (int run = 0; run < kRuns; ++run) {
        auto start = std::chrono::steady_clock::now();
        kestrin::xm::Player player(module, kRate);
        for (size_t done = 0; done < frames; done += kChunk) player.render(out.data(), kChunk);
        own = std::min(own, seconds_since(start));
        start = std::chrono::steady_clock::now();
        xmp_start_player(ctx, kRate, 0);
        xmp_set_player(ctx, XMP_PLAYER_MODE, XMP_MODE_FT2);
        for (size_t done = 0; done < frames; done += kChunk)
            xmp_play_buffer(ctx, out.data(), int(out.size() * 2), 0);
        xmp_end_player(ctx);
        ref = std::min(ref, seconds_since(start));
    }
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return ref / own;
}

struct Result {
    std::string error;
    int pass_ms = 0;
    Figures f;
    double share = 0;  // percent of audible seconds at 0.95 or more
    double worst = 0;  // lowest correlation of a second
    double worst_db = 0;
};

Result measure(const std::string& name, const std::vector<uint8_t>& bytes, int after, bool timed) {
    Result r;
    r.pass_ms = xmtest::libxmp_pass_ms(bytes);
    if (r.pass_ms <= 0) {
        r.error = "libxmp refuses it";
        return r;
    }
    const size_t frames = size_t(r.pass_ms + after * 1000) * kRate / 1000;
    const xmtest::Render ref = xmtest::render_libxmp(bytes, frames, r.error);
    if (!r.error.empty()) return r;
    const xmtest::Render own = xmtest::render_own(bytes, frames, r.error);
    if (!r.error.empty()) return r;
    Figures& f = r.f;
    compare_timelines(ref, own, f);
    compare_seconds(ref.pcm, own.pcm, f);
    if (timed) f.speed = speed_ratio(bytes, frames);
    if (std::getenv("XM_COMPARE_SECONDS"))
        for (const Second& s : f.seconds)
            std::fprintf(stderr, "%s %zu %.4f %+.2f\n", name.c_str(), s.at, s.correlation, s.db);
    size_t good = 0;
    r.worst = 1;
    for (const Second& s : f.seconds) {
        if (s.correlation >= 0.95) ++good;
        r.worst = std::min(r.worst, s.correlation);
        if (std::fabs(s.db) > std::fabs(r.worst_db)) r.worst_db = s.db;
    }
    r.share = f.seconds.empty() ? 0 : 100.0 * double(good) / double(f.seconds.size());
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    int after = 10;
    bool neutral = false;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (std::strcmp(argv[first], "--neutral") == 0) {
            neutral = true;
        } else if (std::strcmp(argv[first], "--seconds-after-loop") == 0 && first + 1 < argc) {
            after = std::atoi(argv[++first]);
        } else {
            first = argc;
        }
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: xm_compare [--neutral] [--seconds-after-loop N] MODULE...\n");
        return 2;
    }
    std::printf("| module | length | rows within a tick | audible s | corr >= 0.95 | worst second (corr) | "
                "level | worst second (dB) | speed vs libxmp | goals |%s\n",
                neutral ? " neutralised: corr >= 0.95 | worst second |" : "");
    std::printf("| --- | ---: | --- | ---: | ---: | ---: | ---: | ---: | ---: | --- |%s\n",
                neutral ? " ---: | ---: |" : "");
    int status = 0;
    for (int a = first; a < argc; ++a) {
        const std::string path = argv[a];
        const std::string name = path.substr(path.find_last_of('/') + 1);
        std::vector<uint8_t> bytes = xmtest::read_file(path);
        const Result r = measure(name, bytes, after, true);
        if (!r.error.empty()) {
            std::printf("| %s | | %s | | | | | | | |%s\n", name.c_str(), r.error.c_str(), neutral ? " | |" : "");
            status = 1;
            continue;
        }
        const Figures& f = r.f;
        // The goals: 95% of the audible seconds at a correlation of 0.95 or
        // more, every second's level within 1 dB, every row within a tick
        // through the loop back, and at least libxmp's speed.
        std::string missed;
        if (r.share < 95.0) missed += " correlation";
        if (std::fabs(r.worst_db) > 1.0) missed += " level";
        if (f.rows_matched != f.rows || !f.looped) missed += " timeline";
        if (f.speed < 1.0) missed += " speed";
        std::printf("| %s | %d:%02d | %zu/%zu%s | %zu | %.1f%% | %.3f | %+.2f dB | %+.2f dB | %.2fx | %s |",
                    name.c_str(), r.pass_ms / 60000, r.pass_ms / 1000 % 60, f.rows_matched, f.rows,
                    f.looped ? ", loop included" : ", no loop", f.seconds.size(), r.share, r.worst, f.level_db,
                    r.worst_db, f.speed, missed.empty() ? "met" : ("missed:" + missed).c_str());
        if (neutral) {
            neutralise(bytes);
            const Result n = measure(name + " (neutralised)", bytes, after, false);
            if (n.error.empty()) {
                std::printf(" %.1f%% | %.3f |", n.share, n.worst);
            } else {
                std::printf(" %s | |", n.error.c_str());
            }
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return status;
}
