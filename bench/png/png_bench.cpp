// Decoding speed of read_PNG against libpng (+zlib) and stb_image, in one
// run, in-process from the same bytes in memory, on large generated pictures:
// every kind of picture (grey, RGB, RGBA, palette, 16-bit, Adam7) with
// smooth photographic-like content and with flat synthetic content, each
// written by libpng with its default filters at its default level and at
// level 9. One line per picture, then the mean and the slowest ratio:
//
//   picture  fileMB  ours_MB/s  libpng_MB/s  stb_MB/s  ours/libpng  ours/stb
//   ...
//   geometric mean ours/libpng R (goal >= 2.00x); slowest S NAME (goal >= 1.50x)
//
// MB/s are 10^6 bytes of decoded image per second of thread CPU time, the
// best of the repetitions.
//
//   png_bench [repetitions] [NAME...]   (default 5; only the named pictures)
//   png_bench --profile N ours|libpng|stb NAME   only decode N times
//   png_bench --write NAME FILE          write the picture NAME as a PNG file
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include <ctime>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "png/png.h"
#include "tests/png/libpng_ref.h"

namespace {

using pngtest::Bytes;

constexpr uint32_t kSize = 2048;

struct Rng {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return uint32_t(state >> 32);
    }
};

// A deterministic photographic-like field: smooth shapes, soft gradients and
// a little sensor noise, per channel; 0..1.
struct Smooth {
    Rng rng;
    double value(uint32_t x, uint32_t y, int c) {
        double fx = x / double(kSize), fy = y / double(kSize);
        double v = 0.45 + 0.25 * std::sin(6.0 * fx + 2.0 * c + 3.0 * fy * fy) * std::cos(4.0 * fy - c) +
                   0.15 * std::sin(23.0 * (fx + 0.3 * c) * (fy + 0.5)) + 0.08 * std::cos(57.0 * fx * fy + c);
        v += (int(rng.next() % 7) - 3) / 255.0;
        return v < 0 ? 0 : v > 1 ? 1 : v;
    }
};

// Flat synthetic content, as in drawn graphics: a plain background with
// rectangles, discs and thin lines in a few solid colours; 0..1 per channel.
struct Flat {
    struct Shape {
        int kind;  // 0 rectangle, 1 disc, 2 horizontal line, 3 vertical line
        int x0, y0, x1, y1;
        double colour[4];
    };
    std::vector<Shape> shapes;
    Flat() {
        Rng rng;
        for (int i = 0; i < 160; i++) {
            Shape s;
            s.kind = int(rng.next() % 4);
            s.x0 = int(rng.next() % kSize);
            s.y0 = int(rng.next() % kSize);
            int size = 8 + int(rng.next() % 400);
            s.x1 = s.x0 + (s.kind == 2 ? size * 3 : s.kind == 3 ? 2 : size);
            s.y1 = s.y0 + (s.kind == 3 ? size * 3 : s.kind == 2 ? 2 : size);
            for (double& c : s.colour) c = int(rng.next() % 8) / 7.0;
            shapes.push_back(s);
        }
    }
    double value(uint32_t x, uint32_t y, int c) {
        double v = c == 3 ? 1.0 : 0.9;  // opaque, light background
        for (const Shape& s : shapes) {
            const int X = int(x), Y = int(y);
            bool in = X >= s.x0 && X < s.x1 && Y >= s.y0 && Y < s.y1;
            if (in && s.kind == 1) {
                const int r = (s.x1 - s.x0) / 2, dx = X - s.x0 - r, dy = Y - s.y0 - r;
                in = dx * dx + dy * dy < r * r;
            }
            if (in) v = s.colour[c];
        }
        return v;
    }
};

