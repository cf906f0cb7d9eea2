// The Mixer's per-pixel kernels over plain byte runs (plugins/mixer.h): the
// byte loops, and their SSE2, AVX2 and WebAssembly vector forms where the
// build or the processor has them.
#include "plugins/mixer.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
#define KESTRIN_MIX_AVX2 1
#else
#define KESTRIN_MIX_AVX2 0
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

// Each element of the element-wise loops reads I[i] and T[i] and writes only
// I[i], so there is no dependence between iterations even when I and T are
// the same picture.
#if defined(__clang__)
#define KESTRIN_MIX_INDEPENDENT _Pragma("clang loop vectorize(assume_safety)")
#elif defined(__GNUC__)
#define KESTRIN_MIX_INDEPENDENT _Pragma("GCC ivdep")
#else
#define KESTRIN_MIX_INDEPENDENT
#endif

// The element-wise operations are also built for AVX2, picked at load time
// where the toolchain supports it (GCC on x86-64 Linux); elsewhere the
// baseline build serves alone.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define KESTRIN_MIX_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KESTRIN_MIX_WIDE_CLONES
#endif

namespace mix {

namespace {

// Element-wise loops run in fixed-size blocks so the compiler can vectorise
// them whole, then finish the rest one byte at a time.
constexpr int kBlock = 64;

inline int32_t mul32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

// I[i] = op(I[i], T[i]) for i < min(n, tn), then op(I[i], 0) for the bytes of
// I that T does not have.
template <class Op>
inline void each(uint8_t* I, Size n, const uint8_t* T, Size tn, Op op) {
    const Size m = std::min(n, std::max<Size>(tn, 0));
    Size i = 0;
    for (; i + kBlock <= m; i += kBlock) {
        uint8_t* a = I + i;
        const uint8_t* b = T + i;
        KESTRIN_MIX_INDEPENDENT
        for (int j = 0; j < kBlock; ++j) a[j] = op(a[j], b[j]);
    }
    for (; i < m; ++i) I[i] = op(I[i], T[i]);
    for (; i < n; ++i) I[i] = op(I[i], uint8_t(0));
}

// k inside 0 ... 256 keeps every product of the fade and the add within 16
// bits, which vectorises twice as wide as the general 32-bit form.
inline bool narrow(int32_t k) { return k >= 0 && k <= 256; }

inline uint8_t add_wide(uint8_t i, uint8_t t, int32_t k) {
    const int32_t v = int32_t(i) + (mul32(t, k) >> 8);
    return uint8_t(v > 255 ? 255 : v);
}
inline uint8_t add_narrow(uint8_t i, uint8_t t, uint16_t k) {
    const uint16_t v = uint16_t(i + uint16_t(uint16_t(t * k) >> 8));
    return uint8_t(v > 255 ? 255 : v);
}
inline uint8_t fade_wide(uint8_t i, uint8_t t, int32_t k) {
    return uint8_t(int32_t(t) + (mul32(int32_t(i) - int32_t(t), k) >> 8));
}
// T + ((I - T) k >> 8) == (I k + T (256 - k)) >> 8 for whole T.
inline uint8_t fade_narrow(uint8_t i, uint8_t t, uint16_t k, uint16_t rk) {
    return uint8_t(uint16_t(i * k + t * rk) >> 8);
}

// The narrow element-wise operations in 32-byte vectors where the processor
// has AVX2 (checked at run time): the same results as the byte loops, which
// finish the rest.
enum class Wide { kAdd, kKeyedAdd, kFade, kKeyedFade, kMultiply, kOverlay };

#if KESTRIN_MIX_AVX2
template <Wide kind>
__attribute__((target("avx2"))) Size wide_run_avx2(uint8_t* I, const uint8_t* T, Size m, uint16_t k, uint16_t rk) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i kv = _mm256_set1_epi16(int16_t(k)), rv = _mm256_set1_epi16(int16_t(rk));
    Size at = 0;
    for (; at + 32 <= m; at += 32) {
        const __m256i i = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(I + at));
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(T + at));
        __m256i r;
        if constexpr (kind == Wide::kAdd || kind == Wide::kKeyedAdd) {
            // t k >> 8: t in the high byte of a 16-bit lane, times k, high half.
            const __m256i lo = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, t), kv);
            const __m256i hi = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, t), kv);
            r = _mm256_adds_epu8(i, _mm256_packus_epi16(lo, hi));
        } else if constexpr (kind == Wide::kFade || kind == Wide::kKeyedFade) {
            // (i k + t (256 - k)) >> 8, every sum within 16 bits.
            const __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(i, zero), kv),
                                                _mm256_mullo_epi16(_mm256_unpacklo_epi8(t, zero), rv));
            const __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(i, zero), kv),
                                                _mm256_mullo_epi16(_mm256_unpackhi_epi8(t, zero), rv));
            r = _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8));
        } else if constexpr (kind == Wide::kOverlay) {
            r = _mm256_blendv_epi8(t, i, _mm256_cmpeq_epi8(t, zero));
        } else {
            const __m256i lo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(i, zero), _mm256_unpacklo_epi8(t, zero));
            const __m256i hi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(i, zero), _mm256_unpackhi_epi8(t, zero));
            r = _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8));
        }
        if constexpr (kind == Wide::kKeyedAdd || kind == Wide::kKeyedFade)
            r = _mm256_blendv_epi8(r, i, _mm256_cmpeq_epi8(t, zero));  // T = 0 keeps I
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(I + at), r);
    }
    return at;
}
#endif

