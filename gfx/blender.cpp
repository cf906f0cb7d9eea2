#include "gfx/blender.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gfx/archive.h"
#include "gfx/bitmap.h"
#include "gfx/png_entry.h"
#include "png/png.h"

namespace {

// Renderer constants.
constexpr double kTurnUnit = 0.024543692606171875;  // radians per angle unit
constexpr double kEighthTurn = 0.7853981633975;
constexpr double kQuarterTurn = 1.570796326795;
constexpr double kHalfDiagonal = 0.7071067811865476;
constexpr double kFixedOne = 65536.0;

// Track values and plug-in offsets are clipped to this many samples: far
// outside any bitmap, far inside 32-bit arithmetic.
constexpr int kFarAway = 1 << 29;

// Truncation toward zero that cannot overflow: NaN gives 0, anything beyond
// +-kFarAway is clipped to it.
int clip_trunc(double v) {
    if (!(v == v)) return 0;
    if (v >= kFarAway) return kFarAway;
    if (v <= -kFarAway) return -kFarAway;
    return int(v);
}

bool read_bytes(FILE* f, void* p, size_t n) { return std::fread(p, 1, n, f) == n; }

// Reads `count` stored track values into `out`; every one must be finite.
bool read_track(FILE* f, float* out, int count) {
    uint8_t* raw = reinterpret_cast<uint8_t*>(out);
    if (!read_bytes(f, raw, size_t(count) * 4) || animation_first_unfinite(raw, count) >= 0) return false;
    animation_track(raw, count, out);
    return true;
}

// Bytes left in the stream after its position; -1 when it cannot be told.
long long bytes_left(FILE* f) {
    const long pos = std::ftell(f);
    if (pos < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(f);
    if (std::fseek(f, pos, SEEK_SET) != 0 || end < pos) return -1;
    return end - pos;
}

void free_layer(BlendLayer* layer) {
    if (!layer) return;
    bl_FreePicture(layer->picture);
    bl_FreePicture(layer->scratch);
    std::free(layer->x);
    std::free(layer->y);
    std::free(layer->angle);
    std::free(layer->xstep);
    std::free(layer->ystep);
    std::free(layer->anglestep);
    std::free(layer);
}

// --- the renderer's pixel loops --------------------------------------------

struct Sampler {
    const uint8_t* pixels;
    int32_t side;     // W
    int32_t limit;    // W * 65536 - 1: the last in-picture 16.16 coordinate
    int32_t ux, vx;   // one sample to the right
    int32_t uy, vy;   // one sample down
    const uint8_t* table;
    const uint8_t* columns;  // the pixels transposed, for quarter-turned layers; else null
};

inline unsigned sample_checked(const Sampler& s, int32_t u, int32_t v) {
    if (u < 0 || v < 0 || u > s.limit || v > s.limit) return 0;
    return s.pixels[size_t(v >> 16) * size_t(s.side) + size_t(u >> 16)];
}

inline unsigned sample_inside(const uint8_t* pixels, int32_t side, int32_t u, int32_t v) {
    return pixels[(v >> 16) * side + (u >> 16)];
}

// Output pixels t (0 <= t < n) for which a + t * d lies in [0, m]; returns the
// range as [*lo, *hi), possibly empty.
void inside_range(int64_t a, int64_t d, int64_t m, int64_t n, int64_t* lo, int64_t* hi) {
    int64_t first = 0, last = n - 1;  // inclusive
    auto floor_div = [](int64_t p, int64_t q) {  // q > 0
        return p >= 0 ? p / q : -((-p + q - 1) / q);
    };
    auto ceil_div = [&](int64_t p, int64_t q) { return -floor_div(-p, q); };
    if (d == 0) {
        if (a < 0 || a > m) last = -1;
    } else if (d > 0) {
        first = std::max(first, ceil_div(-a, d));
        last = std::min(last, floor_div(m - a, d));
    } else {
        first = std::max(first, ceil_div(a - m, -d));
        last = std::min(last, floor_div(a, -d));
    }
    *lo = std::max(*lo, first);
    *hi = std::min(*hi, last + 1);
}

template <bool kOpaque>
inline void put(uint8_t* out, const uint8_t* table, unsigned index) {
    if (kOpaque || index != 0) *out = table[index];
}

template <bool kOpaque>
void draw_checked(const Sampler& s, uint8_t* out, int64_t count, int32_t u, int32_t v) {
    for (int64_t t = 0; t < count; ++t) {
        const unsigned s0 = sample_checked(s, u, v);
        const unsigned s1 = sample_checked(s, u + s.uy, v + s.vy);
        const unsigned s2 = sample_checked(s, u + s.ux, v + s.vx);
        const unsigned s3 = sample_checked(s, u + s.ux + s.uy, v + s.vx + s.vy);
        put<kOpaque>(out + t, s.table, s0 + 4 * s1 + 16 * s2 + 64 * s3);
        u += 2 * s.ux;
        v += 2 * s.vx;
    }
}

// All four samples of every pixel are known to lie inside the picture.
template <bool kOpaque>
void draw_inside_scalar(const Sampler& s, uint8_t* out, int64_t count, int32_t u, int32_t v) {
    const uint8_t* pixels = s.pixels;
    const uint8_t* table = s.table;
    const int32_t side = s.side;
    const int32_t du = 2 * s.ux, dv = 2 * s.vx;
    int32_t u1 = u + s.uy, v1 = v + s.vy;  // bottom-left sample
    int32_t u2 = u + s.ux, v2 = v + s.vx;  // top-right sample
    int32_t u3 = u1 + s.ux, v3 = v1 + s.vx;
    for (int64_t t = 0; t < count; ++t) {
        const unsigned s0 = sample_inside(pixels, side, u, v);
        const unsigned s1 = sample_inside(pixels, side, u1, v1);
        const unsigned s2 = sample_inside(pixels, side, u2, v2);
        const unsigned s3 = sample_inside(pixels, side, u3, v3);
        put<kOpaque>(out + t, table, s0 + 4 * s1 + 16 * s2 + 64 * s3);
        u += du, v += dv;
        u1 += du, v1 += dv;
        u2 += du, v2 += dv;
        u3 += du, v3 += dv;
    }
}

#if defined(__SSE2__)
// Four pixels at a time: the sixteen sample addresses come from vector
// arithmetic. Inside the picture every integer part is below 8192, so the
// row and column fit 16-bit words and one multiply-add gives row * W + column.
inline __m128i sample_offsets(__m128i u, __m128i v, __m128i high, __m128i row_col) {
    const __m128i words = _mm_or_si128(_mm_and_si128(v, high), _mm_srli_epi32(u, 16));
    return _mm_madd_epi16(words, row_col);
}

template <bool kOpaque>
void draw_inside(const Sampler& s, uint8_t* out, int64_t count, int32_t u, int32_t v) {
    const int32_t du = 2 * s.ux, dv = 2 * s.vx;
    const int64_t quads = count / 4;
    if (quads > 0) {
        const uint8_t* pixels = s.pixels;
        const uint8_t* table = s.table;
        __m128i U = _mm_setr_epi32(u, u + du, u + 2 * du, u + 3 * du);
        __m128i V = _mm_setr_epi32(v, v + dv, v + 2 * dv, v + 3 * dv);
        const __m128i step_u = _mm_set1_epi32(4 * du), step_v = _mm_set1_epi32(4 * dv);
        const __m128i u1 = _mm_set1_epi32(s.uy), v1 = _mm_set1_epi32(s.vy);
        const __m128i u2 = _mm_set1_epi32(s.ux), v2 = _mm_set1_epi32(s.vx);
        const __m128i u3 = _mm_set1_epi32(s.ux + s.uy), v3 = _mm_set1_epi32(s.vx + s.vy);
        const __m128i high = _mm_set1_epi32(int32_t(0xFFFF0000u));
        const __m128i row_col = _mm_set1_epi32(int32_t(uint32_t(s.side) << 16 | 1u));
        alignas(16) int32_t off[16];
        for (int64_t q = 0; q < quads; ++q) {
            _mm_store_si128(reinterpret_cast<__m128i*>(off), sample_offsets(U, V, high, row_col));
            _mm_store_si128(reinterpret_cast<__m128i*>(off + 4),
                            sample_offsets(_mm_add_epi32(U, u1), _mm_add_epi32(V, v1), high, row_col));
            _mm_store_si128(reinterpret_cast<__m128i*>(off + 8),
                            sample_offsets(_mm_add_epi32(U, u2), _mm_add_epi32(V, v2), high, row_col));
            _mm_store_si128(reinterpret_cast<__m128i*>(off + 12),
                            sample_offsets(_mm_add_epi32(U, u3), _mm_add_epi32(V, v3), high, row_col));
            uint8_t* o = out + 4 * q;
            for (int i = 0; i < 4; ++i)
                put<kOpaque>(o + i, table,
                             pixels[off[i]] + 4u * pixels[off[4 + i]] + 16u * pixels[off[8 + i]] +
                                 64u * pixels[off[12 + i]]);
            U = _mm_add_epi32(U, step_u);
            V = _mm_add_epi32(V, step_v);
        }
    }
    const int64_t done = quads * 4;
    if (done < count)
        draw_inside_scalar<kOpaque>(s, out + done, count - done, int32_t(int64_t(u) + du * done),
                                    int32_t(int64_t(v) + dv * done));
}
#else
template <bool kOpaque>
void draw_inside(const Sampler& s, uint8_t* out, int64_t count, int32_t u, int32_t v) {
    draw_inside_scalar<kOpaque>(s, out, count, u, v);
}
#endif

// A run whose first and second samples down stay on two lines of `side`
// bytes, `first` and `second`, while the coordinate `at` along the lines
// steps by `step` per pixel and `across` to the samples on the right. Kept
// out of line: inlined into the row code, the transparent layers' loop came
// out about 15% slower.
template <bool kOpaque>
[[gnu::noinline]] void draw_two_lines(const uint8_t* first, const uint8_t* second, const uint8_t* table, uint8_t* out, int64_t count,
                    int32_t at, int32_t across, int32_t step) {
    for (int64_t t = 0; t < count; ++t, at += step) {
        const int32_t a = at >> 16, b = (at + across) >> 16;
        put<kOpaque>(out + t, table, first[a] + 4u * second[a] + 16u * first[b] + 64u * second[b]);
    }
}

// Unturned (or half-turned) layers: each row of samples stays on two picture
// rows, so two row pointers serve the whole run.
template <bool kOpaque>
void draw_inside_aligned(const Sampler& s, uint8_t* out, int64_t count, int32_t u, int32_t v) {
    draw_two_lines<kOpaque>(s.pixels + (v >> 16) * s.side, s.pixels + ((v + s.vy) >> 16) * s.side, s.table, out,
                            count, u, s.ux, 2 * s.ux);
}

// Quarter-turned layers: each row of samples walks down two picture columns,
// which are two rows of the transposed copy.
template <bool kOpaque>
void draw_inside_columns(const Sampler& s, uint8_t* out, int64_t count, int32_t u, int32_t v) {
    draw_two_lines<kOpaque>(s.columns + (u >> 16) * s.side, s.columns + ((u + s.uy) >> 16) * s.side, s.table, out,
                            count, v, s.vx, 2 * s.vx);
}

// Pixels whose samples all lie outside the picture: table[0] for an opaque
// layer, untouched otherwise.
template <bool kOpaque>
void draw_empty(const Sampler& s, uint8_t* out, int64_t count) {
    if (kOpaque && count > 0) std::memset(out, s.table[0], size_t(count));
}

// One output row of `count` pixels starting at picture coordinates (u, v).
// The run whose samples all lie inside the picture is drawn without bounds
// checks; the runs where only some may lie inside are checked sample by
// sample; outside those nothing needs sampling.
template <bool kOpaque>
void draw_row(const Sampler& s, uint8_t* out, int64_t count, int32_t u, int32_t v) {
    const int32_t umin = std::min({0, s.ux, s.uy, s.ux + s.uy});
    const int32_t umax = std::max({0, s.ux, s.uy, s.ux + s.uy});
    const int32_t vmin = std::min({0, s.vx, s.vy, s.vx + s.vy});
    const int32_t vmax = std::max({0, s.vx, s.vy, s.vx + s.vy});
    const int64_t du = 2 * int64_t(s.ux), dv = 2 * int64_t(s.vx), m = s.limit;
    auto at = [&](int64_t t, int64_t base, int64_t d) { return int32_t(base + d * t); };

    // Some sample can be inside only where the spread of the four samples
    // overlaps the picture.
    int64_t olo = 0, ohi = count;
    inside_range(int64_t(u) + umax, du, m + (umax - umin), count, &olo, &ohi);
    inside_range(int64_t(v) + vmax, dv, m + (vmax - vmin), count, &olo, &ohi);
    if (olo >= ohi) {
        draw_empty<kOpaque>(s, out, count);
        return;
    }
    draw_empty<kOpaque>(s, out, olo);
    draw_empty<kOpaque>(s, out + ohi, count - ohi);

    int64_t lo = olo, hi = ohi;
    inside_range(int64_t(u) + umin, du, m, count, &lo, &hi);
    inside_range(int64_t(u) + umax, du, m, count, &lo, &hi);
    inside_range(int64_t(v) + vmin, dv, m, count, &lo, &hi);
    inside_range(int64_t(v) + vmax, dv, m, count, &lo, &hi);
    if (lo >= hi) {
        draw_checked<kOpaque>(s, out + olo, ohi - olo, at(olo, u, du), at(olo, v, dv));
        return;
    }
    draw_checked<kOpaque>(s, out + olo, lo - olo, at(olo, u, du), at(olo, v, dv));
    if (s.vx == 0 && s.uy == 0)
        draw_inside_aligned<kOpaque>(s, out + lo, hi - lo, at(lo, u, du), at(lo, v, dv));
    else if (s.columns)
        draw_inside_columns<kOpaque>(s, out + lo, hi - lo, at(lo, u, du), at(lo, v, dv));
    else
        draw_inside<kOpaque>(s, out + lo, hi - lo, at(lo, u, du), at(lo, v, dv));
    draw_checked<kOpaque>(s, out + hi, ohi - hi, at(hi, u, du), at(hi, v, dv));
}

// The transposed copy of a square picture, made on first use; null for other
// pictures or when memory runs out (the general sampler serves then).
const uint8_t* columns_of(BlendPicture* pic) {
    if (pic->columns || pic->width != pic->height) return pic->columns;
    const size_t side = size_t(pic->width);
    auto* columns = static_cast<uint8_t*>(std::malloc(side * side));
    if (!columns) return nullptr;
    // In tiles, so that both sides of the copy stay in the cache.
    constexpr size_t kTile = 64;
    for (size_t r0 = 0; r0 < side; r0 += kTile)
        for (size_t c0 = 0; c0 < side; c0 += kTile)
            for (size_t r = r0; r < std::min(side, r0 + kTile); ++r)
                for (size_t c = c0; c < std::min(side, c0 + kTile); ++c) columns[c * side + r] = pic->pixels[r * side + c];
    pic->columns = columns;
    return columns;
}

template <bool kOpaque>
void draw_box(const Sampler& s, GfxBitmap* dst, int64_t col, int64_t row, int64_t cols, int64_t rows, int32_t u,
              int32_t v) {
    for (int64_t r = 0; r < rows; ++r) {
        uint8_t* out = dst->pixels + size_t(row + r) * size_t(dst->width) + size_t(col);
        draw_row<kOpaque>(s, out, cols, u, v);
        u += 2 * s.uy;
        v += 2 * s.vy;
    }
}

}  // namespace

// --- pictures ---------------------------------------------------------------

BlendPicture* bl_NewPicture(int width, int height) {
    if (width < 1 || height < 1 || width > kBlendMaxSide || height > kBlendMaxSide) return nullptr;
    const size_t head = sizeof(BlendPicture) + size_t(height) * sizeof(uint8_t*);
    void* block = std::calloc(1, head + size_t(width) * size_t(height));
    if (!block) return nullptr;
    auto* pic = static_cast<BlendPicture*>(block);
    pic->width = width;
    pic->height = height;
    pic->rows = reinterpret_cast<uint8_t**>(static_cast<char*>(block) + sizeof(BlendPicture));
    pic->pixels = static_cast<uint8_t*>(block) + head;
    for (int r = 0; r < height; ++r) pic->rows[r] = pic->pixels + size_t(r) * size_t(width);
    return pic;
}

void bl_FreePicture(BlendPicture* picture) {
    if (picture) std::free(picture->columns);
    std::free(picture);
}

BlendPicture* bl_Square(const BlendPicture* picture) {
    const int w = picture->width, h = picture->height;
    const int e = std::max(w, h);
    BlendPicture* square = bl_NewPicture(e, e);
    if (!square) return nullptr;
    const int left = (e - w) / 2, top = (e - h) / 2;
    for (int r = 0; r < h; ++r) std::memcpy(square->rows[top + r] + left, picture->rows[r], size_t(w));
    return square;
}

BlendPicture* bl_Load(const DatArchive& dat, const char* name) {
    png_record* rec = gfx_DecodeEntry(dat, name);
    if (!rec) return nullptr;
    BlendPicture* pic = nullptr;
    if (rec->channels == 1 && rec->width <= uint32_t(kBlendMaxSide) && rec->height <= uint32_t(kBlendMaxSide)) {
        pic = bl_NewPicture(int(rec->width), int(rec->height));
        if (pic) {
            // 16-bit samples are stored high byte first; keep that byte.
            const size_t step = rec->bit_depth == 16 ? 2 : 1;
            const size_t count = size_t(rec->width) * rec->height;
            for (size_t i = 0; i < count; ++i) pic->pixels[i] = rec->image[i * step] & 3;
        }
    }
    gfx_FreeEntry(rec);
    return pic;
}

// --- animations -------------------------------------------------------------

BlendAnimation* bl_NewAnimation(int keys, int layer_count) {
    if (keys < 1 || keys > kBlendMaxKeys || layer_count < 1 || layer_count > kBlendMaxLayers) return nullptr;
    auto* anim = static_cast<BlendAnimation*>(std::calloc(1, sizeof(BlendAnimation)));
    if (!anim) return nullptr;
    anim->keys = keys;
    anim->slots = layer_count + 1;
    anim->layers = static_cast<BlendLayer**>(std::calloc(size_t(anim->slots), sizeof(BlendLayer*)));
    anim->table = static_cast<uint8_t*>(std::calloc(256, 1));
    if (!anim->layers || !anim->table) {
        done_Blender(anim);
        return nullptr;
    }
    for (int i = 1; i < anim->slots; ++i) {
        auto* layer = static_cast<BlendLayer*>(std::calloc(1, sizeof(BlendLayer)));
        anim->layers[i] = layer;
        if (!layer) {
            done_Blender(anim);
            return nullptr;
        }
        float** values[] = {&layer->x, &layer->y, &layer->angle};
        float** steps[] = {&layer->xstep, &layer->ystep, &layer->anglestep};
        for (float** p : values) *p = static_cast<float*>(std::calloc(size_t(keys) + 1, sizeof(float)));
        for (float** p : steps) *p = static_cast<float*>(std::calloc(size_t(keys), sizeof(float)));
        for (float** p : values)
            if (!*p) return done_Blender(anim), nullptr;
        for (float** p : steps)
            if (!*p) return done_Blender(anim), nullptr;
    }
    return anim;
}

void bl_Steps(BlendAnimation* anim) {
    const int K = anim->keys;
    for (int i = 1; i < anim->slots; ++i) {
        BlendLayer* l = anim->layers[i];
        float* values[] = {l->x, l->y, l->angle};
        float* steps[] = {l->xstep, l->ystep, l->anglestep};
        for (int t = 0; t < 3; ++t) {
            for (int k = 0; k < K - 1; ++k) steps[t][k] = values[t][k + 1] - values[t][k];
            steps[t][K - 1] = values[t][0] - values[t][K - 1];
            values[t][K] = values[t][0];
        }
    }
}

void bl_Sort(BlendAnimation* anim) {
    BlendLayer** slot = anim->layers;
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (int i = 1; i + 1 < anim->slots; ++i) {
            if (slot[i + 1]->order < slot[i]->order) {
                slot[0] = slot[i];
                slot[i] = slot[i + 1];
                slot[i + 1] = slot[0];
                exchanged = true;
            }
        }
    }
    slot[0] = nullptr;
}

