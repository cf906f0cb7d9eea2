// Decoding speed of read_PNG against libpng (+zlib) and stb_image, in one
// run, in-process from the same bytes in memory. The set:
//   photo-*   photograph-like pictures (smooth gradients, textures and sensor
//             noise of a few levels per channel) in RGB, RGBA, grey and
//             palette from 256x256 to 4096x4096, written by libpng with its
//             default adaptive filters and zlib level, not interlaced: the
//             pictures people store;
//   smooth-*, flat-*  2048x2048 generated pictures of every kind (grey, RGB,
//             RGBA, palette, 16-bit, Adam7), smooth and flat content, at zlib
//             levels 6 and 9;
//   suite-*   the largest pictures of the PNG suite, as they are;
//   real-*    with --real DIR: pictures from Debian packages unpacked under
//             DIR (bench/png/real_set.sh fetches them), as they are: the
//             kReal largest by pixel count (ties by path), then the largest
//             of every colour type, depth and interlace not among them yet.
// One line per picture, then the mean and the slowest ratio:
//
//   picture  fileMB  ours_MB/s  libpng_MB/s  stb_MB/s  ours/libpng  ours/stb
//   ...
//   GROUP: N pictures, geometric mean ours/libpng R (goal >= 2.00x), median M; slowest S NAME (goal >= 1.50x)
//
// one summary for the generated and suite pictures ("synthetic") and one for
// the real ones ("real").
//
// MB/s are 10^6 bytes of decoded image per second of thread CPU time, the
// best of the repetitions; a small picture is decoded many times per
// repetition, so that each one is timed over a few milliseconds.
//
//   png_bench [--real DIR] [repetitions] [NAME...]   (default 5; only the named pictures)
//   png_bench [--real DIR] --list        the names of the pictures
//   png_bench [--real DIR] --profile N ours|libpng|stb NAME|FILE.png   only decode N times
//   png_bench [--real DIR] --write NAME FILE   write the picture NAME as a PNG file
//   png_bench --check DIR                decode every PNG file under DIR with both
//                                        decoders and compare pixels and verdicts
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstdint>
#include <filesystem>
#include <map>
#include <tuple>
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

// A photograph-like field of any size: per channel, soft gradients and
// broad shapes (sums of a few long waves, made separable so that a 4096 x
// 4096 picture takes a moment), two textures of value noise at 24 and 6
// pixels, and sensor noise of a few levels (triangular, -3..3 levels of 255).
struct Photo {
    uint32_t size;
    std::vector<double> wx[4], wy[4];  // per channel: waves along x and along y
    std::vector<float> lattice;        // value-noise lattice, 0..1
    uint32_t lattice_side;
    Rng rng;
    explicit Photo(uint32_t n) : size(n), lattice_side(n / 6 + 3) {
        for (int c = 0; c < 4; c++) {
            wx[c].resize(n);
            wy[c].resize(n);
            for (uint32_t i = 0; i < n; i++) {
                const double f = i / double(n);
                wx[c][i] = 0.5 + 0.3 * std::sin(5.0 * f + 1.7 * c) + 0.15 * std::cos(13.0 * f * f + c);
                wy[c][i] = 0.5 + 0.3 * std::cos(4.0 * f - 0.9 * c) + 0.12 * std::sin(17.0 * f + 2.0 * c);
            }
        }
        Rng r;
        lattice.resize(size_t(lattice_side) * lattice_side);
        for (float& v : lattice) v = float(r.next() % 1024) / 1023.0f;
    }
    // Value noise with cells of `cell` pixels, bilinear; 0..1.
    double texture(uint32_t x, uint32_t y, uint32_t cell) const {
        const uint32_t gx = x / cell, gy = y / cell;
        const double tx = (x % cell) / double(cell), ty = (y % cell) / double(cell);
        auto at = [&](uint32_t i, uint32_t j) { return double(lattice[(j % lattice_side) * lattice_side + i % lattice_side]); };
        const double top = at(gx, gy) * (1 - tx) + at(gx + 1, gy) * tx;
        const double bottom = at(gx, gy + 1) * (1 - tx) + at(gx + 1, gy + 1) * tx;
        return top * (1 - ty) + bottom * ty;
    }
    double value(uint32_t x, uint32_t y, int c) {
        if (c == 3) {  // alpha: mostly opaque, a soft vignette towards the corners
            const double dx = x / double(size) - 0.5, dy = y / double(size) - 0.5;
            const double a = 1.25 - 1.6 * (dx * dx + dy * dy);
            return a > 1 ? 1 : a;
        }
        double v = 0.15 + 0.55 * wx[c][x] * wy[c][y] + 0.12 * (x + y) / (2.0 * size) +
                   0.12 * texture(x, y, 24) + 0.05 * texture(x + 7 * uint32_t(c), y, 6);
        const int noise = int(rng.next() % 4) + int(rng.next() % 4) - 3;
        v += noise / 255.0;
        return v < 0 ? 0 : v > 1 ? 1 : v;
    }
};