template <class Content>
Bytes make_pixels(Content& content, int channels, int depth) {
    const size_t bpp = size_t(channels) * (depth == 16 ? 2 : 1);
    Bytes px(size_t(kSize) * kSize * bpp);
    size_t i = 0;
    for (uint32_t y = 0; y < kSize; y++)
        for (uint32_t x = 0; x < kSize; x++)
            for (int c = 0; c < channels; c++) {
                double v = content.value(x, y, c);
                if (depth == 16) {
                    uint32_t s = uint32_t(v * 65535.0);
                    px[i++] = uint8_t(s >> 8);
                    px[i++] = uint8_t(s);
                } else {
                    px[i++] = uint8_t(v * 255.0);
                }
            }
    return px;
}

struct Picture {
    std::string name;
    bool flat;
    int colour, depth, channels;
    bool interlace;
    int level;
};

// The set: every kind with both contents at both levels.
std::vector<Picture> picture_set() {
    struct Kind {
        const char* name;
        int colour, depth, channels;
        bool interlace;
    } kinds[] = {
        {"grey8", PNG_COLOR_TYPE_GRAY, 8, 1, false},     {"rgb8", PNG_COLOR_TYPE_RGB, 8, 3, false},
        {"rgba8", PNG_COLOR_TYPE_RGBA, 8, 4, false},     {"palette8", PNG_COLOR_TYPE_PALETTE, 8, 1, false},
        {"rgb16", PNG_COLOR_TYPE_RGB, 16, 3, false},     {"rgb8-adam7", PNG_COLOR_TYPE_RGB, 8, 3, true},
    };
    std::vector<Picture> set;
    for (bool flat : {false, true})
        for (const Kind& k : kinds)
            for (int level : {6, 9})
                set.push_back({std::string(flat ? "flat-" : "smooth-") + k.name + "-L" + std::to_string(level), flat,
                               k.colour, k.depth, k.channels, k.interlace, level});
    return set;
}

Bytes encode(const Picture& p) {
    Bytes px;
    if (p.flat) {
        Flat content;
        px = make_pixels(content, p.channels, p.depth);
    } else {
        Smooth content;
        px = make_pixels(content, p.channels, p.depth);
    }
    // libpng's default filters (none for palette pictures, an adaptive mix
    // otherwise) at the given zlib level.
    return pngtest::libpng_encode(kSize, kSize, p.depth, p.colour, px, p.interlace, pngtest::kLibpngDefaultFilters,
                                  p.level);
}

// --- the three decoders; each returns the decoded image (for the cross-check)

Bytes decode_ours(const Bytes& file, bool keep = false) {
    FILE* f = fmemopen(const_cast<uint8_t*>(file.data()), file.size(), "rb");
    png_record rec;
    int r = read_PNG(f, &rec);
    std::fclose(f);
    Bytes out;
    if (r == 0 && keep) {
        size_t n = size_t(rec.width) * rec.height * rec.channels * (rec.bit_depth == 16 ? 2 : 1);
        out.assign(rec.image, rec.image + n);
    } else if (r != 0) {
        std::fprintf(stderr, "read_PNG failed: %d\n", r);
    }
    std::free(rec.image);
    for (char* t : rec.text) std::free(t);
    std::free(rec.extra_file);
    remove_all_tempfiles();
    return out;
}

Bytes decode_libpng(const Bytes& file) {
    Bytes out;
    uint32_t w, h;
    int channels, depth;
    // libpng as an application uses it: CRCs checked.
    if (!pngtest::libpng_decode(file, out, w, h, channels, depth, true)) std::abort();
    return out;
}

Bytes decode_stb(const Bytes& file, bool sixteen) {
    int w, h, n;
    Bytes out;
    if (sixteen) {
        stbi_us* p = stbi_load_16_from_memory(file.data(), int(file.size()), &w, &h, &n, 0);
        if (p) out.assign(reinterpret_cast<uint8_t*>(p), reinterpret_cast<uint8_t*>(p) + size_t(w) * h * n * 2);
        stbi_image_free(p);
    } else {
        stbi_uc* p = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 0);
        if (p) out.assign(p, p + size_t(w) * h * n);
        stbi_image_free(p);
    }
    return out;
}