#if defined(__wasm_simd128__)
// The same in WebAssembly's 16-byte vectors, where the compiler's own
// vectors widen bytes by shuffles that browsers run slowly.
template <Wide kind>
Size wide_run_simd128(uint8_t* I, const uint8_t* T, Size m, uint16_t k, uint16_t rk) {
    const v128_t zero = wasm_i8x16_splat(0);
    const v128_t kv = wasm_i16x8_splat(int16_t(k)), rv = wasm_i16x8_splat(int16_t(rk));
    Size at = 0;
    for (; at + 16 <= m; at += 16) {
        const v128_t i = wasm_v128_load(I + at);
        const v128_t t = wasm_v128_load(T + at);
        v128_t r;
        if constexpr (kind == Wide::kAdd || kind == Wide::kKeyedAdd) {
            // t k >> 8 is at most 255 * 256 >> 8: within 16 bits before the shift.
            const v128_t lo = wasm_u16x8_shr(wasm_i16x8_mul(wasm_u16x8_extend_low_u8x16(t), kv), 8);
            const v128_t hi = wasm_u16x8_shr(wasm_i16x8_mul(wasm_u16x8_extend_high_u8x16(t), kv), 8);
            r = wasm_u8x16_add_sat(i, wasm_u8x16_narrow_i16x8(lo, hi));
        } else if constexpr (kind == Wide::kFade || kind == Wide::kKeyedFade) {
            // (i k + t (256 - k)) >> 8, every sum within 16 bits.
            const v128_t lo = wasm_i16x8_add(wasm_i16x8_mul(wasm_u16x8_extend_low_u8x16(i), kv),
                                             wasm_i16x8_mul(wasm_u16x8_extend_low_u8x16(t), rv));
            const v128_t hi = wasm_i16x8_add(wasm_i16x8_mul(wasm_u16x8_extend_high_u8x16(i), kv),
                                             wasm_i16x8_mul(wasm_u16x8_extend_high_u8x16(t), rv));
            r = wasm_u8x16_narrow_i16x8(wasm_u16x8_shr(lo, 8), wasm_u16x8_shr(hi, 8));
        } else if constexpr (kind == Wide::kOverlay) {
            r = wasm_v128_bitselect(i, t, wasm_i8x16_eq(t, zero));
        } else {
            const v128_t lo = wasm_i16x8_mul(wasm_u16x8_extend_low_u8x16(i), wasm_u16x8_extend_low_u8x16(t));
            const v128_t hi = wasm_i16x8_mul(wasm_u16x8_extend_high_u8x16(i), wasm_u16x8_extend_high_u8x16(t));
            r = wasm_u8x16_narrow_i16x8(wasm_u16x8_shr(lo, 8), wasm_u16x8_shr(hi, 8));
        }
        if constexpr (kind == Wide::kKeyedAdd || kind == Wide::kKeyedFade)
            r = wasm_v128_bitselect(i, r, wasm_i8x16_eq(t, zero));  // T = 0 keeps I
        wasm_v128_store(I + at, r);
    }
    return at;
}
#endif