template <class Content>
Bytes make_pixels(Content& content, int channels, int depth, uint32_t size = kSize) {
    const size_t bpp = size_t(channels) * (depth == 16 ? 2 : 1);
    Bytes px(size_t(size) * size * bpp);
    size_t i = 0;
    for (uint32_t y = 0; y < size; y++)
        for (uint32_t x = 0; x < size; x++)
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

enum class Content { kSmooth, kFlat, kPhoto, kFile };

struct Picture {
    std::string name;
    Content content;
    int colour, depth, channels;
    bool interlace;
    int level;
    uint32_t size;     // sides of a generated picture
    std::string file;  // a PNG suite or real picture's file
    bool real = false;
};

// The PNG suite's largest pictures that carry no chunk the decoder keeps
// aside in a side file (the benchmark writes no file).
const char* const kSuitePictures[] = {"PngSuite", "basi6a16", "basn6a16", "z00n2c08",
                                      "oi9n2c16", "basi4a16", "f00n2c08", "basi3p08"};

// Real pictures: the kReal largest, then one of every other kind.
constexpr size_t kReal = 40;

// The PNG files under `dir` (regular files only, named *.png), each with
// its header's pixel count and kind; unreadable headers are left out.
struct RealFile {
    uint64_t pixels;
    std::string path;  // relative to dir
    int depth, colour, interlace;
};

std::vector<RealFile> real_files(const std::string& dir) {
    namespace fs = std::filesystem;
    std::vector<RealFile> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        const fs::path& p = it->path();
        if (p.extension() != ".png") continue;
        uint8_t h[29];
        FILE* f = std::fopen(p.c_str(), "rb");
        if (!f) continue;
        const bool got = std::fread(h, 1, sizeof h, f) == sizeof h;
        std::fclose(f);
        if (!got || std::memcmp(h, "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) != 0) continue;
        auto be32 = [&](int at) { return uint32_t(h[at]) << 24 | uint32_t(h[at + 1]) << 16 | uint32_t(h[at + 2]) << 8 | h[at + 3]; };
        files.push_back({uint64_t(be32(16)) * be32(20), fs::relative(p, dir).string(), h[24], h[25], h[28]});
    }
    std::sort(files.begin(), files.end(), [](const RealFile& a, const RealFile& b) {
        return a.pixels != b.pixels ? a.pixels > b.pixels : a.path < b.path;
    });
    return files;
}

void add_real_pictures(std::vector<Picture>& set, const std::string& dir) {
    const std::vector<RealFile> files = real_files(dir);
    std::map<std::tuple<int, int, int>, bool> kinds;  // kinds already in the set
    std::vector<const RealFile*> chosen;
    for (const RealFile& f : files) {
        const auto kind = std::make_tuple(f.colour, f.depth, f.interlace);
        if (chosen.size() < kReal || !kinds.count(kind)) {
            chosen.push_back(&f);
            kinds[kind] = true;
        }
    }
    for (const RealFile* f : chosen) {
        // The name: the path without the folders every package shares.
        std::string name = f->path;
        if (name.compare(0, 10, "usr/share/") == 0) name.erase(0, 10);
        set.push_back({"real-" + name, Content::kFile, f->colour, f->depth, 0, f->interlace != 0, 0, 0,
                       dir + "/" + f->path, true});
    }
}

std::vector<Picture> picture_set(const std::string& real_dir) {
    std::vector<Picture> set;
    // Photographs: every kind at a few sizes, RGB (the commonest) at all.
    struct PhotoKind {
        const char* name;
        int colour, channels;
        std::vector<uint32_t> sizes;
    } photos[] = {
        {"rgb8", PNG_COLOR_TYPE_RGB, 3, {256, 512, 1024, 2048, 3000, 4096}},
        {"rgba8", PNG_COLOR_TYPE_RGBA, 4, {512, 2048}},
        {"grey8", PNG_COLOR_TYPE_GRAY, 1, {256, 1024, 2048}},
        {"palette8", PNG_COLOR_TYPE_PALETTE, 1, {512, 2048}},
    };
    for (const PhotoKind& k : photos)
        for (uint32_t n : k.sizes)
            set.push_back({"photo-" + std::string(k.name) + "-" + std::to_string(n), Content::kPhoto, k.colour, 8,
                           k.channels, false, 6, n, {}});
    set.push_back({"photo-rgb16-1024", Content::kPhoto, PNG_COLOR_TYPE_RGB, 16, 3, false, 6, 1024, {}});
    // The generated 2048 x 2048 pictures: every kind with both contents at both levels.
    struct Kind {
        const char* name;
        int colour, depth, channels;
        bool interlace;
    } kinds[] = {
        {"grey8", PNG_COLOR_TYPE_GRAY, 8, 1, false},     {"rgb8", PNG_COLOR_TYPE_RGB, 8, 3, false},
        {"rgba8", PNG_COLOR_TYPE_RGBA, 8, 4, false},     {"palette8", PNG_COLOR_TYPE_PALETTE, 8, 1, false},
        {"rgb16", PNG_COLOR_TYPE_RGB, 16, 3, false},     {"rgb8-adam7", PNG_COLOR_TYPE_RGB, 8, 3, true},
    };
    for (bool flat : {false, true})
        for (const Kind& k : kinds)
            for (int level : {6, 9})
                set.push_back({std::string(flat ? "flat-" : "smooth-") + k.name + "-L" + std::to_string(level),
                               flat ? Content::kFlat : Content::kSmooth, k.colour, k.depth, k.channels, k.interlace,
                               level, kSize, {}});
    for (const char* name : kSuitePictures)
        set.push_back({std::string("suite-") + name, Content::kFile, 0, 0, 0, false, 0, 0,
                       std::string(KESTRIN_PNGSUITE "/") + name + ".png"});
    if (!real_dir.empty()) add_real_pictures(set, real_dir);
    return set;
}

Bytes read_file(const std::string& path) {
    Bytes data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "png_bench: cannot read %s\n", path.c_str());
        std::exit(2);
    }
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) != 0;) data.insert(data.end(), chunk, chunk + n);
    std::fclose(f);
    return data;
}