namespace {

// Reads the header, table and layers of an opened animation file into a new
// animation; null on any fault.
BlendAnimation* read_animation(const DatArchive& dat, FILE* f) {
    uint8_t head[kAnimationHeaderBytes];
    if (!read_bytes(f, head, sizeof head)) return nullptr;
    const AnimationHeader h = animation_header(head);
    if (!h.table_terminated || !animation_keys_valid(h.keys) || !animation_slots_valid(h.slots)) return nullptr;
    const int32_t keys = h.keys;
    // Refuse counts the rest of the file cannot hold before allocating.
    const long long left = bytes_left(f);
    if (left < 0 || animation_file_bytes(keys, h.slots) - kAnimationHeaderBytes > left) return nullptr;

    BlendAnimation* anim = bl_NewAnimation(keys, h.slots - 1);
    if (!anim) return nullptr;

    const std::string table_entry = h.table + ".tab";
    FILE* tab = dat_OpenFile(dat, table_entry.c_str());
    const bool table_ok = tab && read_bytes(tab, anim->table, 256);
    if (tab) std::fclose(tab);
    if (!table_ok) return done_Blender(anim), nullptr;

    for (int i = 1; i < anim->slots; ++i) {
        BlendLayer* layer = anim->layers[i];
        uint8_t record[kAnimationLayerHeadBytes];
        if (!read_bytes(f, record, sizeof record)) return done_Blender(anim), nullptr;
        const AnimationLayerHead l = animation_layer_head(record);
        if (!l.picture_terminated) return done_Blender(anim), nullptr;
        layer->order = l.order;
        layer->scratch = bl_Load(dat, layer_picture_entry(l.picture).c_str());
        if (!layer->scratch) return done_Blender(anim), nullptr;
        layer->picture = bl_Square(layer->scratch);
        bl_FreePicture(layer->scratch);
        layer->scratch = nullptr;
        if (!layer->picture || !read_track(f, layer->x, keys) || !read_track(f, layer->y, keys) ||
            !read_track(f, layer->angle, keys))
            return done_Blender(anim), nullptr;
    }
    return anim;
}

}  // namespace