// Bytes of the first min(n, tn) done in vectors; 0 without AVX2 or
// WebAssembly's vectors.
template <Wide kind>
Size wide_run(uint8_t* I, Size n, const uint8_t* T, Size tn, uint16_t k = 0, uint16_t rk = 0) {
#if KESTRIN_MIX_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return wide_run_avx2<kind>(I, T, std::min(n, std::max<Size>(tn, 0)), k, rk);
#elif defined(__wasm_simd128__)
    return wide_run_simd128<kind>(I, T, std::min(n, std::max<Size>(tn, 0)), k, rk);
#else
    (void)I, (void)n, (void)T, (void)tn, (void)k, (void)rk;
#endif
    return 0;
}

// Reads that may run past the end of a picture give 0.
inline int rd(const uint8_t* P, Size n, Size i) { return i >= 0 && i < n ? P[i] : 0; }
inline void wr(uint8_t* P, Size n, Size i, int v) {
    if (i >= 0 && i < n) P[i] = uint8_t(v);
}

// --- smoothings, literal order with checked access (small or short pictures)

void vertical_blur_checked(uint8_t* P, Size n, int w, int h, int32_t k) {
    const Size W = w;
    for (int q = 0; q < w; ++q) {
        for (int32_t pass = 0; pass < k; ++pass) {
            bool changed = false;
            for (int y = 2; y <= h - 3; ++y) {
                for (int x = q; x <= q + 2; ++x) {
                    const Size i = y * W + x;
                    const int v = (rd(P, n, i - W) + rd(P, n, i + W) + rd(P, n, i + 2 * W) + rd(P, n, i - 2 * W)) >> 2;
                    changed |= v != rd(P, n, i);
                    wr(P, n, i, v);
                }
            }
            if (!changed) break;  // the next pass would change nothing either
        }
    }
}

void horizontal_blur_checked(uint8_t* P, Size n, int w, int h, int32_t k) {
    for (int y = 0; y < h; ++y) {
        const Size b = Size(y) * w;
        for (int32_t pass = 0; pass < k; ++pass) {
            bool changed = false;
            for (int j = 2; j <= w - 3; ++j) {
                for (Size i = b + j; i <= b + j + 2; ++i) {
                    const int v = (rd(P, n, i + 1) + rd(P, n, i - 1) + rd(P, n, i + 2) + rd(P, n, i - 2)) >> 2;
                    changed |= v != rd(P, n, i);
                    wr(P, n, i, v);
                }
            }
            if (!changed) break;
        }
    }
}

void cross_blur_checked(uint8_t* P, Size n, int w, int h, int32_t k) {
    const Size W = w;
    for (int y = 1; y <= h - 2; ++y) {
        for (int32_t pass = 0; pass < k; ++pass) {
            bool changed = false;
            for (int j = 1; j <= w - 2; ++j) {
                for (Size i = y * W + j; i <= y * W + j + 2; ++i) {
                    const int v = (rd(P, n, i - 1) + rd(P, n, i + 1) + rd(P, n, i + W) + rd(P, n, i - W)) >> 2;
                    changed |= v != rd(P, n, i);
                    wr(P, n, i, v);
                }
            }
            if (!changed) break;
        }
    }
}

void bump_checked(uint8_t* I, Size n, const uint8_t* T, Size tn, const uint8_t* B, Size bn, int w, int h,
                  int32_t k) {
    const Size W = w;
    for (int y = 1; y <= h - 1; ++y) {
        for (int x = 1; x <= w - 1; ++x) {
            const Size i = y * W + x;
            const int32_t z = rd(B, bn, i);
            const int64_t u = x + int64_t(rd(B, bn, i - 1) - z) * k;
            const int64_t v = y + int64_t(rd(B, bn, i - W) - z) * k;
            const int L = (u >= 0 && u < w && v >= 0 && v < h) ? rd(T, tn, v * W + u) : 0;
            wr(I, n, i, (rd(I, n, i) * L) >> 8);
        }
        wr(I, n, y * W, rd(I, n, y * W + 1));
    }
    for (Size x = 0; x < W; ++x) wr(I, n, x, rd(I, n, W + x));
}

// Whether the byte runs [a, a + an) and [b, b + bn) share memory.
bool overlaps(const uint8_t* a, Size an, const uint8_t* b, Size bn) {
    const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
    return pa < pb + uintptr_t(bn) && pb < pa + uintptr_t(an);
}

