// Pictures, palettes and blender animations of the production. Everything
// is integer arithmetic over fixed seeds, so the archive is the same bytes
// on every machine.
#include "programs/nivale-gen/assets.h"

#include <stdexcept>

#include "formats/animation_format.h"
#include "programs/nivale-gen/imath.h"

namespace gen {

namespace {

constexpr int W = 320, H = 240;

// ---------------------------------------------------------------- palettes

struct Rgb {
    int r, g, b;  // 0 ... 63
};

class Palette {
public:
    Palette() : bytes_(768, 0) {}
    // A straight run of colours from index a (colour ca) to index b (cb).
    Palette& ramp(int a, Rgb ca, int b, Rgb cb) {
        for (int i = a; i <= b; ++i) {
            const int t = b == a ? 0 : (i - a) * 256 / (b - a);
            set(i, {ca.r + (cb.r - ca.r) * t / 256, ca.g + (cb.g - ca.g) * t / 256, ca.b + (cb.b - ca.b) * t / 256});
        }
        return *this;
    }
    // Several runs through the given stops at the given indexes.
    Palette& stops(std::initializer_list<std::pair<int, Rgb>> s) {
        const std::pair<int, Rgb>* prev = nullptr;
        for (const auto& p : s) {
            if (prev) ramp(prev->first, prev->second, p.first, p.second);
            prev = &p;
        }
        return *this;
    }
    void set(int i, Rgb c) {
        bytes_[size_t(i) * 3] = uint8_t(clamp(c.r, 0, 63));
        bytes_[size_t(i) * 3 + 1] = uint8_t(clamp(c.g, 0, 63));
        bytes_[size_t(i) * 3 + 2] = uint8_t(clamp(c.b, 0, 63));
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Blender figures are drawn with indexes 240 ... 255 (see figure_table), so
// the palettes of scenes with figures keep that range for them.
Palette fire_pal() {
    // No figures in the fire scenes: the top runs on to white, where the
    // saturating adds end up.
    return Palette().stops({{0, {0, 0, 0}}, {60, {28, 0, 6}}, {120, {60, 16, 0}}, {180, {63, 44, 6}},
                            {239, {63, 63, 48}}, {255, {63, 63, 63}}});
}
Palette ice_pal() {
    return Palette().stops({{0, {0, 0, 3}}, {80, {4, 10, 30}}, {160, {16, 40, 58}}, {239, {58, 63, 63}},
                            {240, {14, 0, 22}}, {255, {63, 44, 63}}});
}
Palette gold_pal() {
    return Palette().stops({{0, {0, 0, 0}}, {90, {26, 12, 4}}, {170, {56, 38, 12}}, {230, {63, 58, 36}},
                            {255, {63, 63, 60}}});
}
Palette dusk_pal() {
    return Palette().stops({{0, {4, 2, 14}}, {110, {36, 8, 32}}, {190, {63, 32, 14}}, {239, {63, 58, 34}},
                            {240, {1, 2, 6}}, {255, {22, 52, 56}}});
}
// Hue around the colour wheel twice, for the kaleidoscope scene.
Palette neon_pal() {
    Palette p;
    for (int i = 0; i < 256; ++i) {
        const int h = (i * 12) % 384;  // six sectors of 64
        const int f = h % 64, s = h / 64;
        const int up = f, down = 63 - f;
        Rgb c{};
        switch (s) {
            case 0: c = {63, up, 0}; break;
            case 1: c = {down, 63, 0}; break;
            case 2: c = {0, 63, up}; break;
            case 3: c = {0, down, 63}; break;
            case 4: c = {up, 0, 63}; break;
            default: c = {63, 0, down}; break;
        }
        // Darker towards index 0 so that black stays black.
        const int lum = i < 32 ? i * 2 : 63;
        p.set(i, {c.r * lum / 63, c.g * lum / 63, c.b * lum / 63});
    }
    return p;
}
Palette night_pal() {
    return Palette().stops({{0, {0, 0, 0}}, {100, {8, 4, 26}}, {180, {36, 24, 60}}, {239, {63, 63, 63}},
                            {240, {24, 14, 0}}, {255, {63, 60, 30}}});
}

// ---------------------------------------------------------------- pictures

// Scales a sum of sines (each -32767 ... 32767) to 0 ... 239.
uint8_t level(int64_t sum, int terms) { return uint8_t((sum + 32767LL * terms) * 239 / (65534LL * terms)); }

Picture plasma(int a, int b, int c, int d) {
    Picture p(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int dx = x - W / 2 + 40, dy = y - H / 2 - 20;
            const int r = int(isqrt(uint64_t(dx * dx + dy * dy)));
            const int64_t s = isin(x * a) + isin(y * b) + isin((x + y) * c) + isin(r * d);
            p.at(x, y) = level(s, 4);
        }
    return p;
}

Picture rings() {
    Picture p(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int dx = x - W / 2, dy = y - H / 2;
            const int r = int(isqrt(uint64_t(dx * dx + dy * dy) * 256));  // 1/16 pixel
            const int64_t s = isin(r * 4) * 3 + isin(x * 20 - y * 14);
            p.at(x, y) = level(s, 4);
        }
    return p;
}

// Sky above a row of hills: dark at the top, bright at the horizon.
Picture sky() {
    Picture p(W, H);
    for (int x = 0; x < W; ++x) {
        const int horizon = 176 + isin(x * 24) / 2500 + isin(x * 61 + 900) / 5000;
        for (int y = 0; y < H; ++y) {
            int v;
            if (y < horizon)
                v = 10 + y * 229 / horizon;
            else
                v = clamp(60 - (y - horizon) * 2, 8, 239);
            p.at(x, y) = uint8_t(v);
        }
    }
    return p;
}

Picture stars() {
    Picture p(W, H);
    Rand r(0x57a125);
    for (int i = 0; i < 260; ++i) {
        const int x = r.range(1, W - 2), y = r.range(1, H - 2), v = r.range(120, 239);
        p.at(x, y) = uint8_t(v);
        if (v > 215) {  // the brightest ones get a small cross
            p.at(x - 1, y) = p.at(x + 1, y) = p.at(x, y - 1) = p.at(x, y + 1) = uint8_t(v / 2);
        }
    }
    return p;
}

// A round light: full in the middle, fading out flat toward the rim.
Picture spot(int side) {
    Picture p(side, side);
    const int c = side / 2, r2 = c * c;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int d2 = (x - c) * (x - c) + (y - c) * (y - c);
            const int64_t in = d2 >= r2 ? 0 : r2 - d2;  // (1 - d^2/r^2), squared below
            p.at(x, y) = uint8_t(255 * in * in / (int64_t(r2) * r2));
        }
    return p;
}

// Box blur of the given radius, repeated; integer throughout.
void blur(Picture& p, int radius, int passes) {
    Picture t(p.w, p.h);
    const int n = 2 * radius + 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                int s = 0;
                for (int k = -radius; k <= radius; ++k) s += p.at(clamp(x + k, 0, p.w - 1), y);
                t.at(x, y) = uint8_t(s / n);
            }
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                int s = 0;
                for (int k = -radius; k <= radius; ++k) s += t.at(x, clamp(y + k, 0, p.h - 1));
                p.at(x, y) = uint8_t(s / n);
            }
    }
}