BlendAnimation* init_Blender(const DatArchive& dat, const char* name) {
    FILE* f = dat_OpenFile(dat, name);
    if (!f) return nullptr;
    BlendAnimation* anim = read_animation(dat, f);
    std::fclose(f);
    if (!anim) return nullptr;
    bl_Steps(anim);
    bl_Sort(anim);
    return anim;
}

void done_Blender(BlendAnimation* anim) {
    if (!anim) return;
    if (anim->layers)
        for (int i = 0; i < anim->slots; ++i) free_layer(anim->layers[i]);
    std::free(anim->layers);
    std::free(anim->table);
    std::free(anim);
}

// --- drawing ----------------------------------------------------------------

GfxBitmap* run_Blender(BlendAnimation* anim, int x, int y, float position, GfxBitmap* dst) {
    if (!anim || !dst || !dst->pixels || dst->width < 1 || dst->height < 1) return dst;
    const int K = anim->keys;
    float p = position;
    if (p > float(K)) p = float(K);
    if (p < 0.0f || !(p == p)) p = 0.0f;
    int k = int(p);
    float f = p - float(k);
    if (k == K) k = 0, f = 0.0f;  // the end of the way back into key 0
    const long long ox = 2LL * x, oy = 2LL * y;
    for (int i = 1; i < anim->slots; ++i) {
        const BlendLayer* l = anim->layers[i];
        const long long px = clip_trunc(l->x[k] + f * l->xstep[k]) + ox;
        const long long py = clip_trunc(l->y[k] + f * l->ystep[k]) + oy;
        const float a = l->angle[k] + f * l->anglestep[k];
        bl_Rotate(anim, i, a, int(std::clamp<long long>(px, -kFarAway, kFarAway)),
                  int(std::clamp<long long>(py, -kFarAway, kFarAway)), dst);
    }
    return dst;
}