// Bounds within which the bump map's look-up offsets fit 16-bit lanes:
// |slope * k| <= 255 * 64 and x, y below 16384.
constexpr int32_t kBumpK = 64;
constexpr int kBumpSide = 16384;

#if defined(__SSE2__)
// Row y of the bump map, 8 pixels at a time from x = 1 while all 8 are
// inside the row; returns the first x left over. I must share no memory with
// T or B, so the order of the updates does not matter.
int bump_row8(uint8_t* row, const uint8_t* T, const uint8_t* brow, Size W, int w, int h, int y, int32_t k) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i kv = _mm_set1_epi16(int16_t(k));
    const __m128i wv = _mm_set1_epi16(int16_t(w)), hv = _mm_set1_epi16(int16_t(h));
    const __m128i stride = _mm_set1_epi16(int16_t(uint16_t(W)));
    const __m128i minus1 = _mm_set1_epi16(-1);
    const __m128i yv = _mm_set1_epi16(int16_t(y));
    __m128i xv = _mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8);
    const __m128i eight = _mm_set1_epi16(8);
    auto bytes8 = [&](const uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    };
    alignas(16) uint32_t at[8];
    int x = 1;
    for (; x + 8 <= w; x += 8, xv = _mm_add_epi16(xv, eight)) {
        const __m128i z = bytes8(brow + x);
        const __m128i u = _mm_add_epi16(xv, _mm_mullo_epi16(_mm_sub_epi16(bytes8(brow + x - 1), z), kv));
        const __m128i v = _mm_add_epi16(yv, _mm_mullo_epi16(_mm_sub_epi16(bytes8(brow + x - W), z), kv));
        const __m128i inside = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi16(u, minus1), _mm_cmpgt_epi16(wv, u)),
                                             _mm_and_si128(_mm_cmpgt_epi16(v, minus1), _mm_cmpgt_epi16(hv, v)));
        // Off the light map: look up offset 0 and drop the value.
        const __m128i uu = _mm_and_si128(u, inside), vv = _mm_and_si128(v, inside);
        const __m128i lo = _mm_mullo_epi16(vv, stride), hi = _mm_mulhi_epu16(vv, stride);
        _mm_store_si128(reinterpret_cast<__m128i*>(at),
                        _mm_add_epi32(_mm_unpacklo_epi16(lo, hi), _mm_unpacklo_epi16(uu, zero)));
        _mm_store_si128(reinterpret_cast<__m128i*>(at + 4),
                        _mm_add_epi32(_mm_unpackhi_epi16(lo, hi), _mm_unpackhi_epi16(uu, zero)));
        __m128i L = _mm_cvtsi32_si128(T[at[0]]);
        L = _mm_insert_epi16(L, T[at[1]], 1);
        L = _mm_insert_epi16(L, T[at[2]], 2);
        L = _mm_insert_epi16(L, T[at[3]], 3);
        L = _mm_insert_epi16(L, T[at[4]], 4);
        L = _mm_insert_epi16(L, T[at[5]], 5);
        L = _mm_insert_epi16(L, T[at[6]], 6);
        L = _mm_insert_epi16(L, T[at[7]], 7);
        L = _mm_and_si128(L, inside);
        const __m128i out = _mm_srli_epi16(_mm_mullo_epi16(bytes8(row + x), L), 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row + x), _mm_packus_epi16(out, zero));
    }
    return x;
}
#endif

// One downward sweep of the vertical smoothing over the column at byte offset
// x: rows 2 ... h-3, each the mean of the two rows above (already swept) and
// the two below (not yet), reading 0 at or past n. The offset may pass the
// row's end: it then runs down column x - w, one row lower.
void column_sweep(uint8_t* P, Size n, Size W, int h, Size x) {
    uint8_t* c = P + x;
    const Size last = n - x;
    int a = c[0], b = c[W], d = c[3 * W];
    for (int y = 2; y <= h - 3; ++y) {
        const Size o = y * W;
        const int e = o + 2 * W < last ? c[o + 2 * W] : 0;
        const int v = (a + b + d + e) >> 2;
        c[o] = uint8_t(v);
        a = b, b = v, d = e;
    }
}