// Text with a dark rim and a vertical shine, on 0 (transparent).
void shaded_text(Picture& p, const std::string& text, int x, int y, int scale, int lo, int hi) {
    Picture mask(p.w, p.h);
    draw_text(mask, text, x, y, scale, 1);
    const int rim = scale > 3 ? 2 : 1;
    const int top = y, bottom = y + 7 * scale;
    for (int py = 0; py < p.h; ++py)
        for (int px = 0; px < p.w; ++px) {
            if (mask.get(px, py)) {
                const int t = clamp((py - top) * 256 / (bottom - top), 0, 255);
                // Bright band a third of the way down, darker below.
                const int shine = 256 - clamp((t - 80) * (t - 80) / 40, 0, 256);
                p.at(px, py) = uint8_t(lo + (hi - lo) * shine / 256);
                continue;
            }
            bool near = false;
            for (int dy = -rim; dy <= rim && !near; ++dy)
                for (int dx = -rim; dx <= rim && !near; ++dx) near = mask.get(px + dx, py + dy) != 0;
            if (near && !p.at(px, py)) p.at(px, py) = uint8_t(lo / 4 + 1);
        }
}

Picture logo() {
    const std::string text = "NIVALE";
    Picture p(text_width(text, 8) + 8, 7 * 8 + 8);
    shaded_text(p, text, 4, 4, 8, 120, 239);
    return p;
}

