// Cost per output pixel of the blender renderer: one 256 x 256 layer at
// several angles, and whole frames of overlapping layers. The peer is the
// plain renderer (every sample bounds-checked, 64-bit steps) on the same work.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/blender.h"
#include "tests/gfx/blender/blend_fixture.h"

namespace {

// A bitmap without a console surface: the renderer only needs the pixels.
struct Frame {
    std::vector<uint8_t> memory;
    GfxBitmap bmp;
    Frame(int w, int h) : memory(size_t(w) * size_t(h), 1), bmp{w, h, memory.data(), nullptr} {}
};

// This thread's processor time in seconds: other work on a shared machine
// does not count.
double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Best seconds per call over several rounds of at least 40 ms each.
double seconds_per_call(const std::function<void()>& draw) {
    double best = 1e30;
    for (int round = 0; round < 7; ++round) {
        long calls = 0;
        const double start = cpu_seconds();
        double elapsed = 0;
        do {
            draw();
            ++calls;
            elapsed = cpu_seconds() - start;
        } while (elapsed < 0.04);
        best = std::min(best, elapsed / double(calls));
    }
    return best;
}

// One layer picture: a disc of level 3 with a rim of 1s and 2s, on an
// opaque background of 1s or a transparent one of 0s.
BlendPicture* disc_picture(int side, bool opaque, std::mt19937& rng) {
    BlendPicture* p = bl_NewPicture(side, side);
    const double r = side / 2.0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double d = std::hypot(x + 0.5 - r, y + 0.5 - r);
            uint8_t v = d < r - 2 ? 3 : d < r ? uint8_t(1 + (rng() & 1)) : 0;
            if (opaque && v == 0) v = 1;
            p->rows[y][x] = v;
        }
    return p;
}

struct Placed {
    int slot;
    float angle;
    int px, py;
};

// Output pixels the layers write (each layer counted on its own).
long pixels_written(BlendAnimation* anim, const std::vector<Placed>& layers, int w, int h) {
    std::vector<uint8_t> saved(anim->table, anim->table + 256);
    std::fill(anim->table, anim->table + 256, 1);
    long total = 0;
    for (const Placed& l : layers) {
        Frame f(w, h);
        std::fill(f.memory.begin(), f.memory.end(), 0);
        bl_Rotate(anim, l.slot, l.angle, l.px, l.py, &f.bmp);
        total += long(std::count(f.memory.begin(), f.memory.end(), 1));
    }
    std::copy(saved.begin(), saved.end(), anim->table);
    return total;
}

void report(const char* name, BlendAnimation* anim, const std::vector<Placed>& layers, int w, int h) {
    Frame fast(w, h), plain(w, h);
    const long written = pixels_written(anim, layers, w, h);
    const double t_fast = seconds_per_call([&] {
        for (const Placed& l : layers) bl_Rotate(anim, l.slot, l.angle, l.px, l.py, &fast.bmp);
    });
    const double t_plain = seconds_per_call([&] {
        for (const Placed& l : layers)
            blendtest::reference_rotate(anim->layers[l.slot]->picture, anim->table, l.angle, l.px, l.py, &plain.bmp);
    });
    const double ns_fast = t_fast * 1e9 / double(written), ns_plain = t_plain * 1e9 / double(written);
    std::printf("| blender %s | %ld px written | %.3f ns/px | plain renderer %.3f ns/px | %.2fx faster | <= 2 ns/px | %s |\n",
                name, written, ns_fast, ns_plain, ns_plain / ns_fast, ns_fast <= 2.0 ? "met" : "MISSED");
}

}  // namespace

int main() {
    std::mt19937 rng(42);
    // The table's rows (markdown): line | case | figure | peer | ratio | goal | verdict.

    // One 256 x 256 layer, centred on 320 x 240, opaque and transparent.
    for (bool opaque : {true, false}) {
        BlendAnimation* anim = bl_NewAnimation(1, 1);
        for (int n = 0; n < 256; ++n) anim->table[n] = uint8_t(16 + n % 13);
        anim->layers[1]->picture = disc_picture(256, opaque, rng);
        for (float angle : {0.0f, 13.0f, 32.0f, 64.0f, 128.0f, 192.0f}) {
            char name[64];
            std::snprintf(name, sizeof name, "256 layer %s, angle %g", opaque ? "opaque" : "transparent", double(angle));
            report(name, anim, {{1, angle, 320 - 128, 240 - 128}}, 320, 240);
        }
        done_Blender(anim);
    }

    // Whole frames: six overlapping layers covering the picture, half opaque.
    struct FrameCase {
        const char* name;
        int w, h, side;
    };
    for (const FrameCase& fc : {FrameCase{"frame 320x240, 6 layers of 512", 320, 240, 512},
                                FrameCase{"frame 1920x1080, 6 layers of 2048", 1920, 1080, 2048}}) {
        BlendAnimation* anim = bl_NewAnimation(1, 6);
        for (int n = 0; n < 256; ++n) anim->table[n] = uint8_t(16 + n % 13);
        std::vector<Placed> layers;
        for (int i = 1; i <= 6; ++i) {
            anim->layers[i]->picture = disc_picture(fc.side, i % 2 == 0, rng);
            const int px = int(rng() % unsigned(2 * fc.w)) - fc.side / 2;
            const int py = int(rng() % unsigned(2 * fc.h)) - fc.side / 2;
            layers.push_back({i, float(i * 37 % 256), px, py});
        }
        report(fc.name, anim, layers, fc.w, fc.h);
        done_Blender(anim);
    }
    return 0;
}