BlendPlacement bl_Place(int side, float angle, int px, int py) {
    BlendPlacement p{};
    const float theta = float(angle * kTurnUnit);
    if (!std::isfinite(theta)) return p;
    const int W = side;
    const float half = float(W * kHalfDiagonal);  // half the square's diagonal
    const int hw = W / 2, hh = W / 2;

    p.ex = std::max(std::abs(int(half * std::cos(theta + kEighthTurn))),
                    std::abs(int(half * std::cos(theta - kEighthTurn)))) - hw;
    p.ey = std::max(std::abs(int(half * std::sin(theta + kEighthTurn))),
                    std::abs(int(half * std::sin(theta - kEighthTurn)))) - hh;

    p.ux = int32_t(std::cos(-double(theta)) * kFixedOne);
    p.vx = int32_t(std::sin(-double(theta)) * kFixedOne);
    p.uy = int32_t(std::cos(kQuarterTurn - theta) * kFixedOne);
    p.vy = int32_t(std::sin(kQuarterTurn - theta) * kFixedOne);

    p.x0 = int64_t(px) - p.ex;
    p.y0 = int64_t(py) - p.ey;
    p.nw = W + 2 * int64_t(p.ex);
    p.nh = W + 2 * int64_t(p.ey);
    p.u0 = int64_t((hw - half * std::cos(kEighthTurn - theta)) * kFixedOne) - int64_t(p.ux) * p.ex -
          int64_t(p.uy) * p.ey;
    p.v0 = int64_t((hh - half * std::sin(kEighthTurn - theta)) * kFixedOne) - int64_t(p.vx) * p.ex -
          int64_t(p.vy) * p.ey;
    return p;
}