Picture credits() {
    Picture p(W, 480);
    struct Line {
        const char* text;
        int scale;
    };
    const Line lines[] = {
        {"NIVALE", 5},        {"", 2},
        {"A KESTRIN", 3},     {"PRODUCTION", 3},   {"", 2},
        {"PICTURES, SONG", 2}, {"AND MOTION", 2},   {"MADE BY CODE", 2}, {"", 2},
        {"SEVEN SCENES", 2},  {"FIFTEEN MIXES", 2}, {"ONE SCRIPT", 2},  {"", 2},
        {"THANKS FOR", 3},    {"WATCHING!", 3},
    };
    int y = 24;
    for (const Line& l : lines) {
        const int w = text_width(l.text, l.scale);
        if (*l.text) shaded_text(p, l.text, (W - w) / 2, y, l.scale, 130, 239);
        y += 7 * l.scale + 2 * l.scale + 4;
    }
    return p;
}

// Rounded tiles with the production's name raised across them: the bump
// scene's base colours and, blurred, its height map.
Picture tiles(bool heights) {
    Picture p(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int tx = x % 40, ty = (y + (x / 40 % 2) * 20) % 40;
            const int edge = clamp(std::min(std::min(tx, 39 - tx), std::min(ty, 39 - ty)), 0, 8);
            const int grain = isin(x * 37 + y * 11) / 4000 + isin(y * 53 - x * 7) / 5000;
            p.at(x, y) = uint8_t(heights ? 40 + edge * 10 + grain : 150 + edge * 8 + grain * 2);
        }
    Picture text(W, H);
    const std::string word = "KESTRIN";
    draw_text(text, word, (W - text_width(word, 6)) / 2, (H - 42) / 2, 6, 1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (text.at(x, y)) p.at(x, y) = uint8_t(heights ? 200 : 235);
    if (heights) blur(p, 2, 2);
    return p;
}

// ---------------------------------------------------------------- blender

// Four-level layer pictures: 0 empty, 1 rim, 2 body, 3 lit side.
int shade_level(int dist16, int radius16, int lit) {
    if (dist16 >= radius16) return 0;
    if (dist16 >= radius16 - 40) return 1;  // a rim of two and a half samples
    return lit ? 3 : 2;
}

// A limb hanging down from the picture's centre: a capsule from the centre
// to `length` samples below it.
Picture limb(int side, int length, int radius) {
    Picture p(side, side);
    const int c = side / 2;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int dy = clamp(y - c, 0, length);
            const int ex = x - c, ey = y - c - dy;
            const int d16 = int(isqrt(uint64_t(ex * ex + ey * ey) * 256));
            p.at(x, y) = uint8_t(shade_level(d16, radius * 16, ex < -radius / 3));
        }
    return p;
}