#if defined(__SSE2__)
// The same sweep over 16 neighbouring columns at once, all inside the picture
// (rows up to h-1 exist for every one of them).
void column_sweep16(uint8_t* P, Size W, int h, Size x) {
    const __m128i zero = _mm_setzero_si128();
    uint8_t* c = P + x;
    auto lo = [&](__m128i v) { return _mm_unpacklo_epi8(v, zero); };
    auto hi = [&](__m128i v) { return _mm_unpackhi_epi8(v, zero); };
    auto row = [&](Size y) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + y * W)); };
    __m128i r = row(0);
    __m128i a0 = lo(r), a1 = hi(r);
    r = row(1);
    __m128i b0 = lo(r), b1 = hi(r);
    r = row(3);
    __m128i d0 = lo(r), d1 = hi(r);
    for (int y = 2; y <= h - 3; ++y) {
        r = row(y + 2);
        const __m128i e0 = lo(r), e1 = hi(r);
        const __m128i v0 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a0, b0), _mm_add_epi16(d0, e0)), 2);
        const __m128i v1 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a1, b1), _mm_add_epi16(d1, e1)), 2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c + y * W), _mm_packus_epi16(v0, v1));
        a0 = b0, a1 = b1, b0 = v0, b1 = v1, d0 = e0, d1 = e1;
    }
}
#endif

// One pass (k = 1) of the vertical smoothing. Step q sweeps columns q, q+1
// and q+2 once each, every sweep reading only its own column, so a column's
// three sweeps may run apart from the other columns' as long as they keep
// their order. Offsets w and w+1 (steps w-2 and w-1) are columns 0 and 1 one
// row lower, swept after those columns' own sweeps.
void vertical_blur_once(uint8_t* P, Size n, int w, int h) {
    const Size W = w;
    column_sweep(P, n, W, h, 0);
    column_sweep(P, n, W, h, 1);
    column_sweep(P, n, W, h, 1);
    Size x = 2;
#if defined(__SSE2__)
    for (; x + 16 <= W; x += 16)
        for (int sweep = 0; sweep < 3; ++sweep) column_sweep16(P, W, h, x);
#endif
    for (; x < W; ++x)
        for (int sweep = 0; sweep < 3; ++sweep) column_sweep(P, n, W, h, x);
    column_sweep(P, n, W, h, W);
    column_sweep(P, n, W, h, W);
    column_sweep(P, n, W, h, W + 1);
}

// The cross smoothing of one row runs in chunks of steps: first the terms
// of each step that the chain of updates does not touch, then the chain.
constexpr int kCrossChunk = 256;

// For steps j = j0 ... j1-1 of row p (up and down the rows beside it, whose
// offsets at or past last_down read 0): beside = s(j), ahead = 4 (s(j+1) +
// p[j+2]) + 16 (s(j+2) + p[j+3]) with s(x) = up[x] + down[x], p as it is
// before step j. Every term is below 2^15.
void cross_terms(const uint8_t* p, const uint8_t* up, const uint8_t* down, Size last_down, int w, int j0, int j1,
                 int16_t* beside, int16_t* ahead) {
    int j = j0;
#if defined(__SSE2__)
    // Eight steps at once while every tap lies inside the three rows.
    const __m128i zero = _mm_setzero_si128();
    auto bytes8 = [&](const uint8_t* a) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)), zero);
    };
    for (; j + 8 <= j1 && j + 10 <= w; j += 8) {
        const __m128i s0 = _mm_add_epi16(bytes8(up + j), bytes8(down + j));
        const __m128i s1 = _mm_add_epi16(bytes8(up + j + 1), bytes8(down + j + 1));
        const __m128i s2 = _mm_add_epi16(bytes8(up + j + 2), bytes8(down + j + 2));
        const __m128i near = _mm_add_epi16(s1, bytes8(p + j + 2)), far = _mm_add_epi16(s2, bytes8(p + j + 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(beside + (j - j0)), s0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ahead + (j - j0)),
                         _mm_add_epi16(_mm_slli_epi16(near, 2), _mm_slli_epi16(far, 4)));
    }
#endif
    auto s = [&](int x) { return up[x] + (x < last_down ? down[x] : 0); };
    for (; j < j1; ++j) {
        beside[j - j0] = int16_t(s(j));
        ahead[j - j0] = int16_t(4 * (s(j + 1) + p[j + 2]) + 16 * (s(j + 2) + p[j + 3]));
    }
}