Bytes encode(const Picture& p) {
    if (p.content == Content::kFile) return read_file(p.file);
    Bytes px;
    if (p.content == Content::kFlat) {
        Flat content;
        px = make_pixels(content, p.channels, p.depth);
    } else if (p.content == Content::kSmooth) {
        Smooth content;
        px = make_pixels(content, p.channels, p.depth);
    } else {
        Photo content(p.size);
        px = make_pixels(content, p.channels, p.depth, p.size);
    }
    // libpng's default filters (none for palette pictures, an adaptive mix
    // otherwise) at the given zlib level.
    return pngtest::libpng_encode(p.size, p.size, p.depth, p.colour, px, p.interlace, pngtest::kLibpngDefaultFilters,
                                  p.level);
}

// --- the three decoders; each returns the decoded image (for the cross-check)

// Ours, as a program that only reads uses it: no side file.
int decode_ours(const Bytes& file, Bytes* keep = nullptr) {
    png_set_side_file_off(png_thread_decoder(), true);
    FILE* f = fmemopen(const_cast<uint8_t*>(file.data()), file.size(), "rb");
    png_record rec;
    int r = read_PNG(f, &rec);
    std::fclose(f);
    if (r == 0 && keep) {
        size_t n = size_t(rec.width) * rec.height * rec.channels * (rec.bit_depth == 16 ? 2 : 1);
        keep->assign(rec.image, rec.image + n);
    }
    std::free(rec.image);
    for (char* t : rec.text) std::free(t);
    std::free(rec.extra_file);
    remove_all_tempfiles();
    return r;
}