Picture ellipse(int side, int rx, int ry) {
    Picture p(side, side);
    const int c = side / 2;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int ex = (x - c) * ry, ey = (y - c) * rx;  // scaled to a circle of radius rx * ry
            const int d16 = int(isqrt(uint64_t(int64_t(ex) * ex + int64_t(ey) * ey) * 256) / ry);
            p.at(x, y) = uint8_t(shade_level(d16, rx * 16, (x - c) + (y - c) < -rx / 2));
        }
    return p;
}

// A star of `points` points, radius r outside, r / 2 inside.
Picture star(int side, int points) {
    Picture p(side, side);
    const int c = side / 2, r = c - 2;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int dx = x - c, dy = y - c;
            const int d = int(isqrt(uint64_t(dx * dx + dy * dy)));
            // Angle of (dx, dy) in 1/4096 turns by a coarse search on the sine table.
            int best = 0, best_err = 1 << 30;
            for (int a = 0; a < kTurn; a += 16) {
                const int err = std::abs(icos(a) * d - dx * 32767) + std::abs(isin(a) * d - dy * 32767);
                if (err < best_err) best_err = err, best = a;
            }
            const int wave = icos(best * points);  // 1 at the points
            const int edge = r / 2 + (r / 2) * (wave + 32767) / 65534;
            const int lit = dx + dy < 0;
            p.at(x, y) = d > edge ? 0 : d > edge - 3 ? 1 : uint8_t(lit ? 3 : 2);
        }
    return p;
}

Picture ring(int side, int thickness) {
    Picture p(side, side);
    const int c = side / 2, r = c - 2;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int d = int(isqrt(uint64_t((x - c) * (x - c) + (y - c) * (y - c))));
            const int from = r - thickness;
            p.at(x, y) = d > r || d < from ? 0 : (d == r || d == from) ? 1 : uint8_t((x + y) % 2 + 2);
        }
    return p;
}

Picture square(int side, int inner) {
    Picture p(side, side);
    const int lo = (side - inner) / 2, hi = lo + inner - 1;
    for (int y = lo; y <= hi; ++y)
        for (int x = lo; x <= hi; ++x) {
            const bool rim = x - lo < 3 || hi - x < 3 || y - lo < 3 || hi - y < 3;
            p.at(x, y) = rim ? 1 : uint8_t((x - lo) / 8 % 2 == (y - lo) / 8 % 2 ? 3 : 2);
        }
    return p;
}

// Colour table: the sum of a pixel's four samples picks one of the 16
// entries 240 ... 255, so edges shade smoothly between rim and body.
std::vector<uint8_t> figure_table() {
    std::vector<uint8_t> t(256);
    for (int n = 0; n < 256; ++n) {
        const int s = (n & 3) + (n >> 2 & 3) + (n >> 4 & 3) + (n >> 6 & 3);
        t[size_t(n)] = uint8_t(240 + (s == 0 ? 0 : clamp(s + 3, 0, 15)));
    }
    return t;
}

struct Track {
    std::string picture;
    int order;
    std::vector<int> x, y, angle;  // one per key
};

// Track values are small integers, exact as floats.
std::vector<uint8_t> animation(const std::string& table, int keys, const std::vector<Track>& layers) {
    AnimationFile file{table, {}};
    for (const Track& t : layers) {
        AnimationLayer l{t.picture, t.order, {}, {}, {}};
        for (int k = 0; k < keys; ++k) {
            l.x.push_back(float(t.x[size_t(k)]));
            l.y.push_back(float(t.y[size_t(k)]));
            l.angle.push_back(float(t.angle[size_t(k)]));
        }
        file.layers.push_back(std::move(l));
    }
    std::vector<uint8_t> out;
    std::string error;
    if (!animation_write(file, &out, &error)) throw std::runtime_error("animation: " + error);
    return out;
}