// The chain of steps j = j0 ... j1-1 from (f, g) (see cross_blur), storing
// each final value; returns whether one differs from the value it replaced
// when kTrack (further passes depend on it).
template <bool kTrack>
int cross_chain(uint8_t* p, int j0, int j1, const int16_t* beside, const int16_t* ahead, int& f, int& g) {
    int changed = 0, F = f, G = g;
    for (int j = j0; j < j1; ++j) {
        const int x = (F + beside[j - j0]) + G;
        F = x >> 2;
        G = (x + ahead[j - j0]) >> 6;
        if constexpr (kTrack) changed |= F ^ p[j];
        p[j] = uint8_t(F);
    }
    f = F, g = G;
    return changed;
}

}  // namespace

// --- element-wise operations

void copy(uint8_t* I, Size n, const uint8_t* T, Size tn) {
    if (n <= 0) return;
    const Size m = std::min(n, std::max<Size>(tn, 0));
    if (m > 0 && I != T) std::memmove(I, T, size_t(m));
    if (n > m) std::memset(I + m, 0, size_t(n - m));
}

KESTRIN_MIX_WIDE_CLONES void add(uint8_t* I, Size n, const uint8_t* T, Size tn, int32_t k) {
    if (narrow(k)) {
        const uint16_t k16 = uint16_t(k);
        const Size d = wide_run<Wide::kAdd>(I, n, T, tn, k16);
        each(I + d, n - d, T + d, tn - d, [k16](uint8_t i, uint8_t t) { return add_narrow(i, t, k16); });
    } else {
        each(I, n, T, tn, [k](uint8_t i, uint8_t t) { return add_wide(i, t, k); });
    }
}

KESTRIN_MIX_WIDE_CLONES void fade(uint8_t* I, Size n, const uint8_t* T, Size tn, int32_t k) {
    if (narrow(k)) {
        const uint16_t k16 = uint16_t(k), r16 = uint16_t(256 - k);
        const Size d = wide_run<Wide::kFade>(I, n, T, tn, k16, r16);
        each(I + d, n - d, T + d, tn - d, [k16, r16](uint8_t i, uint8_t t) { return fade_narrow(i, t, k16, r16); });
    } else {
        each(I, n, T, tn, [k](uint8_t i, uint8_t t) { return fade_wide(i, t, k); });
    }
}

KESTRIN_MIX_WIDE_CLONES void overlay(uint8_t* I, Size n, const uint8_t* T, Size tn) {
    const Size d = wide_run<Wide::kOverlay>(I, n, T, tn);
    each(I + d, n - d, T + d, tn - d, [](uint8_t i, uint8_t t) { return t != 0 ? t : i; });
}

KESTRIN_MIX_WIDE_CLONES void multiply(uint8_t* I, Size n, const uint8_t* T, Size tn) {
    const Size d = wide_run<Wide::kMultiply>(I, n, T, tn);
    each(I + d, n - d, T + d, tn - d, [](uint8_t i, uint8_t t) { return uint8_t(uint16_t(i * t) >> 8); });
}

void clear(uint8_t* I, Size n) {
    if (n > 0) std::memset(I, 0, size_t(n));
}

KESTRIN_MIX_WIDE_CLONES void keyed_add(uint8_t* I, Size n, const uint8_t* T, Size tn, int32_t k) {
    if (narrow(k)) {
        const uint16_t k16 = uint16_t(k);
        const Size d = wide_run<Wide::kKeyedAdd>(I, n, T, tn, k16);
        each(I + d, n - d, T + d, tn - d, [k16](uint8_t i, uint8_t t) { return t != 0 ? add_narrow(i, t, k16) : i; });
    } else {
        each(I, n, T, tn, [k](uint8_t i, uint8_t t) { return t != 0 ? add_wide(i, t, k) : i; });
    }
}