// libpng as an application uses it: CRCs checked. False when it fails.
bool decode_libpng(const Bytes& file, Bytes* keep = nullptr) {
    Bytes out;
    uint32_t w, h;
    int channels, depth;
    const bool ok = pngtest::libpng_decode(file, out, w, h, channels, depth, true);
    if (keep) *keep = std::move(out);
    return ok;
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

// Every PNG file under `dir` decoded by both: the same pixels where both
// succeed, and the same verdict (both decode, or both refuse). Prints each
// disagreement and the counts; 0 when they agree on every file.
int check_all(const std::string& dir) {
    int same = 0, both_refuse = 0, differ = 0;
    for (const RealFile& f : real_files(dir)) {
        const Bytes file = read_file(dir + "/" + f.path);
        Bytes ours, theirs;
        const bool ok_ours = decode_ours(file, &ours) == 0, ok_libpng = decode_libpng(file, &theirs);
        if (ok_ours && ok_libpng && ours == theirs) {
            same++;
        } else if (!ok_ours && !ok_libpng) {
            both_refuse++;
        } else {
            differ++;
            std::printf("%s: %s\n", f.path.c_str(),
                        ok_ours && ok_libpng ? "pixels differ" : ok_ours ? "libpng refuses it" : "ours refuses it");
        }
    }
    std::printf("png check: %d files, %d decode alike, %d refused by both, %d differ\n", same + both_refuse + differ,
                same, both_refuse, differ);
    return differ ? 1 : 0;
}

// CPU time of this thread: the machine may be shared, and time spent in
// other processes must not count against any decoder.
double thread_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// Seconds one call of `f` takes, over a batch of `count` calls.
template <class F>
double timed(F&& f, int count) {
    const double t0 = thread_seconds();
    for (int i = 0; i < count; i++) f();
    return (thread_seconds() - t0) / count;
}

struct Summary {
    std::vector<double> ratios;
    double worst = 1e9;
    std::string worst_name;
    void add(const std::string& name, double ratio) {
        ratios.push_back(ratio);
        if (ratio < worst) {
            worst = ratio;
            worst_name = name;
        }
    }
    void print(const char* group) {
        if (ratios.empty()) return;
        double log_sum = 0;
        for (double r : ratios) log_sum += std::log(r);
        std::vector<double> sorted = ratios;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
        std::printf("%s: %zu pictures, geometric mean ours/libpng %.2fx (goal >= 2.00x), median %.2fx; "
                    "slowest %.2fx %s (goal >= 1.50x)\n",
                    group, n, std::exp(log_sum / double(n)), median, worst, worst_name.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--check") return check_all(argv[2]);
    std::string real_dir;
    if (argc >= 3 && std::string(argv[1]) == "--real") {
        real_dir = argv[2];
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    const std::vector<Picture> set = picture_set(real_dir);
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
        // A picture of the set, or a PNG file by its path.
        const std::string name = argv[4];
        const Bytes file = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0 ? read_file(name)
                                                                                           : encode(*find(name));
        const std::string who = argv[3];
        for (int r = std::atoi(argv[2]); r > 0; r--) {
            if (who == "ours") decode_ours(file);
            else if (who == "libpng") decode_libpng(file);
            else decode_stb(file, file.size() > 24 && file[24] == 16);  // the header's bit depth
        }
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const Picture& p : set) std::printf("%s\n", p.name.c_str());
        return 0;
    }
    int reps = argc > 1 ? std::atoi(argv[1]) : 5;
    if (reps < 1) reps = 1;
    std::vector<const Picture*> chosen;
    for (int i = 2; i < argc; i++) chosen.push_back(find(argv[i]));
    if (chosen.empty())
        for (const Picture& p : set) chosen.push_back(&p);

    std::printf("best of %d runs (thread CPU time); MB = 10^6 bytes of decoded image\n", reps);
    std::printf("%-22s %7s %10s %12s %9s %12s %9s\n", "picture", "fileMB", "ours_MB/s", "libpng_MB/s", "stb_MB/s",
                "ours/libpng", "ours/stb");
    Summary synthetic, real;
    int failures = 0;
    for (const Picture* p : chosen) {
        const Bytes file = encode(*p);
        Bytes reference, ours;
        if (!decode_libpng(file, &reference)) {
            std::printf("%-22s libpng refuses it!\n", p->name.c_str());
            failures++;
            continue;
        }
        if (decode_ours(file, &ours) != 0 || ours != reference) {
            std::printf("%-22s decoded image differs from libpng's!\n", p->name.c_str());
            failures++;
            continue;
        }
        const double mb = reference.size() / 1e6;
        // A batch of decodes takes a few milliseconds at least.
        const int batch = int(3e6 / double(reference.size())) + 1;
        const bool sixteen = file.size() > 24 && file[24] == 16;  // the header's bit depth
        // One warm-up decode each, then the three take turns, a batch each
        // per round. The one that runs after another's large buffers were
        // handed back to the system gets fresh pages for its image (thousands
        // of page faults, which can cost more than the decode); so the order
        // turns every round, and each decoder's best round is one where its
        // memory was as warm as the others' were in theirs.
        decode_ours(file);
        decode_libpng(file);
        decode_stb(file, sixteen);
        double best[3] = {1e9, 1e9, 1e9};  // ours, libpng, stb
        for (int r = 0; r < std::max(reps, 3); r++)
            for (int k = 0; k < 3; k++) {
                const int who = (r + k) % 3;
                const double t = who == 0   ? timed([&] { decode_ours(file); }, batch)
                                 : who == 1 ? timed([&] { decode_libpng(file); }, batch)
                                            : timed([&] { decode_stb(file, sixteen); }, batch);
                best[who] = std::min(best[who], t);
            }
        const double t_ours = best[0], t_libpng = best[1], t_stb = best[2];
        const double ratio = t_libpng / t_ours;
        (p->real ? real : synthetic).add(p->name, ratio);
        std::printf("%-22s %7.3f %10.1f %12.1f %9.1f %11.2fx %8.2fx\n", p->name.c_str(), file.size() / 1e6,
                    mb / t_ours, mb / t_libpng, mb / t_stb, ratio, t_stb / t_ours);
        std::fflush(stdout);
    }
    synthetic.print("synthetic");
    real.print("real");
    return failures ? 1 : 0;
}
