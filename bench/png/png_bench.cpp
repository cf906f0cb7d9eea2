// Decoding speed of read_PNG against libpng (+zlib) and stb_image on large
// generated photographic-like pictures, measured in one run. Prints MB of
// decoded image per second and our speed as a ratio to each peer.
//
//   png_bench [repetitions]     (default 7; the best time of each counts)
//   png_bench N ours|libpng|stb [image]   only decode N times, for a profiler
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

// A deterministic photographic-like field: smooth shapes, soft gradients and
// a little sensor noise, per channel.
struct Field {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return uint32_t(state >> 32);
    }
    double value(uint32_t x, uint32_t y, int c) {
        double fx = x / double(kSize), fy = y / double(kSize);
        double v = 0.45 + 0.25 * std::sin(6.0 * fx + 2.0 * c + 3.0 * fy * fy) * std::cos(4.0 * fy - c) +
                   0.15 * std::sin(23.0 * (fx + 0.3 * c) * (fy + 0.5)) + 0.08 * std::cos(57.0 * fx * fy + c);
        double noise = (int(next() % 7) - 3) / 255.0;
        v += noise;
        return v < 0 ? 0 : v > 1 ? 1 : v;
    }
};

Bytes make_pixels(int channels, int depth) {
    Field f;
    const size_t bpp = size_t(channels) * (depth == 16 ? 2 : 1);
    Bytes px(size_t(kSize) * kSize * bpp);
    size_t i = 0;
    for (uint32_t y = 0; y < kSize; y++)
        for (uint32_t x = 0; x < kSize; x++)
            for (int c = 0; c < channels; c++) {
                double v = f.value(x, y, c);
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

Bytes encode(int colour, int depth, int channels, bool interlace) {
    Bytes px = make_pixels(channels, depth);
    if (colour == PNG_COLOR_TYPE_PALETTE)
        for (auto& v : px) v = uint8_t(v & 0xF8);  // a palette picture has fewer levels
    // Adaptive filtering (a mix of filter types per row) at zlib's default level.
    return pngtest::libpng_encode(kSize, kSize, depth, colour, px, interlace, PNG_ALL_FILTERS, 6);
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

struct Case {
    const char* name;
    int colour, depth, channels;
    bool interlace;
};

}  // namespace

int main(int argc, char** argv) {
    int reps = argc > 1 ? std::atoi(argv[1]) : 7;
    if (reps < 1) reps = 1;
    const Case cases[] = {
        {"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8, 1, false},
        {"RGB 8-bit", PNG_COLOR_TYPE_RGB, 8, 3, false},
        {"palette 8-bit", PNG_COLOR_TYPE_PALETTE, 8, 1, false},
        {"RGBA 8-bit", PNG_COLOR_TYPE_RGBA, 8, 4, false},
        {"RGB 16-bit", PNG_COLOR_TYPE_RGB, 16, 3, false},
        {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16, 1, false},
        {"RGB 8-bit Adam7", PNG_COLOR_TYPE_RGB, 8, 3, true},
    };
    if (argc > 2) {  // profiling mode: one decoder, no table
        std::string who = argv[2], only = argc > 3 ? argv[3] : "";
        for (const Case& c : cases) {
            if (!only.empty() && only != c.name) continue;
            Bytes file = encode(c.colour, c.depth, c.channels, c.interlace);
            for (int r = 0; r < reps; r++) {
                if (who == "ours") decode_ours(file);
                else if (who == "libpng") decode_libpng(file);
                else decode_stb(file, c.depth == 16);
            }
        }
        return 0;
    }
    std::printf("%u x %u images, best of %d runs (thread CPU time); MB = 10^6 bytes of decoded image\n", kSize, kSize, reps);
    std::printf("%-17s %8s %9s %9s %9s %9s %9s\n", "image", "file MB", "ours", "libpng", "stb", "/libpng",
                "/stb");
    double worst = 1e9;
    int failures = 0;
    for (const Case& c : cases) {
        Bytes file = encode(c.colour, c.depth, c.channels, c.interlace);
        const double mb = double(kSize) * kSize * c.channels * (c.depth == 16 ? 2 : 1) / 1e6;
        Bytes ours = decode_ours(file, true), ref = decode_libpng(file);
        if (ours != ref) {
            std::printf("%-17s decoded image differs from libpng's!\n", c.name);
            failures++;
            continue;
        }
        // Each decoder runs its repetitions as a block after one warm-up
        // decode, so each works in the steady state of its own memory use
        // (fresh pages are costly and would go to whoever ran first).
        const bool sixteen = c.depth == 16;
        decode_ours(file);
        double t_ours = best_seconds([&] { decode_ours(file); }, reps);
        decode_libpng(file);
        double t_libpng = best_seconds([&] { decode_libpng(file); }, reps);
        decode_stb(file, sixteen);
        double t_stb = best_seconds([&] { decode_stb(file, sixteen); }, reps);
        double ratio = t_libpng / t_ours;
        if (ratio < worst) worst = ratio;
        std::printf("%-17s %8.2f %9.1f %9.1f %9.1f %8.2fx %8.2fx\n", c.name, file.size() / 1e6, mb / t_ours,
                    mb / t_libpng, mb / t_stb, ratio, t_stb / t_ours);
    }
    std::printf("slowest ratio against libpng: %.2fx (goal >= 1.00x, aim 1.50x)\n", worst);
    return failures ? 1 : 0;
}