KESTRIN_MIX_WIDE_CLONES void keyed_fade(uint8_t* I, Size n, const uint8_t* T, Size tn, int32_t k) {
    if (narrow(k)) {
        const uint16_t k16 = uint16_t(k), r16 = uint16_t(256 - k);
        const Size d = wide_run<Wide::kKeyedFade>(I, n, T, tn, k16, r16);
        each(I + d, n - d, T + d, tn - d,
             [k16, r16](uint8_t i, uint8_t t) { return t != 0 ? fade_narrow(i, t, k16, r16) : i; });
    } else {
        each(I, n, T, tn, [k](uint8_t i, uint8_t t) { return t != 0 ? fade_wide(i, t, k) : i; });
    }
}

KESTRIN_MIX_WIDE_CLONES void invert(uint8_t* I, Size n) { each(I, n, I, n, [](uint8_t i, uint8_t) { return uint8_t(255 - i); }); }

// --- smoothings

void vertical_blur(uint8_t* P, Size n, int w, int h, int32_t k) {
    if (k <= 0 || w <= 0 || h < 5) return;
    const Size W = w;
    // Below 3 columns the three updated columns of a step overlap in memory.
    if (w < 3 || n < W * h) return vertical_blur_checked(P, n, w, h, k);
    if (k == 1) return vertical_blur_once(P, n, w, h);
    // Each step updates columns q, q+1, q+2 of one row; every update reads
    // only its own column, so the three columns are three independent chains
    // down the picture, run side by side. Rows y-2 and y-1 hold values already
    // updated in this pass, y+1 and y+2 values not yet reached.
    for (int q = 0; q < w; ++q) {
        uint8_t* c0 = P + q;
        uint8_t* c1 = c0 + 1;
        uint8_t* c2 = c0 + 2;
        const Size last = n - q;  // chain offsets at or past this read 0
        for (int32_t pass = 0; pass < k; ++pass) {
            int a0 = c0[0], a1 = c1[0], a2 = c2[0];              // y - 2
            int b0 = c0[W], b1 = c1[W], b2 = c2[W];              // y - 1
            int d0 = c0[3 * W], d1 = c1[3 * W], d2 = c2[3 * W];  // y + 1
            int changed = 0;
            for (int y = 2; y <= h - 3; ++y) {
                const Size o = y * W;
                const Size o2 = o + 2 * W;
                const int e0 = o2 < last ? c0[o2] : 0;  // y + 2
                const int e1 = o2 + 1 < last ? c1[o2] : 0;
                const int e2 = o2 + 2 < last ? c2[o2] : 0;
                // The update just made (b) is added last: it is the only
                // operand on the chain from one row to the next.
                const int v0 = ((a0 + d0 + e0) + b0) >> 2;
                const int v1 = ((a1 + d1 + e1) + b1) >> 2;
                const int v2 = ((a2 + d2 + e2) + b2) >> 2;
                changed |= (v0 ^ c0[o]) | (v1 ^ c1[o]) | (v2 ^ c2[o]);
                c0[o] = uint8_t(v0);
                c1[o] = uint8_t(v1);
                c2[o] = uint8_t(v2);
                a0 = b0, a1 = b1, a2 = b2;
                b0 = v0, b1 = v1, b2 = v2;
                d0 = e0, d1 = e1, d2 = e2;
            }
            if (!changed) break;
        }
    }
}

void horizontal_blur(uint8_t* P, Size n, int w, int h, int32_t k) {
    if (k <= 0 || w < 5 || h <= 0) return;
    const Size W = w;
    if (n < W * h) return horizontal_blur_checked(P, n, w, h, k);
    // Along a row every update reads the one just made, so it is one chain;
    // the window r0 ... r6 holds positions j-2 ... j+4 with the updates of
    // this pass, and a position is stored once it is final for the pass.
    for (int y = 0; y < h; ++y) {
        uint8_t* p = P + y * W;
        const Size last = n - y * W;
        for (int32_t pass = 0; pass < k; ++pass) {
            int r0 = p[0], r1 = p[1], r2 = p[2], r3 = p[3], r4 = p[4];
            int r5 = 5 < last ? p[5] : 0;
            int r6 = 6 < last ? p[6] : 0;
            int changed = 0;
            for (int j = 2; j <= w - 3; ++j) {
                // Each sum adds the update just made last, so only one add
                // and the shift lie on the chain between updates.
                r2 = ((r0 + r1 + r4) + r3) >> 2;
                r3 = ((r1 + r4 + r5) + r2) >> 2;
                r4 = ((r2 + r5 + r6) + r3) >> 2;
                changed |= r2 ^ p[j];
                p[j] = uint8_t(r2);
                r0 = r1, r1 = r2, r2 = r3, r3 = r4, r4 = r5, r5 = r6;
                r6 = j + 5 < last ? p[j + 5] : 0;
            }
            changed |= (r2 ^ p[w - 2]) | (r3 ^ p[w - 1]);
            p[w - 2] = uint8_t(r2);
            p[w - 1] = uint8_t(r3);
            if (!changed) break;
        }
    }
}