// CPU time of this thread: the machine may be shared, and time spent in
// other processes must not count against any decoder.
double thread_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

template <class F>
double best_seconds(F&& f, int reps) {
    double best = 1e9;
    for (int i = 0; i < reps; i++) {
        double t0 = thread_seconds();
        f();
        double s = thread_seconds() - t0;
        if (s < best) best = s;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Picture> set = picture_set();
    auto find = [&](const std::string& name) -> const Picture* {
        for (const Picture& p : set)
            if (p.name == name) return &p;
        std::fprintf(stderr, "png_bench: no picture '%s'\n", name.c_str());
        std::exit(2);
    };
    if (argc == 4 && std::string(argv[1]) == "--write") {
        const Bytes file = encode(*find(argv[2]));
        FILE* f = std::fopen(argv[3], "wb");
        if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) return 1;
        return 0;
    }
    if (argc == 5 && std::string(argv[1]) == "--profile") {
        const Picture& p = *find(argv[4]);
        const Bytes file = encode(p);
        const std::string who = argv[3];
        for (int r = std::atoi(argv[2]); r > 0; r--) {
            if (who == "ours") decode_ours(file);
            else if (who == "libpng") decode_libpng(file);
            else decode_stb(file, p.depth == 16);
        }
        return 0;
    }
    int reps = argc > 1 ? std::atoi(argv[1]) : 5;
    if (reps < 1) reps = 1;
    std::vector<const Picture*> chosen;
    for (int i = 2; i < argc; i++) chosen.push_back(find(argv[i]));
    if (chosen.empty())
        for (const Picture& p : set) chosen.push_back(&p);

    std::printf("%u x %u pictures, best of %d runs (thread CPU time); MB = 10^6 bytes of decoded image\n", kSize,
                kSize, reps);
    std::printf("%-22s %7s %10s %12s %9s %12s %9s\n", "picture", "fileMB", "ours_MB/s", "libpng_MB/s", "stb_MB/s",
                "ours/libpng", "ours/stb");
    double worst = 1e9, log_sum = 0;
    std::string worst_name;
    int failures = 0, measured = 0;
    for (const Picture* p : chosen) {
        const Bytes file = encode(*p);
        const double mb = double(kSize) * kSize * p->channels * (p->depth == 16 ? 2 : 1) / 1e6;
        if (decode_ours(file, true) != decode_libpng(file)) {
            std::printf("%-22s decoded image differs from libpng's!\n", p->name.c_str());
            failures++;
            continue;
        }
        // Each decoder runs its repetitions as a block after one warm-up
        // decode, so each works in the steady state of its own memory use
        // (fresh pages are costly and would go to whoever ran first).
        const bool sixteen = p->depth == 16;
        decode_ours(file);
        const double t_ours = best_seconds([&] { decode_ours(file); }, reps);
        decode_libpng(file);
        const double t_libpng = best_seconds([&] { decode_libpng(file); }, reps);
        decode_stb(file, sixteen);
        const double t_stb = best_seconds([&] { decode_stb(file, sixteen); }, reps);
        const double ratio = t_libpng / t_ours;
        if (ratio < worst) {
            worst = ratio;
            worst_name = p->name;
        }
        log_sum += std::log(ratio);
        measured++;
        std::printf("%-22s %7.2f %10.1f %12.1f %9.1f %11.2fx %8.2fx\n", p->name.c_str(), file.size() / 1e6,
                    mb / t_ours, mb / t_libpng, mb / t_stb, ratio, t_stb / t_ours);
        std::fflush(stdout);
    }
    if (measured)
        std::printf("geometric mean ours/libpng %.2fx (goal >= 2.00x); slowest %.2fx %s (goal >= 1.50x)\n",
                    std::exp(log_sum / measured), worst, worst_name.c_str());
    return failures ? 1 : 0;
}