// A walker of six parts over eight keys. Positions are in samples (half
// pixels) relative to the hip, for the picture's top-left corner; each part
// turns about its picture's centre, which sits on its joint.
std::vector<uint8_t> dancer() {
    constexpr int K = 8;
    Track torso{"torso", 3, {}, {}, {}}, head{"head", 5, {}, {}, {}};
    Track arm_back{"arm", 1, {}, {}, {}}, arm_front{"arm", 6, {}, {}, {}};
    Track leg_back{"leg", 2, {}, {}, {}}, leg_front{"leg", 4, {}, {}, {}};
    for (int k = 0; k < K; ++k) {
        const int s = isin(k * kTurn / K);              // swing, -32767 ... 32767
        const int bob = std::abs(isin(k * 2 * kTurn / K)) * 8 / 32767;  // up at mid-stride
        const int lean = 4;
        torso.x.push_back(-60 + lean);
        torso.y.push_back(-114 - bob);
        torso.angle.push_back(lean);
        head.x.push_back(-36 + lean * 2);
        head.y.push_back(-171 - bob + s * 2 / 32767);
        head.angle.push_back(s * 6 / 32767);
        for (Track* arm : {&arm_back, &arm_front}) {
            const int dir = arm == &arm_front ? 1 : -1;
            arm->x.push_back(dir * 10 - 75 + lean);
            arm->y.push_back(-96 - 75 - bob);
            arm->angle.push_back(dir * s * 36 / 32767);
        }
        for (Track* leg : {&leg_back, &leg_front}) {
            const int dir = leg == &leg_front ? -1 : 1;
            leg->x.push_back(dir * 6 - 90);
            leg->y.push_back(-90 - bob);
            leg->angle.push_back(dir * s * 28 / 32767);
        }
    }
    return animation("figure", K, {torso, head, arm_back, arm_front, leg_back, leg_front});
}

// Three shapes turning against each other. Five keys: the star turns a
// quarter and the square back a quarter, which both look the same as key 0,
// so a saw from 0 to 4 loops without a jolt.
std::vector<uint8_t> spinner() {
    constexpr int K = 5;
    Track ring_t{"ring", 1, {}, {}, {}}, star_t{"star", 2, {}, {}, {}}, square_t{"square", 3, {}, {}, {}};
    for (int k = 0; k < K; ++k) {
        ring_t.x.push_back(-100), ring_t.y.push_back(-100), ring_t.angle.push_back(k * 8);
        star_t.x.push_back(-80), star_t.y.push_back(-80), star_t.angle.push_back(k * 16);
        square_t.x.push_back(-48), square_t.y.push_back(-48), square_t.angle.push_back(-k * 16);
    }
    return animation("figure", K, {ring_t, star_t, square_t});
}

}  // namespace

std::vector<Entry> make_assets() {
    std::vector<Entry> e;
    auto png = [&e](const char* name, const Picture& p) { e.push_back({name, encode_png(p)}); };
    auto pal = [&e](const char* name, const Palette& p) { e.push_back({name, p.bytes()}); };

    pal("fire.pal", fire_pal());
    pal("ice.pal", ice_pal());
    pal("gold.pal", gold_pal());
    pal("dusk.pal", dusk_pal());
    pal("neon.pal", neon_pal());
    pal("night.pal", night_pal());

    png("plasma.png", plasma(23, 31, 13, 57));
    png("plasma2.png", plasma(17, 6, 11, 23));
    png("rings.png", rings());
    png("sky.png", sky());
    png("stars.png", stars());
    png("spot.png", spot(256));
    png("logo.png", logo());
    png("credits.png", credits());
    png("tiles.png", tiles(false));
    png("height.png", tiles(true));

    e.push_back({"figure.tab", figure_table()});
    e.push_back({"dancer", dancer()});
    png("torso.png", ellipse(120, 26, 52));
    png("head.png", ellipse(72, 30, 30));
    png("arm.png", limb(150, 60, 11));
    png("leg.png", limb(180, 76, 14));
    e.push_back({"spinner", spinner()});
    png("ring.png", ring(200, 12));
    png("star.png", star(160, 8));
    png("square.png", square(96, 80));
    return e;
}

}  // namespace gen