void cross_blur(uint8_t* P, Size n, int w, int h, int32_t k) {
    if (k <= 0 || w < 3 || h < 3) return;
    const Size W = w;
    if (n < W * h) return cross_blur_checked(P, n, w, h, k);
    // Along a row the updates form one chain through the left and right
    // neighbours; the rows above and below are not written while a row is
    // worked, so their sums s(x) are fixed for all of its passes. Step j
    // updates x = j (its last update, f), x = j+1 (h) and x = j+2 (its first,
    // g), each from the one just made: three adds and shifts in a row. Nested
    // shifts of sums are one shift of a weighted sum, (a + (b >> 2)) >> 2 ==
    // (4a + b) >> 4 for whole numbers, so g comes straight from the sum x that
    // gives f, its other terms weighted and taken from values the chain does
    // not touch (worked out ahead, in vectors): from one step to the next the
    // chain is an add, a shift and an add. The row's last step writes x = w,
    // the first pixel of the next row, which starts that row's chain: the rows
    // cannot overlap.
    int16_t beside[kCrossChunk], ahead[kCrossChunk];
    for (int y = 1; y <= h - 2; ++y) {
        uint8_t* p = P + y * W;
        const uint8_t* up = p - W;
        const uint8_t* down = p + W;
        const Size last_down = n - (y + 1) * W;  // offsets of `down` at or past this read 0
        for (int32_t pass = 0; pass < k; ++pass) {
            int f = p[0], g = p[2];  // x = j-1 final, x = j+1 after its first update
            int changed = 0;
            for (int j0 = 1; j0 <= w - 2; j0 += kCrossChunk) {
                const int j1 = std::min(w - 1, j0 + kCrossChunk);
                cross_terms(p, up, down, last_down, w, j0, j1, beside, ahead);
                changed |= k > 1 ? cross_chain<true>(p, j0, j1, beside, ahead, f, g)
                                 : cross_chain<false>(p, j0, j1, beside, ahead, f, g);
            }
            // x = w-1 had its second update in the last step; x = w (not yet
            // written) still holds its value from before the pass.
            const int h1 = (p[w] + up[w - 1] + down[w - 1] + f) >> 2;
            changed |= (h1 ^ p[w - 1]) | (g ^ p[w]);
            p[w - 1] = uint8_t(h1);
            p[w] = uint8_t(g);
            if (!changed) break;
        }
    }
}

void bump(uint8_t* I, Size n, const uint8_t* T, Size tn, const uint8_t* B, Size bn, int w, int h, int32_t k) {
    if (w <= 0 || h <= 0) return;
    const Size W = w;
    const Size area = W * h;
    if (w < 2 || h < 2 || n < area || tn < area || bn < area) return bump_checked(I, n, T, tn, B, bn, w, h, k);
    const bool apart = !overlaps(I, n, T, tn) && !overlaps(I, n, B, bn);
    for (int y = 1; y < h; ++y) {
        uint8_t* row = I + y * W;
        const uint8_t* brow = B + y * W;
        int x = 1;
#if defined(__SSE2__)
        if (apart && k >= -kBumpK && k <= kBumpK && w <= kBumpSide && h <= kBumpSide)
            x = bump_row8(row, T, brow, W, w, h, y, k);
#endif
        for (; x < w; ++x) {
            const int32_t z = brow[x];
            const int64_t u = x + int64_t(brow[x - 1] - z) * k;
            const int64_t v = y + int64_t(brow[x - W] - z) * k;
            const int L = (uint64_t(u) < uint64_t(w) && uint64_t(v) < uint64_t(h)) ? T[Size(v) * W + Size(u)] : 0;
            row[x] = uint8_t((row[x] * L) >> 8);
        }
        row[0] = row[1];
    }
    std::memcpy(I, I + W, size_t(W));
}

}  // namespace mix
