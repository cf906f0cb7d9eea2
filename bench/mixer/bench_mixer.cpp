// The Mixer's operations through the plug-in, per pixel (per pixel update for
// the smoothings and the bump map), beside memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/plugin.h"
#include "engine/script.h"
#include "engine/show.h"
#include "gfx/bitmap.h"

namespace {

// A picture source on a shared line: always the same bitmap.
class Picture : public Stream {
public:
    // Made in the constructor and freed in the destructor. Plug hands out this same pointer on
    // every call, so a caller must not free it or use it after the Picture is gone.
    GfxBitmap* image;
    Picture(Script* line, int w, int h, uint32_t seed, int mask) : Stream(line, line->plugin) {
        image = gfx_Init(w, h);
        std::mt19937 rng(seed);
        // The mask sets the value range: 0xFF keeps 0..255, 0x03 leaves 0..3. The fixed seed gives
        // every run the same pixels.
        for (size_t i = 0; i < size_t(w) * h; ++i) image->pixels[i] = uint8_t(rng() & unsigned(mask));
    }
    ~Picture() override { gfx_Done(image); }
    // The requested size is ignored, so the bitmap must already have it. That holds here because
    // Rig and the timed Plug call get the same w and h.
    GfxBitmap* Plug(int, int) override { return image; }
    using Stream::Plug;
};

// A small show of three picture lines feeding one mixer line, built from script text so that
// requests take the plug-in's usual path.
struct Rig {
    Show show;
    Script* head = nullptr;
    PlugIn* mixer = nullptr;
    Rig(int w, int h, int op, int k) {
        char mixer_line[128];
        std::snprintf(mixer_line, sizeof mixer_line, "m: mixer(in=i,tex=t,bump=b,op=%d,int=%d);", op, k);
        for (const char* l : {"i = texture();", "t = texture();", "b = texture();", (const char*)mixer_line}) {
            // The constructor is given a writable char pointer, hence a copy of the literal. It
            // lives for one turn of the loop only.
            std::string buf = l;
            // Each line receives the previous head, so after the loop head is the mixer line, the
            // last one made.
            head = new Script(show, buf.data(), head);
        }
        head->set_Master(head);
        // The sources are attached by label once all four lines exist, and before the mixer is
        // looked up and asked for a picture.
        for (Script* s = head; s; s = s->next) {
            if (!std::strcmp(s->label, "i")) new Picture(s, w, h, 1, 0xFF);
            if (!std::strcmp(s->label, "t")) new Picture(s, w, h, 2, 0xFF);
            if (!std::strcmp(s->label, "b")) new Picture(s, w, h, 3, 0x03);  // gentle slopes
        }
        mixer = head->plg_Get("m");
    }
    ~Rig() { delete head; }
};

struct Size {
    int w, h;
};
const Size kSizes[] = {{320, 240}, {1920, 1080}};

struct Op {
    // op and k go into both the script line and the benchmark's key. Operation 4 appears twice, so
    // op alone would not tell the results apart.
    int op;
    int k;
    const char* name;
};
const Op kOps[] = {{0, 0, "pass in"},           {1, 0, "pass tex"},        {2, 0, "copy"},
                   {3, 128, "add"},             {4, 128, "fade"},          {4, 300, "fade k>256"},
                   {5, 0, "overlay"},           {6, 0, "multiply"},        {7, 0, "clear"},
                   {8, 128, "keyed add"},       {9, 128, "keyed fade"},    {10, 1, "vertical blur"},
                   {11, 1, "horizontal blur"},  {12, 0, "invert"},         {13, 1, "bump map"},
                   {21, 1, "cross blur"}};

// Pixel updates of one request: one per pixel for the element-wise
// operations; three per step for the smoothings; one per pixel for the bump.
double updates(int op, int w, int h) {
    // At 320 x 240, operation 10 gives 3 * 320 * 236 = 226560 updates and operation 13 gives 319 *
    // 239 = 76241, against 76800 pixels. The borders left out are why the divisor differs from w *
    // h.
    switch (op) {
        case 10: return 3.0 * w * (h - 4);
        case 11: return 3.0 * h * (w - 4);
        case 21: return 3.0 * (h - 2) * (w - 2);
        case 13: return double(w - 1) * (h - 1);
        default: return double(w) * h;
    }
}

void bm_memcpy(benchmark::State& st, Size s) {
    std::vector<uint8_t> a(size_t(s.w) * s.h, 7), b(a.size());
    for (auto _ : st) {
        std::memcpy(b.data(), a.data(), a.size());
        // Without these two calls the compiler could drop the copy, since nothing reads b.
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}

void bm_mixer(benchmark::State& st, Size s, Op o) {
    // Built before the loop, so parsing the script and filling the pictures are not timed.
    Rig rig(s.w, s.h, o.op, o.k);
    for (auto _ : st) {
        GfxBitmap* out = rig.mixer->Plug(s.w, s.h);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

// Gives for example "op4 k=300/1920x1080". Registration and the table both build names here and
// must agree exactly, or the row is silently skipped.
std::string key(const char* what, Size s) { return std::string(what) + "/" + std::to_string(s.w) + "x" + std::to_string(s.h); }

// Keeps each benchmark's fastest CPU time per iteration (ns) over its
// repetitions (--benchmark_repetitions=N), while printing as usual: on a
// shared machine the fastest run is the one least disturbed.
class Capture : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // With repetitions the library also reports aggregates such as mean and median, which
            // are not measurements to take a minimum of.
            if (r.run_type != Run::RT_Iteration) continue;
            const std::string name = r.run_name.function_name;
            const double t = r.GetAdjustedCPUTime();  // excludes time spent descheduled
            auto it = ns.find(name);
            if (it == ns.end() || t < it->second) ns[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    for (Size s : kSizes) {
        benchmark::RegisterBenchmark(key("memcpy", s).c_str(), bm_memcpy, s);
        for (const Op& o : kOps) {
            const std::string name = key(("op" + std::to_string(o.op) + " k=" + std::to_string(o.k)).c_str(), s);
            benchmark::RegisterBenchmark(name.c_str(), bm_mixer, s, o);
        }
    }
    benchmark::Initialize(&argc, argv);
    Capture rep;
    benchmark::RunSpecifiedBenchmarks(&rep);

    // The table's rows (markdown): line | case | figure | peer | ratio | goal | verdict.
    std::printf("\n");
    for (Size s : kSizes) {
        const auto mc = rep.ns.find(key("memcpy", s));
        // A benchmark filter on the command line can leave results out. Without the memcpy figure
        // no ratio can be formed for this size, so its rows are dropped.
        if (mc == rep.ns.end()) continue;
        const double memcpy_px = mc->second / (double(s.w) * s.h);
        for (const Op& o : kOps) {
            const auto it = rep.ns.find(key(("op" + std::to_string(o.op) + " k=" + std::to_string(o.k)).c_str(), s));
            if (it == rep.ns.end()) continue;
            const double per_px = it->second / (double(s.w) * s.h);
            const double per_update = it->second / updates(o.op, s.w, s.h);
            const bool smoothing = o.op == 10 || o.op == 11 || o.op == 13 || o.op == 21;
            // Operations 2 to 9 and 12 are held to the memcpy goal. The pass-through operations 0
            // and 1 fall outside, so their goal and verdict stay empty.
            const bool element = o.op >= 2 && o.op <= 12 && !smoothing;
            char figure[64], goal[32] = "", verdict[16] = "";
            if (smoothing) {
                std::snprintf(figure, sizeof figure, "%.3f ns/update", per_update);
                std::snprintf(goal, sizeof goal, "<= 1 ns/update");
                std::snprintf(verdict, sizeof verdict, "%s", per_update <= 1.0 ? "met" : "MISSED");
            } else {
                std::snprintf(figure, sizeof figure, "%.4f ns/px", per_px);
                if (element) {
                    std::snprintf(goal, sizeof goal, "<= 2x memcpy");
                    std::snprintf(verdict, sizeof verdict, "%s", per_px <= 2 * memcpy_px ? "met" : "MISSED");
                }
            }
            // The ratio is per pixel in every row, even where the figure shown is per update.
            std::printf("| mixer op %d %s (k=%d) | %dx%d | %s | memcpy %.4f ns/px | %.2fx | %s | %s |\n", o.op,
                        o.name, o.k, s.w, s.h, figure, memcpy_px, per_px / memcpy_px, goal, verdict);
        }
    }
    benchmark::Shutdown();
    return 0;
}