void bl_Rotate(BlendAnimation* anim, int slot, float angle, int px, int py, GfxBitmap* dst) {
    if (!anim || slot < 1 || slot >= anim->slots || !dst || !dst->pixels) return;
    BlendPicture* pic = anim->layers[slot]->picture;
    if (!pic) return;
    const BlendPlacement p = bl_Place(pic->width, angle, px, py);
    int64_t X0 = p.x0, Y0 = p.y0, NW = p.nw, NH = p.nh, U = p.u0, V = p.v0;

    // Clip sample by sample (whole runs at once); the box keeps its far edge.
    if (X0 < 0) {
        const int64_t n = std::min(-X0, std::max<int64_t>(NW, 0));
        X0 += n, NW -= n, U += int64_t(p.ux) * n, V += int64_t(p.vx) * n;
        if (X0 < 0) return;
    }
    if (Y0 < 0) {
        const int64_t n = std::min(-Y0, std::max<int64_t>(NH, 0));
        Y0 += n, NH -= n, U += int64_t(p.uy) * n, V += int64_t(p.vy) * n;
        if (Y0 < 0) return;
    }
    if (X0 + NW > 2 * int64_t(dst->width)) NW = 2 * int64_t(dst->width) - X0;
    if (Y0 + NH > 2 * int64_t(dst->height)) NH = 2 * int64_t(dst->height) - Y0;
    const int64_t cols = NW / 2, rows = NH / 2;
    if (cols < 1 || rows < 1) return;

    // Samples of a quarter-turned layer walk down picture columns.
    const uint8_t* columns = p.ux == 0 && p.vy == 0 ? columns_of(pic) : nullptr;
    const Sampler s{pic->pixels, pic->width, int32_t(int64_t(pic->width) * 65536 - 1), p.ux, p.vx, p.uy, p.vy,
                    anim->table, columns};
    // A layer whose top-left pixel is set paints its whole box.
    if (pic->pixels[0] != 0)
        draw_box<true>(s, dst, X0 / 2, Y0 / 2, cols, rows, int32_t(U), int32_t(V));
    else
        draw_box<false>(s, dst, X0 / 2, Y0 / 2, cols, rows, int32_t(U), int32_t(V));
}
